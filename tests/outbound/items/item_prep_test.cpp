// Item files from the door's exports: how many, under which clock names,
// and what they carry, read back by GNU uudecode.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "outbound/handoff/handoff.h"
#include "common/le.h"
#include "tests/outbound/tx_fixture.h"

namespace gate::tx::testing {
namespace {

using namespace std::chrono_literals;

// A profile record built from the door's layout: all text fields blank,
// field 1 "Ann", field 5 (32-bit, offset 130) 100000, field 6 (16-bit, 134)
// -1, field 10 (16-bit, 159) 0, field 23 (16-bit, 559) 7.
std::string ProfileRecordBytes() {
  std::string r(990, ' ');
  std::memcpy(r.data(), "Ann", 3);
  auto* p = reinterpret_cast<uint8_t*>(r.data());
  for (size_t offset : {161, 204, 591, 593, 618, 620, 622, 624, 649, 676}) PutI16(p + offset, 1);
  for (size_t offset : {163, 626, 630}) PutI32(p + offset, 1);
  PutI32(p + 130, 100000);
  PutI16(p + 134, -1);
  PutI16(p + 159, 0);
  PutI16(p + 559, 7);
  std::memcpy(r.data() + 978, "LOCAL-ONLY!!", 12);
  return r;
}

std::vector<std::string> DecodedLines(const Board& board, const std::string& item) {
  std::string decoded = DecodeWithGnu(board.root, board.work(item));
  while (!decoded.empty() && decoded.back() == '\0') decoded.pop_back();
  EXPECT_TRUE(decoded.ends_with("\r\n"));
  return SplitLines(decoded, "\r\n");
}

TEST(ItemPrep, ProfileCountFollowsTheRoundedRecordCount) {
  const struct {
    size_t bytes;
    size_t items;
  } cases[] = {{0, 0}, {400, 0}, {990, 1}, {1485, 2}, {2475, 2}};
  const std::string record = ProfileRecordBytes();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.bytes) + " bytes");
    Board board;
    std::string file;
    while (file.size() < c.bytes) file += record;
    file.resize(c.bytes);
    board.Write("profile.3pr", file);
    board.Run();
    EXPECT_EQ(board.Files(".PRO").size(), c.items);
    EXPECT_EQ(ReadHeaders(board.root).size(), c.items);
    EXPECT_FALSE(board.Exists("profile.3pr"));
    EXPECT_TRUE(board.Files(".$$$").empty());
    EXPECT_TRUE(board.Files(".UUE").empty());
    EXPECT_EQ(board.clock.sleeps, std::vector<std::chrono::milliseconds>(2 * c.items, 1000ms));
  }
}

TEST(ItemPrep, ProfileItemTextDecodesWithGnuUudecode) {
  if (!HaveGnuUudecode()) GTEST_SKIP() << "GNU uudecode (sharutils) is not installed";
  Board board;
  const std::string record = ProfileRecordBytes();
  board.Write("profile.3pr", record + record.substr(0, 495));  // 1.5 records: two items
  board.Run();

  // Each record: its text file named at 14:03:27 + 2k, its item one second later.
  ASSERT_EQ(board.Files(".PRO"), (std::vector<std::string>{"14032807.PRO", "14033007.PRO"}));
  EXPECT_EQ(SplitLines(board.Read("14032807.PRO"), "\r\n").front(), "+begin 644 14032707.$$$");
  EXPECT_EQ(SplitLines(board.Read("14033007.PRO"), "\r\n").front(), "+begin 644 14032907.$$$");
  for (const std::string& item : board.Files(".PRO")) {
    for (const std::string& line : SplitLines(board.Read(item), "\r\n")) EXPECT_LE(line.size(), 62u);
  }

  const std::vector<std::string> first = DecodedLines(board, "14032807.PRO");
  ASSERT_EQ(first.size(), 72u);
  EXPECT_EQ(first[0], "Ann" + std::string(27, ' '));
  EXPECT_EQ(first[4], " 100000");
  EXPECT_EQ(first[5], "-1");
  EXPECT_EQ(first[9], " 0");
  EXPECT_EQ(first[22], " 7");
  EXPECT_EQ(first[17], std::string(70, ' '));
  EXPECT_EQ(first[71], "NONE") << "the record's last field is never sent";

  // The half record: bytes past the end of the file are zero.
  const std::vector<std::string> second = DecodedLines(board, "14033007.PRO");
  ASSERT_EQ(second.size(), 72u);
  EXPECT_EQ(second[0], first[0]);
  EXPECT_EQ(second[22], " 0");
  EXPECT_EQ(second[41], std::string(10, '\0'));
  EXPECT_EQ(second[71], "NONE");

  EXPECT_EQ(board.Lines()[9], "Checking Outgoing Profiles...");
  EXPECT_TRUE(board.Shows("Getting Profile # :  1"));
  EXPECT_TRUE(board.Shows("Getting Profile # :  2"));
}

