// The check of a node against a table of settings files: the shipped files
// pass, and each disagreement a run cannot live with is refused with one
// line that names it and says what to change.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>

#include "tests/support/case_table.h"
#include "nodetool/node_check.h"
#include "tests/nodetool/node_fixture.h"

namespace gate::node {
namespace {

using testing::NodeFixture;

// Joining the lines lets a test compare the whole answer with one string, so a failure prints what
// the check said.
std::string AllLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

std::vector<std::string> Check(const NodeFixture& node, std::string_view missingProgram = "") {
  const NodeConf conf = node.Conf();
  // The lambda takes the place of a look for installed programs: it reports each one as there
  // except missingProgram, so the result does not hang on what the test machine has.
  return CheckNode({conf, node.user(), [&](std::string_view program) { return program != missingProgram; }});
}

// The rows of Refusals rest on this: an untouched node draws no line, so a line found there comes
// from the row's change.
TEST(NodeCheck, TheShippedSettingsAgree) {
  NodeFixture node;
  EXPECT_EQ(AllLines(Check(node)), "");
}

struct Refusal {
  std::string name;
  std::function<void(const NodeFixture&)> change;
  // What the lines say, with ROOT for the scratch root; each part between
  // "|" in one line.
  std::string says;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Refusal. Without it a failing case would be printed as raw bytes.
void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.name; }

std::string WithRoot(std::string text, const std::string& root) {
  // The search goes on behind the root just put in. A scratch path that happened to contain ROOT
  // itself would otherwise be replaced again and again without end.
  for (size_t at = text.find("ROOT"); at != std::string::npos; at = text.find("ROOT", at + root.size())) {
    text.replace(at, 4, root);
  }
  return text;
}

class Refusals : public testing::CaseTest<::testing::Test, Refusal> {};

TEST_P(Refusals, OneLineSaysWhatToChange) {
  NodeFixture node;
  GetParam().change(node);
  // The root is known only now: each case makes a node of its own, while the table is written
  // without one and so carries the word ROOT.
  const std::string says = WithRoot(GetParam().says, node.root());
  const std::vector<std::string> lines = Check(node);
  // One line has to hold all the parts. Further lines are accepted, because a single change may
  // set the node at odds with more than one rule.
  bool found = false;
  for (const std::string& line : lines) {
    bool all = true;
    // Cuts the text at each bar. For "a|bc" the first pass takes "a" and sets from to 2; the
    // second finds no bar, takes "bc" up to the size 4 and sets from to 5, which ends the loop.
    // Without the min, npos + 1 would wrap to 0 and the loop would start over.
    for (size_t from = 0; from <= says.size();) {
      const size_t bar = std::min(says.find('|', from), says.size());
      // The parts are looked for independently, so their order in the line is not checked. They
      // leave out what varies between machines or adds nothing to the case.
      all = all && line.find(says.substr(from, bar - from)) != std::string::npos;
      from = bar + 1;
    }
    found = found || all;
  }
  EXPECT_TRUE(found) << "no line says " << says << ":\n" << AllLines(lines);
}

// An edit of one file: the pattern and what replaces it.
std::function<void(const NodeFixture&)> Edit(std::string file, std::string pattern, std::string with) {
  // The closure runs long after this function has returned, so it captures copies. ROOT is filled
  // in for the replacement but not for the pattern. The replacement is a regex format, where $1
  // and $& stand for what was matched. A pattern ending in .* stops before the line end, so an
  // empty replacement leaves a blank line, and the pattern has to take the \n itself to drop the
  // line.
  return [=](const NodeFixture& node) { node.Edit(file, pattern, WithRoot(with, node.root())); };
}
std::function<void(const NodeFixture&)> Mode(std::string folder, mode_t mode) {
  // The mode is set outright, not masked: 0755 takes writing from all but the folder's owner, and
  // 0700 also bars others from passing through to what lies below.
  return [=](const NodeFixture& node) { chmod((node / folder).c_str(), mode); };
}

// These names have no leading slash because the fixture joins them to its root with one.
const std::string kBinkd = "etc/binkd/binkd.cfg";
const std::string kInclude = "etc/binkd/binkd.inc";
const std::string kPrefs = "var/spool/ftn/crashmail/crashmail.prefs";
const std::string kConf = "etc/echogate/node.conf";
const std::string kGate = "etc/echogate/GATE.CFG";

// Each row upsets one thing in a node that otherwise agrees. Some patterns are narrow on purpose:
// "^10$" meets just a line that is 10, turning the node into 2:250/20, and the blank after "^NODE
// 2:250/1 " keeps 2:250/10 out. The row without a session password writes "node ADDRESS -md HOST
// -", so the check has to step over the option and take "-" for no password. BUNDLES with a slash
// at its end must still be recognised as binkd's inbound. Dropping the last path of GATE.CFG with
// its line end leaves nine lines.
INSTANTIATE_TEST_SUITE_P(
    NodeCheck, Refusals,
    ::testing::Values(
        // binkd against node.conf.
        Refusal{"binkd's address still the example's", Edit(kBinkd, "^address .*", "address 2:5047/999@fidonet 2:250/10"),
                "binkd.cfg has address 2:5047/999@fidonet, ROOT/etc/echogate/node.conf has ADDRESS=2:250/10: set "
                "binkd's address line to 2:250/10@fidonet"},
        Refusal{"binkd's node line for another uplink", Edit(kInclude, "^node 2:250/1@", "node 2:250/2@"),
                "has no node line for the uplink 2:250/1 (it has 2:250/2@fidonet): add node 2:250/1@fidonet HOST "
                "PASSWORD"},
        Refusal{"binkd's node line without a session password",
                Edit(kInclude, "^node (\\S+) (\\S+) PASSWORD", "node $1 -md $2 -"),
                "binkd.inc: the node line of the uplink 2:250/1 has no session password"},
        Refusal{"binkd's inbound elsewhere", Edit(kBinkd, "^inbound .*", "inbound /tmp"),
                "has inbound /tmp, ROOT/etc/echogate/node.conf has INBOUND=ROOT/var/spool/ftn/inb: make them agree"},
        Refusal{"binkd's callers without a password in the inbound",
                Edit(kBinkd, "^inbound-nonsecure .*", "inbound-nonsecure ROOT/var/spool/ftn/inb"),
                "puts what a caller without a password sends into ROOT/var/spool/ftn/inb"},
        Refusal{"binkd's outbound elsewhere", Edit(kBinkd, "^domain fidonet \\S+", "domain fidonet /tmp"),
                "has the outbound /tmp on its domain line"},
        Refusal{"binkd's include unreadable", Edit(kBinkd, "^include .*", "include /nonexistent/binkd.inc"),
                "binkd's configuration /nonexistent/binkd.inc cannot be read"},
        // crashmail against node.conf.
        Refusal{"crashmail's AKA another address", Edit(kPrefs, "^AKA .*", "AKA 2:250/20"),
                "has no AKA 2:250/10 (the ADDRESS of ROOT/etc/echogate/node.conf): set its AKA line to 2:250/10"},
        Refusal{"crashmail's NETMAIL the old address", Edit(kPrefs, "^NETMAIL \"NETMAIL\" 2:250/10", "NETMAIL \"NETMAIL\" 2:250/20"),
                "NETMAIL \"NETMAIL\" names 2:250/20, none of its AKAs (crashmail stops on \"Unknown AKA\")"},
        Refusal{"crashmail's area the old address",
                Edit(kPrefs, "^AREA \"DUETLINK\" 2:250/10", "AREA \"DUETLINK\" 2:250/20"),
                "AREA \"DUETLINK\" names 2:250/20, none of its AKAs"},
        Refusal{"the area not exported to the uplink", Edit(kPrefs, "^EXPORT .*", "EXPORT %2:250/2"),
                "the EXPORT line of AREA \"DUETLINK\" does not name the uplink 2:250/1: add 2:250/1"},
        Refusal{"the uplink write only", Edit(kPrefs, "^EXPORT .*", "EXPORT @2:250/1.0"),
                "marks the uplink @2:250/1 (write only)"},
        Refusal{"no NODE line for the uplink", Edit(kPrefs, "^NODE 2:250/1 ", "NODE 2:250/2 "),
                "has no NODE line for the uplink 2:250/1: add NODE 2:250/1 \"ZIP\" \"\""},
        Refusal{"no area", Edit(kPrefs, "^AREA \"DUETLINK\".*", ""), "has no AREA \"DUETLINK\": add AREA"},
        Refusal{"no BAD area", Edit(kPrefs, "^AREA \"BAD\".*", ""), "has no AREA \"BAD\""},
        Refusal{"crashmail's inbound elsewhere", Edit(kPrefs, "^INBOUND .*", "INBOUND \"/tmp\""),
                "has INBOUND \"/tmp\""},
        Refusal{"crashmail tossing binkd's inbound",
                Edit(kPrefs, "^INBOUND .*", "INBOUND \"ROOT/var/spool/ftn/inb\""),
                "has INBOUND \"ROOT/var/spool/ftn/inb\", ROOT/etc/echogate/node.conf has "
                "BUNDLES=ROOT/var/spool/ftn/echogate: make them agree"},
        Refusal{"crashmail's outbound elsewhere", Edit(kPrefs, "^OUTBOUND .*", "OUTBOUND \"/tmp\""),
                "has OUTBOUND \"/tmp\""},
        Refusal{"a packet password rxgate does not know",
                Edit(kPrefs, "^NODE 2:250/1 \"ZIP\" \"\"", "NODE 2:250/1 \"ZIP\" \"SECRET\""),
                "a packet password: name a file holding it in UPLINK_PACKET_PASSWORD"},
        // GATE.CFG and node.conf.
        Refusal{"GATE.CFG another node", Edit(kGate, "^10$", "20"), "lines 3 to 5 (zone, net, node) are 2:250/20"},
        Refusal{"GATE.CFG another base", Edit(kGate, "msgbase", "base"), "line 6 (message path)"},
        Refusal{"GATE.CFG short", Edit(kGate, "^/.*/echogate$\n?", ""), "has 9 lines of the ten"},
        Refusal{"GATE.CFG's inbound not the node's bundle folder",
                Edit(kGate, "/var/spool/ftn/echogate$", "/var/spool/ftn/inb"),
                "line 10 (incoming ArcMail path) is ROOT/var/spool/ftn/inb, ROOT/etc/echogate/node.conf has "
                "BUNDLES=ROOT/var/spool/ftn/echogate"},
        Refusal{"node.conf without its uplink", Edit(kConf, "^UPLINK=.*", ""), "node.conf lacks UPLINK"},
        Refusal{"node.conf without the node's bundle folder", Edit(kConf, "^BUNDLES=.*", ""),
                "node.conf lacks BUNDLES: set them"},
        Refusal{"the node's bundle folder binkd's inbound",
                Edit(kConf, "^BUNDLES=.*", "BUNDLES=ROOT/var/spool/ftn/inb/"),
                "node.conf has BUNDLES=ROOT/var/spool/ftn/inb/, binkd's inbound: the node's bundle folder is a "
                "folder of its own, where binkd does not receive; set BUNDLES=ROOT/var/spool/ftn/echogate"},
        // The time limits: timeout(1) takes 0 for none, and the shell no unit.
        Refusal{"a time limit of 0", Edit(kConf, "^BINKD_TIME_LIMIT=.*", "BINKD_TIME_LIMIT=0"),
                "BINKD_TIME_LIMIT=0 in ROOT/etc/echogate/node.conf is not a whole number of seconds above 0: set "
                "it so (BINKD_TIME_LIMIT=600), or leave it out for that"},
        Refusal{"a time limit of 00", Edit(kConf, "^TXGATE_TIME_LIMIT=.*", "TXGATE_TIME_LIMIT=00"),
                "TXGATE_TIME_LIMIT=00 in |is not a whole number of seconds above 0"},
        Refusal{"a time limit with a unit", Edit(kConf, "^RXGATE_TIME_LIMIT=.*", "RXGATE_TIME_LIMIT=15m"),
                "RXGATE_TIME_LIMIT=15m in |is not a whole number of seconds above 0"},
        Refusal{"a time limit below 0", Edit(kConf, "^CRASHMAIL_TIME_LIMIT=.*", "CRASHMAIL_TIME_LIMIT=-5"),
                "CRASHMAIL_TIME_LIMIT=-5 in |is not a whole number of seconds above 0"},
        Refusal{"a time limit of a fraction", Edit(kConf, "^CRASHMAIL_TIME_LIMIT=.*", "CRASHMAIL_TIME_LIMIT=1.5"),
                "CRASHMAIL_TIME_LIMIT=1.5 in |is not a whole number of seconds above 0"},
        Refusal{"node.conf's address no address", Edit(kConf, "^ADDRESS=.*", "ADDRESS=2:250"),
                "has ADDRESS=2:250, no address"},
        // The folders the run's user writes.
        Refusal{"an inbound the user cannot write", Mode("var/spool/ftn/inb", 0755),
                "nodeuser cannot write binkd's inbound ROOT/var/spool/ftn/inb (INBOUND), "},
        Refusal{"a door the user cannot write", Mode("srv/bbs/duetlink", 0755),
                "nodeuser cannot write the door directory ROOT/srv/bbs/duetlink (DOOR), |, mode 0755: mend it as "
                "root with: chgrp nodegroup ROOT/srv/bbs/duetlink && chmod 2775 ROOT/srv/bbs/duetlink"},
        Refusal{"a base the user cannot write", Mode("srv/bbs/duetlink/msgbase", 0755),
                "nodeuser cannot write the message base folder ROOT/srv/bbs/duetlink/msgbase (BASE)"},
        Refusal{"an outbound the user cannot write", Mode("var/spool/ftn/outb", 0755),
                "nodeuser cannot write binkd's outbound ROOT/var/spool/ftn/outb (OUTBOUND)"},
        Refusal{"a log folder the user cannot write", Mode("var/log/echogate", 0755),
                "mend it as root with: chown nodeuser:nodegroup ROOT/var/log/echogate"},
        Refusal{"crashmail's folder the user cannot write", Mode("var/spool/ftn/crashmail", 0755),
                "nodeuser cannot write crashmail's folder ROOT/var/spool/ftn/crashmail (CRASHMAIL_PREFS)"},
        Refusal{"a folder above the inbound closed", Mode("var/spool/ftn", 0700),
                "nodeuser cannot reach binkd's inbound ROOT/var/spool/ftn/inb (INBOUND): ROOT/var/spool/ftn is "},
        Refusal{"a bundle folder the user cannot write", Mode("var/spool/ftn/echogate", 0755),
                "nodeuser cannot write the node's bundle folder ROOT/var/spool/ftn/echogate (BUNDLES), "},
        Refusal{"the node's bundle folder missing",
                [](const NodeFixture& node) { rmdir((node / "var/spool/ftn/echogate").c_str()); },
                "the node's bundle folder ROOT/var/spool/ftn/echogate (BUNDLES) is missing: make it as root with: "
                "install -d -o nodeuser -g nodegroup -m 0755 ROOT/var/spool/ftn/echogate"},
        Refusal{"a missing base", [](const NodeFixture& node) { rmdir((node / "srv/bbs/duetlink/msgbase").c_str()); },
                "the message base folder ROOT/srv/bbs/duetlink/msgbase (BASE) is missing"},
        Refusal{"a missing door", [](const NodeFixture& node) { std::filesystem::remove_all(node / "srv/bbs"); },
                "the door directory ROOT/srv/bbs/duetlink (DOOR) is missing: make it as root with: install -d -g "
                "nodegroup -m 2775 ROOT/srv/bbs/duetlink"}),
    testing::NamedByDescription());

// The BAD area may stand under any AKA that crashmail has, not just under the node's ADDRESS.
TEST(NodeCheck, ASecondAkaIsNoRefusal) {
  NodeFixture node;
  // The pattern ends at the address and the replacement holds two lines, so both AKAs exist before
  // the area is moved to the second one.
  node.Edit(kPrefs, "^AKA 2:250/10", "AKA 2:250/10\nAKA 2:250/30");
  node.Edit(kPrefs, "^AREA \"BAD\" 2:250/10", "AREA \"BAD\" 2:250/30");
  EXPECT_EQ(AllLines(Check(node)), "");
}

// Here 2:250/30 is an AKA crashmail knows, so the row about an unknown AKA does not apply. The
// gateway's area has the stricter rule: its address must be the node's ADDRESS.
TEST(NodeCheck, TheGatewayAreaUnderAnotherAkaIsRefused) {
  NodeFixture node;
  node.Edit(kPrefs, "^AKA 2:250/10", "AKA 2:250/10\nAKA 2:250/30");
  node.Edit(kPrefs, "^AREA \"DUETLINK\" 2:250/10", "AREA \"DUETLINK\" 2:250/30");
  EXPECT_NE(AllLines(Check(node)).find("AREA \"DUETLINK\" names 2:250/30, not the node's ADDRESS 2:250/10"),
            std::string::npos);
}

TEST(NodeCheck, EachProgramOfTheRunMustBeInstalled) {
  NodeFixture node;
  // The whole answer is compared, so a missing program may not draw any further line after its
  // own.
  EXPECT_EQ(AllLines(Check(node, "crashmail")), "crashmail is not installed: apt install crashmail\n");
}

TEST(NodeCheck, BinkdNeverWritesTheNodesBundleFolder) {
  const std::string says = ", the node's own bundle folder (BUNDLES): binkd must not write there";
  struct Case {
    const char* name;
    const char* with;  // binkd's lines in place of its inbound-nonsecure line
  };
  // The first row points the existing line at the bundle folder; the second keeps that line
  // through $& and adds a temp-inbound line below it.
  for (const Case& c : {Case{"inbound-nonsecure", "inbound-nonsecure BUNDLES"},
                        Case{"temp-inbound", "$&\ntemp-inbound BUNDLES"}}) {
    NodeFixture node;
    const std::string bundles = node / "var/spool/ftn/echogate";
    // Two replacements follow each other. In the inner one c.with is the text being searched, so
    // its $& passes through untouched; in the outer one, inside Edit, the result is the format,
    // and $& brings back the matched line.
    node.Edit(kBinkd, "^inbound-nonsecure .*", std::regex_replace(c.with, std::regex("BUNDLES"), bundles));
    EXPECT_NE(AllLines(Check(node)).find("writes into " + bundles + says), std::string::npos) << c.name;
  }
}

// An older node.conf has no time limits (the run takes 600 and 900), and
// a limit may be written with leading zeros or in quotes, as the shell
// takes it.
TEST(NodeCheck, TimeLimitsLeftOutOrWrittenAsTheShellTakesThemAgree) {
  // The second set covers a leading zero, quotes around 1, the smallest limit allowed, and a whole
  // day of seconds. It leaves out CRASHMAIL_TIME_LIMIT, so limits given and limits missing also
  // stand side by side.
  for (const char* limits : {"", "BINKD_TIME_LIMIT=0600\nRXGATE_TIME_LIMIT=\"1\"\nTXGATE_TIME_LIMIT=86400\n"}) {
    NodeFixture node;
    // The shipped limits go first, line ends included, so that none is left to stand beside the
    // ones under test.
    node.Edit(kConf, "^[A-Z]*_TIME_LIMIT=.*\n", "");
    // The match includes the line end, so $& closes the LOGS line and the limits start on a line
    // of their own.
    node.Edit(kConf, "^LOGS=.*\n", std::string("$&") + limits);
    EXPECT_EQ(AllLines(Check(node)), "") << limits;
  }
}

// The run's set moves by a rename, which a second file system refuses.
TEST(NodeCheck, TheNodesBundleFolderOnAnotherFileSystemIsRefused) {
  NodeFixture node;
  struct stat inbound, shm;
  // A rename works within one file system, which st_dev identifies. With the same device on both
  // sides, or no right to write there, the case cannot be set up.
  if (stat((node / "var/spool/ftn/inb").c_str(), &inbound) != 0 || stat("/dev/shm", &shm) != 0 ||
      inbound.st_dev == shm.st_dev || access("/dev/shm", W_OK) != 0) {
    GTEST_SKIP() << "no second file system at /dev/shm";
  }
  std::string elsewhere = "/dev/shm/nodecheck-XXXXXX";
  // mkdtemp writes the final name over the X's, so the string has to be modifiable and is the real
  // path from here on.
  ASSERT_NE(mkdtemp(elsewhere.data()), nullptr);
  // mkdtemp makes the folder with mode 0700. The node's user owns nothing, so without this the
  // check would also complain that it cannot write there, and the exact comparison below would
  // fail.
  chmod(elsewhere.c_str(), 0777);
  // The folder is named in node.conf, in GATE.CFG and in crashmail's settings. All three move
  // together, or the check would add lines about their disagreement.
  node.Edit(kConf, "^BUNDLES=.*", "BUNDLES=" + elsewhere);
  node.Edit(kGate, "^/.*/echogate$", elsewhere);
  node.Edit(kPrefs, "^INBOUND .*", "INBOUND \"" + elsewhere + "\"");
  const std::string lines = AllLines(Check(node));
  // The folder lies outside the fixture's scratch root, so it is removed by hand, and before the
  // comparison, once the lines are in store.
  rmdir(elsewhere.c_str());
  // The folder proposed at the end is the usual path without the scratch root, unlike the paths
  // taken from the node's files.
  EXPECT_EQ(lines, "the node's bundle folder " + elsewhere + " (BUNDLES) is on another file system than binkd's inbound " +
                       (node / "var/spool/ftn/inb") +
                       ": a bundle moves there by a rename; put it beside the inbound (/var/spool/ftn/echogate)\n");
}

}  // namespace
}  // namespace gate::node
