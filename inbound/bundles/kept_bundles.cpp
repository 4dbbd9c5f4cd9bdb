/*
 * Keeps unread bundles in a folder across runs, and counts the failed runs of each until it is
 * removed or moved to the given-up folder. The constructor lists both folders and loads the counts
 * once; from then on the methods update inFolder_, givenUp_ and tries_ beside each change on disk,
 * so Holds answers from memory which bundles are known. Changed counts reach the disk only through
 * WriteTries, so it has to come after the last call that alters them, RemoveUnpacked included.
 */
#include "inbound/bundles/kept_bundles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "common/door_file.h"
#include "common/dos_names.h"
#include "common/fd_io.h"
#include "common/find_file.h"
#include "common/regular_file.h"

namespace gate::rx {

namespace {

// CopyIn builds its temporary names from this prefix and the constructor finds leftovers by it, so
// both must go on using the same one.
constexpr std::string_view kCopyPrefix = ".copy-";
constexpr std::string_view kTriesName = ".tries";

std::string InFolder(std::string_view name) { return KeptBundles::Folder() + "/" + std::string(name); }
std::string GivenUp(std::string_view name) { return std::string(kGivenUpFolder) + "/" + std::string(name); }

// Makes folder in the door directory when it is not there, its name on disk.
std::string MakeFolder(DiskCommit& disk, const std::string& folder) {
  // An empty result means the folder can be used. The door directory is synced only when the
  // folder is new, since an existing one adds no name to it.
  const DoorFolder made = MakeDoorFolder(folder);
  if (!made.linkRefusal.empty()) return folder + " not used: " + made.linkRefusal;
  if (!made.ok()) return "cannot make " + folder + ": " + made.Why();
  if (!made.made) return {};
  if (const Status synced = disk.SyncDirectory("."); !synced.ok()) {
    return "cannot put " + folder + " on disk: " + synced.Words();
  }
  return {};
}

// True when the two regular files hold the same bytes.
bool SameBytes(const std::string& a, const std::string& b) {
  OpenedFile first = OpenRegularFile(a, O_RDONLY), second = OpenRegularFile(b, O_RDONLY);
  if (!first.ok() || !second.ok()) return false;
  std::array<char, 64 * 1024> one, two;
  // A short read marks the end of both files. With 70000 bytes the passes read 65536 and 4464;
  // with exactly 65536, a second pass reads 0 from each and returns true.
  for (;;) {
    size_t gotOne = 0, gotTwo = 0;
    if (ReadFull(first.fd.get(), one.data(), one.size(), gotOne) != 0 ||
        ReadFull(second.fd.get(), two.data(), two.size(), gotTwo) != 0 || gotOne != gotTwo ||
        std::memcmp(one.data(), two.data(), gotOne) != 0) {
      return false;
    }
    if (gotOne < one.size()) return true;
  }
}

}  // namespace

// A refused main folder ends the constructor with empty lists, and LinkOrCopyIn then turns each
// bundle down with the same refusal. A refused given-up folder is only skipped, and the main one
// is still used.
KeptBundles::KeptBundles(DiskCommit& disk, int64_t today)
    : disk_(disk), today_(today), refusal_(DoorFolderLinkRefusal(Folder())) {
  if (!refusal_.empty()) return;
  for (const std::string& folder : {Folder(), std::string(kGivenUpFolder)}) {
    // Another user's link is not read either; giving up a bundle says it.
    if (!DoorFolderLinkRefusal(folder).empty()) continue;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) continue;
    const bool inFolder = folder == Folder();
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      const std::string path = folder + "/" + name;
      if (inFolder && name.rfind(kCopyPrefix, 0) == 0) {
        halfMadeCopies_.push_back(path);
        continue;
      }
      struct stat st {};
      // lstat does not follow links, so a symbolic link lying in either folder is never listed as
      // a kept bundle.
      if (Is83Name(name) && lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        (inFolder ? inFolder_ : givenUp_).push_back({path, FileIdentity::Of(st)});
      }
    }
    closedir(dir);
  }
  LoadTries();
}

void KeptBundles::RemoveHalfMadeCopies() {
  for (const std::string& path : halfMadeCopies_) ::unlink(path.c_str());
  halfMadeCopies_.clear();
}

