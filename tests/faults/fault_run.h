// Running the built programs under faults: a file-size limit (the disk
// filling), a SIGKILL at a chosen moment, a terminal key press that ends
// txgate's settings pause, and a board of folders to run them in.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/files.h"

namespace faults {

struct RunOptions {
  // RLIMIT_FSIZE in bytes, with SIGXFSZ ignored: a write past it fails
  // with EFBIG, as on a disk that is full.
  std::optional<rlim_t> fileSizeLimit;
  // Standard input is a terminal on which a key has been pressed, so the
  // settings pause of txgate ends at once.
  bool pressKey = false;
  // Polled while the program runs; when it returns true the program is
  // killed with SIGKILL.
  std::function<bool()> killWhen;
  // Given before the settings file's name ("--log", "FILE").
  std::vector<std::string> arguments;
};

inline RunOptions FileSizeLimit(rlim_t bytes) {
  RunOptions options;
  options.fileSizeLimit = bytes;
  return options;
}

inline RunOptions KillWhen(std::function<bool()> condition) {
  RunOptions options;
  options.killWhen = std::move(condition);
  return options;
}

// Kills the program once it has run for seconds: a run that waits on
// something (a FIFO) fails its test instead of holding it for good.
RunOptions WithinSeconds(int seconds, std::vector<std::string> arguments = {});

struct Outcome {
  bool exited = false;
  int status = -1;   // the exit status, when exited
  int signal = 0;    // the signal that ended it, when not
  std::string output;  // standard output and error
};

// A board: work/ (the door's folder and the programs' working directory,
// with gate.cfg), in/ (incoming bundles), base/ (the Hudson base) and
// bin/ (first on PATH, for fake archivers). Removed afterwards.
class Board {
 public:
  Board();
  ~Board();
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  std::string work(std::string_view name = {}) const { return Join("work", name); }
  std::string in(std::string_view name = {}) const { return Join("in", name); }
  std::string base(std::string_view name = {}) const { return Join("base", name); }
  std::string bin(std::string_view name = {}) const { return Join("bin", name); }

  // gate.cfg for both programs, board 5, the base in base/ or in
  // messagePath (another board's, for two doors that share one base).
  void WriteSettings(bool deleteBase, bool deleteItems, const std::string& messagePath = {}) const;
  // An executable shell script in bin/ (or elsewhere, by path).
  void WriteScript(const std::string& path, std::string_view body) const;

  Outcome Run(const std::string& program, const RunOptions& options = {}) const;

 private:
  std::string Join(std::string_view dir, std::string_view name) const;
  std::string root_;
};

using gate::testing::ReadFile;
using gate::testing::ReadFileOrEmpty;
using gate::testing::WriteFile;
bool IsDirectory(const std::string& path);
bool Exists(const std::string& path);
using gate::testing::ListDir;
// Size of a file, 0 when it does not exist.
off_t FileSize(const std::string& path);

}  // namespace faults
