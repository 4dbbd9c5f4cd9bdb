/*
 * Checks postings into a Hudson message base by reading its files back byte for byte. A test may
 * set up old files under base/, posts an item through PostItem with the settings, screen and clock
 * in run_, then compares headers, blocks and counters with worked-out values. The counters in
 * MSGINFO.BBS give the next message number, the length of MSGHDR.BBS the record position and that
 * of MSGTXT.BBS the first text block. The later tests cover refusals and postings stopped half
 * way, comparing a Snapshot before and after or letting a further posting settle what was left.
 */
#include "outbound/posting/hudson_post.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "common/failure.h"
#include "common/gateway.h"
#include "tests/support/case_table.h"
#include "tests/support/fake_clock.h"
#include "tests/support/hudson_reader.h"
#include "tests/support/le_bytes.h"
#include "tests/support/no_commands.h"
#include "tests/support/temp_dir.h"
#include "tests/support/scoped_env.h"
#include "tests/outbound/posting/post_item.h"

namespace gate::tx {
namespace {

using gate::testing::CaseTest;
using gate::tx::testing::PostItem;
using gate::testing::HudsonHeader;
using gate::testing::Le16;
using gate::testing::NamedByDescription;
using gate::testing::ReadBlocks;
using gate::testing::ReadHeader;
using gate::testing::TempDir;
using gate::testing::U16;
using gate::testing::U8;

// A text field as the base stores it: blank filled to its width.
std::string Padded(std::string_view text, size_t width) {
  std::string field(text);
  field.resize(width, ' ');
  return field;
}

// Maps file name to bytes for the files directly in dir. Two equal maps mean that no file was
// added, removed, renamed or changed in content.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    files[entry.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

// --- The run around a posting.


class HudsonPostTest : public ::testing::Test {
 protected:
  // The board is given twice: boardNumber is the text shown in the caption, board the number
  // stored in the files, so a test that changes one must decide about the other. The window starts
  // at row 5, where the captions are looked for.
  HudsonPostTest() {
    std::filesystem::create_directory(base_);
    screen_.SetWindow(5, 20);
    run_.settings.sysopFirstName = "Ann";
    run_.settings.sysopLastName = "Lee";
    run_.settings.messagePath = base_;
    run_.settings.boardNumber = "5";
    run_.board = 5;
  }

  std::string Base(std::string_view name) const { return base_ + "/" + std::string(name); }
  std::string ReadBase(std::string_view name) const { return dir_.Read("base/" + std::string(name)); }
  void WriteBase(std::string_view name, std::string_view bytes) const {
    dir_.Write("base/" + std::string(name), bytes);
  }
  // Posts an item file holding content.
  void Post(std::string_view content, ItemKind kind = ItemKind::kProfile, std::string name = "14030703.PRO") {
    // Written in dir_, which cwd_ makes the working directory, so PostItem finds the bare name.
    // The base lies one level down, and a Snapshot of it does not include the item.
    dir_.Write(name, content);
    PostItem(run_, name, kind);
  }

