// One packet from its found name to its end: which file is read, the
// packet line, packets kept as .BAD, and real packets from crashwrite.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <memory>

#include "tests/support/case_table.h"
#include "tests/support/recording_disk.h"

#include "common/command.h"
#include "common/door_records.h"
#include "common/dos_names.h"
#include "inbound/once/dupe_store_format.h"
#include "common/event_log.h"
#include "inbound/packets/packet_commit.h"
#include "inbound/items/post_match.h"
#include "inbound/packets/process_packet.h"
#include "tests/inbound/rx_packet_fixture.h"

namespace gate::rx {
namespace {

using testing::GatewayBody;
using testing::CrLfLines;
using testing::GatewayEncode;
using testing::ItemLines;
using testing::ItemMessage;
using testing::Message;
using testing::Packet;
using testing::RecordOf;
using gate::testing::RecordingDisk;

using ProcessPacketTest = testing::PacketTest;
using gate::testing::CaseTest;
using gate::testing::NamedByDescription;

// Each file listed gets one message whose sender is the file's own name, so the From line on the
// screen tells which of them was opened. The fields shown and read differ wherever the screen
// gives a name in capitals or padded, or an .OUT is read in place of the packet found.
struct FoundPacket {
  const char* name;
  std::vector<std::string> files;  // the first is the found name
  std::string shown;
  std::string read;  // the file whose message is counted
};
using FoundPacketTest = CaseTest<ProcessPacketTest, FoundPacket>;

TEST_P(FoundPacketTest, NameShownAndFileRead) {
  const FoundPacket& c = GetParam();
  for (const auto& name : c.files) Write(name, Packet({Message().From(name).Text("x\r")}));
  ProcessPacket(run_, phase_, c.files[0]);
  EXPECT_EQ(phase_.packetsRead.back().name, c.shown);
  // The label takes 17 columns and the name 12, so 29 columns are compared, blanks included: a
  // short name such as AB.PKT must be followed by its six blanks. The name starts at column 18,
  // where its own colour is checked below.
  EXPECT_EQ(screen_.RowText(14).substr(0, 29), "Processing File: " + c.shown);
  EXPECT_EQ(screen_.At(14, 1).fg, kWhite);
  EXPECT_EQ(screen_.At(14, 18).fg, kLightRed);
  EXPECT_EQ(Row(17), "From: " + c.read);
  // The expected names are sorted in a copy, to match the sorted listing. All files are still
  // there, since processing alone removes no packet; that waits for the commit.
  EXPECT_EQ(Files(), [&] { auto f = c.files; std::sort(f.begin(), f.end()); return f; }());
  EXPECT_FALSE(run_.somethingNotHandled);
}

// In a name of twelve characters the extension fills characters 10 to 12, and there the .OUT is
// found although its base is written in another case. ABCDEFG.PKT has eleven characters, its
// extension in 9 to 11, and its .OUT is passed over.
INSTANTIATE_TEST_SUITE_P(
    ProcessPacket, FoundPacketTest,
    ::testing::Values(
        FoundPacket{"a packet alone", {"0000abcd.pkt"}, "0000ABCD.PKT", "0000abcd.pkt"},
        FoundPacket{"the out of its name is read instead", {"0000abcd.pkt", "0000ABCD.out"}, "0000ABCD.OUT",
                    "0000ABCD.out"},
        FoundPacket{"a short name shown padded", {"ab.pkt"}, "AB.PKT      ", "ab.pkt"},
        FoundPacket{"a short name is read beside its out", {"ABCDEFG.PKT", "ABCDEFG.OUT"}, "ABCDEFG.PKT ",
                    "ABCDEFG.PKT"},
        // The packet found is read, not another differing only in case.
        FoundPacket{"a short name beside another case", {"ab.pkt", "AB.PKT"}, "AB.PKT      ", "ab.pkt"},
        FoundPacket{"beside another case", {"0000abcd.pkt", "0000ABCD.PKT"}, "0000ABCD.PKT", "0000abcd.pkt"}),
    NamedByDescription());

// The file line is written before any message is looked for, while the rows for messages and the
// running number change only when a message is there.
TEST_F(ProcessPacketTest, HeaderOnlyPacketShowsNoMessage) {
  Write("0000abcd.pkt", Packet({}));
  ProcessPacket(run_, phase_, "0000abcd.pkt");
  EXPECT_EQ(Row(14), "Processing File: 0000ABCD.PKT");
  EXPECT_EQ(Row(15), "");
  EXPECT_EQ(Row(17), "");
  EXPECT_EQ(phase_.messageNumber, 1);
}

// With no file there is nothing to rename, so the line on row 19 gives the name as it was found
// instead of a .BAD name. The empty listing shows that the attempt to open left no new file
// behind.
TEST_F(ProcessPacketTest, PacketThatCannotBeOpenedIsNeverCreated) {
  ProcessPacket(run_, phase_, "0000abcd.pkt");
  EXPECT_TRUE(Files().empty());
  EXPECT_TRUE(run_.somethingNotHandled);
  EXPECT_EQ(Row(19), "Packet 0000abcd.pkt kept under its name: it could not be opened");
}

using UnopenedShortNameTest = CaseTest<ProcessPacketTest, std::string>;

// A link to itself opens under no name, as an unreadable packet would;
// the name with "PKT" in characters 10 to 12 is no file at all here.
TEST_P(UnopenedShortNameTest, ShortNamedPacketThatCannotBeOpenedIsSetAside) {
  const std::string& found = GetParam();
  // Following the link never ends, so opening it fails even for root, whom file modes would not
  // stop. A rename works on the link itself and does not follow it, so it can still be set aside.
  std::filesystem::create_symlink(found, found);
  ProcessPacket(run_, phase_, found);
  // The base is what stands before the dot, in capitals and without padding: ab.pkt becomes
  // AB.BAD, although the screen shows such short names filled up to twelve characters.
  std::string bad = ToUpperAscii(found.substr(0, found.find('.'))) + ".BAD";
  EXPECT_EQ(Files(), std::vector<std::string>{bad});
  EXPECT_EQ(Row(19), "Kept packet as " + bad + ": it could not be opened");
}

// Six and eleven characters, both short of twelve. The parameter is a plain string with no name
// field, so the test's name is made from the string itself.
INSTANTIATE_TEST_SUITE_P(ProcessPacket, UnopenedShortNameTest, ::testing::Values("ab.pkt", "abcdefg.pkt"),
                         [](const auto& info) { return gate::testing::CaseName(info.param); });

TEST_F(ProcessPacketTest, UnreadablePacketIsSetAside) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads any file";
  Write("0000abcd.pkt", Packet({}));
  // Mode 0 forbids reading the file but not renaming it, which needs rights on the folder only; so
  // the packet can still get its .BAD name.
  chmod("0000abcd.pkt", 0);
  ProcessPacket(run_, phase_, "0000abcd.pkt");
  EXPECT_EQ(Files(), std::vector<std::string>{"0000ABCD.BAD"});
  EXPECT_EQ(Row(19), "Kept packet as 0000ABCD.BAD: it could not be opened");
}

// A packet may lack its closing zero word and still be whole; setAside is true only where the
// bytes stop after a message, or its type word, has begun.
struct CutPacket {
  const char* name;
  std::string bytes;
  bool setAside;
};
using CutPacketTest = CaseTest<ProcessPacketTest, CutPacket>;

TEST_P(CutPacketTest, PacketEndingInsideAMessageIsSetAside) {
  const CutPacket& c = GetParam();
  Write("0000abcd.pkt", c.bytes);
  ProcessPacket(run_, phase_, "0000abcd.pkt");
  if (c.setAside) {
    EXPECT_EQ(Files(), std::vector<std::string>{"0000ABCD.BAD"});
    EXPECT_EQ(Row(19), "Kept packet as 0000ABCD.BAD: it ends inside a message");
  } else {
    // A packet read to a proper end keeps its found name here, as only the commit would remove it.
    EXPECT_EQ(Files(), std::vector<std::string>{"0000abcd.pkt"});
  }
  EXPECT_EQ(run_.somethingNotHandled, c.setAside);
}

// The cuts are counted from the layout: 58 bytes of packet header, 34 of fixed message header,
// then To and From with 9 bytes each (DUETLINK and its terminator). Three more bytes, 113 in all,
// end after the "PRO" of the subject. Taking 2 bytes off the whole drops the zero word, and one
// more drops the 0 that ends the text.
std::vector<CutPacket> CutPackets() {
  const std::string whole = Packet({Message().Subject("PROFILE").Text("no item\r")});
  const std::string complete = whole.substr(0, whole.size() - 2);  // no zero word
  return {
      {"no zero word", complete, false},
      {"a header and nothing after it", whole.substr(0, 58), false},
      {"half a message type word", whole.substr(0, 59), true},
      {"inside the subject", whole.substr(0, 58 + 34 + 9 + 9 + 3), true},
      {"no text terminator", complete.substr(0, complete.size() - 1), true},
  };
}

INSTANTIATE_TEST_SUITE_P(ProcessPacket, CutPacketTest, ::testing::ValuesIn(CutPackets()), NamedByDescription());

// The free name keeps the packet's own base: 0000ABC1 may be another packet.
TEST_F(ProcessPacketTest, APacketSetAsideTakesAFreeBadNameUnderItsOwnBase) {
  // Row 19 is filled beforehand, so the line about the kept packet must also clear what is right
  // of it; any # left over would make the comparison of the row fail.
  screen_.GotoXY(19, 1);
  screen_.Write(std::string(79, '#'));
  // The earlier file is in small letters and the name wanted in capitals. On a file system that
  // tells them apart both could exist, yet the name counts as taken and the next one, .B01, is
  // used.
  Write("0000abcd.bad", "an earlier one");
  // The item has a begin line and one data line, but neither a zero line nor an end, so it cannot
  // be handled and the packet is set aside.
  Write("0000abcd.pkt", Packet({Message().Text("+begin\r\n+#86)C\r\n")}));
  ProcessPacket(run_, phase_, "0000abcd.pkt");
  EXPECT_EQ(Read("0000abcd.bad"), "an earlier one");
  EXPECT_TRUE(Exists("0000ABCD.B01"));
  EXPECT_EQ(Row(19), "Kept packet as 0000ABCD.B01: 1 item could not be handled");
}

// What stood in the way of a door file is said in the log, with the right
// number of records.
TEST_F(ProcessPacketTest, ARecordNotWrittenIsLoggedWithWhy) {
  EventLog log;
  const Status opened = log.Open("run.log", "rxgate", clock_);
  ASSERT_TRUE(opened.ok()) << opened.ToString();
  // A run of its own, since this test needs one that writes to the log opened above.
  RxRun run{.screen = screen_, .clock = clock_, .runner = commands_, .settings = {}, .log = log};
  // Neither name can take a record: opening a FIFO for writing can wait for a reader without end,
  // and a folder cannot be opened for writing at all. The log must name each kind.
  ASSERT_EQ(mkfifo("profile.dat", 0644), 0);
  std::filesystem::create_directory("match.ad");
  // One record is meant for profile.dat and two for match.ad, which gives the singular and the
  // plural in the log, while row 19 counts all three items together.
  Write("a.pkt", Packet({ItemMessage("PROFILE", ItemLines(ProfileLayout())),
                         ItemMessage("CLASSIFIED", ItemLines(ClassifiedLayout())),
                         ItemMessage("CLASSIFIED", ItemLines(ClassifiedLayout(), 1))}));
  ProcessPacket(run, phase_, "a.pkt");
  const std::string text = Read("run.log");
  // The bracket before the count and the line end after the reason pin the whole message, so that
  // neither "11 records" nor a longer reason would match.
  EXPECT_NE(text.find("] 1 record not tossed: profile.dat could not be written (it is a FIFO)\n"),
            std::string::npos) << text;
  EXPECT_NE(text.find("] 2 records not tossed: match.ad could not be written (it is a folder)\n"),
            std::string::npos) << text;
  EXPECT_EQ(Row(19), "Kept packet as A.BAD: 3 items could not be handled");
}

// post.dat's records are counted by rounding: a last record that lacks
// only the bytes after its names is a member; one cut inside them is not.
TEST_F(ProcessPacketTest, PostDatsLastRecordCountsWhenItsNamesAreWhole) {
  std::string first(kPostRecordLength, ' '), second(kPostRecordLength, ' ');
  first.replace(kPostLine4Offset, 3, "DOE");
  first.replace(kPostLine3Offset, 4, "JANE");
  second.replace(kPostLine4Offset, 5, "SMITH");
  second.replace(kPostLine3Offset, 4, "JOHN");
  const std::string whole = first + second;
  struct Case {
    size_t length;
    bool johnIsAMember;
  } cases[] = {{whole.size(), true}, {125, true}, {123, true}, {122, false}, {kPostRecordLength, false}};
  // The limit lies between 123 and 122 bytes: John Smith in the second record is found at the one
  // and not at the other. Jane Doe stands in the first record and must be found at every length,
  // so a short tail does not spoil the records before it. The names are asked for in small letters
  // and stored in capitals, so case does not count.
  for (const Case& c : cases) {
    Write("post.dat", whole.substr(0, c.length));
    EXPECT_EQ(PostDatNamesMember("post.dat", "john", "smith"), c.johnIsAMember) << c.length << " bytes";
    EXPECT_EQ(PostDatNamesMember("post.dat", "jane", "doe"), true) << c.length << " bytes";
  }
}

// The end of the packet phase: the door files synced, a packet whose door
// file is not on disk kept as when its append fails, the others removed.
class CommitTest : public testing::PacketTest {
 protected:
  // The board's first toss makes its dupe store (whole, then under its
  // name) before a record is appended; the records of each packet are
  // listed in it before they are appended; the commit puts what was tossed
  // into it.
  const std::string kStoreSync = "sync " + std::string(dupes::kFileName);
  // Built from kStoreSync, so it must be declared after it: members are initialised in the order
  // of their declaration.
  const std::vector<std::string> kStoreMade = {kStoreSync + ".new", "syncdir ."};
  const std::string kRecordsListed = "sync " + std::string(dupes::kAppendingFileName);

