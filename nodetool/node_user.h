// The user a run works as (binkd's user ftn on a node) and whether that
// user can make files in a folder, told from the folder's owner, group and
// mode and those of the folders above it: the check may run as root, for
// whom every folder is open.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "common/user_names.h"

namespace gate::node {

struct NodeUser {
  std::string name;
  uid_t uid = 0;
  gid_t gid = 0;                // the primary group, which shares the door
  std::string groupName;
  std::vector<gid_t> groups;    // every group of the user, gid among them
};

std::optional<NodeUser> LookUpUser(const std::string& name);
// The effective user of this process.
NodeUser CurrentUser();

enum class Access {
  kWritable,
  kMissing,       // nothing by that name
  kNotFolder,
  kNotWritable,   // the folder's mode keeps the user out
  kUnreachable,   // a folder above it is closed to the user (blocker says which)
  kReadOnly,      // its file system is mounted read-only (for this process)
};

struct FolderAccess {
  Access access = Access::kWritable;
  std::string blocker;  // the folder whose mode stands in the way
  std::string owner;    // of the blocker: "user:group, mode 0755"
};

FolderAccess CheckWritableFolder(const std::string& path, const NodeUser& user);

}  // namespace gate::node
