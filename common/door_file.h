// Files in the door directory, which two users share: the board's user
// writes it through the folder's group, the node's user runs the programs.
// Either can put a symbolic link at any name there, so a file the programs
// write, append to or make there is opened through a link only when the
// link and the file it leads to have one owner (whoever made the link could
// write that file anyway), or, for the programs' own locks and journal,
// never. Nothing is ever created through a link.
//
// In a folder its group may write (the door's, mode 2775), the files the
// programs make there get the folder's group and mode 0660 whatever the
// umask (0664 where the umask lets others read), so the other user can run
// a program by hand; one they made before
// that is still their own, with the folder's group, is opened up to the
// group the same way when it is opened for writing. Elsewhere a new file
// gets the mode asked for, less the umask, as always.
#pragma once

#include <sys/types.h>

#include <string>

#include "common/failure.h"
#include "common/regular_file.h"

namespace gate {

enum class LinkRule {
  kSameOwner,  // through a link only when the link and its file have one owner
  kNever,      // never through a link
};

// The exit status of a run that stopped at a link it refused: finished,
// with something left for the sysop.
constexpr int kExitDoorLinkRefused = 2;

// Opens path as OpenRegularFile does (flags O_RDONLY, O_RDWR | O_CREAT,
// O_WRONLY | O_CREAT | O_TRUNC, ...), where path is a symbolic link only
// as rule allows: the file it leads to must already be there, a regular
// file of the link's owner, and is opened by its own path with no link on
// the way, then checked to be the file that was looked at (O_TRUNC is done
// only after that check). A link refused leaves the file as it was and
// comes back with err ELOOP and linkRefusal saying why. A file this call
// makes gets the shared folder's group and mode (above).
OpenedFile OpenDoorFile(const std::string& path, int flags, mode_t mode = 0644,
                        LinkRule rule = LinkRule::kSameOwner);

// For a folder the programs make or write files in (".rxgate.unread"):
// empty when path is no symbolic link, or one of the same owner as the
// folder it leads to; otherwise why it is not used.
std::string DoorFolderLinkRefusal(const std::string& path);

struct DoorFolder {
  int err = 0;              // 0: the folder is there to use
  std::string linkRefusal;  // why a symbolic link at its name was not followed (err ELOOP)
  bool made = false;        // made by this call: its name is new in the folder around it
  bool ok() const { return err == 0; }
  // "it is a symbolic link of ...", "Not a directory": why it is not used.
  std::string Why() const;
};

// Makes the folder path ("rxgate.reused") when it is not there; one there
// is used, through a symbolic link only as DoorFolderLinkRefusal allows.
// In a folder its group may write, a folder made gets that folder's group,
// group write and search (mode 2770 when that folder has the set-group-ID
// bit, 0770 otherwise, with what the umask lets others), so the other
// user can run a program by hand; one the programs made before, still
// this user's with that group, is opened up to the group the same way.
// Elsewhere a new folder gets 0777 less the umask, as always.
DoorFolder MakeDoorFolder(const std::string& path);

// A symbolic link refused where a failure ends the run's step (txgate): the
// run stops there and says so as something left for the sysop, with
// kExitDoorLinkRefused. A failure all the same, so that what a failure
// undoes is undone.
class LinkRefused : public GateFailure {
 public:
  LinkRefused(const std::string& file, std::string why)
      : GateFailure(kPathFileAccessError, "open", file, why), why_(std::move(why)) {}
  // "NOTE.UUE not opened: it is a symbolic link of user bbs to a file of
  // user ftn, ..."
  std::string Line() const { return file() + " not opened: " + why_; }

 private:
  std::string why_;
};

}  // namespace gate
