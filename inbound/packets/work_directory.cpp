/*
 * Answers which names are taken from one reading of the directory, kept in upper case, and
 * remembers where door files were found.
 */
#include "inbound/packets/work_directory.h"

#include <dirent.h>
#include <sys/stat.h>

#include "common/dos_names.h"

namespace gate::rx {

void WorkDirectory::LoadNames() {
  if (names_) return;
  // Set before opendir, so a directory that cannot be opened is not tried again; NameTaken then
  // rests on noted names and lstat.
  names_.emplace();
  DIR* dir = opendir(".");
  if (dir == nullptr) return;
  while (dirent* entry = readdir(dir)) names_->insert(ToUpperAscii(entry->d_name));
  closedir(dir);
}

std::string WorkDirectory::DoorFilePath(std::string_view name) {
  auto known = doorPaths_.find(name);
  if (known != doorPaths_.end()) return known->second;
  std::string path = ResolveName("", name);
  // Only a file that is there is remembered: one made later under another
  // spelling must still be found.
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0) doorPaths_.emplace(std::string(name), path);
  return path;
}

bool WorkDirectory::NameTaken(std::string_view name) {
  LoadNames();
  if (names_->count(ToUpperAscii(name)) != 0) return true;
  struct stat st {};
  // Finds an entry missing from the set, by the spelling given.
  return lstat(std::string(name).c_str(), &st) == 0;
}

void WorkDirectory::NoteName(std::string_view name) {
  LoadNames();
  names_->insert(ToUpperAscii(name));
}

}  // namespace gate::rx
