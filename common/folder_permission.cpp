/*
 * Turns a permission errno into one line of advice, built from the folder's absolute path, the
 * effective user and, where stat succeeds, the owner and mode.
 */
#include "common/folder_permission.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "common/user_names.h"

namespace gate {

std::string FolderPermissionHint(const std::string& folder, int err) {
  if (err != EACCES && err != EPERM && err != EROFS) return "";
  std::error_code ignored;
  // lexically_normal keeps a trailing slash, as in "/srv/in/", so the loop strips it but leaves
  // "/" whole.
  std::string path = std::filesystem::absolute(folder, ignored).lexically_normal().string();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const std::string user = UserName(geteuid());
  if (err == EROFS) {
    return path + " is on a file system mounted read-only for " + user +
           "'s run; for the node's service, add ReadWritePaths=" + path + " with: systemctl edit echogate";
  }
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return user + " may not make files in " + path;
  char mode[8];
  // The mask drops the file type bits and keeps set-group, so the text reads "2755" or "0755".
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  const std::string group = GroupName(getegid());
  return path + " is " + UserName(st.st_uid) + ":" + GroupName(st.st_gid) + ", mode " + mode + ", and " + user +
         " may not make files in it; mend it as root with: chgrp " + group + " " + path + " && chmod 2775 " + path;
}

}  // namespace gate
