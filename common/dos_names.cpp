/*
 * Finds, compares and picks file names without regard to ASCII case on a file system that tells
 * case apart. A lookup tries the exact spelling first and reads the directory only when that
 * misses. Picking a free name reserves nothing on disk; the no-replace rename is the step that
 * settles who gets a name, and it compares the exact spelling.
 */
#include "common/dos_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <string>
#include <unordered_set>


namespace gate {

namespace {

std::string Join(std::string_view dir, std::string_view name) {
  if (dir.empty() || dir == ".") return std::string(name);
  std::string path(dir);
  if (path.back() != '/') path += '/';
  path += name;
  return path;
}

bool Exists(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so a symbolic link whose target is gone still counts as an
  // existing name.
  return lstat(path.c_str(), &st) == 0;
}

std::string DirOrDot(std::string_view dir) { return dir.empty() ? "." : std::string(dir); }

std::unordered_set<std::string> UpperCaseEntries(std::string_view dir) {
  std::unordered_set<std::string> names;
  DIR* handle = opendir(DirOrDot(dir).c_str());
  // A directory that cannot be opened looks the same as one without entries.
  if (handle == nullptr) return names;
  while (dirent* entry = readdir(handle)) names.insert(ToUpperAscii(entry->d_name));
  closedir(handle);
  return names;
}

}  // namespace

std::string ToUpperAscii(std::string_view s) {
  std::string upper(s);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

std::optional<std::string> FindIgnoringCase(std::string_view dir, std::string_view name) {
  std::string exact = Join(dir, name);
  if (Exists(exact)) return exact;
  DIR* handle = opendir(DirOrDot(dir).c_str());
  if (handle == nullptr) return std::nullopt;
  std::optional<std::string> found;
  while (dirent* entry = readdir(handle)) {
    if (EqualsIgnoreCase(entry->d_name, name)) {
      // Keeps the spelling found on disk, which later calls need to open the file. If several
      // entries differ only in case, the first one readdir returns wins.
      found = Join(dir, entry->d_name);
      break;
    }
  }
  closedir(handle);
  return found;
}

std::string ResolveName(std::string_view dir, std::string_view name) {
  return FindIgnoringCase(dir, name).value_or(Join(dir, name));
}

bool NameTaken(std::string_view dir, std::string_view name) {
  return FindIgnoringCase(dir, name).has_value();
}

std::string FreeName83(std::string_view dir, std::string_view name) {
  // A free name is returned as it is, even when its base is longer than 8 characters.
  if (!NameTaken(dir, name)) return std::string(name);
  // The first dot splits the name, so "A.B.C" has the base "A" and the extension ".B.C".
  size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  std::string ext = dot == std::string_view::npos ? "" : std::string(name.substr(dot));
  if (base.size() > 8) base = base.substr(0, 8);
  // One reading of the directory serves all the candidates below, instead of a scan for each
  // number.
  auto taken = UpperCaseEntries(dir);
  for (long n = 1; n < 100000000; ++n) {
    std::string suffix = std::to_string(n);
    // The base gives way to the digits so that both fit in 8 characters: "0000ABCD" with 10
    // becomes "0000AB10". The loop ends at 99999999, which has 8 digits, so the subtraction cannot
    // go below zero.
    std::string candidate(base.substr(0, std::min(base.size(), 8 - suffix.size())));
    candidate += suffix;
    candidate += ext;
    if (taken.count(ToUpperAscii(candidate)) == 0) return candidate;
  }
  return {};
}

Status RenameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return Status();
  // Only these two errors lead to the fallback; others, such as EEXIST for a target that exists,
  // are returned to the caller.
  if (errno != EINVAL && errno != ENOSYS) return Status::FromErrno(errno, "rename", from);
  // A file system without the no-replace rename: a hard link never
  // replaces either.
  if (link(from.c_str(), to.c_str()) != 0) return Status::FromErrno(errno, "rename", from);
  unlink(from.c_str());
  return Status();
}

}  // namespace gate