// Counts are a help, not a need: a file that cannot be opened or read leaves tries_ empty, and
// CountFailureOrGiveUp starts a missing entry at 0 runs from today.
void KeptBundles::LoadTries() {
  OpenedFile opened = OpenRegularFile(InFolder(kTriesName), O_RDONLY | O_NOFOLLOW);
  if (!opened.ok()) return;
  std::string text(64 * 1024, '\0');
  size_t got = 0;
  if (ReadFull(opened.fd.get(), text.data(), text.size(), got) != 0) return;
  text.resize(got);
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find('\n', start);
    // A last line without its line feed is taken as cut off and dropped.
    if (end == std::string::npos) break;
    char name[16] = {};
    int runs = 0;
    long long day = 0;
    int used = 0;
    const std::string line = text.substr(start, end - start);
    // %n gives the characters used, which must be the whole line: "MAIL.MO1 3 19800" uses all 16
    // and is taken, while the same line with a word after it is not. The width of 12 is the
    // longest 8.3 name, dot included, and fits name with its closing zero.
    if (std::sscanf(line.c_str(), "%12s %d %lld%n", name, &runs, &day, &used) == 3 &&
        static_cast<size_t>(used) == line.size() && runs >= 0) {
      tries_[name] = {runs, day};
    }
    start = end + 1;
  }
}

bool KeptBundles::Holds(const std::string& path, std::string* where) const {
  // A bundle that is a symbolic link is known by its target.
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  const FileIdentity bundle = FileIdentity::Of(st);
  for (const std::vector<Known>* list : {&inFolder_, &givenUp_}) {
    for (const Known& known : *list) {
      // The same device and inode prove a hard link without reading anything. Otherwise size and
      // time, to the nanosecond, must agree before SameBytes reads both files, so most different
      // bundles cost no reading.
      if ((known.identity.device == bundle.device && known.identity.inode == bundle.inode) ||
          (known.identity.size == bundle.size && known.identity.modified.tv_sec == bundle.modified.tv_sec &&
           known.identity.modified.tv_nsec == bundle.modified.tv_nsec && SameBytes(path, known.path))) {
        if (where != nullptr) *where = list == &inFolder_ ? Folder() : std::string(kGivenUpFolder);
        return true;
      }
    }
  }
  return false;
}

KeptBundles::CountedFailure KeptBundles::CountFailureOrGiveUp(const std::string& keptPath) {
  const std::string name = keptPath.substr(keptPath.rfind('/') + 1);
  // try_emplace leaves an existing entry alone. A new one means no count was on disk for this
  // bundle, which the caller gets as notSaidBefore.
  auto [entry, added] = tries_.try_emplace(name, Tries{0, today_});
  Tries& tries = entry->second;
  ++tries.runs;
  triesChanged_ = true;
  // Either bound is enough: a count going from 9 to 10 moves the bundle, and so does a first
  // failure on day 20007 of one kept on day 20000.
  if (tries.runs < kMostRuns && today_ - tries.day < kMostDays) return {{}, added};
  return {MoveToGivenUp(keptPath, name), added};
}

KeptBundles::Placed KeptBundles::MoveToGivenUp(const std::string& keptPath, const std::string& name) {
  if (std::string problem = MakeFolder(disk_, std::string(kGivenUpFolder)); !problem.empty()) return {{}, problem};
  const std::string to = FreeName83(kGivenUpFolder, name);
  if (to.empty()) return {{}, "no free name for it in " + std::string(kGivenUpFolder)};
  if (const Status moved = RenameNoReplace(keptPath, GivenUp(to)); !moved.ok()) {
    return {{}, "cannot move it to " + GivenUp(to) + ": " + moved.Words()};
  }
  // Its new name first: a power cut between the two syncs leaves it in both.
  (void)disk_.SyncDirectory(std::string(kGivenUpFolder));
  (void)disk_.SyncDirectory(Folder());
  // The entry goes only after the rename worked; a move that failed keeps its count, so the next
  // failure tries the move again.
  tries_.erase(name);
  for (auto known = inFolder_.begin(); known != inFolder_.end(); ++known) {
    // A rename keeps the inode, size and time, so the old identity still holds under the new path.
    // It is copied before erase makes the iterator invalid, and the loop must stop there.
    if (known->path == keptPath) {
      givenUp_.push_back({GivenUp(to), known->identity});
      inFolder_.erase(known);
      break;
    }
  }
  return {GivenUp(to), {}};
}

