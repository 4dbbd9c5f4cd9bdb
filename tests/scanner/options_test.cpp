// The command line read into the scan's options: every value lands in its
// field (the defaults where none is given, the outbound's zone this
// node's), and every value that does not read is refused with the line
// that says why: zone 0, zones past 4095, an uplink that is the node.
#include "scanner/options.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace scan {
namespace {

// Names no --folder and no --outbound, so each test adds the destination it wants. The two zones
// differ, which lets a test tell whose zone became the outbound's.
const std::vector<std::string> kWhole{"--base", "b",        "--board",  "7",       "--area",
                                      "ECHO",   "--address", "2:250/10", "--uplink", "1:100/5"};

// Appends to a copy and replaces nothing: an option already in kWhole is then on the line twice,
// and is refused for that before its value counts. Rows that need another board, area or address
// spell out the whole line.
std::vector<std::string> With(std::vector<std::string> more) {
  std::vector<std::string> args = kWhole;
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// A whole line with these two addresses.
std::vector<std::string> Addresses(const std::string& self, const std::string& uplink) {
  return {"--base", "b", "--board", "1", "--area", "A", "--address", self, "--uplink", uplink,
          "--folder", "f"};
}

TEST(ParseOptions, PutsEveryValueInItsPlace) {
  std::string why;
  // --log is joined to its value by an equals sign and the others stand apart from theirs, so both
  // ways of writing an option are read.
  const auto given = ParseOptions(
      With({"--outbound", "o", "--archiver", "arj", "--log=scan.log", "--outbound-zone", "2",
            "--origin", "The board", "--password", "SECRET"}),
      why);
  ASSERT_TRUE(given) << why;
  EXPECT_EQ(given->logPath, "scan.log");
  EXPECT_EQ(given->baseDir, "b");
  EXPECT_EQ(given->board, 7);
  EXPECT_EQ(given->area, "ECHO");
  EXPECT_EQ(ToText(given->self), "2:250/10");
  EXPECT_EQ(ToText(given->uplink), "1:100/5");
  EXPECT_EQ(given->outboundDir, "o");
  // A destination that was not given stays empty, which tells the two kinds apart; the defaults
  // below show the reverse.
  EXPECT_EQ(given->folderDir, "");
  EXPECT_EQ(given->outboundZone, 2);
  EXPECT_EQ(given->archiver, Archiver::kArj);
  EXPECT_EQ(given->origin, "The board");
  EXPECT_EQ(given->password, "SECRET");

  const auto defaults = ParseOptions(With({"--folder", "f"}), why);
  ASSERT_TRUE(defaults) << why;
  // No log is nullopt and not an empty path, unlike the folders.
  EXPECT_EQ(defaults->logPath, std::nullopt);
  EXPECT_EQ(defaults->folderDir, "f");
  EXPECT_EQ(defaults->outboundDir, "");
  EXPECT_EQ(defaults->outboundZone, 2);  // this node's, not the uplink's
  EXPECT_EQ(defaults->archiver, Archiver::kZip);
  EXPECT_EQ(defaults->origin, "DUETLINK gateway");
  EXPECT_EQ(defaults->password, "");
}

TEST(ParseOptions, RefusesAValueThatDoesNotRead) {
  // Each row pairs a line with part of the message it must give. The two uplinks with points are
  // equal in all four numbers, point included. The password row passes a length of 5 to keep its
  // NUL byte; at 5 bytes it is within the limit of 8, so the NUL is what refuses it.
  for (const auto& [args, says] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {With({"--folder", ""}), "a folder name is empty"},
           {{"--base", "", "--board", "1", "--area", "A", "--address", "2:250/10", "--uplink",
             "2:250/20", "--folder", "f"},
            "a folder name is empty"},
           {With({"--folder", "f", "--frobnicate", "x"}), "unknown argument --frobnicate"},
           {With({"--folder", "f", "--help"}), "unknown argument --help"},
           {With({"--folder"}), "--folder needs a value"},
           {With({"--folder", "f", "--log", "a", "--log", "b"}), "--log is given twice"},
           {With({"--folder", "f", "--board", "0"}), "--board is given twice"},
           {{"--base", "b", "--board", "0", "--area", "A", "--address", "2:250/10", "--uplink",
             "2:250/20", "--folder", "f"},
            "the board must be a whole number from 1 to 200, not 0"},
           {{"--base", "b", "--board", "1", "--area", "TWO WORDS", "--address", "2:250/10",
             "--uplink", "2:250/20", "--folder", "f"},
            "the area tag must be one word"},
           {{"--base", "b", "--board", "1", "--area", "A", "--address", "2:250/10", "--uplink",
             "2:250", "--folder", "f"},
            "addresses are written ZONE:NET/NODE or ZONE:NET/NODE.POINT"},
           {Addresses("0:250/10", "2:250/20"), "the zone of 0:250/10 is not one of 1 to 4095"},
           {Addresses("2:250/10", "4096:1/1"), "the zone of 4096:1/1 is not one of 1 to 4095"},
           {Addresses("2:250/10.5", "2:250/10.5"), "the uplink 2:250/10.5 is this node itself"},
           {With({"--folder", "f", "--outbound-zone", "4096"}),
            "the outbound's zone must be a whole number from 1 to 4095, not 4096"},
           {With({"--folder", "f", "--outbound-zone", "0"}), "from 1 to 4095, not 0"},
           {With({"--folder", "f", "--origin", "two\nlines"}), "the origin text must be one line"},
           {With({"--folder", "f", "--password", std::string("PASS\0", 5)}),
            "the packet password has at most 8 characters"}}) {
    // Made afresh for each row, so a message from the row before cannot satisfy this one.
    std::string why;
    EXPECT_FALSE(ParseOptions(args, why)) << says;
    // A search and not a comparison, so a row may give only the end of a message, as "from 1 to
    // 4095, not 0" does.
    EXPECT_NE(why.find(says), std::string::npos) << why;
  }
}

}  // namespace
}  // namespace scan
