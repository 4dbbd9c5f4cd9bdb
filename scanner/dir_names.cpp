/*
 * Finds a DOS name in a Linux directory: a direct probe for the exact spelling comes first, then a
 * scan that ends at the first match or directory error.
 */
#include "dir_names.h"

#include <strings.h>

#include <filesystem>
#include <system_error>

namespace scan {

std::optional<std::string> FindIgnoringCase(const std::string& dir, const std::string& name) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::exists(fs::path(dir) / name, ec)) return (fs::path(dir) / name).string();
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    if (strcasecmp(entry.c_str(), name.c_str()) == 0) return it->path().string();
  }
  return std::nullopt;
}

}  // namespace scan