Status KeptBundles::WriteTries() {
  if (!triesChanged_) return {};
  std::string text;
  for (const auto& [name, tries] : tries_) {
    struct stat st {};
    // Entries whose bundle is gone from the folder, removed by the sysop for one, are dropped
    // here, so the file does not grow with old names.
    if (lstat(InFolder(name).c_str(), &st) != 0) continue;
    text += name + " " + std::to_string(tries.runs) + " " + std::to_string(tries.day) + "\n";
  }
  const std::string path = InFolder(kTriesName), part = path + ".new";
  struct stat st {};
  // With nothing to write and no old file, none is made; an old file is still replaced by an empty
  // one, so its stale counts go.
  if (text.empty() && lstat(path.c_str(), &st) != 0) return {};
  // Counts only: a power cut that loses them makes the bound a few runs later.
  OpenedFile out = OpenRegularFile(part, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0666);
  if (!out.ok()) return out.ToStatus(part);
  if (int err = WriteAll(out.fd.get(), text.data(), text.size())) return Status::FromErrno(err, "write", part);
  if (int err = out.fd.Close()) return Status::FromErrno(err, "close", part);
  // The rename swaps in a finished file, so a kill before it leaves the old counts whole.
  // triesChanged_ is cleared only afterwards, so a failed write can be tried again.
  if (::rename(part.c_str(), path.c_str()) != 0) return Status::FromErrno(errno, "rename", path);
  triesChanged_ = false;
  return {};
}

KeptBundles::Placed KeptBundles::LinkOrCopyIn(const std::string& path) {
  if (!refusal_.empty()) return {{}, Folder() + " " + refusal_};
  const std::string folder = Folder();
  // The folder's own name is a new name of the door directory.
  if (std::string problem = MakeFolder(disk_, folder); !problem.empty()) return {{}, problem};
  const std::string base = path.substr(path.rfind('/') + 1);
  const std::string name = FreeName83(folder, base);
  if (name.empty()) return {{}, "no free name for it in " + folder};
  const std::string keptPath = InFolder(name);
  // A bundle that is a symbolic link is kept as its target.
  if (::linkat(AT_FDCWD, path.c_str(), AT_FDCWD, keptPath.c_str(), AT_SYMLINK_FOLLOW) != 0) {
    // Across file systems (or where links are not allowed): a copy.
    if (std::string problem = CopyIn(path, name); !problem.empty()) return {{}, problem};
  }
  if (const Status synced = disk_.SyncDirectory(folder); !synced.ok()) {
    return {{}, "cannot put " + keptPath + " on disk: " + synced.Words()};
  }
  // Listed at once, so a second path to the same bundle later in this run is found by Holds.
  if (std::optional<FileIdentity> identity = IdentityAt(keptPath)) inFolder_.push_back({keptPath, *identity});
  tries_[name] = {0, today_};
  triesChanged_ = true;
  return {keptPath, {}};
}

std::string KeptBundles::CopyIn(const std::string& path, const std::string& name) {
  OpenedFile from = OpenRegularFile(path, O_RDONLY);
  if (!from.ok()) return "cannot read it: " + from.Why();
  std::string part = InFolder(std::string(kCopyPrefix) + "XXXXXX");
  UniqueFd to(::mkostemp(part.data(), O_CLOEXEC));
  if (!to) return "cannot make a copy in " + Folder() + ": " + std::strerror(errno);
  // The error number comes in as an argument, read before unlink can change errno. Every failure
  // after the temporary file is made must leave through here, or the half-made copy stays behind.
  auto fail = [&](const std::string& what, int err) {
    ::unlink(part.c_str());
    return what + ": " + std::strerror(err);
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
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  // Set after the last write, which would change the time again, and before the sync, so that it
  // goes to disk with the bytes. Holds compares this time.
  if (::futimens(to.get(), times) != 0) return fail("cannot give the copy its time", errno);
  if (const Status synced = disk_.SyncFd(to.get(), part); !synced.ok()) {
    return fail("cannot put its copy on disk", synced.err());
  }
  if (int err = to.Close()) return fail("cannot write its copy", err);
  // The final name appears only once the copy is complete and synced; a name taken meanwhile makes
  // this fail rather than overwrite another bundle.
  if (const Status named = RenameNoReplace(part, InFolder(name)); !named.ok()) {
    return fail("cannot name its copy", named.err());
  }
  return {};
}

std::vector<std::string> KeptBundles::RemoveUnpacked(bool onDisk) {
  std::vector<std::string> removed;
  // Nothing is removed or forgotten here, so the kept bundles remain the source of mail that did
  // not reach the disk.
  if (!onDisk) return removed;
  for (const std::string& path : unpacked_) {
    if (disk_.RemoveFile(path).ok()) removed.push_back(path);
    tries_.erase(path.substr(path.rfind('/') + 1));
    triesChanged_ = true;
  }
  unpacked_.clear();
  // The removals on disk too; should this fail, the worst is that a run
  // after a power cut unpacks them again.
  if (!removed.empty()) (void)disk_.SyncDirectory(Folder());
  return removed;
}

}  // namespace gate::rx
