/*
 * Filters the names the caller read earlier by pattern and current file type, unlinks what passes
 * and returns those really gone.
 */
#include "outbound/handoff/del_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include "common/find_file.h"

namespace gate::tx {

std::vector<std::string> DelCommand(Screen& screen, std::string_view pattern,
                                    const std::vector<std::string>& readNames, bool complain) {
  std::vector<std::string> removed;
  for (const std::string& name : readNames) {
    struct stat st {};
    // lstat does not follow a symbolic link, so a link to an ordinary file stays.
    if (!Matches83(name, pattern) || ::lstat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::unlink(name.c_str()) == 0) removed.push_back(name);
  }
  // Failed unlinks count as nothing removed here.
  if (removed.empty() && complain) screen.WriteLine(kNothingMatched);
  return removed;
}

}  // namespace gate::tx
