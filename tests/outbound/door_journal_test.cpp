// The door journal's bytes as built by hand: a journal written before the
// version line reads as before and gets the line when compacted, a new one
// starts with it, and one of a version this txgate does not know is
// refused and left as it is.
#include "outbound/door_journal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "common/failure.h"
#include "tests/support/recording_disk.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace gate::tx {
namespace {

using gate::testing::RecordingDisk;
using gate::testing::ScopedWorkingDirectory;
using gate::testing::TempDir;

constexpr std::string_view kVersionLine = "txgate-journal 1\n";
const FileIdentity kGone{1, 2, 3};  // a door's file that is no longer there

// A unit line of the door's file that is gone: it no longer counts.
std::string GoneUnit(int unit) {
  return "U 1 2 3 " + std::to_string(unit) + " 990 00000000000000aa M 1000000" + std::to_string(unit % 10) +
         ".PRO profile.3pr\n";
}

// The identity of an item file made in the working directory.
ItemIdentity MadeItem(const TempDir& dir, const std::string& name) {
  dir.Write(name, "+M\r\n");
  struct stat st {};
  EXPECT_EQ(::stat((dir / name).c_str(), &st), 0);
  return ItemIdentityOf(st, name);
}

TEST(DoorJournal, OneWrittenBeforeTheVersionLineReadsAsBeforeAndGetsTheLineWhenCompacted) {
  TempDir dir;
  ScopedWorkingDirectory cwd(dir.path());
  const ItemIdentity item = MadeItem(dir, "14032707.PRO");
  std::string old = DoorJournal::PostedText(0xab, item);
  for (int unit = 0; unit < 20; ++unit) old += GoneUnit(unit);
  dir.Write(".txgate.journal", old);

  RecordingDisk disk;
  DoorJournal journal(disk);
  journal.Load();
  EXPECT_TRUE(journal.IsPosted(item));
  EXPECT_EQ(journal.UnitsOf(kGone).size(), 20u);
  // Appended to, it stays as it was written.
  journal.Note(UnitLine{.file = kGone, .unit = 20, .hashedLength = 990, .hash = 0xaa, .made = true, .item = "10000000.PRO",
                        .source = "profile.3pr"});
  EXPECT_EQ(dir.Read(".txgate.journal"), old + GoneUnit(20));

  // 21 lines gone, one kept: written anew with its version line.
  journal.Compact();
  EXPECT_EQ(dir.Read(".txgate.journal"), std::string(kVersionLine) + DoorJournal::PostedText(0xab, item));
  EXPECT_TRUE(journal.IsPosted(item));
  EXPECT_TRUE(journal.UnitsOf(kGone).empty());
}

TEST(DoorJournal, ANewOneStartsWithItsVersionLineInTheSameWriteAsItsFirstLine) {
  TempDir dir;
  ScopedWorkingDirectory cwd(dir.path());
  RecordingDisk disk;
  DoorJournal journal(disk);
  journal.Load();
  const UnitLine begun{.file = kGone, .unit = 0, .hashedLength = 990, .hash = 0xaa, .itemKnown = true,
                       .itemLength = 4, .itemHash = 0xbb, .item = "10000000.PRO", .source = "profile.3pr"};
  journal.Note(begun);
  const std::string line = "U 1 2 3 0 990 00000000000000aa C 4 00000000000000bb 10000000.PRO profile.3pr\n";
  EXPECT_EQ(dir.Read(".txgate.journal"), std::string(kVersionLine) + line);
  EXPECT_EQ(disk.Ops(), (std::vector<std::string>{"syncdir " + dir.path(), "write " + journal.path(),
                                                  "sync " + journal.path()}));
  journal.Note(UnitLine{.file = kGone, .unit = 0, .hashedLength = 990, .hash = 0xaa, .made = true,
                        .item = "10000000.PRO", .source = "profile.3pr"});
  EXPECT_EQ(dir.Read(".txgate.journal"), std::string(kVersionLine) + line + GoneUnit(0));

  DoorJournal again(disk);
  again.Load();
  ASSERT_EQ(again.UnitsOf(kGone).size(), 2u);
  EXPECT_TRUE(again.UnitsOf(kGone)[0].itemKnown);
  EXPECT_TRUE(again.UnitsOf(kGone)[1].made);

  // A batch another run left, settled into a journal that is not there yet.
  TempDir other;
  CompleteJournal(disk, other / ".txgate.journal", 0xab, "P 00000000000000ab 1 2 4 5 14032707.PRO\n");
  EXPECT_EQ(other.Read(".txgate.journal"), std::string(kVersionLine) + "P 00000000000000ab 1 2 4 5 14032707.PRO\n");
}

// A power cut may take the end of a line that was not synced; the next
// line appended must not join it (a begun item's line lost with it could
// make the item twice), nor a version line cut short become another
// version.
TEST(DoorJournal, ALineAppendedAfterOneCutShortReadsAsWritten) {
  for (const std::string& cut : {std::string("U 1 2 3 0 990 00000000000000aa M 1000"),
                                std::string(kVersionLine) + "U 1 2 3 0 990 0000000000",
                                std::string("txgate-journal 1")}) {
    TempDir dir;
    ScopedWorkingDirectory cwd(dir.path());
    dir.Write(".txgate.journal", cut);
    RecordingDisk disk;
    DoorJournal journal(disk);
    journal.Load();
    EXPECT_TRUE(journal.UnitsOf(kGone).empty()) << cut;
    journal.Note(UnitLine{.file = kGone, .unit = 1, .hashedLength = 990, .hash = 0xaa, .made = true,
                          .item = "10000001.PRO", .source = "profile.3pr"});
    EXPECT_EQ(dir.Read(".txgate.journal"), cut + "\n" + GoneUnit(1));

    DoorJournal again(disk);
    again.Load();
    ASSERT_EQ(again.UnitsOf(kGone).size(), 1u) << cut;
    EXPECT_EQ(again.UnitsOf(kGone)[0].unit, 1u) << cut;
  }
}

TEST(DoorJournal, OneOfAVersionThisTxgateDoesNotKnowIsRefusedAndLeftAsItIs) {
  struct Case {
    const char* firstLine;
    const char* words;
  };
  for (const Case& c : {Case{"txgate-journal 2", "it is a journal of version 2, which this txgate does not know "
                                                 "(a later txgate wrote it); it is left as it is"},
                        Case{"txgate-journal two", "its version line does not read; it is left as it is"},
                        Case{"txgate-journal ", "its version line does not read; it is left as it is"}}) {
    TempDir dir;
    ScopedWorkingDirectory cwd(dir.path());
    const std::string bytes = std::string(c.firstLine) + "\n" + GoneUnit(0);
    dir.Write(".txgate.journal", bytes);
    RecordingDisk disk;
    DoorJournal journal(disk);
    const std::string report = "Path/File access error (read " + journal.path() + "): " + c.words;
    try {
      journal.Load();
      ADD_FAILURE() << c.firstLine << ": read";
    } catch (const GateFailure& failure) {
      EXPECT_EQ(failure.number(), kPathFileAccessError) << c.firstLine;
      EXPECT_EQ(std::string(failure.what()), report) << c.firstLine;
    }
    // Nor does a batch another run left go into it.
    try {
      CompleteJournal(disk, journal.path(), 0xab, "P 00000000000000ab 1 2 4 5 14032707.PRO\n");
      ADD_FAILURE() << c.firstLine << ": appended to";
    } catch (const GateFailure& failure) {
      EXPECT_EQ(std::string(failure.what()), report) << c.firstLine;
    }
    EXPECT_EQ(dir.Read(".txgate.journal"), bytes) << c.firstLine;
    EXPECT_TRUE(disk.Ops().empty()) << c.firstLine;
  }
}

}  // namespace
}  // namespace gate::tx
