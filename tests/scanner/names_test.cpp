// The names the scanner gives and reads: FidoNet addresses on the command
// line, the ArcMail bundle's name (36 a day and never none) and the
// bundles it sweeps away, and the uplink's place in a BinkleyTerm-style
// outbound.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <tuple>

#include "tests/support/temp_dir.h"
#include "scanner/bso.h"
#include "scanner/bundle.h"
#include "scanner/fido_address.h"

namespace scan {
namespace {

using gate::testing::TempDir;

// Both directions are covered: a text that parses must give the right four numbers and write back
// in one settled form, and a text that is not wholly an address must give nothing.
TEST(ParseAddress, TakesZoneNetNodeAndPointAndNothingElse) {
  // Each part is 16 bits wide, so 65535 is the largest that fits. A point of 0 stands for no point
  // at all, which is why 2:250/10 and 2:250/10.0 give the same four numbers.
  for (const auto& [text, zone, net, node, point, written] :
       std::vector<std::tuple<std::string, int, int, int, int, std::string>>{
           {"2:250/10", 2, 250, 10, 0, "2:250/10"},
           {"2:250/10.3", 2, 250, 10, 3, "2:250/10.3"},
           {"2:250/10.0", 2, 250, 10, 0, "2:250/10"},
           {"65535:65535/65535.65535", 65535, 65535, 65535, 65535, "65535:65535/65535.65535"}}) {
    const std::optional<FidoAddress> a = ParseAddress(text);
    ASSERT_TRUE(a) << text;
    EXPECT_EQ(std::tie(a->zone, a->net, a->node, a->point),
              std::make_tuple(uint16_t(zone), uint16_t(net), uint16_t(node), uint16_t(point)))
        << text;
    // The text written need not be the text read: 2:250/10.0 comes back as 2:250/10.
    EXPECT_EQ(ToText(*a), written);
  }
  // A missing part, a space at either end, a sign, a second point or a domain after the @ each
  // refuse the whole text. 70000 is all digits but past 65535; cut to 16 bits it would pass for
  // 4464, another node.
  for (const char* text : {"", "2:250", "2/250:10", "2:250/10.", "2:250/10.3.4", ":250/10",
                           "2:/10", "2:250/", "2:250/70000", "2:250/10.70000", " 2:250/10",
                           "2:250/10 ", "2:250/-1", "+2:250/10", "2:250/1x", "2:250/10@fidonet"}) {
    EXPECT_FALSE(ParseAddress(text)) << text;
  }
}

TEST(BundleName, CountsTheTwoNodesApartInFourHexDigitsEach) {
  // The second address is taken from the first, net from net and node from node, each result kept
  // to 16 bits: 250 - 250 gives 0000, and 10 - 20 is -10, which wraps to FFF6. The flag only picks
  // the case of the letters.
  EXPECT_EQ(BundleBaseName({2, 250, 10, 0}, {2, 250, 20, 0}, false), "0000FFF6");
  EXPECT_EQ(BundleBaseName({2, 250, 10, 0}, {2, 250, 20, 0}, true), "0000fff6");
  EXPECT_EQ(BundleBaseName({2, 250, 20, 0}, {2, 250, 10, 0}, false), "0000000A");
  // The zones differ here and leave no trace in the name: 250 - 100 is 150, hex 0096, and 10 - 5
  // is 0005.
  EXPECT_EQ(BundleBaseName({2, 250, 10, 0}, {1, 100, 5, 0}, true), "00960005");
}

TEST(BundleName, TakesTheFirstDigitOfTheDayThatNoNameHoldsInAnyCase) {
  TempDir dir;
  dir.Write("0000fff6.mo0", "");
  dir.Write("0000FFF6.MO1", "");
  dir.Write("0000FFF6.TU0", "");
  // MO0 is held by a lower-case file and MO1 by an upper-case one, so 2 is the first free digit
  // whichever case is asked for. On a case-sensitive disk a plain lookup of 0000FFF6.MO0 would
  // miss the first.
  EXPECT_EQ(FreeBundleName(dir.path(), "0000FFF6", 1, false), "0000FFF6.MO2");
  EXPECT_EQ(FreeBundleName(dir.path(), "0000fff6", 1, true), "0000fff6.mo2");
  EXPECT_EQ(FreeBundleName(dir.path(), "0000fff6", 2, true), "0000fff6.tu1");
  // The weekday counts from Sunday, whatever number it comes as.
  EXPECT_EQ(FreeBundleName(dir.path(), "0000FFF6", 0, false), "0000FFF6.SU0");
  // Day 8 folds to 1, Monday, and -1 to 6, Saturday. The C++ remainder of -1 by 7 is -1, so a bare
  // % would not do for the second.
  EXPECT_EQ(FreeBundleName(dir.path(), "0000FFF6", 8, false), "0000FFF6.MO2");
  EXPECT_EQ(FreeBundleName(dir.path(), "0000FFF6", -1, false), "0000FFF6.SA0");
  // After 9 the letters; after the day's 36 names the next eight digits.
  for (char digit = '2'; digit <= '9'; ++digit) dir.Write(std::string("0000FFF6.MO") + digit, "");
  EXPECT_EQ(FreeBundleName(dir.path(), "0000FFF6", 1, false), "0000FFF6.MOA");
  // Ten digits and the letters a to y make 35 names taken, which leaves only z.
  for (char letter = 'a'; letter <= 'y'; ++letter) dir.Write(std::string("0000fff6.mo") + letter, "");
  EXPECT_EQ(FreeBundleName(dir.path(), "0000fff6", 1, true), "0000fff6.moz");
  dir.Write("0000fff6.moz", "");
  // With all 36 of Monday's names held, the eight digits go up by one and the last character
  // starts again at 0.
  EXPECT_EQ(FreeBundleName(dir.path(), "0000fff6", 1, true), "0000fff7.mo0");
  EXPECT_EQ(FreeBundleName(dir.path(), "FFFFFFFF", 1, true), "ffffffff.mo0");
}

TEST(BundleName, NeverRunsOutOnAnyDayOfScans) {
  TempDir dir;
  std::set<std::string> given;
  // Eight digit groups, FFFFFFF8 to FFFFFFFF, hold 8 * 36 = 288 names, so 400 scans must pass the
  // wrap: the other 112 names start at 00000000.
  for (int scan = 0; scan < 400; ++scan) {
    const auto name = FreeBundleName(dir.path(), "FFFFFFF8", 4, true);
    ASSERT_TRUE(name) << scan;
    // A name that has moved on to later digits must still be known as this uplink's, also past the
    // wrap, or the sweep would leave it behind.
    ASSERT_TRUE(IsBundleNameOf(*name, "fffffff8")) << *name;
    ASSERT_TRUE(given.insert(*name).second) << *name;
    dir.Write(*name, "");  // sent and emptied: taken for the day
  }
  EXPECT_TRUE(given.count("00000000.th0"));  // the eight digits wrap round
}

TEST(BundleName, KnowsItsOwnNamesAndNoOthers) {
  // Digits up to 255 steps above the base still count as its own: 000100f5 - 0000fff6 is ff.
  for (const char* name : {"0000fff6.mo0", "0000FFF6.SUZ", "0000fff7.we9", "000100f5.fra"}) {
    EXPECT_TRUE(IsBundleNameOf(name, "0000FFF6")) << name;
  }
  // One step below the base and 256 steps above it (000100f6) are both outside the range. The
  // others fail on the weekday, the last character, the length or the dot, or have digits far from
  // the base.
  for (const char* name : {"0000fff5.mo0", "000100f6.mo0", "0000fff6.xx0", "0000fff6.mo_",
                           "0000fff6.mo00", "0000fff6mo0", "6b2878db.su0", "0000fff6.pkt",
                           "0000fff6.mo", ".gatescan.AbCdEf"}) {
    EXPECT_FALSE(IsBundleNameOf(name, "0000FFF6")) << name;
  }
}

TEST(BundleName, SweepsTheBundlesNobodyNeedsAnyMore) {
  TempDir dir;
  const std::time_t now = time(nullptr);
  // Sets both the access and the modification time back from the one moment the sweep is also
  // given. A failed ASSERT inside leaves only this lambda, not the test.
  auto age = [&](const char* name, std::time_t seconds) {
    const timespec times[2] = {{now - seconds, 0}, {now - seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir / name).c_str(), times, 0), 0);
  };
  dir.Write("0000fff6.mo0", "");  // sent today: its name stays taken
  dir.Write("0000fff6.mo1", "");  // sent on an earlier day
  age("0000fff6.mo1", 2 * 24 * 3600);
  dir.Write("0000fff6.mo2", "PK");  // listed, not yet sent
  dir.Write("0000fff6.mo3", "PK");  // listed by no flow file: a killed scan's
  age("0000fff6.mo3", 2 * 3600);
  dir.Write("0000fff6.mo5", "PK");  // listed by no flow file yet: a scan at work
  dir.Write("0000fff6.mo4", "");  // sent long ago, listed again by hand
  age("0000fff6.mo4", 9 * 24 * 3600);
  dir.Write("6b2878db.su0", "");  // a tosser's bundle: not ours
  age("6b2878db.su0", 9 * 24 * 3600);
  dir.Write("0000fff5.mo0", "PK");  // another uplink's
  // The listed names are in upper case and the files in lower, so the match has to ignore case.
  // ELSEWHERE.MO9 has no file here and must do no harm.
  const std::vector<std::string> removed =
      SweepBundles(dir.path(), "0000fff6", {"0000FFF6.MO2", "0000FFF6.MO4", "ELSEWHERE.MO9"}, now);
  ASSERT_EQ(removed.size(), 2u);
  // Only the text before the first comma is compared, so the reason that follows it may be
  // reworded freely.
  EXPECT_EQ(removed[0].substr(0, removed[0].find(',')), "removed the bundle " + (dir / "0000fff6.mo1"));
  EXPECT_EQ(removed[1].substr(0, removed[1].find(',')), "removed the bundle " + (dir / "0000fff6.mo3"));
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    left.push_back(entry.path().filename().string());
  }
  // A directory is read in no promised order, so the names are sorted before they are compared.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"0000fff5.mo0", "0000fff6.mo0", "0000fff6.mo2",
                                            "0000fff6.mo4", "0000fff6.mo5", "6b2878db.su0"}));
}