  TempDir dir_;
  gate::testing::ScopedWorkingDirectory cwd_{dir_.path()};
  // The order of the members matters: base_ is built from dir_, and run_ from screen_, clock_ and
  // runner_, so those must come first.
  std::string base_ = dir_ / "base";
  Screen screen_;
  gate::testing::FakeClock clock_{{1994, 3, 14, 7, 5, 9}};
  gate::testing::NoCommands runner_;
  TxRun run_{.screen = screen_, .clock = clock_, .runner = runner_};
};

const std::string kItem = "+begin 644 14030703.$$$\r\n+#0V%T\r\n+`\r\n+end\r\n";
const std::vector<std::string> kItemBlocks = {"+begin 644 14030703.$$$\r\n", "+#0V%T\r\n", "+`\r\n",
                                              "+end\r\n"};

TEST_F(HudsonPostTest, FirstPostingCreatesTheFiveFiles) {
  Post(kItem);

  const std::string info = ReadBase("MSGINFO.BBS");
  // Three counters of two bytes and one for each of 200 boards: 6 + 400 = 406. Board b lies at 6 +
  // 2 * (b - 1), which is 14 for board 5.
  ASSERT_EQ(info.size(), 406u);
  EXPECT_EQ(U16(info, 0), 1u) << "lowest";
  EXPECT_EQ(U16(info, 2), 1u) << "highest";
  EXPECT_EQ(U16(info, 4), 1u) << "total";
  for (unsigned board = 1; board <= 200; ++board) {
    EXPECT_EQ(U16(info, 6 + 2 * (board - 1)), board == 5 ? 1u : 0u) << "board " << board;
  }
  EXPECT_EQ(U16(info, 14), 1u) << "board 5 at offset 14";

  const std::string hdr = ReadBase("MSGHDR.BBS");
  ASSERT_EQ(hdr.size(), 187u);
  const HudsonHeader h = ReadHeader(hdr, 1);
  EXPECT_EQ(h.number, 1u);
  EXPECT_EQ(h.firstBlock, 0u);
  EXPECT_EQ(h.blockCount, 5u) << "four item lines and the tear line";
  for (unsigned zero : {h.prevReply, h.nextReply, h.timesRead, h.destNet, h.destNode, h.origNet, h.origNode,
                        h.destZone, h.origZone, h.cost, h.netAttr}) {
    EXPECT_EQ(zero, 0u);
  }
  EXPECT_EQ(h.msgAttr, 0x60u);
  EXPECT_EQ(h.board, 5u);
  EXPECT_EQ(h.time.length, 5u);
  EXPECT_EQ(h.time.field, "07:05");
  EXPECT_EQ(h.date.length, 8u);
  EXPECT_EQ(h.date.field, "03-14-94");
  EXPECT_EQ(h.to.length, 8u);
  EXPECT_EQ(h.to.field, Padded("DUETLINK", 35));
  EXPECT_EQ(h.from.length, 8u);
  EXPECT_EQ(h.from.field, Padded("DUETLINK", 35));
  EXPECT_EQ(h.subject.length, 7u);
  // The field is 72 wide: 7 letters, a NUL and 64 spaces. The NUL is outside the length byte's
  // count of 7.
  EXPECT_EQ(h.subject.field, std::string("PROFILE") + '\0' + std::string(64, ' '));

  // A record here is a length byte and 35 characters, 36 bytes; one in MSGIDX.BBS is a two-byte
  // number and the board, 3 bytes. Record n of either file belongs to header n.
  EXPECT_EQ(ReadBase("MSGTOIDX.BBS"), std::string(1, '\x08') + Padded("DUETLINK", 35));
  EXPECT_EQ(ReadBase("MSGIDX.BBS"), Le16(1) + '\x05');

  const std::string text = ReadBase("MSGTXT.BBS");
  ASSERT_EQ(text.size(), 5u * 256);
  std::vector<std::string> expected = kItemBlocks;
  expected.push_back("\r\n" + TearLine("Ann", "Lee") + "\r\n");
  EXPECT_EQ(ReadBlocks(text, 0, 5), expected);
  EXPECT_EQ(TearLine("Ann", "Lee").substr(0, 8), "--- Via ");

  EXPECT_EQ(screen_.RowText(5), Padded("Now posting 14030703.PRO into board # 5", 80));
  EXPECT_EQ(screen_.RowText(6), Padded("Message posted to DUETLINK", 80));
  EXPECT_EQ(screen_.At(5, 1).fg, kLightCyan);
  EXPECT_EQ(screen_.At(6, 1).fg, kLightCyan);
}

TEST_F(HudsonPostTest, SecondPostingFollowsTheFirst) {
  Post(kItem);
  Post("+one\r\n+two\r\n", ItemKind::kClassified, "14030903.CLA");

  const std::string info = ReadBase("MSGINFO.BBS");
  EXPECT_EQ(U16(info, 0), 1u);
  EXPECT_EQ(U16(info, 2), 2u);
  EXPECT_EQ(U16(info, 4), 2u);
  EXPECT_EQ(U16(info, 14), 2u);
  const std::string hdr = ReadBase("MSGHDR.BBS");
  ASSERT_EQ(hdr.size(), 2u * 187);
  const HudsonHeader h = ReadHeader(hdr, 2);
  EXPECT_EQ(h.number, 2u);
  EXPECT_EQ(h.firstBlock, 5u) << "the first message's block count";
  EXPECT_EQ(h.blockCount, 3u);
  EXPECT_EQ(ReadBase("MSGIDX.BBS"), Le16(1) + '\x05' + Le16(2) + '\x05');
  EXPECT_EQ(ReadBase("MSGTOIDX.BBS").size(), 2u * 36);
  EXPECT_EQ(ReadBlocks(ReadBase("MSGTXT.BBS"), 5, 2), (std::vector<std::string>{"+one\r\n", "+two\r\n"}));
}

TEST_F(HudsonPostTest, OneBlockPerLineWithLeadingSpacesRemoved) {
  struct Case {
    const char* what;
    std::string item;
    std::vector<std::string> blocks;  // without the tear-line block
  };
  // A block holds a length byte and up to 255 characters, so CR LF leaves 253 for the line. The
  // line of + and 299 Q is 300 long and keeps + and 252 Q; the rest is dropped and does not run on
  // into another block.
  const std::vector<Case> cases = {
      {"empty item: only the tear line", "", {}},
      {"leading spaces go, trailing spaces and tabs stay", "   +ab  \r\n\t+c\r\n", {"+ab  \r\n", "\t+c\r\n"}},
      {"blank lines are CR LF alone", "\r\n   \r\n+x\r\n", {"\r\n", "\r\n", "+x\r\n"}},
      {"a last line without its line end still counts", "+x\r\n+y", {"+x\r\n", "+y\r\n"}},
      {"LF alone and a CR at the very end end lines too", "+x\n+y\r", {"+x\r\n", "+y\r\n"}},
      {"a line too long for a block is cut to 253", "+" + std::string(299, 'Q') + "\r\n",
       {"+" + std::string(252, 'Q') + "\r\n"}},
      {"a line that just fits keeps all 253", "+" + std::string(252, 'R') + "\r\n",
       {"+" + std::string(252, 'R') + "\r\n"}},
      {"leading spaces longer than a read chunk still go", std::string(70000, ' ') + "+z\r\n" + "+w", {"+z\r\n", "+w\r\n"}},
      {"a line longer than a read chunk is one block", std::string(70000, 'L') + "\r\n+v\r\n",
       {std::string(253, 'L') + "\r\n", "+v\r\n"}},
  };
  // The cases share one base, so blocks pile up: the empty item takes block 0, the next item 1 to
  // 3, and the third must start at 4.
  unsigned first = 0;
  for (const auto& c : cases) {
    Post(c.item);
    const std::string hdr = ReadBase("MSGHDR.BBS");
    const HudsonHeader h = ReadHeader(hdr, static_cast<unsigned>(hdr.size() / 187));
    EXPECT_EQ(h.firstBlock, first) << c.what;
    ASSERT_EQ(h.blockCount, c.blocks.size() + 1) << c.what;
    std::vector<std::string> blocks = ReadBlocks(ReadBase("MSGTXT.BBS"), h.firstBlock, h.blockCount);
    EXPECT_EQ(blocks.back(), "\r\n" + TearLine("Ann", "Lee") + "\r\n") << c.what;
    blocks.pop_back();
    EXPECT_EQ(blocks, c.blocks) << c.what;
    first += h.blockCount;
  }
}

TEST_F(HudsonPostTest, SubjectAndBoardCaptionFollowTheKind) {
  struct Case {
    ItemKind kind;
    const char* name;
    std::string subject;
    std::string screenLine;
  };
  // The length byte of CLASSIFIED is a literal of its own because C is a hex digit and the escape
  // would otherwise run on into it. Only the profile caption has a space after the #.
  const std::vector<Case> cases = {
      {ItemKind::kProfile, "A.PRO", std::string("\x07PROFILE") + '\0' + std::string(64, ' '),
       "Now posting A.PRO into board # 5"},
      {ItemKind::kClassified, "B.CLA", std::string("\x0A" "CLASSIFIED") + '\0' + std::string(61, ' '),
       "Now posting B.CLA into board #5"},
      {ItemKind::kNetMessage, "C.3JS", std::string("\x07MESSAGE") + '\0' + std::string(64, ' '),
       "Now posting C.3JS into board #5"},
  };
  unsigned position = 0;
  for (const auto& c : cases) {
    Post("+x\r\n", c.kind, c.name);
    ++position;
    // The subject is the last 73 bytes of the header, a length byte and 72 characters: 114 + 73 =
    // 187.
    EXPECT_EQ(ReadBase("MSGHDR.BBS").substr((position - 1) * 187 + 114, 73), c.subject) << c.name;
    EXPECT_EQ(screen_.RowText(5), Padded(c.screenLine, 80));
  }
}

TEST_F(HudsonPostTest, BoardNumberTextIsShownAsRead) {
  run_.settings.boardNumber = "005";
  Post("+x\r\n");
  EXPECT_EQ(screen_.RowText(5), Padded("Now posting 14030703.PRO into board # 005", 80));
  EXPECT_EQ(U8(ReadBase("MSGIDX.BBS"), 2), 5u);
}

// Old file lengths that need not be a whole number of records, and where the next posting must
// then go: position is the header record counted from 1, firstBlock the text block counted from 0.
struct OldLengths {
  const char* name;
  size_t hdrLength;
  size_t txtLength;
  unsigned position;
  unsigned firstBlock;
};
using OldLengthsTest = CaseTest<HudsonPostTest, OldLengths>;

TEST_P(OldLengthsTest, RecordPositionsAndFirstBlockAreRoundedLengths) {
  const OldLengths& c = GetParam();
  WriteBase("MSGHDR.BBS", std::string(c.hdrLength, '\x11'));
  WriteBase("MSGTXT.BBS", std::string(c.txtLength, '\x22'));
  WriteBase("MSGIDX.BBS", std::string(30, '\x33'));  // longer than the position needs
  Post("+x\r\n");
  const std::string hdr = ReadBase("MSGHDR.BBS");
  // With 467 old bytes the header goes to position 3, at 374, over the last 93 of them; with 468
  // it goes to position 4, at 561, and leaves a gap of 93 NULs.
  ASSERT_EQ(hdr.size(), std::max<size_t>(c.hdrLength, c.position * 187)) << c.hdrLength;
  std::string kept(c.hdrLength, '\x11');
  kept.resize((c.position - 1) * 187, '\0');  // cut where overwritten, or a hole up to the new header
  EXPECT_EQ(hdr.substr(0, kept.size()), kept);
  const HudsonHeader h = ReadHeader(hdr, c.position);
  // There is no MSGINFO.BBS here, so numbering starts at 1 whatever the record position is.
  EXPECT_EQ(h.number, 1u);
  EXPECT_EQ(h.firstBlock, c.firstBlock) << c.txtLength;
  EXPECT_EQ(ReadBase("MSGTXT.BBS").size(), (c.firstBlock + 2) * 256u);
  EXPECT_EQ(ReadBlocks(ReadBase("MSGTXT.BBS"), c.firstBlock, 1)[0], "+x\r\n");
  const std::string toIdx = ReadBase("MSGTOIDX.BBS");
  ASSERT_EQ(toIdx.size(), c.position * 36u);
  // MSGTOIDX.BBS did not exist; its records before the position become zeros, so that record n
  // still belongs to header n.
  EXPECT_EQ(toIdx.substr(0, (c.position - 1) * 36), std::string((c.position - 1) * 36, '\0'));
  EXPECT_EQ(toIdx.substr((c.position - 1) * 36), std::string(1, '\x08') + Padded("DUETLINK", 35));
  const std::string idx = ReadBase("MSGIDX.BBS");
  // The index is patched in place and not cut after the new record.
  ASSERT_EQ(idx.size(), 30u);
  std::string expectedIdx(30, '\x33');
  expectedIdx.replace((c.position - 1) * 3, 3, Le16(1) + '\x05');
  EXPECT_EQ(idx, expectedIdx);
}

// Half a header is 93.5 bytes, so 93 over rounds down to 2 records and 94 up to 3; the position is
// one more. For text, 127 over stays at 2 blocks and 129 gives 3, while the exact halves 1.5 and
// 3.5 give 2 and 4.
INSTANTIATE_TEST_SUITE_P(
    Posting, OldLengthsTest,
    ::testing::Values(OldLengths{"less than half a record or block over", 2 * 187 + 93, 2 * 256 + 127, 3, 2},
                      OldLengths{"more than half a record or block over", 2 * 187 + 94, 2 * 256 + 129, 4, 3},
                      OldLengths{"half a block over", 2 * 187 + 50, 3 * 256 + 128, 3, 4},
                      OldLengths{"no header and half a block over", 0, 1 * 256 + 128, 1, 2}),
    NamedByDescription());

TEST_F(HudsonPostTest, ShortMsgInfoReadsAsZerosPastItsEndAndItsSpellingIsKept) {
  // Fifteen bytes: seven counters and the low byte of board 5's at offset 14. The old highest
  // number 7 makes the new message 8, the total goes from 3 to 4, and the lowest is written as 1
  // although the file held 9.
  WriteBase("msginfo.bbs", Le16(9) + Le16(7) + Le16(3) + Le16(4) + Le16(0) + Le16(0) + Le16(0) + '\x2A');
  Post("+x\r\n");
  EXPECT_FALSE(std::filesystem::exists(Base("MSGINFO.BBS")));
  const std::string info = ReadBase("msginfo.bbs");
  ASSERT_EQ(info.size(), 406u);
  EXPECT_EQ(U16(info, 0), 1u);
  EXPECT_EQ(U16(info, 2), 8u);
  EXPECT_EQ(U16(info, 4), 4u);
  EXPECT_EQ(U16(info, 6), 4u) << "board 1 unchanged";
  EXPECT_EQ(U16(info, 14), 0x2Au + 1) << "board 5: a low byte in the file, a high byte past its end";
  EXPECT_EQ(info.substr(16), std::string(390, '\0'));
  EXPECT_EQ(ReadHeader(ReadBase("MSGHDR.BBS"), 1).number, 8u);
}

TEST_F(HudsonPostTest, OverlongSysopNameIsShortenedToFitTheBlock) {
  run_.settings.sysopLastName = std::string(300, 'L');
  Post("+x\r\n");
  const std::string prefix = TearLine("Ann", "");
  // Two line ends take 4 of the 255 characters, which leaves 251 for the tear line; what the text
  // around the name does not use goes to the name.
  const std::string expected = "\r\n" + TearLine("Ann", std::string(251 - prefix.size(), 'L')) + "\r\n";
  ASSERT_EQ(expected.size(), 255u);
  EXPECT_EQ(ReadBlocks(ReadBase("MSGTXT.BBS"), 1, 1)[0], expected);
}

// Only a GateFailure is caught; another exception goes on to the test. ADD_FAILURE does not
// return, so the caller's later checks still run.
void ExpectFailure(const std::function<void()>& post, int number) {
  try {
    post();
    ADD_FAILURE() << "no failure";
  } catch (const GateFailure& failure) {
    EXPECT_EQ(failure.number(), number) << failure.what();
  }
}

TEST_F(HudsonPostTest, FailuresBeforeWritingLeaveNothingBehind) {
  run_.settings.messagePath = dir_ / "no-such-dir";
  dir_.Write("A.PRO", "+x\r\n");
  ExpectFailure([&] { PostItem(run_, "A.PRO", ItemKind::kProfile); }, kPathNotFound);
  EXPECT_FALSE(dir_.Exists("no-such-dir"));

  run_.settings.messagePath = base_;
  ExpectFailure([&] { PostItem(run_, "GONE.PRO", ItemKind::kProfile); }, kFileNotFound);
  EXPECT_TRUE(Snapshot(base_).empty());
}

// An empty info or a length of 0 means that the file is not made at all. The values given put one
// limit at a time within reach of the next posting.
struct FullBase {
  const char* name;
  std::string info;
  size_t txtLength;
  size_t hdrLength;
};
using FullBaseTest = CaseTest<HudsonPostTest, FullBase>;

TEST_P(FullBaseTest, PostingPastA16BitLimitIsRefusedAndTheBaseUntouched) {
  const FullBase& c = GetParam();
  if (!c.info.empty()) WriteBase("MSGINFO.BBS", c.info);
  // Sparse files: the lengths are what counts.
  for (const auto& [name, length] : {std::pair{"MSGTXT.BBS", c.txtLength}, std::pair{"MSGHDR.BBS", c.hdrLength}}) {
    if (length == 0) continue;
    WriteBase(name, "");
    std::filesystem::resize_file(Base(name), length);
  }
  const auto before = Snapshot(base_);
  dir_.Write("A.PRO", "+x\r\n");  // two blocks with the tear line
  // The 16-bit limits are reported with the same number as a full disk. In the block case 65534 +
  // 2 is one more than 65535; in the header case 65535 old records would make this one 65536.
  ExpectFailure([&] { PostItem(run_, "A.PRO", ItemKind::kProfile); }, kDiskFull);
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both maps, megabytes of them in the
  // sparse cases, on a failure.
  EXPECT_TRUE(Snapshot(base_) == before) << c.name;
}

// 65535 in MSGIDX.BBS marks a deleted message: 65534 is the last number.
INSTANTIATE_TEST_SUITE_P(
    Posting, FullBaseTest,
    ::testing::Values(
        FullBase{"highest message number 65534", Le16(1) + Le16(65534) + Le16(10), 0, 0},
        FullBase{"highest message number 65535", Le16(1) + Le16(65535) + Le16(10), 0, 0},
        FullBase{"total 65535", Le16(1) + Le16(10) + Le16(65535), 0, 0},
        FullBase{"board count 65535", Le16(1) + Le16(10) + Le16(10) + std::string(8, '\0') + Le16(65535), 0, 0},
        FullBase{"block count before + blocks = 65536", "", 65534u * 256, 0},
        FullBase{"record position 65536", "", 0, 65535u * 187}),
    NamedByDescription());

// The blocks are counted before anything is written, a read chunk at a
// time: an item of millions of empty lines is refused without being held.
TEST_F(HudsonPostTest, AnItemOfMoreLinesThanTheBaseCanHoldIsRefusedUntouched) {
  Post(kItem);
  const auto before = Snapshot(base_);
  for (size_t mebibytes : {4, 64}) {
    SCOPED_TRACE(std::to_string(mebibytes) + " MiB of empty lines");
    const std::string name = "HUGE" + std::to_string(mebibytes) + ".PRO";
    {
      // The braces close the stream, and so flush it, before the item is posted.
      std::ofstream out(dir_ / name, std::ios::binary);
      const std::string lines(1 << 20, '\n');
      for (size_t i = 0; i < mebibytes; ++i) out << lines;
    }
    ExpectFailure([&] { PostItem(run_, name, ItemKind::kProfile); }, kDiskFull);
    EXPECT_TRUE(Snapshot(base_) == before);
    EXPECT_EQ(std::filesystem::file_size(dir_ / name), mebibytes << 20) << "the item file stays as it was";
  }
  // Just below the limit it is posted: 65529 lines and the tear line after
  // the 5 blocks of the first message fill the blocks up to 65535.
  Post(std::string(65529, '\n'));
  const std::string hdr = ReadBase("MSGHDR.BBS");
  EXPECT_EQ(ReadHeader(hdr, 2).blockCount, 65530u);
  EXPECT_EQ(std::filesystem::file_size(Base("MSGTXT.BBS")), 65535u * 256);
}

TEST_F(HudsonPostTest, PostingUpToThe16BitLimitsSucceeds) {
  // Each value ends exactly on its limit: number 65533 + 1, total 65534 + 1, blocks 65533 + 2 and
  // header record 65534 + 1. The file stops after three counters, and board counts past its end
  // read as 0.
  WriteBase("MSGINFO.BBS", Le16(1) + Le16(65533) + Le16(65534));
  WriteBase("MSGTXT.BBS", "");
  std::filesystem::resize_file(Base("MSGTXT.BBS"), 65533u * 256);
  WriteBase("MSGHDR.BBS", "");
  std::filesystem::resize_file(Base("MSGHDR.BBS"), 65534u * 187);
  Post("+x\r\n");
  const std::string info = ReadBase("MSGINFO.BBS");
  EXPECT_EQ(U16(info, 2), 65534u);
  EXPECT_EQ(U16(info, 4), 65535u);
  const HudsonHeader h = ReadHeader(ReadBase("MSGHDR.BBS"), 65535);
  EXPECT_EQ(h.number, 65534u);
  EXPECT_EQ(h.firstBlock, 65533u);
}

// Runs the posting in a child whose files may not grow past limit bytes;
// with SIGXFSZ ignored the write that crosses it fails with EFBIG.
void PostWithFileSizeLimit(TxRun& run, const std::string& item, rlim_t limit) {
  // The child posts into the same directory, so the parent sees what it left there, while changes
  // to run stay in the child. The posting has to restore the base by itself under the limit, as
  // the parent only looks.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit rl{limit, limit};
    setrlimit(RLIMIT_FSIZE, &rl);
    try {
      PostItem(run, item, ItemKind::kProfile);
    } catch (const GateFailure& failure) {
      _exit(failure.number() == kDiskFull ? 0 : 2);
    }
    _exit(1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the posting succeeded, 2: another failure";
}

struct DiskFull {
  const char* name;
  std::map<std::string, std::string> base;  // files made before the posting
  std::string item;
  // The limit holds for each file by itself, not for their sum, so its value picks the write that
  // fails.
  rlim_t limit;
};
using DiskFullTest = CaseTest<HudsonPostTest, DiskFull>;

TEST_P(DiskFullTest, DiskFullMidPostingLeavesEveryFileAsBefore) {
  const DiskFull& c = GetParam();
  for (const auto& [name, bytes] : c.base) WriteBase(name, bytes);
  dir_.Write("A.PRO", c.item);
  const auto before = Snapshot(base_);
  PostWithFileSizeLimit(run_, "A.PRO", c.limit);
  EXPECT_TRUE(Snapshot(base_) == before) << c.name;
}

// With limit 1580, text appended at 1280 gets one block in, to 1536, and breaks in the second.
// With 3000 the text ends at 1536, but a header at 3740 is past the limit. With 300 the one text
// block of an empty item fits and the 406 bytes of MSGINFO.BBS do not.
std::vector<DiskFull> DiskFullCases() {
  const std::string pattern(50, '\xAB');
  return {
      {"empty base, fails writing the counters last: new files go", {}, "", 300},
      {"fails inside the text blocks",
       {{"MSGINFO.BBS", std::string(406, '\x01')}, {"MSGTXT.BBS", std::string(5 * 256, 'T')},
        {"MSGHDR.BBS", std::string(187, 'H')}, {"MSGTOIDX.BBS", std::string(36, 'O')},
        {"MSGIDX.BBS", std::string(3, 'I')}},
       kItem, 5 * 256 + 300},
      {"fails at the header after the text blocks",
       {{"MSGINFO.BBS", std::string(406, '\x01')}, {"MSGTXT.BBS", std::string(256, 'T')},
        {"MSGHDR.BBS", std::string(20 * 187, 'H')}, {"MSGTOIDX.BBS", std::string(36, 'O')},
        {"MSGIDX.BBS", std::string(3, 'I')}},
       kItem, 3000},
      {"overwritten bytes of short files come back",
       {{"MSGHDR.BBS", pattern}, {"MSGIDX.BBS", "\x01\x02"}, {"msgtoidx.bbs", std::string(100, 'O')}}, "", 300},
  };
}

INSTANTIATE_TEST_SUITE_P(Posting, DiskFullTest, ::testing::ValuesIn(DiskFullCases()), NamedByDescription());

// The record of a batch of postings cut short where none of its code runs
// any more (the program killed), built by hand from its layout:
// "HUDBATCH", a u64 token, the board byte; then for MSGINFO, MSGTXT,
// MSGHDR, MSGTOIDX and MSGIDX a byte (1: the file existed), u64 old
// length, u64 offset of the batch's first write, u64 count of the old
// bytes from there to the old length and those bytes; a u32 length and
// the journal's path (none here); "HEAD"; then per posting written "POST",
// u64 end of its text blocks, u32 length and its line for the journal.
std::string BatchRecord(const std::vector<std::string>& old, const std::vector<uint64_t>& textEnds) {
  auto u64 = [](uint64_t v) {
    std::string bytes;
    for (int i = 0; i < 8; ++i) bytes += static_cast<char>(v >> (8 * i));
    return bytes;
  };
  std::string record = "HUDBATCH" + u64(0x1234) + '\x05';
  for (size_t i = 0; i < old.size(); ++i) {
    const bool info = i == 0;  // the counters are rewritten in place
    // The other four files only grow in the batch built here, so their first write is at the old
    // length and no old bytes need saving.
    const std::string saved = info ? old[i] : "";
    record += '\x01' + u64(old[i].size()) + u64(info ? 0 : old[i].size()) + u64(saved.size()) + saved;
  }
  // These four NULs are the zero length of the journal's path; those after each POST entry are the
  // zero length of its line.
  record += std::string(4, '\0') + "HEAD";
  for (uint64_t end : textEnds) record += "POST" + u64(end) + std::string(4, '\0');
  return record;
}

// One state of the base at the moment the program died, and how many messages must be there once
// another has been posted.
struct CutBatch {
  const char* name;
  bool messageWritten;     // the second posting's text, index entries and header are in the base
  bool countersRewritten;  // and MSGINFO counts it
  // npos keeps the whole record. A length of 40 ends inside the MSGINFO entry: 17 bytes come
  // before it, and its byte and three numbers take 25.
  size_t recordLength;     // of the whole record; shorter: cut short itself
  bool baseReplaced;       // the base was emptied after the record was made
  unsigned messagesAfter;
};
using CutBatchTest = CaseTest<HudsonPostTest, CutBatch>;

TEST_P(CutBatchTest, ABatchCutShortIsSettledByTheNextPosting) {
  const std::vector<std::string> files = {"MSGINFO.BBS", "MSGTXT.BBS", "MSGHDR.BBS", "MSGTOIDX.BBS",
                                          "MSGIDX.BBS"};
  const CutBatch& c = GetParam();
  Post("+first\r\n");
  // Two real postings give the files with one message and with two; the loop below mixes them into
  // the state a kill would leave.
  std::vector<std::string> before, after;
  for (const auto& f : files) before.push_back(ReadBase(f));
  Post("+second\r\n");
  for (const auto& f : files) after.push_back(ReadBase(f));
  for (size_t i = 0; i < files.size(); ++i) {
    const bool written = i == 0 ? c.countersRewritten : c.messageWritten;
    WriteBase(files[i], c.baseReplaced ? "" : written ? after[i] : before[i]);
  }
  // after[1] is MSGTXT.BBS: the entry holds the end of the second message's blocks, 4 * 256 =
  // 1024.
  const std::vector<uint64_t> entries =
      c.messageWritten ? std::vector<uint64_t>{after[1].size()} : std::vector<uint64_t>{};
  WriteBase("MSGUNDO.$$$", BatchRecord(before, entries).substr(0, c.recordLength));

  Post("+third\r\n");

  EXPECT_FALSE(std::filesystem::exists(Base("MSGUNDO.$$$"))) << c.name;
  const std::string info = ReadBase("MSGINFO.BBS"), headers = ReadBase("MSGHDR.BBS");
  // The rewritten counters decide. A message written but not counted is taken out, which gives 1 +
  // 1; a counted one stays, 2 + 1. With an emptied base the old lengths in the record do not fit,
  // nothing is restored and the new message stands alone.
  EXPECT_EQ(U16(info, 4), c.messagesAfter) << c.name;
  EXPECT_EQ(headers.size(), c.messagesAfter * 187u) << c.name;
  const HudsonHeader last = ReadHeader(headers, c.messagesAfter);
  EXPECT_EQ(last.number, c.messagesAfter) << c.name;
  EXPECT_EQ(ReadBase("MSGTXT.BBS").substr(last.firstBlock * 256 + 1, 8), "+third\r\n") << c.name;
  // The text must end with the last message, so no blocks of an undone one are left over.
  EXPECT_EQ(ReadBase("MSGTXT.BBS").size(), (last.firstBlock + last.blockCount) * 256u) << c.name;
  if (c.messagesAfter == 3) {
    EXPECT_EQ(ReadBase("MSGTXT.BBS").substr(ReadHeader(headers, 2).firstBlock * 256 + 1, 9), "+second\r\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Posting, CutBatchTest,
    ::testing::Values(CutBatch{"uncounted message undone, then posted", true, false, std::string::npos, false, 2},
                      CutBatch{"nothing written yet: undone", false, false, std::string::npos, false, 2},
                      CutBatch{"counted message stays", true, true, std::string::npos, false, 3},
                      CutBatch{"a record cut short is only removed", false, false, 40, false, 2},
                      CutBatch{"a record that does not fit the base is only removed", true, false, std::string::npos,
                               true, 1}),
    NamedByDescription());

}  // namespace
}  // namespace gate::tx
