// What every program of the gateway shares around a run: the --log option,
// the log's lines and the one-run-at-a-time lock.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <string>
#include <vector>

#include "common/clock.h"
#include "common/door_file.h"
#include "common/event_log.h"
#include "common/program_options.h"
#include "common/run_lock.h"
#include "tests/support/fake_clock.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace gate {
namespace {

// One command line and what must come of it. The call takes the option and its value out of args
// in place, so rest is what args holds afterwards; rest and path count only where why is empty.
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
    // The path comes back as an optional, the fault as text in why, which stays empty on a good
    // line.
    const auto path = TakeLogOption(args, why);
    EXPECT_EQ(why, c.why) << c.args.front();
    // A refused line is judged by its message alone; what the call left in args is not compared.
    if (*c.why) continue;
    EXPECT_EQ(args, c.rest) << c.args.front();
    // An ASSERT, since dereferencing an empty optional below would be undefined.
    ASSERT_EQ(path.has_value(), c.path != nullptr) << c.args.front();
    if (c.path) {
      EXPECT_EQ(*path, c.path);
    }
  }
}

// An existing log is added to, so the earlier line stays first. An event line starts with +, a
// warning with ?, followed by the clock's time, the program's name and its process id. Bytes that
// could break the line or act on a terminal come out as text: ESC as \x1B, CR as \x0D, LF as \x0A.
// The backslash is doubled, so a literal \x1B in a name can be told from an escaped byte.
TEST(EventLog, AppendsOneStampedLinePerEventAndEscapesUnsafeBytes) {
  testing::TempDir dir;
  dir.Write("node.log", "earlier line\n");
  testing::FakeClock clock({2026, 12, 21, 1, 58, 38});
  EventLog log;
  const Status opened = log.Open(dir / "node.log", "rxgate", clock);
  ASSERT_TRUE(opened.ok()) << opened.ToString();
  log.Event("run started");
  log.Warning("packet A\x1b[2J\r\n\x9b\\.PKT");
  const std::string pid = std::to_string(getpid());
  EXPECT_EQ(dir.Read("node.log"),
            "earlier line\n"
            "+ 21 Dec 2026 01:58:38 rxgate[" + pid + "] run started\n"
            "? 21 Dec 2026 01:58:38 rxgate[" + pid + "] packet A\\x1B[2J\\x0D\\x0A\\x9B\\\\.PKT\n");
}

// Opening does not create a missing folder: the system's ENOENT comes back in the Status, both as
// a number and as words.
TEST(EventLog, WithoutAFileWritesNothingAndAMissingFolderIsSaid) {
  testing::TempDir dir;
  testing::FakeClock clock({2026, 12, 21, 1, 58, 38});
  EventLog closed;
  closed.Event("nothing");  // no file: no effect
  EXPECT_FALSE(closed.enabled());
  const Status opened = closed.Open(dir / "missing/node.log", "txgate", clock);
  EXPECT_EQ(opened.err(), ENOENT);
  EXPECT_EQ(opened.Words(), std::strerror(ENOENT));
}

TEST(EventLog, WhatIsNotARegularFileIsRefusedAtOnce) {
  testing::TempDir dir;
  testing::FakeClock clock({2026, 12, 21, 1, 58, 38});
  // Opened the ordinary way, a FIFO nobody reads would hold the run, and
  // with it the run's lock, for good.
  ASSERT_EQ(mkfifo((dir / "fifo.log").c_str(), 0644), 0);
  // Paths that can exist and still hold no log, each refused in its own words. A refusal must also
  // leave the log disabled.
  struct Case {
    std::string path;
    std::string why;
  } cases[] = {{dir / "fifo.log", "it is a FIFO"},
               {"/dev/full", "it is a character device"},
               {dir.path(), "it is a folder"}};
  for (const Case& c : cases) {
    EventLog log;
    const Status opened = log.Open(c.path, "rxgate", clock);
    EXPECT_FALSE(opened.ok()) << c.path;
    EXPECT_EQ(opened.Words(), c.why);
    EXPECT_FALSE(log.enabled());
  }
}