TEST(BundleName, PlacesTheBundleUnderAFreeNameAndNeverOverAnother) {
  TempDir dir;
  dir.Write("staged", "new bundle");
  dir.Write("0000fff6.mo0", "not yet sent");
  int err = -1;
  // The lower-case mo0 holds its name against the upper-case one, so MO1 is next. The staged file
  // must outlast this call, as it is placed a second time below.
  EXPECT_EQ(PlaceBundle(dir / "staged", dir.path(), "0000FFF6", 1, false, {}, err),
            dir / "0000FFF6.MO1");
  EXPECT_EQ(err, 0);
  EXPECT_EQ(dir.Read("0000FFF6.MO1"), "new bundle");
  EXPECT_EQ(dir.Read("0000fff6.mo0"), "not yet sent");
  for (char digit = '2'; digit <= '9'; ++digit) dir.Write(std::string("0000FFF6.MO") + digit, "");
  // A name given that day is taken, though no file holds it any more.
  EXPECT_EQ(PlaceBundle(dir / "staged", dir.path(), "0000FFF6", 1, false, {"0000FFF6.MOA"}, err),
            dir / "0000FFF6.MOB");
  EXPECT_EQ(err, 0);
  // Tuesday has no names taken, so the missing source is the only cause of failure: no path comes
  // back and err holds the errno value.
  EXPECT_EQ(PlaceBundle(dir / "missing", dir.path(), "0000FFF6", 2, false, {}, err), std::nullopt);
  EXPECT_EQ(err, ENOENT);
}

