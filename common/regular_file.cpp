/*
 * Opens a file without blocking, checks through the descriptor that it is regular, and only then
 * hands it back in blocking mode. Each way out fills an OpenedFile, whose Why and ToStatus turn
 * the reason into words or a Status.
 */
#include "common/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace gate {

std::string_view KindOfNonRegular(mode_t mode) {
  if (S_ISREG(mode)) return {};
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "not a regular file";
}

std::string OpenedFile::Why() const {
  if (!linkRefusal.empty()) return linkRefusal;
  if (!notRegular.empty()) return "it is " + std::string(notRegular);
  return std::strerror(err);
}

Status OpenedFile::ToStatus(const std::string& path) const {
  if (ok()) return Status();
  // A plain errno says enough by itself; a refused link or a non-regular file needs the words of
  // Why().
  if (linkRefusal.empty() && notRegular.empty()) return Status::FromErrno(err, "open", path);
  return Status::Failed(FailureNumberForErrno(err, path), "open", path, Why());
}

OpenedFile OpenRegularFile(const std::string& path, int flags, mode_t mode) {
  OpenedFile opened;
  UniqueFd fd(::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode));
  if (!fd) {
    opened.err = errno;
    struct stat st {};
    // What stands there says more than the open's errno: a socket gives
    // ENXIO, a FIFO without a reader ENXIO too, a link under O_NOFOLLOW ELOOP.
    const bool follow = (flags & O_NOFOLLOW) == 0;
    if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) == 0 &&
        !S_ISREG(st.st_mode)) {
      opened.notRegular = KindOfNonRegular(st.st_mode);
    }
    return opened;
  }
  struct stat st {};
  // Asked of the descriptor, not the path, so the answer holds for the very file opened even if
  // the name has changed since.
  if (::fstat(fd.get(), &st) != 0) {
    opened.err = errno;
    return opened;
  }
  if (!S_ISREG(st.st_mode)) {
    // The open itself succeeded and left no errno, so one is chosen here.
    opened.err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    opened.notRegular = KindOfNonRegular(st.st_mode);
    return opened;
  }
  const int status = ::fcntl(fd.get(), F_GETFL);
  if (status < 0 || ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0) {
    opened.err = errno;
    return opened;
  }
  // Set last: ok() looks only at fd, so it turns true only once every check has passed.
  opened.fd = std::move(fd);
  return opened;
}

}  // namespace gate
