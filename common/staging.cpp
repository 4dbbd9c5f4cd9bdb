#include "common/staging.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/dos_names.h"
#include "common/regular_file.h"

namespace gate {

namespace {

std::string ErrnoText(int err) { return std::strerror(err); }

// The entries of the folder open as dirFd, without "." and "..", read
// through a description of its own so no other reader's place moves.
Status ListAt(int dirFd, std::vector<std::string>& names) {
  const int own = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = own < 0 ? nullptr : fdopendir(own);
  if (dir == nullptr) {
    const Status failed = Status::FromErrno(errno, "list");
    if (own >= 0) close(own);
    return failed;
  }
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return Status();
}

// The member folder name of the folder open as dirFd, opened without
// following a link. The archiver may have given it no read or search
// permission; it is ours, so it is opened up first.
UniqueFd OpenMemberFolder(int dirFd, const std::string& name) {
  [[maybe_unused]] const int opened = fchmodat(dirFd, name.c_str(), S_IRWXU, 0);
  return UniqueFd(openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Removes everything in the folder open as dirFd, never following a link.
bool RemoveContentsAt(int dirFd, const std::string& shownAs, std::string& problem) {
  fchmod(dirFd, S_IRWXU);
  std::vector<std::string> names;
  if (const Status listed = ListAt(dirFd, names); !listed.ok()) {
    problem = shownAs + ": " + listed.Words();
    return false;
  }
  bool ok = true;
  for (const std::string& name : names) {
    struct stat st;
    if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      const UniqueFd below = OpenMemberFolder(dirFd, name);
      if (!below || !RemoveContentsAt(below.get(), shownAs + "/" + name, problem)) {
        if (!below) problem = shownAs + "/" + name + ": " + ErrnoText(errno);
        ok = false;
        continue;
      }
    }
    if (unlinkat(dirFd, name.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) != 0 && errno != ENOENT) {
      problem = shownAs + "/" + name + ": " + ErrnoText(errno);
      ok = false;
    }
  }
  return ok;
}

// What stands at name in the folder open as parentFd, when it is not the
// folder (dev, ino): empty when it is.
std::string WhatHasTheName(int parentFd, const std::string& name, dev_t dev, ino_t ino) {
  struct stat st;
  if (fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return "nothing";
  if (st.st_dev == dev && st.st_ino == ino) return {};
  if (S_ISDIR(st.st_mode)) return "another folder";
  if (S_ISREG(st.st_mode)) return "a file";
  return std::string(KindOfNonRegular(st.st_mode));
}

// Every entry below the member folder open as dirFd that is not a folder,
// and every folder with nothing in it, by its path inside the staging
// folder; links are not followed.
void ListBelow(int dirFd, const std::string& relative, std::vector<StagedFile>& found) {
  std::vector<std::string> names;
  if (!ListAt(dirFd, names).ok()) {
    found.push_back({relative + "/", "", "a folder that cannot be read"});
    return;
  }
  if (names.empty()) found.push_back({relative + "/", "", "a folder"});
  for (const std::string& name : names) {
    const std::string member = relative + "/" + name;
    struct stat st;
    if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
      const UniqueFd below = OpenMemberFolder(dirFd, name);
      if (below) {
        ListBelow(below.get(), member, found);
      } else {
        found.push_back({member + "/", "", "a folder that cannot be read"});
      }
    } else {
      found.push_back({member, "", ""});
    }
  }
}

// Files from the network get the ordinary permissions of a new file, never
// the set-id or execute bits an archive may carry.
void NormaliseMode(int dirFd, const std::string& name) {
  mode_t mask = umask(0);
  umask(mask);
  // At best: a member that keeps its archive's mode is still read.
  [[maybe_unused]] const int normalised = fchmodat(dirFd, name.c_str(), 0666 & ~mask, 0);
}

// Moves name of the folder open as dirFd to to in the working directory,
// unless to exists: 0, or the errno value.
int RenameInNoReplace(int dirFd, const std::string& name, const std::string& to) {
  if (renameat2(dirFd, name.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the no-replace rename: a hard link never
  // replaces either.
  if (linkat(dirFd, name.c_str(), AT_FDCWD, to.c_str(), 0) != 0) return errno;
  unlinkat(dirFd, name.c_str(), 0);
  return 0;
}

// Six letters or digits for a new folder's name.
std::string RandomSuffix() {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[6];
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(std::rand());
  }
  std::string suffix;
  for (unsigned char byte : bytes) suffix += kLetters[byte % (sizeof kLetters - 1)];
  return suffix;
}

bool IsEmpty(int dirFd) {
  std::vector<std::string> names;
  return ListAt(dirFd, names).ok() && names.empty();
}

}  // namespace

StagingFolder::StagingFolder(std::string path, std::string name, UniqueFd parent, UniqueFd folder)
    : path_(std::move(path)), name_(std::move(name)), parent_(std::move(parent)), folder_(std::move(folder)) {
  struct stat st {};
  if (fstat(folder_.get(), &st) == 0) {
    dev_ = st.st_dev;
    ino_ = st.st_ino;
  }
}

std::optional<StagingFolder> StagingFolder::Make(const std::string& dir, std::string_view prefix,
                                                 Status& failure) {
  auto failed = [&](int err) {
    failure = Status::FromErrno(err, "make folder", dir + "/" + std::string(prefix) + "XXXXXX");
    return std::nullopt;
  };
  failure = Status();
  UniqueFd parent(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent) return failed(errno);
  // The folder is locked for as long as it lives, so that the next run can
  // tell the leftover of a killed run from the folder of one still at work.
  // A cleaner that got to a new folder before its lock did leaves it
  // unlockable or gone, and the folder opened must be the one just made (a
  // private, empty folder of this user, not one put at its name since):
  // otherwise another name is made.
  for (int attempt = 0; attempt < 10; ++attempt) {
    std::string name = std::string(prefix) + RandomSuffix();
    if (mkdirat(parent.get(), name.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      return failed(errno);
    }
    UniqueFd folder(openat(parent.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (folder && fstat(folder.get(), &st) == 0 && st.st_uid == geteuid() && (st.st_mode & 077) == 0 &&
        IsEmpty(folder.get()) && flock(folder.get(), LOCK_EX | LOCK_NB) == 0) {
      std::string path = dir + "/" + name;
      return StagingFolder(std::move(path), std::move(name), std::move(parent), std::move(folder));
    }
  }
  return failed(EAGAIN);
}

std::vector<std::string> RemoveLeftoverFolders(const std::string& dir, std::string_view prefix) {
  std::vector<std::string> names, removed;
  std::string problem;
  // One open of the folder both lists it and reaches what it holds.
  DIR* listing = opendir(dir.c_str());
  if (listing == nullptr) return removed;
  while (dirent* entry = readdir(listing)) {
    std::string name = entry->d_name;
    if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  const int parent = dirfd(listing);
  for (const std::string& name : names) {
    const UniqueFd folder(openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // Locked: its run is still at work. Not a folder: not ours.
    struct stat st {};
    if (!folder || flock(folder.get(), LOCK_EX | LOCK_NB) != 0 || fstat(folder.get(), &st) != 0) continue;
    if (RemoveContentsAt(folder.get(), name, problem) && WhatHasTheName(parent, name, st.st_dev, st.st_ino).empty() &&
        unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0) {
      removed.push_back(name);
    }
  }
  closedir(listing);
  return removed;
}

StagingFolder::StagingFolder(StagingFolder&& other) noexcept
    : path_(std::move(other.path_)),
      name_(std::move(other.name_)),
      parent_(std::move(other.parent_)),
      folder_(std::move(other.folder_)),
      dev_(other.dev_),
      ino_(other.ino_),
      removed_(std::exchange(other.removed_, true)) {}

StagingFolder::~StagingFolder() {
  if (!removed_) Remove();
}

std::string StagingFolder::NameTakenBy() const { return WhatHasTheName(parent_.get(), name_, dev_, ino_); }

std::string StagingFolder::Remove() {
  removed_ = true;
  std::string problem;
  if (!RemoveContentsAt(folder_.get(), path_, problem)) return problem;
  const std::string taken = NameTakenBy();
  if (taken.empty()) {
    if (unlinkat(parent_.get(), name_.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) return path_ + ": " + ErrnoText(errno);
    return {};
  }
  // Renamed away meanwhile: what has its name now is not this run's.
  char where[4096];
  const std::string self = "/proc/self/fd/" + std::to_string(folder_.get());
  const ssize_t got = readlink(self.c_str(), where, sizeof where - 1);
  const std::string now = got > 0 ? std::string(where, static_cast<size_t>(got)) : "an unknown place";
  return "its name is taken by " + taken + " (left alone); the emptied folder is now " + now;
}

MoveInResult MoveInTopLevelFiles(const StagingFolder& staging,
                                 const std::function<bool(const std::string& name)>& take,
                                 const std::function<std::string(const std::string& name)>& freeNameFor) {
  MoveInResult result;
  std::vector<std::string> names;
  const int dirFd = staging.fd();
  fchmod(dirFd, S_IRWXU);
  if (const Status listed = ListAt(dirFd, names); !listed.ok()) {
    result.leftOut.push_back({".", "", "the staging folder cannot be read: " + listed.Words()});
    return result;
  }
  for (const std::string& name : names) {
    struct stat st;
    if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      const UniqueFd below = OpenMemberFolder(dirFd, name);
      if (below) {
        ListBelow(below.get(), name, result.leftOut);
      } else {
        result.leftOut.push_back({name + "/", "", "a folder that cannot be read"});
      }
      continue;
    }
    // A second name may be a door file's, linked in by the archiver.
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1 || !take(name)) {
      std::string what = S_ISREG(st.st_mode) ? (st.st_nlink != 1 ? "a second name of a file" : "")
                                              : std::string(KindOfNonRegular(st.st_mode));
      result.leftOut.push_back({name, "", what});
      continue;
    }
    NormaliseMode(dirFd, name);
    StagedFile staged{name, "", ""};
    // Another program may take the chosen name meanwhile: choose again.
    for (int attempt = 0; attempt < 10 && staged.name.empty(); ++attempt) {
      const std::string to = freeNameFor ? freeNameFor(name) : NameTaken(".", name) ? FreeName83(".", name) : name;
      if (to.empty()) {
        staged.reason = "no free name";
        break;
      }
      int err = RenameInNoReplace(dirFd, name, to);
      if (err == 0) {
        staged.name = to;
      } else if (err != EEXIST) {
        staged.reason = ErrnoText(err);
        break;
      }
    }
    if (staged.name.empty()) {
      if (staged.reason.empty()) staged.reason = "no free name";
      result.notMoved.push_back(staged);
    } else {
      result.moved.push_back(staged);
    }
  }
  return result;
}

}  // namespace gate
