// Directory search by 8.3 wildcard pattern, in directory order, ordinary
// files only. A search keeps its place while the caller runs programs or
// deletes the file just returned.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace gate {

// A name a DOS directory could hold: base of 1 to 8 characters, at most one
// ".", extension of up to 3. Names starting with "." count as hidden and are
// not 8.3-shaped here.
bool Is83Name(std::string_view name);

// DOS matching: name and pattern compared as an 8-character base and a
// 3-character extension; "*" matches the rest of its part, "?" any one
// character or none at the end of its part; letters without regard to case.
// A name that is not 8.3-shaped never matches.
bool Matches83(std::string_view name, std::string_view pattern);

class FindFile {
 public:
  // Starts a new search; pattern may start with a directory part
  // ("in/*.MO?"). Returns the first matching name without its directory,
  // or an empty string when there is none (also for a missing directory or
  // a malformed pattern). Abandons any search in progress.
  std::string First(std::string_view pattern);
  // The next match of the search in progress, or empty.
  std::string Next();

 private:
  std::string dir_;
  std::string namePattern_;
  std::vector<std::string> entries_;
  size_t next_ = 0;
};

}  // namespace gate
