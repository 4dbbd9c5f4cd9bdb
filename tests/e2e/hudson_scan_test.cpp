// The demo scanner on a Hudson base built byte by byte here: which
// messages it exports, the packet it packs, the flags it clears, and what
// it leaves alone when something fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "e2e_support.h"

namespace {

using e2e::ReadFile;
using e2e::RunProgram;
using e2e::WriteFile;

// Low byte first: 250 gives FA 00. Two bytes hold values up to 65535.
std::string U16(unsigned v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }

// A length byte and a field of width characters, blank filled.
std::string Str(const std::string& text, size_t width, int lengthByte = -1) {
  // A lengthByte of 0 or more replaces the real text length, so a field can claim more than it
  // holds. The resize below pads short text with blanks and cuts long text to width, leaving the
  // length byte as it was.
  std::string field(1, static_cast<char>(lengthByte >= 0 ? lengthByte : text.size()));
  field += text;
  field.resize(1 + width, ' ');
  return field;
}

// What a test varies in one header; Header fills in the rest. Blocks are counted from 0, and a
// toLengthByte of -1 means the true length of the recipient.
struct Hdr {
  unsigned number, firstBlock, blockCount, attribute, board;
  std::string to, from, subject, date, time;
  int toLengthByte = -1;
};

std::string Header(const Hdr& h) {
  // The order of the terms sets the offsets. Ten numbers, two zero bytes and one more number put
  // the attribute at 20 + 2 + 2 = 24, where Attributes() reads it. The strings with their length
  // bytes add 6 + 9 + 36 + 36 + 73 = 160 to the first 27 bytes, which makes 187.
  std::string r = U16(h.number) + U16(0) + U16(0) + U16(0) + U16(h.firstBlock) +
                  U16(h.blockCount) + U16(0) + U16(0) + U16(0) + U16(0) + '\0' + '\0' + U16(7) +
                  static_cast<char>(h.attribute) + '\0' + static_cast<char>(h.board) +
                  Str(h.time, 5) + Str(h.date, 8) + Str(h.to, 35, h.toLengthByte) +
                  Str(h.from, 35) + Str(h.subject, 72);
  EXPECT_EQ(r.size(), 187u);
  return r;
}

// 256 bytes on disk: each block has its own length byte, which must not end up in the exported
// text.
std::string Block(const std::string& text) { return Str(text, 255); }

// Bit 0x20 marks a message as waiting, and the scan clears it. On board 1 only this header and
// kPrivate are due; each of the three between them is ruled out by one thing: the bit is missing,
// the board is 2, or 0x01 is set.
const Hdr kProfile{1, 0, 2, 0x60, 1, "DUETLINK", "DUETLINK", "PROFILE", "03-14-94", "07:05"};
const Hdr kMoved{2, 0, 1, 0x40, 1, "DUETLINK", "DUETLINK", "PROFILE", "03-14-94", "07:06"};
const Hdr kOtherBoard{3, 0, 1, 0x60, 2, "DUETLINK", "DUETLINK", "PROFILE", "03-14-94", "07:07"};
const Hdr kDeleted{4, 0, 1, 0x61, 1, "DUETLINK", "DUETLINK", "PROFILE", "03-14-94", "07:08"};
// A recipient length byte of 255 is cut to the 35 characters of its field.
const Hdr kPrivate{5, 2, 1, 0x68, 1, "KIM", "ROBIN", "Hi", "12-31-99", "23:59", 255};

std::string PackedMessage(unsigned attribute, const std::string& date, const std::string& to,
                          const std::string& from, const std::string& subject,
                          const std::string& text) {
  // The 7 is the number Header puts just before the attribute, carried over unchanged. The date
  // has 19 characters and its zero byte; the other strings vary in length and end at theirs.
  return U16(2) + U16(10) + U16(20) + U16(250) + U16(250) + U16(attribute) + U16(7) + date +
         '\0' + to + '\0' + from + '\0' + subject + '\0' + text + '\0';
}

// Call WriteBase before Scan; Attributes then reads the header file back from disk, so it shows
// what the scanner really wrote.
class HudsonScan : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(scratch / "base");
    std::filesystem::create_directories(scratch / "out");
  }
  // One file name is in upper case and the other in lower case, so the scanner must find both
  // spellings. The text file has blocks 0 to 2: kProfile uses the first two, kPrivate the last.
  // The trailing bytes follow the last header as they are.
  void WriteBase(const std::vector<Hdr>& headers, const std::string& trailing = "") {
    std::string hdr;
    for (const Hdr& h : headers) hdr += Header(h);
    WriteFile(scratch / "base/MSGHDR.BBS", hdr + trailing);
    WriteFile(scratch / "base/msgtxt.bbs",
              Block("Hello\r\n") + Block("--- Via test\r\n") + Block("Second\r\n"));
  }
  // The attribute byte of every header, as the file holds it now.
  std::string Attributes() {
    const std::string hdr = ReadFile(scratch / "base/MSGHDR.BBS");
    std::string attributes;
    // Only whole records count: with 100 trailing bytes after one header the file has 287 bytes,
    // and the loop stops after the first.
    for (size_t at = 0; at + 187 <= hdr.size(); at += 187) attributes += hdr[at + 24];
    return attributes;
  }
  // The paths are relative, so they depend on the program running in the scratch folder. The two
  // addresses are the ones PackedMessage and the packet header checks expect.
  e2e::Ran Scan(const std::vector<std::string>& env = {}) {
    return RunProgram({HUDSON_SCAN, "--base", "base", "--board", "1", "--area", "DUETLINK",
                       "--from", "2:250/10", "--to", "2:250/20", "--out", "out"},
                      scratch.path(), env);
  }
  std::string Unzipped(const std::string& bundle) {
    const e2e::Ran ran = RunProgram({"unzip", "-p", "out/" + bundle}, scratch.path());
    EXPECT_EQ(ran.status, 0);
    return ran.output;
  }
  e2e::Scratch scratch;
};

