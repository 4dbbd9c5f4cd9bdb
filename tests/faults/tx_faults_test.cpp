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

#include <csignal>
#include <cstdio>
#include <random>

#include "fault_run.h"
#include "layouts.h"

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
  for (int i = 0; i < 5; ++i) before[i] = ReadFile(board.base(files[i]));
  std::string item;
  for (int line = 0; line < GetParam().lineCount; ++line) item += "+a line of the item\r\n";
  WriteFile(board.work("LAST.PRO"), item);

  const rlim_t limit = static_cast<rlim_t>(FileSize(board.base("MSGTXT.BBS")) + GetParam().room);
  Outcome full = RunTxgate(board, FileSizeLimit(limit));

  EXPECT_EQ(full.status, kErrorReport) << full.output;
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(ReadFile(board.base(files[i])), before[i]) << files[i] << "\n" << full.output;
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
  std::vector<std::string> left = List(board.base());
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
  for (const std::string& name : List(board.work())) {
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
  std::mt19937 random(std::random_device{}());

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
    for (const std::string& name : List(board.work())) {
      if (name.ends_with("~")) return true;
    }
    return false;
  };
  Outcome killed = RunTxgate(board, KillWhen(makingAnItem));
  ASSERT_FALSE(killed.exited) << killed.output;
  EXPECT_EQ(ReadFile(board.work("profile.3pr")), records);
  for (const std::string& name : List(board.work())) EXPECT_FALSE(name.ends_with(".PRO")) << name;

  Outcome again = RunTxgate(board);
  EXPECT_EQ(again.status, kDone) << again.output;
  Base base = ExpectWholeBase(board.base());
  ASSERT_EQ(base.messages.size(), 2u);
  for (const BaseMessage& m : base.messages) EXPECT_TRUE(m.text.starts_with("+begin 644 ")) << m.text;
  EXPECT_FALSE(Exists(board.work("profile.3pr")));
}

}  // namespace
}  // namespace faults
