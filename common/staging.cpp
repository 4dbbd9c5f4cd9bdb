#include "staging.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dos_names.h"
#include "regular_file.h"

namespace gate {

namespace {

std::string ErrnoText(int err) { return std::strerror(err); }

// The entries of a directory, without "." and "..". The archiver may have
// given a member directory no read or search permission; it is ours, so
// it is opened up first.
bool ListDirectory(const std::string& path, std::vector<std::string>& names, std::string& problem,
                   bool openUp = true) {
  if (openUp) chmod(path.c_str(), S_IRWXU);
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) {
    problem = path + ": " + ErrnoText(errno);
    return false;
  }
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return true;
}

bool RemoveTree(const std::string& path, std::string& problem) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return true;
    problem = path + ": " + ErrnoText(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    if (unlink(path.c_str()) == 0 || errno == ENOENT) return true;
    problem = path + ": " + ErrnoText(errno);
    return false;
  }
  std::vector<std::string> names;
  if (!ListDirectory(path, names, problem)) return false;
  bool ok = true;
  for (const std::string& name : names) ok = RemoveTree(path + "/" + name, problem) && ok;
  if (rmdir(path.c_str()) != 0) {
    problem = path + ": " + ErrnoText(errno);
    return false;
  }
  return ok;
}

// Every entry below the staging folder that is not a folder, and every
// folder with nothing in it, by its path inside the folder; links are not
// followed.
void ListBelow(const std::string& root, const std::string& relative, std::vector<StagedFile>& found) {
  std::vector<std::string> names;
  std::string problem;
  if (!ListDirectory(root + "/" + relative, names, problem)) {
    found.push_back({relative + "/", "", "a folder that cannot be read"});
    return;
  }
  if (names.empty()) found.push_back({relative + "/", "", "a folder"});
  for (const std::string& name : names) {
    const std::string member = relative + "/" + name;
    struct stat st;
    if (lstat((root + "/" + member).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      ListBelow(root, member, found);
    } else {
      found.push_back({member, "", ""});
    }
  }
}

// Files from the network get the ordinary permissions of a new file, never
// the set-id or execute bits an archive may carry.
void NormaliseMode(const std::string& path) {
  mode_t mask = umask(0);
  umask(mask);
  chmod(path.c_str(), 0666 & ~mask);
}

}  // namespace

std::optional<StagingFolder> StagingFolder::Make(const std::string& dir, std::string_view prefix,
                                                 int& err) {
  // The folder is locked for as long as it lives, so that the next run can
  // tell the leftover of a killed run from the folder of one still at work.
  // A cleaner that got to a new folder before its lock did leaves it
  // unlockable or gone: then another name is made.
  for (int attempt = 0; attempt < 10; ++attempt) {
    std::string name = dir + "/" + std::string(prefix) + "XXXXXX";
    if (mkdtemp(name.data()) == nullptr) {
      err = errno;
      return std::nullopt;
    }
    UniqueFd lock(open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (lock && flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
      err = 0;
      return StagingFolder(std::move(name), std::move(lock));
    }
  }
  err = EAGAIN;
  return std::nullopt;
}

std::vector<std::string> RemoveLeftoverFolders(const std::string& dir, std::string_view prefix) {
  std::vector<std::string> names, removed;
  std::string problem;
  if (!ListDirectory(dir, names, problem, false)) return removed;
  for (const std::string& name : names) {
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string path = dir + "/" + name;
    UniqueFd lock(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // Locked: its run is still at work. Not a folder: not ours.
    if (!lock || flock(lock.get(), LOCK_EX | LOCK_NB) != 0) continue;
    if (RemoveTree(path, problem)) removed.push_back(name);
  }
  return removed;
}

StagingFolder::StagingFolder(StagingFolder&& other) noexcept
    : path_(std::move(other.path_)),
      lock_(std::move(other.lock_)),
      removed_(std::exchange(other.removed_, true)) {}

StagingFolder::~StagingFolder() {
  if (!removed_) Remove();
}

std::string StagingFolder::Remove() {
  removed_ = true;
  std::string problem;
  RemoveTree(path_, problem);
  return problem;
}

MoveInResult MoveInTopLevelFiles(const std::string& stagingPath,
                                 const std::function<bool(const std::string& name)>& take,
                                 const std::function<std::string(const std::string& name)>& freeNameFor) {
  MoveInResult result;
  std::vector<std::string> names;
  std::string problem;
  if (!ListDirectory(stagingPath, names, problem)) {
    result.leftOut.push_back({".", "", "the staging folder cannot be read: " + problem});
    return result;
  }
  for (const std::string& name : names) {
    const std::string from = stagingPath + "/" + name;
    struct stat st;
    if (lstat(from.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      ListBelow(stagingPath, name, result.leftOut);
      continue;
    }
    // A second name may be a door file's, linked in by the archiver.
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1 || !take(name)) {
      std::string what = S_ISREG(st.st_mode) ? (st.st_nlink != 1 ? "a second name of a file" : "")
                                              : std::string(KindOfNonRegular(st.st_mode));
      result.leftOut.push_back({name, "", what});
      continue;
    }
    NormaliseMode(from);
    StagedFile staged{name, "", ""};
    // Another program may take the chosen name meanwhile: choose again.
    for (int attempt = 0; attempt < 10 && staged.name.empty(); ++attempt) {
      const std::string to = freeNameFor ? freeNameFor(name) : NameTaken(".", name) ? FreeName83(".", name) : name;
      if (to.empty()) {
        staged.reason = "no free name";
        break;
      }
      int err = RenameNoReplace(from, to);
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