TEST_F(HudsonScan, ExportsTheUnmovedEchomailOfOneBoardAndClearsOnlyTheirFlag) {
  WriteBase({kProfile, kMoved, kOtherBoard, kDeleted, kPrivate});
  // Bundle names of every weekday are taken in lower case: the next digit.
  for (const char* day : {"mo", "tu", "we", "th", "fr", "sa", "su"}) {
    WriteFile(scratch / ("out/0000fff6." + std::string(day) + "0"), "old");
  }

  const e2e::Ran ran = Scan();
  ASSERT_EQ(ran.status, 0) << ran.output;
  // 0x60 became 0x40 and 0x68 became 0x48; the three headers in the middle keep their bytes.
  EXPECT_EQ(Attributes(), std::string("\x40\x40\x60\x61\x48"));

  std::string bundle;
  // The old bundles all end in 0, so the new one is the name ending in 1. Any other ending is a
  // file the scanner should have removed.
  for (const std::string& name : e2e::ListDir(scratch / "out")) {
    if (name.back() == '1') bundle = name;
    else EXPECT_EQ(name.back(), '0') << "left in the target folder: " << name;
  }
  // The name comes from the address differences in 16 bits: net 250 - 250 = 0000 and node 10 - 20
  // = -10 = FFF6. If no bundle was found the name is empty and the test stops here.
  ASSERT_TRUE(std::regex_match(bundle, std::regex("0000FFF6\\.(MO|TU|WE|TH|FR|SA|SU)1")))
      << bundle;

  const std::string packet = Unzipped(bundle);
  ASSERT_GT(packet.size(), 58u);
  const std::string header = packet.substr(0, 58);
  EXPECT_EQ(header.substr(0, 4), U16(10) + U16(20));          // origin, destination node
  EXPECT_EQ(header.substr(18, 6), U16(2) + U16(250) + U16(250));  // type 2, the two nets
  EXPECT_EQ(header.substr(26, 8), std::string(8, '\0'));       // no password
  EXPECT_EQ(header.substr(34, 4), U16(2) + U16(2));            // the two zones
  EXPECT_EQ(header.substr(38), std::string(20, '\0'));

  // The text gains an AREA line and its CR LF pairs become a single CR. The first message joins
  // two blocks. In the second, 0x08 of the Hudson attribute turns into 1, and the recipient keeps
  // its 32 blanks because its length byte claimed 255. A zero number ends the packet.
  const std::string expected =
      PackedMessage(0, "14 Mar 94  07:05:00", "DUETLINK", "DUETLINK", "PROFILE",
                    "AREA:DUETLINK\rHello\r--- Via test\r") +
      PackedMessage(1, "31 Dec 99  23:59:00", "KIM" + std::string(32, ' '), "ROBIN", "Hi",
                    "AREA:DUETLINK\rSecond\r") +
      U16(0);
  EXPECT_EQ(packet.substr(58), expected);
}

