/*
 * Turns ids into names through the reentrant account lookups, one for users and one for groups.
 */
#include "common/user_names.h"

#include <grp.h>
#include <pwd.h>

namespace gate {

std::string UserName(uid_t uid) {
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[4096];
  // No match returns 0 with found null; an error, such as a buffer too small, also gives the
  // number.
  if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) return found->pw_name;
  return std::to_string(uid);
}

std::string GroupName(gid_t gid) {
  struct group entry {};
  struct group* found = nullptr;
  char buffer[4096];
  if (getgrgid_r(gid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) return found->gr_name;
  return std::to_string(gid);
}

}  // namespace gate
