#include "del_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "dos_names.h"

namespace gate::tx {

namespace {

bool HasWildcard(std::string_view pattern) {
  return pattern.find_first_of("*?") != std::string_view::npos;
}

// A name without wildcards means one file, as on DOS: the one the run read
// under that name. Another file whose name differs only in letter case has
// not been read, and stays for the next run.
bool RemoveNamedFile(std::string_view name) {
  std::string path = ResolveName("", name);
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && unlink(path.c_str()) == 0;
}

}  // namespace

void DelCommand(Screen& screen, std::string_view pattern) {
  bool removed = HasWildcard(pattern) ? RemoveMatching(pattern) > 0 : RemoveNamedFile(pattern);
  if (!removed) screen.WriteLine(kNothingMatched);
}

}  // namespace gate::tx
