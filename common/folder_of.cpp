/*
 * Cuts a path at its last slash, keeping the root's own slash.
 */
#include "common/folder_of.h"

namespace gate {

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace gate