TEST(ItemPrep, ClassifiedItemTextDecodesWithGnuUudecode) {
  if (!HaveGnuUudecode()) GTEST_SKIP() << "GNU uudecode (sharutils) is not installed";
  Board board;
  std::string record(480, ' ');
  PutF64(reinterpret_cast<uint8_t*>(record.data()), 1234.0);
  std::memcpy(record.data() + 8, "FOR SALE", 8);
  board.Write("match.3cl", record);
  board.Run();

  const std::vector<std::string> items = board.Files(".CLA");
  ASSERT_EQ(items, std::vector<std::string>{"14032807.CLA"});
  const std::vector<std::string> lines = DecodedLines(board, items[0]);
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[0], " 1234 ");
  EXPECT_EQ(lines[1], "FOR SALE  ");
  EXPECT_EQ(lines[4], std::string(78, ' '));
  EXPECT_EQ(lines[9], "NONE");
  EXPECT_FALSE(board.Shows("Checking Outgoing Profiles..."));
  EXPECT_EQ(ReadHeaders(board.root).at(0).subject.Text(), "CLASSIFIED");
  EXPECT_FALSE(board.Exists("match.3cl"));
}

TEST(ItemPrep, NetMessagesOfAnyLengthDecodeToTheirBytes) {
  if (!HaveGnuUudecode()) GTEST_SKIP() << "GNU uudecode (sharutils) is not installed";
  Board board;
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  // 0 and 45 bytes carry the extra line of one space; 46 ends in NULs.
  const std::vector<size_t> lengths = {0, 1, 45, 46, 256};
  for (size_t n : lengths) board.Write("N" + std::to_string(n) + ".3SG", bytes.substr(0, n));
  board.Run();

  const std::vector<std::string> items = board.Files(".3JS");
  ASSERT_EQ(items.size(), lengths.size());
  EXPECT_TRUE(board.Files(".3SG").empty());
  for (const std::string& item : items) {
    const std::vector<std::string> lines = SplitLines(board.Read(item), "\r\n");
    const std::string name = lines.front().substr(std::strlen("+begin 644 "));
    const size_t n = std::stoul(name.substr(1));
    SCOPED_TRACE(item + " from " + name);
    EXPECT_TRUE(IsItemText(DecodeWithGnu(board.root, board.work(item)), bytes.substr(0, n)));
    EXPECT_EQ(lines[lines.size() - 2], "+`");
    EXPECT_EQ(lines.back(), "+end");
  }
  EXPECT_EQ(ReadHeaders(board.root).size(), lengths.size());
}

TEST(ItemPrep, TakenClockNamesAreSkippedAndNeverReplaced) {
  Board board;
  // What earlier runs left at the same time of day in the same month, in
  // other letter cases too: a text file name, an encoded one, an item.
  board.Write("14032707.$$$", "old text");
  board.Write("14032807.uue", "old encoded");
  board.Write("14032807.pro", "+old item");
  board.Write("profile.3pr", ProfileRecordBytes());
  board.Run();

  EXPECT_EQ(board.Read("14032707.$$$"), "old text");
  EXPECT_EQ(board.Read("14032807.uue"), "old encoded");
  EXPECT_EQ(board.Read("14032807.pro"), "+old item");
  // Text name: 27 and 28 taken, 29 free. After the wait the item's name
  // would be 28, which is taken for ".PRO", so 29.
  ASSERT_EQ(board.Files(".PRO"), (std::vector<std::string>{"14032807.pro", "14032907.PRO"}));
  EXPECT_EQ(SplitLines(board.Read("14032907.PRO"), "\r\n").front(), "+begin 644 14032907.$$$");
  EXPECT_EQ(ReadHeaders(board.root).size(), 2u) << "the old item is posted too";
}

TEST(ItemPrep, ClockNameWrapsAtMidnightKeepingTheMonth) {
  Board board;
  board.clock.now = {1994, 12, 31, 23, 59, 59};
  board.Write("23595912.$$$", "old");
  board.Write("match.3cl", std::string(480, ' '));
  board.Run();
  EXPECT_EQ(SplitLines(board.Read("00000012.CLA"), "\r\n").front(), "+begin 644 00000012.$$$");
}

