#include "common/door_file.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/folder_of.h"
#include "common/user_names.h"

namespace gate {

namespace {

// "user ftn", or "user 64123" for a number no account has.
std::string UserWord(uid_t uid) { return "user " + UserName(uid); }

OpenedFile Refused(std::string why) {
  OpenedFile refused;
  refused.err = ELOOP;
  refused.linkRefusal = std::move(why);
  return refused;
}

bool Writes(int flags) { return (flags & O_ACCMODE) != O_RDONLY; }

// Opens a path that holds no symbolic link in any of its parts, and fails
// with ELOOP when one was put in since: a link swapped in for a folder on
// the way must not lead the open (and what it writes) elsewhere.
int OpenWithoutLinks(const std::string& path, int flags) {
  struct open_how how {};
  how.flags = static_cast<uint64_t>(flags);
  how.resolve = RESOLVE_NO_SYMLINKS;
  const long fd = syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
  if (fd >= 0 || errno != ENOSYS) return static_cast<int>(fd);
  // An older kernel: the last part at least.
  return ::open(path.c_str(), flags | O_NOFOLLOW);
}

std::string LinkOwnersDiffer(const struct stat& link, const struct stat& target) {
  return "it is a symbolic link of " + UserWord(link.st_uid) + " to a file of " + UserWord(target.st_uid) +
         ", not followed (a link is followed only to a file of its own owner)";
}

// Gives the file open as fd, made (made) or opened for writing in folder
// dir, the shared folder's group and mode. At best: the file is the run's
// all the same.
void ShareWithFolderGroup(int fd, const std::string& dir, bool made) {
  struct stat folder {}, file {};
  if (::stat(dir.c_str(), &folder) != 0 || (folder.st_mode & S_IWGRP) == 0 || ::fstat(fd, &file) != 0) return;
  if (made) {
    // Without the folder's set-group bit the file has this user's group;
    // a user not in the folder's group keeps it.
    if (file.st_gid != folder.st_gid) {
      [[maybe_unused]] const int chowned = ::fchown(fd, static_cast<uid_t>(-1), folder.st_gid);
    }
    // Others read it as the umask let them.
    [[maybe_unused]] const int shared = ::fchmod(fd, 0660 | (file.st_mode & S_IROTH));
    return;
  }
  // Made before, under a umask that kept the group out.
  const mode_t group = S_IRGRP | S_IWGRP;
  if (file.st_uid != ::geteuid() || file.st_gid != folder.st_gid || (file.st_mode & group) == group) return;
  [[maybe_unused]] const int opened = ::fchmod(fd, (file.st_mode & 07777) | group);
}

// The file the link at path leads to, opened as the rule allows.
OpenedFile OpenThroughLink(const std::string& path, int flags, LinkRule rule) {
  if (rule == LinkRule::kNever) return Refused("it is a symbolic link, not followed (this file never is)");
  struct stat link {}, target {};
  if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) {
    return Refused("it is a symbolic link that changed while it was opened");
  }
  if (::stat(path.c_str(), &target) != 0) {
    return Refused("it is a symbolic link to nothing there (" + std::string(std::strerror(errno)) +
                   "), not followed");
  }
  if (target.st_uid != link.st_uid) return Refused(LinkOwnersDiffer(link, target));
  if (!S_ISREG(target.st_mode)) {
    OpenedFile opened;
    opened.err = S_ISDIR(target.st_mode) ? EISDIR : EINVAL;
    opened.notRegular = KindOfNonRegular(target.st_mode);
    return opened;
  }
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return Refused("it is a symbolic link that changed while it was opened");
  const std::string real = resolved.get();
  // O_TRUNC waits until the file is known to be the one looked at.
  UniqueFd fd(OpenWithoutLinks(real, (flags & ~O_TRUNC) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  OpenedFile opened;
  if (!fd) {
    if (errno == ELOOP) return Refused("it is a symbolic link that changed while it was opened");
    opened.err = errno;
    return opened;
  }
  struct stat now {};
  if (::fstat(fd.get(), &now) != 0) {
    opened.err = errno;
    return opened;
  }
  if (now.st_dev != target.st_dev || now.st_ino != target.st_ino || now.st_uid != link.st_uid) {
    return Refused("it is a symbolic link that changed while it was opened");
  }
  const int status = ::fcntl(fd.get(), F_GETFL);
  if (status < 0 || ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0 ||
      ((flags & O_TRUNC) != 0 && ::ftruncate(fd.get(), 0) != 0)) {
    opened.err = errno;
    return opened;
  }
  if (Writes(flags)) ShareWithFolderGroup(fd.get(), FolderOf(real), false);
  opened.fd = std::move(fd);
  return opened;
}

}  // namespace

OpenedFile OpenDoorFile(const std::string& path, int flags, mode_t mode, LinkRule rule) {
  const bool create = (flags & O_CREAT) != 0;
  const bool exclusive = create && (flags & O_EXCL) != 0;
  const int plain = flags & ~(O_CREAT | O_EXCL);
  // Opened if it is there, else made; something made meanwhile is opened.
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (!exclusive) {
      OpenedFile opened = OpenRegularFile(path, plain | O_NOFOLLOW);
      if (opened.ok()) {
        if (Writes(flags)) ShareWithFolderGroup(opened.fd.get(), FolderOf(path), false);
        return opened;
      }
      struct stat st {};
      if (opened.err == ELOOP && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        return OpenThroughLink(path, plain, rule);
      }
      if (!create || opened.err != ENOENT || !opened.notRegular.empty()) return opened;
    }
    // O_EXCL never follows a link, not even one that leads nowhere.
    OpenedFile made = OpenRegularFile(path, plain | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
    if (made.ok()) {
      ShareWithFolderGroup(made.fd.get(), FolderOf(path), true);
      return made;
    }
    if (exclusive || made.err != EEXIST) return made;
  }
  OpenedFile busy;
  busy.err = EAGAIN;
  return busy;
}

std::string DoorFolderLinkRefusal(const std::string& path) {
  struct stat link {}, target {};
  if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return {};
  if (::stat(path.c_str(), &target) != 0) return "it is a symbolic link to nothing there, not followed";
  if (target.st_uid != link.st_uid) {
    return "it is a symbolic link of " + UserWord(link.st_uid) + " to a folder of " + UserWord(target.st_uid) +
           ", not followed (a link is followed only to a folder of its own owner)";
  }
  return {};
}

std::string DoorFolder::Why() const { return linkRefusal.empty() ? std::string(std::strerror(err)) : linkRefusal; }

namespace {

// Gives the folder open as fd, in the folder dir, the shared folder's
// group and mode when dir's group may write it. At best, as for files.
void ShareFolderWithFolderGroup(int fd, const std::string& dir, bool made) {
  struct stat around {}, folder {};
  if (::stat(dir.c_str(), &around) != 0 || (around.st_mode & S_IWGRP) == 0 || ::fstat(fd, &folder) != 0) return;
  if (folder.st_uid != ::geteuid()) return;
  if (!made && (folder.st_gid != around.st_gid || (folder.st_mode & S_IRWXG) == S_IRWXG)) return;
  if (folder.st_gid != around.st_gid) {
    [[maybe_unused]] const int chowned = ::fchown(fd, static_cast<uid_t>(-1), around.st_gid);
  }
  const mode_t others = made ? (folder.st_mode & S_IRWXO) : (folder.st_mode & (S_IRWXO | S_ISVTX));
  [[maybe_unused]] const int shared =
      ::fchmod(fd, S_IRWXU | S_IRWXG | others | (around.st_mode & S_ISGID));
}

}  // namespace

DoorFolder MakeDoorFolder(const std::string& path) {
  DoorFolder folder;
  for (int attempt = 0; attempt < 10; ++attempt) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
      if (S_ISLNK(st.st_mode)) {
        folder.linkRefusal = DoorFolderLinkRefusal(path);
        if (!folder.linkRefusal.empty()) {
          folder.err = ELOOP;
          return folder;
        }
        if (::stat(path.c_str(), &st) != 0) {
          folder.err = errno;
          return folder;
        }
        folder.err = S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
        return folder;
      }
      if (!S_ISDIR(st.st_mode)) {
        folder.err = ENOTDIR;
        return folder;
      }
      break;
    }
    if (errno != ENOENT) {
      folder.err = errno;
      return folder;
    }
    if (::mkdir(path.c_str(), 0777) == 0) {
      folder.made = true;
      break;
    }
    if (errno != EEXIST) {
      folder.err = errno;
      return folder;
    }
  }
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd) ShareFolderWithFolderGroup(fd.get(), FolderOf(path), folder.made);
  return folder;
}

}  // namespace gate
