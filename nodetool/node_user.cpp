/*
 * Turns password database entries into NodeUser values and judges a folder by the mode bits that
 * stat() reports, so the answer holds for a user other than the one running the process.
 * LookUpUser() and CurrentUser() both fill the user's groups, by which CheckWritableFolder() then
 * picks the owner, group or other bits. The folders above are tested before the folder itself, and
 * the first one that is closed ends the check.
 */
#include "nodetool/node_user.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace gate::node {
namespace {

NodeUser FromPasswd(const passwd& pw) {
  NodeUser user;
  user.name = pw.pw_name;
  user.uid = pw.pw_uid;
  user.gid = pw.pw_gid;
  user.groupName = GroupName(pw.pw_gid);
  int count = 64;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  // getgrouplist() returns -1 when the array is too small and sets count to the number needed:
  // with 70 groups the first call fails, and the second fills 70 entries.
  if (getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<size_t>(count));
    getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &count);
  }
  groups.resize(static_cast<size_t>(std::max(count, 0)));
  user.groups = groups;
  return user;
}

// Whether the mode bits give user the access bits (of "other": 1 search,
// 2 write).
bool Allows(const struct stat& st, const NodeUser& user, unsigned bits) {
  if (user.uid == 0) return true;
  unsigned mode;
  // The first class that fits decides alone, as in the kernel: an owner under mode 0577 gets 5,
  // and 5 & 3 is 1, so write and search together are refused though others have 7.
  if (st.st_uid == user.uid) {
    mode = (st.st_mode >> 6) & 7;
  } else if (std::find(user.groups.begin(), user.groups.end(), st.st_gid) != user.groups.end()) {
    mode = (st.st_mode >> 3) & 7;
  } else {
    mode = st.st_mode & 7;
  }
  return (mode & bits) == bits;
}

std::string OwnerAndMode(const struct stat& st) {
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  return UserName(st.st_uid) + ":" + GroupName(st.st_gid) + ", mode " + mode;
}

}  // namespace

std::optional<NodeUser> LookUpUser(const std::string& name) {
  const passwd* pw = getpwnam(name.c_str());
  if (!pw) return std::nullopt;
  return FromPasswd(*pw);
}

NodeUser CurrentUser() {
  if (const passwd* pw = getpwuid(geteuid())) return FromPasswd(*pw);
  NodeUser user;
  user.name = std::to_string(geteuid());
  user.uid = geteuid();
  user.gid = getegid();
  user.groupName = GroupName(user.gid);
  user.groups = {user.gid};
  return user;
}

FolderAccess CheckWritableFolder(const std::string& path, const NodeUser& user) {
  FolderAccess result;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    result.access = Access::kMissing;
    return result;
  }
  if (!S_ISDIR(st.st_mode)) {
    result.access = Access::kNotFolder;
    return result;
  }
  // Every folder above must let the user through.
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    // For /var/spool/ftn this tests /var and then /var/spool; the folder itself is judged further
    // down.
    const std::string above = path.substr(0, slash);
    struct stat up;
    if (stat(above.c_str(), &up) == 0 && !Allows(up, user, 1)) {
      result.access = Access::kUnreachable;
      result.blocker = above;
      result.owner = OwnerAndMode(up);
      return result;
    }
  }
  // Set before the last tests, so a writable or read-only result names the folder too.
  result.blocker = path;
  result.owner = OwnerAndMode(st);
  if (!Allows(st, user, 3)) {
    result.access = Access::kNotWritable;
    return result;
  }
  struct statvfs fs;
  if (statvfs(path.c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY)) result.access = Access::kReadOnly;
  return result;
}

}  // namespace gate::node
