// The files of txgate's item steps over POSIX calls. Every failure becomes a
// GateFailure naming the operation and the file, for the run's error report.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/unique_fd.h"

namespace gate::tx {

class File {
 public:
  static File OpenForReading(const std::string& name);
  // A file that did not exist: an existing one is never replaced.
  static File CreateNew(const std::string& name);

  uint64_t Length() const;
  struct stat Status() const;
  int descriptor() const { return fd_.get(); }
  // Fills buffer from offset; bytes past the end of the file stay as they are.
  void ReadAt(uint64_t offset, uint8_t* buffer, size_t size) const;
  // The next bytes, up to size: fewer only at the end of the file, 0 there.
  size_t Read(char* buffer, size_t size);
  void Write(std::string_view bytes);
  // Closes now, so that a write the disk refuses late is still reported.
  void Close();

 private:
  File(UniqueFd fd, std::string name) : fd_(std::move(fd)), name_(std::move(name)) {}
  UniqueFd fd_;
  std::string name_;
};

// The whole content of a small file (an item file, an undo record);
// nothing when there is no such file. Throws GateFailure on any other
// failure.
std::optional<std::string> ReadWholeFile(const std::string& name);

// Removes one named file (never a pattern).
void RemoveFile(const std::string& name);

// Files a step has made, removed again unless the step completes, so that a
// failed run leaves no half-written item that a later run would post.
class MadeFiles {
 public:
  MadeFiles() = default;
  MadeFiles(const MadeFiles&) = delete;
  MadeFiles& operator=(const MadeFiles&) = delete;
  ~MadeFiles();

  void Add(std::string name) { names_.push_back(std::move(name)); }
  // The step is done: the files stay, no longer this guard's to remove.
  void Release() { names_.clear(); }

 private:
  std::vector<std::string> names_;
};

}  // namespace gate::tx
