// A staging folder: a fresh folder of work beside where its results go,
// with a hidden name (a leading ".": no directory search of the programs
// matches it), so nobody takes a half-made or untrusted file for mail and
// a finished file moves into place on the same file system.
//
// rxgate's archiver extracts a bundle from the network into one, never into
// the working directory itself, and only the regular files at its top level
// that rxgate takes are then moved in, each under a name that is free
// (ignoring case), so no door file or packet is ever replaced.
// gatescan makes its packet and bundle in one inside the target folder.
//
// Another user who may write the folder around it (the door's) can rename
// a staging folder away and put a symbolic link under its name while a
// run works in it, so after it is made the folder is only ever reached
// through its own descriptor: the archiver's working directory, the
// listing, the moves and the removal never go by its name.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "common/status.h"
#include "common/unique_fd.h"

namespace gate {

class StagingFolder {
 public:
  // Makes the folder "dir/prefixXXXXXX", the Xs chosen so the name is new;
  // nothing when it cannot be made, with failure saying why (the step
  // "make folder", that name with its Xs, and the errno).
  static std::optional<StagingFolder> Make(const std::string& dir, std::string_view prefix,
                                           Status& failure);
  StagingFolder(StagingFolder&& other) noexcept;
  StagingFolder& operator=(StagingFolder&&) = delete;
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;
  // Removes the folder and everything in it, unless Remove did.
  ~StagingFolder();

  // The name it was made under, for lines and for a program that names it.
  const std::string& path() const { return path_; }
  // The folder itself, wherever its name now leads.
  int fd() const { return folder_.get(); }

  // Empty while its name still leads to the folder; otherwise what stands
  // there now ("a symbolic link", "nothing", "another folder").
  std::string NameTakenBy() const;

  // Removes everything in the folder, then the folder by its name when the
  // name still leads to it (never following a link); an empty text when
  // done, otherwise what stood in the way or what was left where.
  std::string Remove();

 private:
  StagingFolder(std::string path, std::string name, UniqueFd parent, UniqueFd folder);
  std::string path_;
  std::string name_;  // its name in the parent folder
  UniqueFd parent_;
  UniqueFd folder_;   // locked while the folder lives
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  bool removed_ = false;
};

// Removes the staging folders "dir/prefixXXXXXX" that killed runs left
// behind, with everything in them; a folder whose run is still at work is
// locked and stays. The names removed.
std::vector<std::string> RemoveLeftoverFolders(const std::string& dir, std::string_view prefix);

struct StagedFile {
  std::string member;  // path inside the staging folder
  std::string name;    // the name it got in the working directory, if any
  std::string reason;  // why it was not moved in, or what it is when left out
};

struct MoveInResult {
  std::vector<StagedFile> moved;
  std::vector<StagedFile> notMoved;  // files taken that stayed behind
  std::vector<StagedFile> leftOut;   // everything else: removed with the folder
};

// Moves the files taken from the staging folder (by its descriptor) into the working
// directory: the regular files at its top level, with no second name,
// whose names take accepts. Each goes under the free name freeNameFor
// gives for it when given, else its own, or a free 8.3 name with the same
// extension when that is taken. Everything else (other names, folders and all below
// them, links, devices, FIFOs, a file with a second name) is left out:
// listed, never moved, and never followed.
MoveInResult MoveInTopLevelFiles(const StagingFolder& staging,
                                 const std::function<bool(const std::string& name)>& take,
                                 const std::function<std::string(const std::string& name)>& freeNameFor = {});

}  // namespace gate
