/*
 * Links or copies bundles into a folder below the working directory and recognises them when they
 * turn up again. The constructor fills kept_ from that folder, Holds compares a path with those
 * entries, and Keep adds both the file and its entry. Paths handed to Unpacked wait in unpacked_
 * until RemoveUnpacked deletes them. A bundle's modification time matters throughout, because
 * Holds relies on it to find a copy.
 */
#include "kept_bundles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "dos_names.h"
#include "fd_io.h"
#include "find_file.h"
#include "regular_file.h"

namespace gate::rx {

namespace {

// CopyIn makes its temporary names from this and the constructor unlinks whatever starts with it,
// so no finished bundle may bear such a name.
constexpr std::string_view kCopyPrefix = ".copy-";

// The path is relative, so the entries of kept_ hold only while the working directory stays the
// same.
std::string InFolder(std::string_view name) { return KeptBundles::Folder() + "/" + std::string(name); }

// True when the two regular files hold the same bytes.
bool SameBytes(const std::string& a, const std::string& b) {
  // A file that cannot be opened counts as different, so Holds does not take it for a kept one.
  OpenedFile first = OpenRegularFile(a, O_RDONLY), second = OpenRegularFile(b, O_RDONLY);
  if (!first.ok() || !second.ok()) return false;
  std::array<char, 64 * 1024> one, two;
  for (;;) {
    size_t gotOne = 0, gotTwo = 0;
    if (ReadFull(first.fd.get(), one.data(), one.size(), gotOne) != 0 ||
        ReadFull(second.fd.get(), two.data(), two.size(), gotTwo) != 0 || gotOne != gotTwo ||
        std::memcmp(one.data(), two.data(), gotOne) != 0) {
      return false;
    }
    // A short count marks the end of both files. Two files of 131072 bytes take two full rounds,
    // then a third that reads 0 from each and returns true.
    if (gotOne < one.size()) return true;
  }
}

}  // namespace

KeptBundles::KeptBundles(DiskCommit& disk) : disk_(disk) {
  DIR* dir = opendir(Folder().c_str());
  if (dir == nullptr) return;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    const std::string path = InFolder(name);
    if (name.rfind(kCopyPrefix, 0) == 0) {
      ::unlink(path.c_str());
      continue;
    }
    // lstat does not follow links, so a symbolic link lying in the folder is not taken for a kept
    // bundle.
    struct stat st {};
    if (Is83Name(name) && lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      kept_.push_back({path, FileIdentity::Of(st)});
    }
  }
  closedir(dir);
}

bool KeptBundles::Holds(const std::string& path) const {
  // A bundle that is a symbolic link is known by its target.
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  const std::optional<FileIdentity> bundle = FileIdentity::Of(st);
  for (const Kept& kept : kept_) {
    // The same device and inode mean a hard link, which needs no reading. For a copy, size and
    // time must agree to the nanosecond before the bytes are compared, which spares reading most
    // other bundles.
    if (kept.identity.device == bundle->device && kept.identity.inode == bundle->inode) return true;
    if (kept.identity.size == bundle->size && kept.identity.modified.tv_sec == bundle->modified.tv_sec &&
        kept.identity.modified.tv_nsec == bundle->modified.tv_nsec && SameBytes(path, kept.path)) {
      return true;
    }
  }
  return false;
}

std::string KeptBundles::Keep(const std::string& path, std::string& problem) {
  const std::string folder = Folder();
  struct stat st {};
  if (lstat(folder.c_str(), &st) != 0) {
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
      problem = "cannot make " + folder + ": " + std::strerror(errno);
      return {};
    }
    // The folder's own name is a new name of the door directory.
    if (int err = disk_.SyncDirectory(".")) {
      problem = "cannot put " + folder + " on disk: " + std::strerror(err);
      return {};
    }
  }
  // Without a slash rfind gives npos, and adding 1 wraps it to 0, so the whole path is the name;
  // "in/A.MO1" gives "A.MO1".
  const std::string base = path.substr(path.rfind('/') + 1);
  const std::string name = FreeName83(folder, base);
  if (name.empty()) {
    problem = "no free name for it in " + folder;
    return {};
  }
  const std::string keptPath = InFolder(name);
  // A bundle that is a symbolic link is kept as its target.
  if (::linkat(AT_FDCWD, path.c_str(), AT_FDCWD, keptPath.c_str(), AT_SYMLINK_FOLLOW) != 0) {
    // Across file systems (or where links are not allowed): a copy.
    if (CopyIn(path, name, problem).empty()) return {};
  }
  if (int err = disk_.SyncDirectory(folder)) {
    problem = "cannot put " + keptPath + " on disk: " + std::strerror(err);
    return {};
  }
  // Recorded at once, so Holds knows the bundle within this run too. If its identity cannot be
  // read, it is still kept and its path returned, but only a later run's constructor can list it.
  if (std::optional<FileIdentity> identity = IdentityAt(keptPath)) kept_.push_back({keptPath, *identity});
  return keptPath;
}

std::string KeptBundles::CopyIn(const std::string& path, const std::string& name, std::string& problem) {
  OpenedFile from = OpenRegularFile(path, O_RDONLY);
  if (!from.ok()) {
    problem = "cannot read it: " + from.Why();
    return {};
  }
  std::string part = InFolder(std::string(kCopyPrefix) + "XXXXXX");
  // mkostemp writes the name it chose over the X's in part, which the later steps then use.
  UniqueFd to(::mkostemp(part.data(), O_CLOEXEC));
  if (!to) {
    problem = "cannot make a copy in " + Folder() + ": " + std::strerror(errno);
    return {};
  }
  auto fail = [&](const std::string& what, int err) {
    problem = what + ": " + std::strerror(err);
    ::unlink(part.c_str());
    return std::string();
  };
  std::array<char, 64 * 1024> buffer;
  for (;;) {
    size_t got = 0;
    if (int err = ReadFull(from.fd.get(), buffer.data(), buffer.size(), got)) return fail("cannot read it", err);
    if (int err = WriteAll(to.get(), buffer.data(), got)) return fail("cannot write its copy", err);
    if (got < buffer.size()) break;
  }
  // The copy keeps the bundle's time, so it is known for the same bundle.
  struct stat st {};
  if (::fstat(from.fd.get(), &st) != 0) return fail("cannot read it", errno);
  // Set after the last write, since a further write would change the modification time and Holds
  // would no longer match the copy.
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (::futimens(to.get(), times) != 0) return fail("cannot give the copy its time", errno);
  if (int err = to.Close()) return fail("cannot write its copy", err);
  if (int err = disk_.SyncFile(part)) return fail("cannot put its copy on disk", err);
  // The final name comes last, so it never stands for a copy that is partly written; if the rename
  // fails, the temporary file goes.
  if (int err = RenameNoReplace(part, InFolder(name))) return fail("cannot name its copy", err);
  return InFolder(name);
}

// With onDisk false, unpacked_ is left as it was. Otherwise it is emptied even where a removal
// failed: that bundle is missing from the result and stays in the folder, where the next run finds
// it.
std::vector<std::string> KeptBundles::RemoveUnpacked(bool onDisk) {
  std::vector<std::string> removed;
  if (!onDisk) return removed;
  for (const std::string& path : unpacked_) {
    if (disk_.RemoveFile(path) == 0) removed.push_back(path);
  }
  unpacked_.clear();
  // The removals on disk too; should this fail, the worst is that a run
  // after a power cut unpacks them again.
  if (!removed.empty()) {
    [[maybe_unused]] int err = disk_.SyncDirectory(Folder());
  }
  return removed;
}

}  // namespace gate::rx