// A failure in the middle of an export file keeps the file; the records
// made into item files before it stay made, and the next run makes only
// the others: each record one item file.
TEST(ItemPrep, FailedExportKeepsTheExportFileAndTheNextRunGoesOnFromThere) {
  Board board;
  std::string bob = ProfileRecordBytes();
  std::memcpy(bob.data(), "Bob", 3);
  const std::string file = ProfileRecordBytes() + bob;
  board.Write("profile.3pr", file);
  // Something takes the second record's text file name during its wait.
  int waits = 0;
  board.clock.onSleep = [&] {
    if (++waits == 3) std::filesystem::create_directory(board.work("14032907.$$$"));
  };
  EXPECT_EQ(board.Run(), kExitErrorReport);

  EXPECT_EQ(board.Read("profile.3pr"), file);
  ASSERT_EQ(board.Files(".PRO").size(), 1u) << "the first record's item is made";
  if (HaveGnuUudecode()) {
    EXPECT_EQ(DecodedLines(board, board.Files(".PRO")[0]).at(0).substr(0, 3), "Ann");
  }
  EXPECT_TRUE(board.Files(".UUE").empty());
  EXPECT_EQ(board.Files(".$$$"), std::vector<std::string>{"14032907.$$$"});
  EXPECT_NE(board.Lines().back().find("create 14032907.$$$"), std::string::npos) << board.Lines().back();
  EXPECT_TRUE(board.runner.runs.empty());

  board.clock.onSleep = nullptr;
  EXPECT_EQ(board.Run(), kExitSomethingWaits) << "no scanner on this board";
  EXPECT_FALSE(board.Exists("profile.3pr"));
  const std::vector<std::string> items = board.Files(".PRO");
  ASSERT_EQ(items.size(), 2u);
  if (HaveGnuUudecode()) {
    EXPECT_EQ(DecodedLines(board, items[1]).at(0).substr(0, 3), "Bob");
  }
  EXPECT_EQ(ReadHeaders(board.root).size(), 2u);
}

// Export files whose names differ only in letter case are each the door's:
// each is exported, and removed only once its own item files are on disk.
TEST(ItemPrep, ExportFilesInEveryLetterCaseAreEachExportedThenRemoved) {
  Board board;
  board.OpenLog();
  const std::string ann = ProfileRecordBytes();
  std::string bob = ann;
  std::memcpy(bob.data(), "Bob", 3);
  board.Write("profile.3pr", ann);
  board.Write("PROFILE.3PR", bob + bob);
  board.Write("match.3cl", std::string(480, 'a'));
  board.Write("MATCH.3CL", std::string(480, 'b'));
  board.Write("Match.3cl", std::string(100, 'c'));  // no whole record: removed after the searches
  board.Write("NOTE.3SG", "net message");
  EXPECT_EQ(board.Run(), kExitSomethingWaits) << "no scanner on this board";

  for (const char* name : {"profile.3pr", "PROFILE.3PR", "match.3cl", "MATCH.3CL", "Match.3cl", "NOTE.3SG"}) {
    EXPECT_FALSE(board.Exists(name)) << name;
  }
  EXPECT_EQ(board.Files(".PRO").size(), 3u);
  EXPECT_EQ(board.Files(".CLA").size(), 2u);
  int anns = 0, bobs = 0;
  for (const std::string& item : board.Files(".PRO")) {
    const std::string first = DecodedLines(board, item).at(0);
    anns += first.starts_with("Ann");
    bobs += first.starts_with("Bob");
  }
  EXPECT_EQ(anns, 1);
  EXPECT_EQ(bobs, 2);
  EXPECT_EQ(ReadHeaders(board.root).size(), 6u);

  // Every item file was synced, and the directory after them, while the
  // file it came from was still there.
  std::vector<std::string> synced;
  for (const RecordingDisk::Call& call : board.disk.calls) {
    // The door directory's files, by their bare names (not the directory,
    // the journal or the base).
    if (!call.op.starts_with("sync ") || call.path.find('/') != std::string::npos) continue;
    // Each item is synced whole under its part name, before it is named.
    ASSERT_TRUE(call.path.ends_with("~")) << call.path;
    synced.push_back(call.path.substr(0, call.path.size() - 1));
    const bool fromNote = call.path.ends_with(".3JS~");
    const bool fromProfile = call.path.ends_with(".PRO~");
    const auto& there = call.workFiles;
    auto holds = [&there](const char* name) { return std::find(there.begin(), there.end(), name) != there.end(); };
    if (fromNote) {
      EXPECT_TRUE(holds("NOTE.3SG")) << call.path;
    }
    if (fromProfile) {
      EXPECT_TRUE(holds("profile.3pr") || holds("PROFILE.3PR")) << call.path;
    }
  }
  std::vector<std::string> made = board.Files(".PRO");
  for (const std::string& name : board.Files(".CLA")) made.push_back(name);
  for (const std::string& name : board.Files(".3JS")) made.push_back(name);
  std::sort(synced.begin(), synced.end());
  std::sort(made.begin(), made.end());
  EXPECT_EQ(synced, made);

  const std::vector<std::string> log = board.LogTexts();
  for (const char* line : {"+ export file PROFILE.3PR removed, its 2 item files are on disk",
                           "+ export file profile.3pr removed, its item file is on disk",
                           "+ export file Match.3cl removed, it held no whole record"}) {
    EXPECT_NE(std::find(log.begin(), log.end(), line), log.end()) << line;
  }
}

