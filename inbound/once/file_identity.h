// Which file stands at a name: the device and inode that make it that
// file, and the size and modification time that tell whether it was
// written since. A file removed by name only if it is still the one read
// never takes another one, put there meanwhile, with it.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

namespace gate::rx {

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  struct timespec modified = {};

  static FileIdentity Of(const struct stat& st) { return {st.st_dev, st.st_ino, st.st_size, st.st_mtim}; }

  bool operator==(const FileIdentity& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
  }
};

// What stands at path itself (a symbolic link is not followed); nothing
// when nothing does.
inline std::optional<FileIdentity> IdentityAt(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity::Of(st);
}

}  // namespace gate::rx