TEST(EventLog, AWriteThatFailsIsSaidOnceOnStandardError) {
  testing::TempDir dir;
  int said[2];
  ASSERT_EQ(pipe(said), 0);  // not a file: the size limit below would cut it
  // The size limit holds for a whole process, so a child takes it on and the test program keeps
  // its own. The child leaves by _exit, which skips the exit handlers and stream buffers copied
  // from the parent; status 2 means the log did not open, 3 that the limit could not be set up.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The log may not grow past the line it holds: every event fails, as
    // on a full disk.
    dup2(said[1], STDERR_FILENO);
    // Going past the limit raises SIGXFSZ, which ends a process by default. With the signal
    // ignored, the write fails with EFBIG instead, the "File too large" expected below.
    signal(SIGXFSZ, SIG_IGN);
    testing::FakeClock clock({2026, 12, 21, 1, 58, 38});
    EventLog log;
    if (!log.Open(dir / "node.log", "txgate", clock).ok()) _exit(2);
    log.Event("posted");
    struct stat st {};
    if (stat((dir / "node.log").c_str(), &st) != 0) _exit(3);
    // The soft limit is the file's present size: with a line of, say, 50 bytes in it, a write at
    // offset 50 is already too far.
    const rlimit limit{static_cast<rlim_t>(st.st_size), RLIM_INFINITY};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
    // Three failures, so that a message for each event would show up as three lines.
    for (int i = 0; i < 3; ++i) log.Event("posted again");
    _exit(0);
  }
  // With the parent's copy of the write end closed, the read below meets end of file, rather than
  // waiting for good, if the child said nothing.
  close(said[1]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::string stderrText(4096, '\0');
  // One read is enough: the child has ended and its short message waits whole in the pipe.
  const ssize_t got = read(said[0], stderrText.data(), stderrText.size());
  close(said[0]);
  stderrText.resize(got > 0 ? static_cast<size_t>(got) : 0);
  EXPECT_EQ(stderrText, "txgate: log " + (dir / "node.log") +
                                    " not written: File too large; the run goes on without it\n");
  const std::string lines = dir.Read("node.log");
  // The one line is "posted"; the failed events added none.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1);
}

// Two RunLock objects in one process already exclude each other, so the lock belongs to the object
// that took it, not to the process. Leaving the inner block destroys first and thereby lets go,
// without a call of Release.
TEST(RunLock, ASecondTakerIsToldAndTheLockGoesWithItsHolder) {
  testing::TempDir dir;
  {
    RunLock first;
    ASSERT_EQ(first.Take(dir / ".rxgate.lock"), RunLock::Result::kTaken);
    RunLock second;
    EXPECT_EQ(second.Take(dir / ".rxgate.lock"), RunLock::Result::kHeldElsewhere);
  }
  RunLock again;
  EXPECT_EQ(again.Take(dir / ".rxgate.lock"), RunLock::Result::kTaken);
}

TEST(RunLock, ABoundedWaitTakesTheLockOnceItsHolderLetsGoOrGivesUp) {
  testing::TempDir dir;
  const std::string base = BaseLockPath(dir.path());
  EXPECT_EQ(base, dir / ".msgbase.lock");
  RunLock holder;
  ASSERT_EQ(holder.Take(base), RunLock::Result::kTaken);

  testing::FakeClock clock({2026, 12, 21, 1, 58, 38});
  RunLock waiter;
  // A refused try is followed by a sleep on the given clock and another try until the time is up:
  // 2 s in steps of 0.1 s make the 20 sleeps.
  EXPECT_EQ(waiter.TakeWithin(base, std::chrono::seconds(2), clock), RunLock::Result::kHeldElsewhere);
  EXPECT_EQ(clock.sleeps.size(), 20u);  // a tenth of a second each
  EXPECT_FALSE(waiter.held());

  clock.sleeps.clear();
  // The hook runs once its sleep is recorded, so the holder lets go during the third one. The next
  // try succeeds and the count stays at 3.
  clock.onSleep = [&] {
    if (clock.sleeps.size() == 3) holder.Release();
  };
  EXPECT_EQ(waiter.TakeWithin(base, std::chrono::seconds(2), clock), RunLock::Result::kTaken);
  EXPECT_EQ(clock.sleeps.size(), 3u);
  EXPECT_TRUE(waiter.held());
  EXPECT_FALSE(holder.held());
  RunLock third;
  // A third taker is refused, which shows that waiter really has the lock and has not merely seen
  // it free.
  EXPECT_EQ(third.Take(base), RunLock::Result::kHeldElsewhere);
}