// The door appends a record while the file is exported: what it added
// stays in the file for the next run, which exports only that record.
TEST(ItemPrep, AnExportFileThatGrowsWhileExportedKeepsWhatWasAdded) {
  Board board;
  std::string bob = ProfileRecordBytes();
  std::memcpy(bob.data(), "Bob", 3);
  board.Write("profile.3pr", ProfileRecordBytes());
  board.clock.onSleep = [&] {
    if (board.Read("profile.3pr").size() == 990) {
      std::ofstream out(board.work("profile.3pr"), std::ios::binary | std::ios::app);
      out << bob;
    }
  };
  EXPECT_EQ(board.Run(), kExitSomethingWaits) << "no scanner on this board";
  EXPECT_EQ(board.Read("profile.3pr"), ProfileRecordBytes() + bob);
  ASSERT_EQ(board.Files(".PRO").size(), 1u);

  board.clock.onSleep = nullptr;
  EXPECT_EQ(board.Run(), kExitSomethingWaits);
  EXPECT_FALSE(board.Exists("profile.3pr"));
  const std::vector<std::string> items = board.Files(".PRO");
  ASSERT_EQ(items.size(), 2u);
  if (HaveGnuUudecode()) {
    EXPECT_EQ(DecodedLines(board, items[0]).at(0).substr(0, 3), "Ann");
    EXPECT_EQ(DecodedLines(board, items[1]).at(0).substr(0, 3), "Bob");
  }
  EXPECT_EQ(ReadHeaders(board.root).size(), 2u);
}

// An export file's name held by something else than a file is named for
// what it is and left; the other exports go on.
TEST(ItemPrep, AnExportFileThatIsNotAFileIsNamedForWhatItIs) {
  struct Case {
    const char* kind;
    std::function<void(const Board&)> make;
  };
  const Case cases[] = {
      {"a symbolic link", [](const Board& b) { std::filesystem::create_symlink("elsewhere.dat", b.work("profile.3pr")); }},
      {"a FIFO", [](const Board& b) { ASSERT_EQ(mkfifo(b.work("profile.3pr").c_str(), 0644), 0); }},
      {"a folder", [](const Board& b) { std::filesystem::create_directory(b.work("profile.3pr")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    Board board;
    board.OpenLog();
    c.make(board);
    board.Write("match.3cl", std::string(480, 'a'));
    EXPECT_EQ(board.Run(), kExitSomethingWaits);
    const std::string line = std::string("export file profile.3pr is ") + c.kind +
                             ", not a file the door wrote: not read; the door's exports must be plain files here";
    EXPECT_NE(board.Joined(0).find(line), std::string::npos) << board.Joined(0);
    const std::vector<std::string> log = board.LogTexts();
    EXPECT_NE(std::find(log.begin(), log.end(), "? " + line), log.end());
    EXPECT_EQ(board.Joined(0).find("create"), std::string::npos);
    EXPECT_EQ(board.Files(".CLA").size(), 1u);
    struct stat st {};
    EXPECT_EQ(lstat(board.work("profile.3pr").c_str(), &st), 0) << "left as it is";
  }
}

TEST(ItemPrep, AnItemFileThatCannotBeSyncedKeepsTheExportFile) {
  for (const char* exportName : {"profile.3pr", "NOTE.3SG"}) {
    SCOPED_TRACE(exportName);
    Board board;
    const std::string bytes = ProfileRecordBytes();
    board.Write(exportName, bytes);
    board.disk.failWhen = [](const std::string& path) { return !path.empty(); };
    EXPECT_EQ(board.Run(), kExitErrorReport);
    EXPECT_EQ(board.Read(exportName), bytes);
    EXPECT_TRUE(board.Files(".PRO").empty());
    EXPECT_TRUE(board.Files(".3JS").empty());
    EXPECT_NE(board.Joined(0).find("sync"), std::string::npos) << board.Joined(0);
    EXPECT_TRUE(board.runner.runs.empty());
  }
}

}  // namespace
}  // namespace gate::tx::testing
