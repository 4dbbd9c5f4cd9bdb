/*
 * Answers which names the working directory holds and how a door file is spelled there. The
 * answers are cached in the run: LoadWorkNames reads the directory on first need, and NoteWorkName
 * adds names given out later.
 */
#include "work_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include "dos_names.h"

namespace gate::rx {

namespace {

void LoadWorkNames(RxRun& run) {
  if (run.workNames) return;
  // Set before opendir, so a directory that cannot be opened leaves an empty set and is not tried
  // again.
  run.workNames.emplace();
  DIR* dir = opendir(".");
  if (dir == nullptr) return;
  while (dirent* entry = readdir(dir)) run.workNames->insert(ToUpperAscii(entry->d_name));
  closedir(dir);
}

}  // namespace

std::string DoorFilePath(RxRun& run, std::string_view name) {
  auto known = run.doorPaths.find(name);
  if (known != run.doorPaths.end()) return known->second;
  std::string path = ResolveName("", name);
  // Only a file that is there is remembered: one made later under another
  // spelling must still be found.
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0) run.doorPaths.emplace(std::string(name), path);
  return path;
}

bool WorkNameTaken(RxRun& run, std::string_view name) {
  LoadWorkNames(run);
  if (run.workNames->count(ToUpperAscii(name)) != 0) return true;
  struct stat st {};
  // lstat also finds an entry missing from the set, in this exact spelling, and counts a dangling
  // link as taken.
  return lstat(std::string(name).c_str(), &st) == 0;
}

void NoteWorkName(RxRun& run, std::string_view name) {
  LoadWorkNames(run);
  run.workNames->insert(ToUpperAscii(name));
}

}  // namespace gate::rx