TEST(RunLock, ARunThatWaitsForTheBaseSaysHowLongAndEndsAsARunElsewhere) {
  testing::TempDir dir;
  const std::string base = BaseLockPath(dir.path());
  RunLock holder;
  ASSERT_EQ(holder.Take(base), RunLock::Result::kTaken);
  testing::FakeClock clock({2026, 12, 21, 1, 58, 38});
  RunLock lock;
  ::testing::internal::CaptureStderr();
  // The value returned is the exit status for the run. The wait of 60 s in steps of 0.1 s makes
  // the 600 sleeps counted below.
  const std::optional<int> status =
      TakeRunLockOrSay(lock, base, "gatescan", EventLog::Disabled(), &clock, kBaseLockWait);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "gatescan: another run still holds " + base + " after 60 s: nothing done\n");
  EXPECT_EQ(status, kExitRunElsewhere);
  EXPECT_EQ(clock.sleeps.size(), 600u);
}

// A FIFO in the lock's place fails with EINVAL, the "Invalid argument" of the message. That is a
// lock not to be had, not one held by another run, so the exit status differs from the test above.
TEST(RunLock, ALockThatCannotBeHadNamesItsFolderAndWhatToDo) {
  testing::TempDir dir;
  ASSERT_EQ(mkfifo((dir / ".rxgate.lock").c_str(), 0644), 0);  // never waited on
  RunLock lock;
  ::testing::internal::CaptureStderr();
  const std::optional<int> status =
      TakeRunLockOrSay(lock, dir / ".rxgate.lock", "rxgate", EventLog::Disabled());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "rxgate: lock " + (dir / ".rxgate.lock") + " not taken in " + dir.path() +
                ": Invalid argument; nothing done (the folder must exist and this user must be able to "
                "write it)\n");
  EXPECT_EQ(status, kExitLockNotTaken);
}

TEST(RunLock, ASymbolicLinkInTheLocksPlaceIsNotFollowed) {
  testing::TempDir dir;
  // The link's target does not exist yet, so a Take that followed the link and created its file
  // would be caught by Exists below. ELOOP is what open reports for a link it was told not to
  // follow.
  ASSERT_EQ(symlink((dir / "elsewhere").c_str(), (dir / ".txgate.lock").c_str()), 0);
  RunLock lock;
  EXPECT_EQ(lock.Take(dir / ".txgate.lock"), RunLock::Result::kFailed);
  EXPECT_EQ(lock.failure().err(), ELOOP);
  EXPECT_FALSE(dir.Exists("elsewhere"));
  // Not even one of the same owner to a file that is there. In the door
  // directory: a line for the sysop, and the run ends as one that left
  // something; at the base's lock, an error as any lock not had.
  dir.Write("elsewhere", "theirs");
  const std::string said = ": it is a symbolic link, not followed (this file never is); nothing done (remove the link)\n";
  {
    // The bare file name is looked up in the working directory, so the test's folder becomes that
    // for this block; the message still gives the folder's full path.
    testing::ScopedWorkingDirectory cwd(dir.path());
    ::testing::internal::CaptureStderr();
    const std::optional<int> status = TakeRunLockOrSay(lock, ".txgate.lock", "txgate", EventLog::Disabled());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "txgate: lock .txgate.lock not taken in " + dir.path() + said);
    EXPECT_EQ(status, kExitDoorLinkRefused);
  }
  ::testing::internal::CaptureStderr();
  const std::optional<int> status = TakeRunLockOrSay(lock, dir / ".txgate.lock", "gatescan", EventLog::Disabled());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "gatescan: lock " + (dir / ".txgate.lock") + " not taken in " + dir.path() + said);
  EXPECT_EQ(status, kExitLockNotTaken);
  EXPECT_EQ(dir.Read("elsewhere"), "theirs");
}

}  // namespace
}  // namespace gate
