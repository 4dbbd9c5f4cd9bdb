// txgate run as a program under faults: the disk filling while an item is
// exported or a message is posted, a scanner that fails, and a SIGKILL in
// the middle of a run of many postings followed by another run. After
// each: the base holds only whole messages and counts exactly the messages
// it holds, every item is in the base or still an item file, and the exit
// status says what happened (0 everything, 1 error report, 2 the base was
// kept for want of a scanner).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>

#include "tests/support/hudson_builder.h"
#include "tests/support/test_seed.h"
#include "tests/faults/fault_run.h"
#include "tests/faults/layouts.h"

namespace faults {
namespace {

constexpr int kDone = 0;
constexpr int kErrorReport = 1;
constexpr int kBaseKept = 2;

// Item files as an earlier run left them: "+" and a line of the item.
std::string ItemFile(int n) {
  char name[32];
  std::snprintf(name, sizeof name, "item %04d", n);
  std::string lines = "+begin 644 item\r\n+";
  lines += name;
  return lines + "\r\n+`\r\n+end\r\n";
}

std::string ItemName(int n) {
  char name[16];
  std::snprintf(name, sizeof name, "I%07d.PRO", n);
  return name;
}

void WriteItems(const Board& board, int count) {
  for (int n = 1; n <= count; ++n) WriteFile(board.work(ItemName(n)), ItemFile(n));
}

Base ExpectWholeBase(const std::string& dir) {
  Base base = ReadBase(dir);
  for (const std::string& problem : base.problems) ADD_FAILURE() << dir << ": " << problem;
  return base;
}

bool Holds(const Base& base, const std::string& item) {
  for (const BaseMessage& m : base.messages) {
    if (m.text.starts_with(item)) return true;
  }
  return false;
}

// Every item is posted in the base or still waiting as its item file.
void ExpectNoItemLost(const Board& board, const Base& base, int count) {
  for (int n = 1; n <= count; ++n) {
    EXPECT_TRUE(Holds(base, ItemFile(n)) || ReadFile(board.work(ItemName(n))) == ItemFile(n))
        << ItemName(n) << " is lost";
  }
}

// A scanner that exports the base by copying it into bin/exportedN, the Nth
// run of the scanner, marks its messages moved, and exits with the given
// status.
void WriteScanner(const Board& board, int status) {
  board.WriteScript(board.work("SECHO.BAT"),
                    "n=$(ls '" + board.bin() + "' | grep -c '^exported') || true\n"
                    "dir='" + board.bin() + "'/exported$((n + 1))\n"
                    "mkdir \"$dir\" && cp '" + board.base() + "'/MSG*.BBS \"$dir\"/\n" +
                    gate::testing::MarkAllMovedScript(board.base()) + "exit " + std::to_string(status));
}

Outcome RunTxgate(const Board& board, RunOptions options = {}) {
  options.pressKey = true;  // ends the settings pause at once
  return board.Run(TXGATE_PATH, options);
}

struct DiskCase {
  const char* name;
  int earlierItems;  // posted first without a limit
  int lineCount;     // lines of the item that meets the full disk
  int64_t room;      // the limit, as bytes beyond MSGTXT.BBS's length
};

class TxgateDiskFull : public ::testing::TestWithParam<DiskCase> {};

// Into an empty base: the counters, written last, do not fit (an item of
// no lines fits every other file under 400 bytes); the text blocks do not
// fit. Into a base of three messages: the text blocks do not fit.
INSTANTIATE_TEST_SUITE_P(Fault, TxgateDiskFull,
                         ::testing::Values(DiskCase{"counters_last", 0, 0, 400},
                                           DiskCase{"text_blocks", 0, 1, 450},
                                           DiskCase{"text_blocks_of_a_base", 3, 3, 300}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(TxgateDiskFull, WhileAMessageIsPostedLeavesTheBaseAsBefore) {
  Board board;
  board.WriteSettings(false, false);
  WriteScanner(board, 0);
  WriteItems(board, GetParam().earlierItems);
  ASSERT_EQ(RunTxgate(board).status, kDone);
  for (int n = 1; n <= GetParam().earlierItems; ++n) std::remove(board.work(ItemName(n)).c_str());
  std::string before[5];
  const char* files[] = {"MSGINFO.BBS", "MSGIDX.BBS", "MSGTOIDX.BBS", "MSGHDR.BBS", "MSGTXT.BBS"};
  for (int i = 0; i < 5; ++i) before[i] = ReadFileOrEmpty(board.base(files[i]));
  std::string item;
  for (int line = 0; line < GetParam().lineCount; ++line) item += "+a line of the item\r\n";
  WriteFile(board.work("LAST.PRO"), item);

  const rlim_t limit = static_cast<rlim_t>(FileSize(board.base("MSGTXT.BBS")) + GetParam().room);
  Outcome full = RunTxgate(board, FileSizeLimit(limit));

  EXPECT_EQ(full.status, kErrorReport) << full.output;
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(ReadFileOrEmpty(board.base(files[i])), before[i]) << files[i] << "\n" << full.output;
    EXPECT_EQ(Exists(board.base(files[i])), GetParam().earlierItems > 0) << files[i];
  }
  EXPECT_EQ(ReadFile(board.work("LAST.PRO")), item);

  // With room again, the next run posts it.
  Outcome again = RunTxgate(board);
  EXPECT_EQ(again.status, kDone) << again.output;
  Base base = ExpectWholeBase(board.base());
  EXPECT_EQ(base.messages.size(), static_cast<size_t>(GetParam().earlierItems + 1));
  EXPECT_TRUE(Holds(base, item));
}

class TxgateBaseFileIsAFolder : public ::testing::TestWithParam<const char*> {};

INSTANTIATE_TEST_SUITE_P(Fault, TxgateBaseFileIsAFolder,
                         ::testing::Values("MSGINFO.BBS", "MSGIDX.BBS", "MSGTOIDX.BBS", "MSGHDR.BBS",
                                           "MSGTXT.BBS"),
                         [](const auto& info) {
                           const std::string name = info.param;
                           return name.substr(0, name.find('.'));
                         });

TEST_P(TxgateBaseFileIsAFolder, IsAnErrorReportAndTheItemsWait) {
  Board board;
  board.WriteSettings(true, true);
  WriteScanner(board, 0);
  WriteItems(board, 2);
  ASSERT_EQ(mkdir(board.base(GetParam()).c_str(), 0755), 0);

  Outcome refused = RunTxgate(board);

  EXPECT_EQ(refused.status, kErrorReport) << refused.output;
  std::vector<std::string> left = ListDir(board.base());
  std::erase(left, ".msgbase.lock");  // the base's lock stays, as every lock file does
  EXPECT_EQ(left, std::vector<std::string>{GetParam()});
  ExpectNoItemLost(board, Base{}, 2);

  ASSERT_EQ(rmdir(board.base(GetParam()).c_str()), 0);
  Outcome again = RunTxgate(board);
  EXPECT_EQ(again.status, kDone) << again.output;
  Base exported = ExpectWholeBase(board.bin("exported1"));
  for (int n = 1; n <= 2; ++n) EXPECT_TRUE(Holds(exported, ItemFile(n))) << n;
}

// The disk fills while a record of the door's export file becomes an item
// file (the program's own one-second waits between clock names make this
// test take two seconds): the export file stays for the next run, which
// posts the record.
TEST(TxgateExportDiskFull, KeepsTheExportFileAndLeavesNoPartOfAnItem) {
  Board board;
  board.WriteSettings(false, false);
  WriteScanner(board, 0);
  const std::string record(990, 'r');
  WriteFile(board.work("profile.3pr"), record);

  Outcome full = RunTxgate(board, FileSizeLimit(300));

  EXPECT_EQ(full.status, kErrorReport) << full.output;
  EXPECT_EQ(ReadFile(board.work("profile.3pr")), record);
  for (const std::string& name : ListDir(board.work())) {
    for (const char* extension : {".$$$", ".UUE", ".PRO"}) {
      EXPECT_FALSE(name.ends_with(extension)) << name << " left\n" << full.output;
    }
  }
  EXPECT_FALSE(ReadBase(board.base()).present);

  Outcome again = RunTxgate(board);
  EXPECT_EQ(again.status, kDone) << again.output;
  EXPECT_EQ(ExpectWholeBase(board.base()).messages.size(), 1u);
  EXPECT_FALSE(Exists(board.work("profile.3pr")));
}

struct ScannerCase {
  const char* name;
  const char* script;  // nullptr: no scanner at all
  const char* said;
};

class TxgateScannerFails : public ::testing::TestWithParam<ScannerCase> {};

INSTANTIATE_TEST_SUITE_P(Fault, TxgateScannerFails,
                         ::testing::Values(ScannerCase{"exits_1", "exit 1", "status 1"},
                                           ScannerCase{"crashes", "kill -SEGV $$", "signal 11"},
                                           ScannerCase{"missing", nullptr, "not found"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(TxgateScannerFails, TheBaseIsKeptUntilAScannerTakesIt) {
  Board board;
  board.WriteSettings(true, true);
  if (GetParam().script) board.WriteScript(board.work("SECHO.BAT"), GetParam().script);
  WriteItems(board, 3);

  Outcome failed = RunTxgate(board);

  EXPECT_EQ(failed.status, kBaseKept) << failed.output;
  EXPECT_NE(failed.output.find(GetParam().said), std::string::npos) << failed.output;
  Base base = ExpectWholeBase(board.base());
  EXPECT_EQ(base.messages.size(), 3u);
  ExpectNoItemLost(board, base, 3);

  // The next run with something to post hands the whole base over.
  WriteScanner(board, 0);
  WriteFile(board.work(ItemName(4)), ItemFile(4));
  Outcome next = RunTxgate(board);
  EXPECT_EQ(next.status, kDone) << next.output;
  Base exported = ExpectWholeBase(board.bin("exported1"));
  for (int n = 1; n <= 4; ++n) EXPECT_TRUE(Holds(exported, ItemFile(n))) << n;
  EXPECT_FALSE(ReadBase(board.base()).present);
}

// SIGKILL at a random posting of a run of 200, three times, each followed
// by the check; then a run to the end hands every item to the scanner.
TEST(TxgateKilled, InTheMiddleOfManyPostingsLosesNothing) {
  constexpr int kItems = 200;
  Board board;
  board.WriteSettings(true, true);
  WriteScanner(board, 0);
  WriteItems(board, kItems);
  std::mt19937 random(gate::testing::TestSeed());

  int killed = 0;
  for (int round = 0; round < 3; ++round) {
    // Once the headers reach a random count: mostly inside that posting
    // or the next few.
    const off_t headers = std::uniform_int_distribution<off_t>(1, kItems / 2)(random);
    const std::string header = board.base("MSGHDR.BBS");
    Outcome run = RunTxgate(board, KillWhen([&] { return FileSize(header) >= headers * 187; }));
    if (!run.exited) {
      EXPECT_EQ(run.signal, SIGKILL);
      ++killed;
    }
    // Killed inside a posting, the base holds part of a message until the
    // next posting undoes it, as the undo record beside it says.
    if (!Exists(board.base("MSGUNDO.$$$"))) ExpectWholeBase(board.base());
    ExpectNoItemLost(board, ReadBase(board.base()), kItems);
    for (int n = 1; n <= kItems; ++n) EXPECT_TRUE(Exists(board.work(ItemName(n)))) << ItemName(n);
    if (run.exited) break;  // it got to the end before the kill
  }
  EXPECT_GT(killed, 0);

  Outcome last = RunTxgate(board);
  EXPECT_EQ(last.status, kDone) << last.output;
  EXPECT_FALSE(Exists(board.base("MSGUNDO.$$$")));
  Base exported = ExpectWholeBase(board.bin("exported1"));
  for (int n = 1; n <= kItems; ++n) EXPECT_TRUE(Holds(exported, ItemFile(n))) << ItemName(n);
}

// SIGKILL while a record's item file is being made (during the one-second
// wait after its clock name): no half item is left for a later run to post;
// the export file stays and the next run posts every record whole.
TEST(TxgateKilled, WhileAnItemFileIsMadeLeavesNoHalfItem) {
  Board board;
  board.WriteSettings(false, false);
  WriteScanner(board, 0);
  std::string records;
  for (char c : {'a', 'b'}) records += std::string(990, c);
  WriteFile(board.work("profile.3pr"), records);

  auto makingAnItem = [&] {
    for (const std::string& name : ListDir(board.work())) {
      if (name.ends_with("~")) return true;
    }
    return false;
  };
  Outcome killed = RunTxgate(board, KillWhen(makingAnItem));
  ASSERT_FALSE(killed.exited) << killed.output;
  EXPECT_EQ(ReadFile(board.work("profile.3pr")), records);
  for (const std::string& name : ListDir(board.work())) EXPECT_FALSE(name.ends_with(".PRO")) << name;

  Outcome again = RunTxgate(board);
  EXPECT_EQ(again.status, kDone) << again.output;
  Base base = ExpectWholeBase(board.base());
  ASSERT_EQ(base.messages.size(), 2u);
  for (const BaseMessage& m : base.messages) EXPECT_TRUE(m.text.starts_with("+begin 644 ")) << m.text;
  EXPECT_FALSE(Exists(board.work("profile.3pr")));
}

// The bytes the "+" lines of a gateway message's text carry, uudecoded.
std::string DecodedItem(const std::string& text) {
  std::string bytes;
  bool data = false;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 2;
    if (!line.starts_with("+")) continue;
    if (line.starts_with("+begin ")) {
      data = true;
      continue;
    }
    if (!data || line.size() < 2 || line == "+end") continue;
    const size_t count = static_cast<size_t>((line[1] - 32) & 63);
    std::string decoded;
    for (size_t i = 2; i + 3 < line.size() + 1 && decoded.size() < count; i += 4) {
      auto six = [&](size_t at) { return static_cast<unsigned>(at < line.size() ? (line[at] - 32) & 63 : 0); };
      const unsigned v = six(i) << 18 | six(i + 1) << 12 | six(i + 2) << 6 | six(i + 3);
      for (int shift : {16, 8, 0}) decoded += static_cast<char>(v >> shift & 0xFF);
    }
    decoded.resize(std::min(decoded.size(), count));
    bytes += decoded;
  }
  return bytes;
}

// How many messages of the base carry marker, as their text (an item file
// an earlier run left) or in the item they carry.
int Copies(const Base& base, const std::string& marker) {
  int copies = 0;
  for (const BaseMessage& m : base.messages) {
    copies += m.text.find(marker) != std::string::npos || DecodedItem(m.text).find(marker) != std::string::npos;
  }
  return copies;
}

// SIGKILL at a point of a batch of postings (a table: the headers the
// batch has written by then), then, before txgate runs again, a BBS posts
// a local message of its own without any lock: the next run keeps it, and
// every item reaches the scanner once.
TEST(TxgateKilled, AMessageABbsPostsAfterTheKillSurvivesAndEachItemIsSentOnce) {
  constexpr int kItems = 20;
  const std::string bbs = "A LOCAL MESSAGE OF THE BBS";
  int killedRuns = 0;
  for (const int headers : {1, 2, 10, kItems}) {
    SCOPED_TRACE("killed once the batch wrote " + std::to_string(headers) + " headers");
    Board board;
    board.WriteSettings(false, true);
    WriteItems(board, kItems);
    const std::string header = board.base("MSGHDR.BBS");
    // The killed run's scanner exports nothing and never ends: on a loaded
    // machine the kill may come as late as the hand-off, where it finds the
    // run waiting. (A scanner killed after it copied the base but before it
    // marked the messages moved rightly gets them again from the next run,
    // which would count here as a second send.)
    board.WriteScript(board.work("SECHO.BAT"), "exec sleep 600");
    Outcome killed = RunTxgate(board, KillWhen([&] { return FileSize(header) >= headers * 187; }));
    if (killed.exited) continue;  // it got to the end first
    ++killedRuns;
    gate::testing::BbsPosts(board.base(), bbs);
    WriteScanner(board, 0);

    Outcome next = RunTxgate(board);
    EXPECT_EQ(next.status, kDone) << next.output;
    const Base base = ExpectWholeBase(board.base());
    EXPECT_EQ(Copies(base, bbs), 1) << "the BBS's message";
    std::vector<Base> sent;
    for (int n = 1; Exists(board.bin("exported" + std::to_string(n))); ++n) {
      sent.push_back(ExpectWholeBase(board.bin("exported" + std::to_string(n))));
    }
    ASSERT_EQ(sent.size(), 1u) << next.output;
    for (int n = 1; n <= kItems; ++n) {
      EXPECT_EQ(Copies(base, ItemFile(n)), 1) << ItemName(n);
      EXPECT_EQ(Copies(sent.front(), ItemFile(n)), 1) << ItemName(n) << " at the scanner";
    }
  }
  EXPECT_GT(killedRuns, 0);
}

// A kill just after the journal's line for a net message's item (its
// rename into place killed, as strace injects it), then the clock set back
// so that it gives that item's name again to the next net message: that
// message gets another name, the first one is exported again, and each
// is in the base once.
TEST(TxgateKilled, AfterTheJournalLineWithTheClockSetBackEachNetMessageIsPostedOnce) {
  if (!Exists("/usr/bin/strace") || !Exists("/usr/bin/faketime") || !Exists("/usr/bin/env")) GTEST_SKIP() << "needs strace and faketime";
  Board board;
  const std::string at = "2027-01-03 10:00:04";
  // A sanitized build refuses the clock's preloaded library: nothing to
  // learn there.
  RunOptions probe;
  probe.arguments = {"-c", "NO_FAKE_STAT=1 exec /usr/bin/faketime '" + at + "' '" TXGATE_PATH "' --version"};
  if (const Outcome version = board.Run("/bin/sh", probe); !version.exited || version.status != 0) {
    GTEST_SKIP() << "txgate does not run under faketime here: " << version.output;
  }
  board.WriteSettings(false, false);
  WriteScanner(board, 0);
  WriteFile(board.work("N1.3SG"), "From: Ann\r\nNETMSG-1\r\n");
  RunOptions killAtRename;
  // The files' times as the kernel gives them: only the clock is set back.
  killAtRename.arguments = {"NO_FAKE_STAT=1", "/usr/bin/faketime", at, "/usr/bin/strace", "-o", "/dev/null", "-e",
                            "trace=renameat2", "-e", "inject=renameat2:signal=KILL:when=1", TXGATE_PATH};
  killAtRename.pressKey = true;
  board.Run("/usr/bin/env", killAtRename);
  ASSERT_TRUE(Exists(board.work("N1.3SG")));
  const std::string journal = ReadFileOrEmpty(board.work(".txgate.journal"));
  ASSERT_TRUE(journal.find(" C ") != std::string::npos || journal.find(" B ") != std::string::npos)
      << "killed before the journal's line:\n" << journal;
  for (const std::string& name : ListDir(board.work())) ASSERT_FALSE(name.ends_with(".3JS")) << name;

  // The first net message set aside (the same file, back later), the
  // second exported at the same time of day.
  ASSERT_EQ(std::rename(board.work("N1.3SG").c_str(), board.bin("N1.3SG").c_str()), 0);
  WriteFile(board.work("N2.3SG"), "From: Ann\r\nNETMSG-2\r\n");
  RunOptions setBack;
  setBack.arguments = {"NO_FAKE_STAT=1", "/usr/bin/faketime", at, TXGATE_PATH};
  setBack.pressKey = true;
  Outcome second = board.Run("/usr/bin/env", setBack);
  EXPECT_EQ(second.status, kDone) << second.output;
  ASSERT_EQ(std::rename(board.bin("N1.3SG").c_str(), board.work("N1.3SG").c_str()), 0);

  Outcome third = RunTxgate(board);
  EXPECT_EQ(third.status, kDone) << third.output;
  const Base base = ExpectWholeBase(board.base());
  for (const char* marker : {"NETMSG-1", "NETMSG-2"}) EXPECT_EQ(Copies(base, marker), 1) << marker;
  EXPECT_EQ(base.messages.size(), 2u);
  EXPECT_FALSE(Exists(board.work("N1.3SG")));
}

// Whether a "?" line of the log says text.
bool Warned(const std::string& log, const std::string& text) {
  for (size_t at = log.find("] " + text); at != std::string::npos; at = log.find("] " + text, at + 1)) {
    const size_t start = log.rfind('\n', at);
    if (log[start == std::string::npos ? 0 : start + 1] == '?') return true;
  }
  return false;
}

// A SECHO.BAT that is not safe to run as the user that runs txgate (it
// would run with ftn's outbound and spool): not run, said with why, the
// base kept for a scanner that is, status 2. A scanner the node names is
// the one run, and the door folder's is not looked at.
TEST(TxgateScanner, OneNotSafeToRunAsThisUserIsRefusedAndTheBaseKept) {
  struct Case {
    const char* name;
    uid_t owner;  // 0: root, the tests' user
    mode_t mode;
    mode_t doorMode;
    const char* why;
  };
  constexpr uid_t kOtherUser = 4242;  // no user of the machine: files are simply given to it
  for (const Case& c : {Case{"another user's, group-writable", kOtherUser, 0775, 0755, "owned by uid 4242"},
                        Case{"another user's", kOtherUser, 0755, 0755, "owned by uid 4242"},
                        Case{"writable by its group", 0, 0775, 0755, "it is writable by its group"},
                        Case{"in a door folder its group may write", 0, 0755, 0775,
                             "is writable by its group, so another user could replace it"}}) {
    SCOPED_TRACE(c.name);
    Board board;
    board.WriteSettings(false, true);
    WriteItems(board, 2);
    board.WriteScript(board.work("SECHO.BAT"), "touch '" + board.bin("ran") + "'");
    ASSERT_EQ(chown(board.work("SECHO.BAT").c_str(), c.owner, 0), 0);
    ASSERT_EQ(chmod(board.work("SECHO.BAT").c_str(), c.mode), 0);
    ASSERT_EQ(chmod(board.work().c_str(), c.doorMode), 0);
    RunOptions options;
    options.arguments = {"--log", board.bin("txgate.log")};
    Outcome refused = RunTxgate(board, options);

    EXPECT_EQ(refused.status, kBaseKept) << refused.output;
    EXPECT_FALSE(Exists(board.bin("ran"))) << "it ran";
    const std::string log = ReadFileOrEmpty(board.bin("txgate.log"));
    EXPECT_TRUE(Warned(log, "scanner ./SECHO.BAT not run: ")) << log;
    EXPECT_NE(log.find(c.why), std::string::npos) << log;
    Base base = ExpectWholeBase(board.base());
    EXPECT_EQ(base.messages.size(), 2u);
    EXPECT_EQ(gate::testing::CountUnmoved(board.base()), 2u);
    ExpectNoItemLost(board, base, 2);

    // Named by the node, a safe scanner is run instead.
    ASSERT_EQ(chmod(board.work().c_str(), 0755), 0);
    board.WriteScript(board.bin("scan.sh"), gate::testing::MarkAllMovedScript(board.base()));
    options.arguments.insert(options.arguments.end(), {"--scanner", board.bin("scan.sh")});
    Outcome named = RunTxgate(board, options);
    EXPECT_EQ(named.status, kDone) << named.output;
    EXPECT_FALSE(Exists(board.bin("ran"))) << "the door folder's ran";
    EXPECT_EQ(gate::testing::CountUnmoved(board.base()), 0u);
  }
}

// A scanner that hangs, and what it started with it: ended at the time
// limit, the base kept, status 2, the limit and the scanner named.
TEST(TxgateScanner, OneThatHangsIsEndedAtItsTimeLimit) {
  Board board;
  board.WriteSettings(false, true);
  WriteItems(board, 1);
  board.WriteScript(board.work("SECHO.BAT"), "sleep 60 &\necho $! > '" + board.bin("started.pid") + "'\nsleep 60");
  RunOptions options;
  options.arguments = {"--scanner-time", "1", "--log", board.bin("txgate.log")};
  Outcome hung = RunTxgate(board, options);

  EXPECT_EQ(hung.status, kBaseKept) << hung.output;
  const std::string log = ReadFileOrEmpty(board.bin("txgate.log"));
  EXPECT_TRUE(Warned(log, "./SECHO.BAT did not end within 1 s (--scanner-time): its processes were ended; "
                          "message base kept"))
      << log;
  EXPECT_NE(hung.output.find("Waiting for ./SECHO.BAT to export the message base (at most 1 s)"), std::string::npos) << hung.output;
  EXPECT_EQ(gate::testing::CountUnmoved(board.base()), 1u);
  ExpectNoItemLost(board, ExpectWholeBase(board.base()), 1);
  // What it started in the background is gone too (at most a zombie left
  // to this process, which reaps the children of killed runs).
  const std::string pid = ReadFileOrEmpty(board.bin("started.pid"));
  ASSERT_FALSE(pid.empty());
  const std::string stat = ReadFileOrEmpty("/proc/" + pid.substr(0, pid.find('\n')) + "/stat");
  EXPECT_TRUE(stat.empty() || stat.find(") Z ") != std::string::npos) << stat;
}

// A scanner of the base in baseDir (the board's own by default) that
// takes the base's lock as gatescan does, says it is at work in
// bin/scanning for a fifth of a second, marks every message moved, and
// says it is done in bin/scanned.
void WriteLockingScanner(const Board& board, std::string baseDir = {}) {
  if (baseDir.empty()) baseDir = board.base();
  board.WriteScript(board.bin("scan.sh"), "touch '" + board.bin("scanning") + "'\nsleep 0.2\n" +
                                              gate::testing::MarkAllMovedScript(baseDir) + "rm -f '" +
                                              board.bin("scanning") + "'\ntouch '" + board.bin("scanned") + "'");
  board.WriteScript(board.work("SECHO.BAT"),
                    "exec flock -w 60 '" + baseDir + "/.msgbase.lock' sh '" + board.bin("scan.sh") + "'");
}

bool AnyExportLeft(const Board& board) {
  for (const std::string& name : ListDir(board.work())) {
    if (name == "profile.3pr" || name == "match.3cl" || name.ends_with(".3SG")) return true;
  }
  return false;
}

// SIGKILL at random moments of every stage, then runs to the end: first
// of the postings, the scanner and the removals after it (a new item file
// for each run), then of the exports with their one-second waits and the
// net messages. Every record of profile.3pr and match.3cl, every net
// message and every item file left for txgate is in the base exactly once,
// and nothing of them is left.
TEST(TxgateKilled, AtRandomMomentsOfEveryStageEachItemIsPostedOnce) {
  Board board;
  board.WriteSettings(false, true);
  WriteLockingScanner(board);
  std::mt19937 random(gate::testing::TestSeed());
  std::vector<std::string> markers;

  // When to kill: a while after the moment is seen. Making an item file
  // (its part file there) ends up anywhere in a record's export and its
  // one-second waits; the journal's growing, around an item's naming and
  // its journal lines.
  enum Moment { kAnyTime, kPosting, kScanning, kScanned, kMakingAnItem, kNamingAnItem };
  struct Kill {
    const char* words;
    int mostMicroseconds;
  };
  const Kill kills[] = {{"at any time", 300'000},      {"while posting", 3'000},
                        {"while scanning", 250'000},  {"after the scan", 3'000},
                        {"while an item file is made", 2'000'000}, {"as an item is named", 20'000}};
  const std::string journal = board.work(".txgate.journal");
  auto makingAnItem = [&] {
    for (const std::string& name : ListDir(board.work())) {
      if (name.ends_with("~")) return true;
    }
    return false;
  };
  int killed = 0;
  // Runs txgate to be killed at the moment; false when it ran to the end.
  auto killedRun = [&](Moment moment, int round) {
    const auto delay =
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, kills[moment].mostMicroseconds)(random));
    std::remove(board.bin("scanned").c_str());
    const off_t journalBefore = FileSize(journal);
    const auto start = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::time_point> seen;
    Outcome run = RunTxgate(board, KillWhen([&] {
      const auto now = std::chrono::steady_clock::now();
      if (!seen) {
        const bool there = moment == kAnyTime       ? true
                           : moment == kPosting      ? Exists(board.base("MSGUNDO.$$$"))
                           : moment == kScanning     ? Exists(board.bin("scanning"))
                           : moment == kScanned      ? Exists(board.bin("scanned"))
                           : moment == kMakingAnItem ? makingAnItem()
                                                     : FileSize(journal) > journalBefore;
        if (there) seen = moment == kAnyTime ? start : now;
      }
      return seen && now - *seen >= delay;
    }));
    std::printf("round %d: kill %s + %lld us: %s\n", round, kills[moment].words,
                static_cast<long long>(delay.count()), run.exited ? "ran to the end" : "killed");
    if (run.exited) {
      EXPECT_EQ(run.status, kDone) << run.output;
      return false;
    }
    EXPECT_EQ(run.signal, SIGKILL);
    ++killed;
    // Killed inside the postings, the base holds messages it does not
    // count until the next run settles it, as the record beside it says.
    if (!Exists(board.base("MSGUNDO.$$$"))) {
      const Base base = ExpectWholeBase(board.base());
      for (const std::string& marker : markers) EXPECT_LE(Copies(base, marker), 1) << marker << ", round " << round;
    }
    return true;
  };

  for (int round = 0; round < 8; ++round) {
    WriteFile(board.work(ItemName(round + 1)), ItemFile(round + 1));
    markers.push_back(ItemFile(round + 1));
    killedRun(static_cast<Moment>(std::uniform_int_distribution<int>(kAnyTime, kScanned)(random)), round);
  }

  std::string profile(990, ' '), ad(480, ' ');
  profile.replace(0, 9, "PROFILE-1");
  ad.replace(8, 4, "AD-1");
  WriteFile(board.work("profile.3pr"), profile);
  WriteFile(board.work("match.3cl"), ad);
  for (int n = 1; n <= 2; ++n) {
    WriteFile(board.work("NOTE" + std::to_string(n) + ".3SG"), "From: Ann\r\nNETMSG-" + std::to_string(n) + "\r\n");
  }
  for (const char* marker : {"PROFILE-1", "AD-1", "NETMSG-1", "NETMSG-2"}) markers.push_back(marker);
  for (int round = 8; round < 16 && AnyExportLeft(board); ++round) {
    const int pick = std::uniform_int_distribution<int>(0, 4)(random);
    killedRun(pick == 0 ? kAnyTime : pick % 2 ? kMakingAnItem : kNamingAnItem, round);
  }
  EXPECT_GT(killed, 0);

  Outcome last;
  for (int run = 0; run < 3 && (!last.exited || AnyExportLeft(board)); ++run) last = RunTxgate(board);
  EXPECT_TRUE(last.exited);
  EXPECT_EQ(last.status, kDone) << last.output;
  const Base base = ExpectWholeBase(board.base());
  for (const std::string& marker : markers) EXPECT_EQ(Copies(base, marker), 1) << marker;
  EXPECT_EQ(base.messages.size(), markers.size());
  EXPECT_FALSE(AnyExportLeft(board));
  for (const std::string& name : ListDir(board.work())) {
    for (const char* extension : {".PRO", ".CLA", ".3JS"}) EXPECT_FALSE(name.ends_with(extension)) << name << " left";
  }
  EXPECT_EQ(gate::testing::CountUnmoved(board.base()), 0u);
}

// Two txgate in two door directories with one MessagePath (a multi-line
// board), started together: they post one after the other under the
// base's lock, every item once, the message numbers never twice.
TEST(TxgateSharedBase, TwoRunsStartedTogetherPostEveryItemOnce) {
  constexpr int kItems = 40;
  Board one, two;
  one.WriteSettings(false, true);
  two.WriteSettings(false, true, one.base());
  for (const Board* board : {&one, &two}) WriteLockingScanner(*board, one.base());
  for (int n = 1; n <= kItems; ++n) {
    WriteFile(one.work(ItemName(n)), ItemFile(n));
    WriteFile(two.work(ItemName(n)), ItemFile(kItems + n));
  }
  Outcome first, second;
  std::thread other([&] { second = RunTxgate(two); });
  first = RunTxgate(one);
  other.join();

  EXPECT_EQ(first.status, kDone) << first.output;
  EXPECT_EQ(second.status, kDone) << second.output;
  const Base base = ExpectWholeBase(one.base());
  EXPECT_EQ(base.messages.size(), 2u * kItems);
  for (int n = 1; n <= 2 * kItems; ++n) EXPECT_EQ(Copies(base, ItemFile(n)), 1) << "item " << n;
  EXPECT_EQ(gate::testing::CountUnmoved(one.base()), 0u);
  for (const Board* board : {&one, &two}) {
    for (const std::string& name : ListDir(board->work())) EXPECT_FALSE(name.ends_with(".PRO")) << name << " left";
  }
}

}  // namespace
}  // namespace faults