  // Declared before run_, which refers to it: failures and hooks a test sets on disk_ later still
  // reach the run. This run_ hides the one of the base fixture, so the tests below go through the
  // recording disk.
  RecordingDisk disk_;
  RxRun run_{.screen = screen_, .clock = clock_, .runner = commands_, .settings = {}, .disk = disk_};

  // Each packet has its own part: a.pkt writes only profile.dat, b.pkt only match.ad, and c.pkt no
  // door file. A failure on one door file can so be traced to one packet, and c.pkt can go
  // whatever fails. The order also fixes the indexes in packetsRead: a.pkt is 0 and b.pkt is 1.
  void ReadPackets() {
    Write("a.pkt", Packet({ItemMessage("PROFILE", ItemLines(ProfileLayout()))}));
    Write("b.pkt", Packet({ItemMessage("CLASSIFIED", ItemLines(ClassifiedLayout()))}));
    Write("c.pkt", Packet({}));
    for (const char* name : {"a.pkt", "b.pkt", "c.pkt"}) ProcessPacket(run_, phase_, name);
  }
};

struct FailedSync {
  const char* name;
  std::string failing;  // the op made to fail with EIO
  std::vector<std::string> files;
  std::string line;
};
using FailedSyncTest = CaseTest<CommitTest, FailedSync>;

// When only match.ad fails, a.pkt is removed as usual and b.pkt kept. When the folder fails, both
// are kept, and row 19 shows the line for B.BAD because it was written last, over the one for
// A.BAD.
TEST_P(FailedSyncTest, ADoorFileNotOnDiskKeepsThePacketsThatWroteIt) {
  const FailedSync& c = GetParam();
  disk_.failures = {{c.failing, EIO}};
  ReadPackets();
  CommitAndRemovePackets(run_, phase_);
  EXPECT_EQ(Files(), c.files);
  EXPECT_EQ(Row(19), c.line);
  EXPECT_TRUE(run_.somethingNotHandled);
}

INSTANTIATE_TEST_SUITE_P(
    Commit, FailedSyncTest,
    ::testing::Values(FailedSync{"the door file's sync", "sync match.ad", {"B.BAD", "match.ad", "profile.dat"},
                                 "Kept packet as B.BAD: match.ad could not be put on disk (Input/output error)"},
                      // New names live in the directory: none of them is sure.
                      FailedSync{"the directory's sync", "syncdir .", {"A.BAD", "B.BAD", "match.ad", "profile.dat"},
                                 "Kept packet as B.BAD: match.ad could not be put on disk (Input/output error)"}),
    NamedByDescription());

TEST_F(CommitTest, OnlyAFailedRemovalIsSaid) {
  disk_.failures = {{"remove a.pkt", EACCES}};
  ReadPackets();
  // The removal of b.pkt is still tried, as the list of operations shows, but a file that is
  // already gone counts as removed.
  std::filesystem::remove("b.pkt");  // gone already: nothing to say
  CommitAndRemovePackets(run_, phase_);
  EXPECT_EQ(Files(), (std::vector<std::string>{"a.pkt", "match.ad", "profile.dat"}));
  EXPECT_EQ(Row(19), "Packet a.pkt not removed (Permission denied): the next run tosses it again");
  EXPECT_TRUE(run_.somethingNotHandled);
  // The order guards the mail: door files and their folder go on disk first, then the dupe store,
  // and only then are packets removed, so a crash in between leaves the packet to be read again.
  // The door files go by name, not by packet, and share one sync of their folder.
  EXPECT_EQ(disk_.SyncsAndRemovals(), (std::vector<std::string>{kStoreMade[0], kStoreMade[1], kRecordsListed,
                                                 kRecordsListed, "sync match.ad", "sync profile.dat", "syncdir .",
                                                 kStoreSync, "remove a.pkt",
                                                 "remove b.pkt", "remove c.pkt", "syncdir ."}));
}

// A packet put in place of one read, or written to since, while the run
// went on is new mail: it stays for the next run.
TEST_F(CommitTest, APacketThatChangedSinceItWasReadStays) {
  ReadPackets();
  // Set only after the packets are read, because reading syncs too, when the dupe store is made;
  // set earlier, the change would come before the packets were read. One packet is replaced by a
  // different file and the other grows in place, so both kinds of change are covered.
  disk_.onFirstSync = [this] {
    Write("new.pkt", "another packet of the same name");
    std::filesystem::rename("new.pkt", "a.pkt");
    std::ofstream("b.pkt", std::ios::app) << "more";
  };
  CommitAndRemovePackets(run_, phase_);
  EXPECT_EQ(Files(), (std::vector<std::string>{"a.pkt", "b.pkt", "match.ad", "profile.dat"}));
  EXPECT_EQ(Read("a.pkt"), "another packet of the same name");
  // Only c.pkt is removed. The door files and the store are synced all the same, since what was
  // read from a.pkt and b.pkt has been tossed.
  EXPECT_EQ(disk_.SyncsAndRemovals(), (std::vector<std::string>{kStoreMade[0], kStoreMade[1], kRecordsListed,
                                                 kRecordsListed, "sync match.ad", "sync profile.dat", "syncdir .",
                                                 kStoreSync, "remove c.pkt", "syncdir ."}));
  EXPECT_FALSE(run_.somethingNotHandled) << "nothing of what was read is left";
}

struct ManyDoorFiles {
  const char* name;
  std::string failing;
  std::vector<std::string> ops;
  std::vector<std::string> files;
};
using ManyDoorFilesTest = CaseTest<CommitTest, ManyDoorFiles>;

TEST_P(ManyDoorFilesTest, ManyDoorFilesGoOnDiskInOneSyncOfTheFileSystem) {
  const ManyDoorFiles& c = GetParam();
  disk_.failures = {{c.failing, EIO}};
  ReadPackets();
  // As a run that kept many net messages leaves the lists.
  for (int i = 10; i < 30; ++i) {
    const std::string pep = "000000" + std::to_string(i) + ".PEP";
    phase_.packetsRead[0].doorFiles.insert(pep);
  }
  CommitAndRemovePackets(run_, phase_);
  EXPECT_EQ(disk_.SyncsAndRemovals(), c.ops);
  EXPECT_EQ(Files(), c.files);
}

// With two door files each is synced by itself; with these 22 a single syncfs takes the place of
// the file syncs and of the folder's sync after them. If it fails, both packets that list door
// files are kept, and c.pkt, which lists none, still goes.
INSTANTIATE_TEST_SUITE_P(
    Commit, ManyDoorFilesTest,
    ::testing::Values(ManyDoorFiles{"all on disk", "",
                                    {"sync .rxgate.dupes.new", "syncdir .", "sync .rxgate.appending", "sync .rxgate.appending",
                         "syncfs .", "sync .rxgate.dupes",
                                     "remove a.pkt", "remove b.pkt", "remove c.pkt", "syncdir ."},
                                    {"match.ad", "profile.dat"}},
                      // Nothing tossed is on disk: the store is not written.
                      ManyDoorFiles{"the file system's sync fails", "syncfs .",
                                    {"sync .rxgate.dupes.new", "syncdir .", "sync .rxgate.appending", "sync .rxgate.appending",
                         "syncfs .", "remove c.pkt", "syncdir ."},
                                    {"A.BAD", "B.BAD", "match.ad", "profile.dat"}}),
    NamedByDescription());

// A door file kept on another file system, behind a symbolic link, is
// synced where it lies: its folder, or its file system.
struct OtherFileSystem {
  const char* name;
  bool manyFiles;
  std::string failing;  // with OTHER for the other file system's folder
  std::vector<std::string> ops;
  std::vector<std::string> files;
};
using OtherFileSystemTest = CaseTest<CommitTest, OtherFileSystem>;

TEST_P(OtherFileSystemTest, ADoorFileBehindALinkIsSyncedWhereItLies) {
  const OtherFileSystem& c = GetParam();
  // mkdtemp writes the name it chose over the X's, so it needs a string it may change; the name is
  // known only from then on.
  std::string pattern = "/dev/shm/gatetest-XXXXXX";
  struct stat here {}, there {};
  if (mkdtemp(pattern.data()) == nullptr) GTEST_SKIP() << "no /dev/shm";
  const std::string other = pattern;
  // A shared_ptr calls its deleter even when it holds a null pointer, so the folder is removed
  // however the test ends, also by the skip below. The deleter refers to other, which is declared
  // first and therefore outlives it.
  std::shared_ptr<void> removeOther(nullptr, [&](void*) { std::filesystem::remove_all(other); });
  // Equal device numbers mean a single file system, where the link would lead nowhere else and the
  // test would show nothing.
  if (stat(".", &here) != 0 || stat(other.c_str(), &there) != 0 || here.st_dev == there.st_dev) {
    GTEST_SKIP() << "/dev/shm is on the file system of " << std::filesystem::current_path();
  }
  std::filesystem::create_symlink(other + "/profile.dat", "profile.dat");
  std::ofstream(other + "/profile.dat").flush();
  // The tables are written before the folder has its name, so they say OTHER, and this puts the
  // real path in its place. Only the first OTHER in a text is replaced.
  auto place = [&](std::string text) {
    if (size_t at = text.find("OTHER"); at != std::string::npos) text.replace(at, 5, other);
    return text;
  };
  if (!c.failing.empty()) disk_.failures = {{place(c.failing), EIO}};
  ReadPackets();
  if (c.manyFiles) {
    // The extra names go to b.pkt, not a.pkt, so that a.pkt depends on nothing but the linked
    // profile.dat. When the other file system fails, a.pkt alone is kept.
    for (int i = 10; i < 30; ++i) phase_.packetsRead[1].doorFiles.insert("000000" + std::to_string(i) + ".PEP");
  }
  CommitAndRemovePackets(run_, phase_);
  std::vector<std::string> ops;
  for (const std::string& op : c.ops) ops.push_back(place(op));
  EXPECT_EQ(disk_.SyncsAndRemovals(), ops);
  EXPECT_EQ(Files(), c.files);
  // The record went through the link into the other folder, and it stays there even in the cases
  // where the packet is set aside after a failed sync.
  EXPECT_EQ(std::filesystem::file_size(other + "/profile.dat"), kProfileRecordLength);
}

// Each folder is synced right after its own file: match.ad and the working folder, then
// profile.dat and the other one. Where the other place fails, the store is still synced, because
// the record from b.pkt is on disk; only a.pkt stays out of the removals.
INSTANTIATE_TEST_SUITE_P(
    Commit, OtherFileSystemTest,
    ::testing::Values(
        OtherFileSystem{"its folder is synced",
                        false,
                        "",
                        {"sync .rxgate.dupes.new", "syncdir .", "sync .rxgate.appending", "sync .rxgate.appending",
                         "sync match.ad", "syncdir .", "sync profile.dat",
                         "syncdir OTHER", "sync .rxgate.dupes", "remove a.pkt", "remove b.pkt", "remove c.pkt",
                         "syncdir ."},
                        {"match.ad", "profile.dat"}},
        OtherFileSystem{"its folder's sync fails",
                        false,
                        "syncdir OTHER",
                        {"sync .rxgate.dupes.new", "syncdir .", "sync .rxgate.appending", "sync .rxgate.appending",
                         "sync match.ad", "syncdir .", "sync profile.dat",
                         "syncdir OTHER", "sync .rxgate.dupes", "remove b.pkt", "remove c.pkt", "syncdir ."},
                        {"A.BAD", "match.ad", "profile.dat"}},
        OtherFileSystem{"its file system is synced",
                        true,
                        "",
                        {"sync .rxgate.dupes.new", "syncdir .", "sync .rxgate.appending", "sync .rxgate.appending",
                         "syncfs .", "syncfs OTHER", "sync .rxgate.dupes",
                         "remove a.pkt", "remove b.pkt", "remove c.pkt", "syncdir ."},
                        {"match.ad", "profile.dat"}},
        OtherFileSystem{"its file system's sync fails",
                        true,
                        "syncfs OTHER",
                        {"sync .rxgate.dupes.new", "syncdir .", "sync .rxgate.appending", "sync .rxgate.appending",
                         "syncfs .", "syncfs OTHER", "sync .rxgate.dupes",
                         "remove b.pkt", "remove c.pkt", "syncdir ."},
                        {"A.BAD", "match.ad", "profile.dat"}}),
    NamedByDescription());

// The commit removes the name that was found, 0000abcd.pkt, and leaves the .OUT that was read. The
// second packet is set aside while it is processed, so the commit does not remove it, and having
// tossed no record it adds no second sync of the list.
TEST_F(CommitTest, APacketSetAsideStaysAndAnOutReadInPlaceOfItsPktStays) {
  Write("0000abcd.pkt", "the packet the .OUT stood in for");
  Write("0000ABCD.OUT", Packet({ItemMessage("PROFILE", ItemLines(ProfileLayout()))}));
  Write("0000bad1.pkt", Packet({Message().Text("+begin\r\n+#86)C\r\n")}));
  ProcessPacket(run_, phase_, "0000abcd.pkt");
  ProcessPacket(run_, phase_, "0000bad1.pkt");
  CommitAndRemovePackets(run_, phase_);
  EXPECT_EQ(Files(), (std::vector<std::string>{"0000ABCD.OUT", "0000BAD1.BAD", "profile.dat"}));
  // The kept packet is synced too: the bundle it came from may go.
  EXPECT_EQ(disk_.SyncsAndRemovals(), (std::vector<std::string>{kStoreMade[0], kStoreMade[1], kRecordsListed,
                                                 "sync 0000BAD1.BAD", "sync profile.dat", "syncdir .", kStoreSync,
                                                 "remove 0000abcd.pkt", "syncdir ."}));
}

// Real packets from crashmail's crashwrite: CR line ends, an AREA line, a
// MSGID kludge, tear and origin lines around the item.
class CrashwriteTest : public testing::PacketTest {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the body of the test from running. The out folder made here
    // remains, so the listings below include it.
    if (!FindOnPath("crashwrite")) GTEST_SKIP() << "crashwrite (crashmail) is not installed";
    std::filesystem::create_directory("out");
  }
  // Writes one packet carrying text as a message from and to DUETLINK and
  // returns its found name, moved into the working directory.
  std::string WritePacket(const std::string& subject, const std::string& text) {
    Write("text.txt", text);
    // The subject goes into the shell command without quotes, so it must be a single plain word.
    std::string command = "crashwrite DIR out FROMNAME DUETLINK TONAME DUETLINK SUBJECT " + subject +
                          " AREA DUETLINK FROMADDR 2:250/10 TOADDR 2:250/20 TEXT text.txt > /dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0);
    // crashwrite chooses the packet's name, so it is taken from the folder's first entry. That is
    // right only while the folder holds one file; moving the packet out leaves it empty for the
    // next call.
    std::string name = std::filesystem::directory_iterator("out")->path().filename().string();
    std::filesystem::rename("out/" + name, name);
    std::filesystem::remove("text.txt");
    return name;
  }
};

