// The names the sysop knows a user and a group by, for the lines that say
// whose a file or folder is.
#pragma once

#include <sys/types.h>

#include <string>

namespace gate {

// The account's name, or its number when no account has it.
std::string UserName(uid_t uid);
std::string GroupName(gid_t gid);

}  // namespace gate
