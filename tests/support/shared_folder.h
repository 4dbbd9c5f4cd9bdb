// The two users of a door directory shared through its group, for the tests
// of links and modes there.
#pragma once

#include <sys/types.h>

#include <string_view>

namespace gate::testing {

// The board's user, who can make links in the shared folder, and the
// folder's group: numbers no account has. Giving a link to them needs
// root, which CI runs the tests as.
constexpr uid_t kBoardUser = 64123;
constexpr gid_t kSharedGroup = 64124;

// A file of the node's user elsewhere, as binkd's include with its
// passwords would be.
constexpr std::string_view kNodeUsersFile = "node 2:250/1 host secret\n";

}  // namespace gate::testing
