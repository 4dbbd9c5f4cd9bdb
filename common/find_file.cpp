#include "common/find_file.h"

#include <dirent.h>
#include <sys/stat.h>

#include <array>
#include <cctype>
#include <optional>

namespace gate {

namespace {

constexpr size_t kBaseWidth = 8;
constexpr size_t kExtWidth = 3;
using Padded83 = std::array<char, kBaseWidth + kExtWidth>;

char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// Splits at the single "." into base and extension; nothing when the text
// has more than one ".".
std::optional<std::pair<std::string_view, std::string_view>> SplitAtDot(std::string_view text) {
  size_t dot = text.find('.');
  if (dot == std::string_view::npos) return std::pair{text, std::string_view{}};
  if (text.find('.', dot + 1) != std::string_view::npos) return std::nullopt;
  return std::pair{text.substr(0, dot), text.substr(dot + 1)};
}

// Fills one part of the padded form; "*" turns the rest of the part into
// "?", so it matches whatever the name holds there, blanks included.
bool FillPart(std::string_view part, char* out, size_t width, bool isPattern) {
  size_t i = 0;
  for (char c : part) {
    if (isPattern && c == '*') {
      while (i < width) out[i++] = '?';
      return true;
    }
    if (i == width) return isPattern;  // a pattern is cut at the part's width
    out[i++] = isPattern && c == '?' ? '?' : Upper(c);
  }
  while (i < width) out[i++] = ' ';
  return true;
}

std::optional<Padded83> Pad(std::string_view text, bool isPattern) {
  auto parts = SplitAtDot(text);
  if (!parts) return std::nullopt;
  Padded83 padded{};
  if (!FillPart(parts->first, padded.data(), kBaseWidth, isPattern) ||
      !FillPart(parts->second, padded.data() + kBaseWidth, kExtWidth, isPattern)) {
    return std::nullopt;
  }
  return padded;
}

bool IsOrdinaryFile(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

bool Is83Name(std::string_view name) {
  if (name.empty() || name.front() == '.') return false;
  if (name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos) {
    return false;
  }
  auto parts = SplitAtDot(name);
  return parts && !parts->first.empty() && parts->first.size() <= kBaseWidth &&
         parts->second.size() <= kExtWidth;
}

bool Matches83(std::string_view name, std::string_view pattern) {
  if (!Is83Name(name)) return false;
  auto padded = Pad(name, false);
  auto wanted = Pad(pattern, true);
  if (!padded || !wanted) return false;
  for (size_t i = 0; i < padded->size(); ++i) {
    if ((*wanted)[i] != '?' && (*wanted)[i] != (*padded)[i]) return false;
  }
  return true;
}

std::string FindFile::First(std::string_view pattern) {
  entries_.clear();
  next_ = 0;
  size_t slash = pattern.rfind('/');
  if (slash == std::string_view::npos) {
    dir_.assign(1, '.');
    namePattern_.assign(pattern);
  } else {
    dir_.assign(pattern.substr(0, slash == 0 ? 1 : slash));
    namePattern_.assign(pattern.substr(slash + 1));
  }
  if (namePattern_.empty() || !Pad(namePattern_, true)) return {};
  // The names are taken once, in directory order, so that programs run and
  // files deleted between two calls cannot make the search lose its place.
  DIR* dir = opendir(dir_.c_str());
  if (dir == nullptr) return {};
  while (dirent* entry = readdir(dir)) {
    if (Matches83(entry->d_name, namePattern_)) entries_.emplace_back(entry->d_name);
  }
  closedir(dir);
  return Next();
}

std::string FindFile::Next() {
  while (next_ < entries_.size()) {
    const std::string& name = entries_[next_++];
    if (IsOrdinaryFile(dir_ + "/" + name)) return name;
  }
  entries_.clear();
  next_ = 0;
  return {};
}

}  // namespace gate
