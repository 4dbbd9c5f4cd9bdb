// A bundle comes from the network, so its archiver never writes into the
// working directory itself: it extracts into a fresh staging folder there,
// and only regular files are then moved in, each under a name that is free
// (ignoring case), so no door file or packet is ever replaced and nothing
// lands outside the working directory.
#pragma once

#include <string>
#include <vector>

namespace gate::rx {

class StagingFolder {
 public:
  // Makes a new folder with a hidden name (the directory search never
  // matches it) in the working directory. Throws GateFailure.
  StagingFolder();
  ~StagingFolder();
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;

  const std::string& path() const { return path_; }

  // Removes the folder and everything in it; an empty text when done,
  // otherwise what stood in the way.
  std::string Remove();

 private:
  std::string path_;
  bool removed_ = false;
};

struct StagedFile {
  std::string member;  // path inside the staging folder
  std::string name;    // the name it got in the working directory, if any
  std::string reason;  // why it was not moved in, if it was not
};

struct MoveInResult {
  std::vector<StagedFile> moved;
  std::vector<StagedFile> notMoved;  // regular files that stayed behind
  std::vector<StagedFile> skipped;   // links, devices, sockets, fifos
};

// Moves every regular file found anywhere below the staging folder into
// the working directory under its own name (its directories dropped), or
// under a free 8.3 name with the same extension when that name is taken.
MoveInResult MoveInRegularFiles(const std::string& stagingPath);

}  // namespace gate::rx
