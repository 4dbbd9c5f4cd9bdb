/*
 * Collects the matching non-regular names in one pass over the directory, then reports them
 * sorted, since readdir promises no order.
 */
#include "inbound/packets/packet_search.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/find_file.h"
#include "inbound/packets/packet_read.h"
#include "common/regular_file.h"

namespace gate::rx {

void SayPacketNamesNotRead(RxRun& run) {
  std::vector<std::string> lines;
  DIR* dir = opendir(".");
  if (dir == nullptr) return;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    struct stat st {};
    // lstat judges a link itself, so a link to a regular packet is still reported; a name gone
    // since readdir is skipped.
    if (!Matches83(name, "*.PKT") || lstat(name.c_str(), &st) != 0 || S_ISREG(st.st_mode)) continue;
    lines.push_back(name + " is " + std::string(KindOfNonRegular(st.st_mode)) + ", so it is not read");
  }
  closedir(dir);
  std::sort(lines.begin(), lines.end());
  for (const std::string& line : lines) {
    // Each note overwrites the one before; only the log keeps them all.
    ShowPacketNote(run, line);
    run.log.Warning(line);
    run.somethingNotHandled = true;
  }
}

}  // namespace gate::rx
