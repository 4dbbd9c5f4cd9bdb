// The 8.3 name rules on generated names. Input: a pattern, then names, one
// a line. Checked: which names are 8.3-shaped; only those ever match; the
// match ignores letter case; a plain name matches itself and "*.*"; and a
// directory search of a folder holding the names (as files, folders and
// links) returns exactly the matching ordinary files, each once, even
// while the file just found is deleted and new ones appear.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "common/dos_names.h"
#include "common/find_file.h"
#include "fuzz/fuzz_support.h"

namespace {

using namespace gate;

constexpr size_t kMostNames = 40;

bool Shaped83(std::string_view name) {
  if (name.empty() || name[0] == '.' || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos) {
    return false;
  }
  size_t dot = name.find('.');
  if (dot == std::string_view::npos) return name.size() <= 8;
  return name.find('.', dot + 1) == std::string_view::npos && dot >= 1 && dot <= 8 &&
         name.size() - dot - 1 <= 3;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Links count as there even when they point nowhere.
bool Exists(const std::string& name) {
  struct stat st;
  return lstat(name.c_str(), &st) == 0;
}

bool UsableOnLinux(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.size() <= 255 &&
         name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

void CheckSearch(const std::string& pattern, const std::vector<std::string>& names) {
  fuzz::EnterEmptyScratch();
  std::set<std::string> files, wanted;
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    if (!UsableOnLinux(name) || Exists(name)) continue;
    if (i % 5 == 3) {
      FUZZ_CHECK(mkdir(name.c_str(), 0777) == 0);
    } else if (i % 5 == 4) {
      FUZZ_CHECK(symlink("NOWHERE", name.c_str()) == 0);
    } else {
      fuzz::WriteFile(name, name);
      files.insert(name);
      if (Matches83(name, pattern)) wanted.insert(name);
    }
  }
  FindFile search;
  std::set<std::string> found;
  int turn = 0;
  for (std::string name = search.First(pattern); !name.empty(); name = search.Next(), ++turn) {
    FUZZ_CHECK(wanted.count(name) == 1);
    FUZZ_CHECK(found.insert(name).second);
    // What a handler does between two calls must not lose the search's place.
    if (turn % 2 == 0) FUZZ_CHECK(unlink(name.c_str()) == 0);
    const std::string fresh = "NEW" + std::to_string(turn) + ".PKT";
    if (!Exists(fresh)) fuzz::WriteFile(fresh, "");
  }
  FUZZ_CHECK(found == wanted);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input = fuzz::AsText(data, size);
  std::vector<std::string> lines;
  while (!input.empty() && lines.size() <= kMostNames) {
    size_t end = input.find('\n');
    lines.emplace_back(input.substr(0, end));
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
  }
  if (lines.empty()) return 0;
  const std::string pattern = lines[0];
  const std::vector<std::string> names(lines.begin() + 1, lines.end());

  for (const std::string& name : names) {
    FUZZ_CHECK(Is83Name(name) == Shaped83(name));
    const bool matches = Matches83(name, pattern);
    if (matches) FUZZ_CHECK(Is83Name(name));
    FUZZ_CHECK(Matches83(ToUpperAscii(name), pattern) == matches);
    FUZZ_CHECK(Matches83(Lower(name), Lower(pattern)) == matches);
    if (Is83Name(name)) {
      FUZZ_CHECK(Matches83(name, "*.*"));
      if (name.find_first_of("*?") == std::string::npos) FUZZ_CHECK(Matches83(name, name));
    }
  }
  // An empty pattern is no search at all (FindFile returns nothing), and
  // one with a folder part would search elsewhere.
  if (!pattern.empty() && pattern.find('/') == std::string::npos) CheckSearch(pattern, names);
  return 0;
}