TEST_F(CrashwriteTest, ProfileInTheGatewaysForm) {
  std::vector<std::string> profile = ItemLines(ProfileLayout());
  std::string text;
  // The text file has plain line feeds; crashwrite turns them into the CR line ends of a packet,
  // so this covers text in which no CR LF pair separates the lines.
  for (const auto& line : GatewayEncode(CrLfLines(profile))) text += "+" + line + "\n";
  std::string found = WritePacket("PROFILE", text);
  ProcessPacket(run_, phase_, found);
  EXPECT_EQ(Read("profile.dat"), RecordOf(ProfileLayout(), profile));
  EXPECT_EQ(Row(17), "From: DUETLINK");
  EXPECT_EQ(Files(), (std::vector<std::string>{found, "out", "profile.dat"}));
  EXPECT_FALSE(run_.somethingNotHandled);
}

TEST_F(CrashwriteTest, NetMessageEncodedByGnuUuencode) {
  if (!FindOnPath("uuencode")) GTEST_SKIP() << "GNU uuencode (sharutils) is not installed";
  // The third and fourth lines hold the addressee's first and last name, which must match a record
  // in post.dat. They are in capitals here and in small letters there, so the match must not
  // depend on case.
  const std::string message = CrLfLines({"From far away", "Hello", "JOHN", "SMITH", std::string(100, 'x')});
  Write("msg.3sg", message);
  ASSERT_EQ(std::system("uuencode msg.3sg msg.3sg > msg.uue"), 0);
  std::string text, encoded = Read("msg.uue");
  for (size_t at = 0; at < encoded.size();) {
    // The output of uuencode ends with a line feed, so each search finds one. Without it, end + 1
    // would wrap round to 0 and the loop would start again from the first line.
    size_t end = encoded.find('\n', at);
    text += "+" + encoded.substr(at, end - at) + "\n";
    at = end + 1;
  }
  std::filesystem::remove("msg.3sg");
  std::filesystem::remove("msg.uue");
  std::string record(kPostRecordLength, ' ');
  record.replace(kPostLine4Offset, 5, "smith");
  record.replace(kPostLine3Offset, 4, "john");
  Write("post.dat", record);

  ProcessPacket(run_, phase_, WritePacket("MESSAGE", text));
  CommitPacket(run_, phase_, phase_.packetsRead.back());
  std::string pep = Read("33140507.PEP");
  // uuencode packs bytes in groups of three, so the last group may carry up to two bytes of
  // filler. The file must begin with the exact message, and whatever follows it may only be zero
  // bytes, two at most.
  EXPECT_EQ(pep.substr(0, message.size()), message);
  EXPECT_LE(pep.size(), message.size() + 2);
  EXPECT_EQ(pep.find_first_not_of('\0', message.size()), std::string::npos);
}

}  // namespace
}  // namespace gate::rx
