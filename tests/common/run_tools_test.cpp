// What every program of the gateway shares around a run: the --log option,
// the log's lines and the one-run-at-a-time lock.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "clock.h"
#include "event_log.h"
#include "program_options.h"
#include "run_lock.h"
#include "../support/fake_clock.h"
#include "../support/temp_dir.h"

namespace gate {
namespace {

struct LogCase {
  std::vector<std::string> args;
  std::vector<std::string> rest;
  const char* path;  // nullptr: no log
  const char* why;   // "" when the line is good
};

TEST(TakeLogOption, TakesTheOptionWhereverItStands) {
  const LogCase cases[] = {
      {{"gate.cfg"}, {"gate.cfg"}, nullptr, ""},
      {{"--log", "x.log", "gate.cfg"}, {"gate.cfg"}, "x.log", ""},
      {{"gate.cfg", "--log", "x.log"}, {"gate.cfg"}, "x.log", ""},
      {{"--log=/var/log/x.log", "gate.cfg"}, {"gate.cfg"}, "/var/log/x.log", ""},
      {{"gate.cfg", "extra"}, {"gate.cfg", "extra"}, nullptr, ""},
      {{"gate.cfg", "--log"}, {}, nullptr, "--log needs a file name"},
      {{"--log=", "gate.cfg"}, {}, nullptr, "--log needs a file name"},
      {{"--log", "a", "--log=b", "gate.cfg"}, {}, nullptr, "--log is given twice"},
  };
  for (const LogCase& c : cases) {
    std::vector<std::string> args = c.args;
    std::string why;
    const auto path = TakeLogOption(args, why);
    EXPECT_EQ(why, c.why) << c.args.front();
    if (*c.why) continue;
    EXPECT_EQ(args, c.rest) << c.args.front();
    ASSERT_EQ(path.has_value(), c.path != nullptr) << c.args.front();
    if (c.path) {
      EXPECT_EQ(*path, c.path);
    }
  }
}

TEST(EventLog, AppendsOneStampedLinePerEventAndEscapesUnsafeBytes) {
  testing::TempDir dir;
  dir.Write("node.log", "earlier line\n");
  testing::FakeClock clock({2026, 12, 21, 1, 58, 38});
  EventLog log;
  std::string why;
  ASSERT_TRUE(log.Open(dir / "node.log", "rxgate", clock, why)) << why;
  log.Event("run started");
  log.Warning("packet A\x1b[2J\r\n\x9b\\.PKT");
  const std::string pid = std::to_string(getpid());
  EXPECT_EQ(dir.Read("node.log"),
            "earlier line\n"
            "+ 21 Dec 2026 01:58:38 rxgate[" + pid + "] run started\n"
            "? 21 Dec 2026 01:58:38 rxgate[" + pid + "] packet A\\x1B[2J\\x0D\\x0A\\x9B\\\\.PKT\n");
}

TEST(EventLog, WithoutAFileWritesNothingAndAMissingFolderIsSaid) {
  testing::TempDir dir;
  testing::FakeClock clock({2026, 12, 21, 1, 58, 38});
  EventLog closed;
  closed.Event("nothing");  // no file: no effect
  EXPECT_FALSE(closed.enabled());
  std::string why;
  EXPECT_FALSE(closed.Open(dir / "missing/node.log", "txgate", clock, why));
  EXPECT_FALSE(why.empty());
}

TEST(RunLock, ASecondTakerIsToldAndTheLockGoesWithItsHolder) {
  testing::TempDir dir;
  int err = 0;
  {
    RunLock first;
    ASSERT_EQ(first.Take(dir / ".rxgate.lock", err), RunLock::Result::kTaken);
    RunLock second;
    EXPECT_EQ(second.Take(dir / ".rxgate.lock", err), RunLock::Result::kHeldElsewhere);
  }
  RunLock again;
  EXPECT_EQ(again.Take(dir / ".rxgate.lock", err), RunLock::Result::kTaken);
}

TEST(RunLock, ASymbolicLinkInTheLocksPlaceIsNotFollowed) {
  testing::TempDir dir;
  ASSERT_EQ(symlink((dir / "elsewhere").c_str(), (dir / ".txgate.lock").c_str()), 0);
  RunLock lock;
  int err = 0;
  EXPECT_EQ(lock.Take(dir / ".txgate.lock", err), RunLock::Result::kFailed);
  EXPECT_NE(err, 0);
  EXPECT_FALSE(dir.Exists("elsewhere"));
}

}  // namespace
}  // namespace gate
