// What a sysop needs when a program may not make a file in a folder: the
// folder (as an absolute path), who owns it and its mode, the user the
// program runs as, and the command that mends it. Nodes share the door
// directory through the group of binkd's user (ftn), with the set-group
// bit: the mend gives the folder that group and mode 2775.
#pragma once

#include <string>

namespace gate {

// The hint for a failure (errno err) to make something in folder; "" when
// err is no permission error (EACCES, EPERM, EROFS).
std::string FolderPermissionHint(const std::string& folder, int err);

}  // namespace gate
