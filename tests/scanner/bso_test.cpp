// The uplink's files in a BinkleyTerm-style outbound as the scan changes
// them: the flow file, whose lines are the mailer's and are never changed,
// each new path on a line of its own.
#include "bso.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "../support/temp_dir.h"

namespace scan {
namespace {

using gate::testing::TempDir;

TEST(AppendToFlow, PutsThePathOnALineOfItsOwnAndKeepsTheLinesThere) {
  for (const auto& [before, after] : std::vector<std::pair<std::string, std::string>>{
           {"", "#/o/b.mo1\n"},
           {"^/o/a.mo0\n", "^/o/a.mo0\n#/o/b.mo1\n"},
           // The last line lacks its end: it gets one, and stays as it was.
           {"^/o/a.mo0", "^/o/a.mo0\n#/o/b.mo1\n"},
           {"^/o/a.mo0\r\n~/o/c.mo2\r\n", "^/o/a.mo0\r\n~/o/c.mo2\r\n#/o/b.mo1\n"},
           {"^/o/a.mo0\r", "^/o/a.mo0\r\n#/o/b.mo1\n"}}) {
    TempDir dir;
    if (!before.empty()) dir.Write("00fa0014.flo", before);
    EXPECT_EQ(AppendToFlow(dir / "00fa0014.flo", dir.path(), "#/o/b.mo1"), "") << before;
    EXPECT_EQ(dir.Read("00fa0014.flo"), after) << before;
  }
}

TEST(AppendToFlow, RefusesAFlowFileThatIsNoRegularFile) {
  TempDir dir;
  ASSERT_EQ(mkfifo((dir / "00fa0014.flo").c_str(), 0644), 0);
  EXPECT_EQ(AppendToFlow(dir / "00fa0014.flo", dir.path(), "#/o/b.mo1"), "it is a FIFO");
}

}  // namespace
}  // namespace scan