// The names given on the day the file says, whatever their case; those of
// other days and damaged lines are not, and go when it is written anew.
TEST(UsedBundleNames, KeepsTheNamesOfTheDay) {
  TempDir dir;
  // Of the seven lines, the first is of another day, the fourth has no extension and the fifth has
  // two spaces. The sixth repeats a name, and the last counts although no newline ends it.
  dir.Write("gatescan.bundles",
            "2027-01-02 0000fff6.sa0\n2027-01-03 0000fff6.su0\n2027-01-03 0000FFF6.SU1\n"
            "2027-01-03 0000fff6\n2027-01-03  0000fff6.su2\n2027-01-03 0000fff6.su0\n2027-01-03 0000fff6.su3");
  const UsedBundleNames used = UsedBundleNames::Read(dir.path(), "2027-01-03");
  // Names are held in upper case, so the two spellings of one name count once.
  EXPECT_EQ(used.names(), (std::set<std::string>{"0000FFF6.SU0", "0000FFF6.SU1", "0000FFF6.SU3"}));
  // The new text keeps the spelling each name had in the file, writes a repeated name once and
  // ends the last line with a newline.
  EXPECT_EQ(used.With("0000fff6.su4"),
            "2027-01-03 0000fff6.su0\n2027-01-03 0000FFF6.SU1\n2027-01-03 0000fff6.su3\n"
            "2027-01-03 0000fff6.su4\n");
  EXPECT_TRUE(UsedBundleNames::Read(dir / "missing", "2027-01-03").names().empty());
}

