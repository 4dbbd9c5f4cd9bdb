// The two users of a door directory shared through its group, for the tests
// of links and modes there.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace gate::testing {

// The board's user, who can make links in the shared folder, and the
// folder's group: numbers no account has. Giving a link to them needs
// root, which CI runs the tests as.
constexpr uid_t kBoardUser = 64123;
constexpr gid_t kSharedGroup = 64124;

// A file of the node's user elsewhere, as binkd's include with its
// passwords would be.
constexpr std::string_view kNodeUsersFile = "node 2:250/1 host secret\n";

// Each of names in folder dir is the shared group's and its to write,
// made under the umask 022 of the test: others only read it.
inline void ExpectSharedWithTheGroup(const std::string& dir, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    struct stat st {};
    ASSERT_EQ(stat((dir + "/" + name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0664u) << "the group writes it, others read it as the umask lets them";
    EXPECT_EQ(st.st_gid, kSharedGroup);
  }
}

}  // namespace gate::testing