// One row of the table below. The name becomes part of the test name, so it may hold only letters,
// digits and underscores.
struct Failure {
  const char* name;
  std::vector<Hdr> headers;
  std::string trailingHeaderBytes;
  bool failingZip;
  int status;
  const char* says;
  std::string attributesAfter;
  int bundles;
};

// gtest finds this by its name and prints the case name instead of the raw bytes of the struct.
void PrintTo(const Failure& f, std::ostream* os) { *os << f.name; }

class HudsonScanFailure : public HudsonScan, public ::testing::WithParamInterface<Failure> {};

TEST_P(HudsonScanFailure, LeavesWhatItCouldNotSendUnmoved) {
  const Failure& f = GetParam();
  WriteBase(f.headers, f.trailingHeaderBytes);
  std::vector<std::string> env;
  if (f.failingZip) {
    std::filesystem::create_directories(scratch / "bin");
    WriteFile(scratch / "bin/zip", "#!/bin/sh\nexit 3\n");
    std::filesystem::permissions(scratch / "bin/zip", std::filesystem::perms::owner_all);
    env.push_back("PATH=" + (scratch / "bin") + ":/usr/bin:/bin");
  }
  const e2e::Ran ran = Scan(env);
  EXPECT_EQ(ran.status, f.status) << ran.output;
  EXPECT_NE(ran.output.find(f.says), std::string::npos) << ran.output;
  EXPECT_EQ(Attributes(), f.attributesAfter);
  // Counts every entry, so a temporary file left behind fails the case too.
  EXPECT_EQ(e2e::ListDir(scratch / "out").size(), static_cast<size_t>(f.bundles));
}

Hdr Outside(Hdr h) {
  h.firstBlock = 2;
  h.blockCount = 2;  // blocks 2 and 3 of a three-block MSGTXT.BBS
  return h;
}

// A message with bad text does not hold up the others: kProfile is sent and loses its flag,
// kPrivate keeps 0x68, and the status is 2. A failing archiver stops everything: status 1, no
// bundle, no flag cleared. Finding nothing to send counts as success.
INSTANTIATE_TEST_SUITE_P(
    Cases, HudsonScanFailure,
    ::testing::Values(
        Failure{"TextOutsideMsgtxt", {kProfile, Outside(kPrivate)}, "", false, 2,
                "message 5 (header 2) skipped", "\x40\x68", 1},
        Failure{"PartialHeaderAtTheEnd", {kProfile}, std::string(100, '\x60'), false, 0,
                "100 bytes of a partial header", "\x40", 1},
        Failure{"ArchiverFails", {kProfile, kPrivate}, "", true, 1,
                "zip exited with status 3; the messages stay unmoved", "\x60\x68", 0},
        Failure{"NothingWaiting", {kMoved, kOtherBoard, kDeleted}, "", false, 0,
                "no unmoved echomail on board 1", "\x40\x60\x61", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Each line has one kind of mistake: options left out, a board above 200, an address without a
// node, an unknown archiver. Status 1 also stands for a failed archiver, so the usage text is what
// tells them apart.
TEST(HudsonScanCommandLine, RefusesAnIncompleteOrWrongLine) {
  e2e::Scratch scratch;
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--base", "b", "--board", "1"},
           {"--base", "b", "--board", "201", "--area", "A", "--from", "2:250/10", "--to",
            "2:250/20", "--out", "o"},
           {"--base", "b", "--board", "1", "--area", "A", "--from", "2:250", "--to",
            "2:250/20", "--out", "o"},
           {"--base", "b", "--board", "1", "--area", "A", "--from", "2:250/10", "--to",
            "2:250/20", "--out", "o", "--archiver", "lha"}}) {
    std::vector<std::string> argv{HUDSON_SCAN};
    argv.insert(argv.end(), args.begin(), args.end());
    const e2e::Ran ran = RunProgram(argv, scratch.path());
    EXPECT_EQ(ran.status, 1);
    EXPECT_NE(ran.output.find("usage: hudson_scan"), std::string::npos) << ran.output;
  }
}

}  // namespace