// One row of the table below: where the outbound is and which zone it belongs to, the node sought,
// and the folder and flow file expected for it.
struct Place {
  const char* outbound;
  int outboundZone;
  FidoAddress node;
  const char* zoneFolder;
  const char* flowFile;
};

TEST(OutboundOf, PutsANodeInItsZonesFolderAndAPointInItsBosssPointFolder) {
  // Net and node are four hex digits each: 250 and 20 give 00fa0014. Another zone adds its number
  // to the folder as three hex digits, so 4095 is .fff. A point goes by its own number in eight
  // digits, inside a .pnt folder named after its boss. Slashes at the end of the outbound are
  // dropped.
  for (const Place& p : {
           Place{"/o/outb", 2, {2, 250, 20, 0}, "/o/outb", "/o/outb/00fa0014.flo"},
           Place{"/o/outb//", 2, {2, 250, 20, 0}, "/o/outb", "/o/outb/00fa0014.flo"},
           Place{"/o/outb", 2, {1, 100, 5, 0}, "/o/outb.001", "/o/outb.001/00640005.flo"},
           Place{"/o/outb", 1, {4095, 1, 1, 0}, "/o/outb.fff", "/o/outb.fff/00010001.flo"},
           Place{"/o/outb", 2, {1, 100, 5, 3}, "/o/outb.001",
                 "/o/outb.001/00640005.pnt/00000003.flo"},
           Place{"/o/outb", 2, {2, 65535, 65535, 65535}, "/o/outb",
                 "/o/outb/ffffffff.pnt/0000ffff.flo"},
       }) {
    const NodeOutbound out = OutboundOf(p.outbound, p.outboundZone, p.node);
    EXPECT_EQ(out.zoneFolder, p.zoneFolder) << p.flowFile;
    EXPECT_EQ(out.Path(".flo"), p.flowFile);
    // The folder and a slash must begin the flow file's path; for a point that folder may be the
    // .pnt one, below the zone's.
    EXPECT_EQ(out.folder + "/", std::string(p.flowFile).substr(0, out.folder.size() + 1));
  }
}

}  // namespace
}  // namespace scan
