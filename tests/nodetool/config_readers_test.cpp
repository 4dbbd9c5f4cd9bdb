// binkd's configuration and crashmail's settings as the check reads them:
// the words of a line, binkd's includes in their places, node lines with
// options, crashmail's EXPORT lines under their area, and node.conf's
// assignments read and rewritten without a shell.
#include <gtest/gtest.h>

#include "nodetool/binkd_config.h"
#include "nodetool/config_words.h"
#include "nodetool/crashmail_prefs.h"
#include "tests/support/files.h"
#include "nodetool/node_conf.h"
#include "tests/support/temp_dir.h"

namespace gate::node {
namespace {

using testing::TempDir;

TEST(ConfigWords, QuotesKeepBlanksAndTheCommentMarkEndsTheLine) {
  // The caller names the comment mark, # for binkd and ; for crashmail. Quotes group a word and
  // are dropped, while the two blanks inside them stay.
  EXPECT_EQ(SplitWords("sysop \"Robin  Hale\" # the sysop", '#'),
            (std::vector<std::string>{"sysop", "Robin  Hale"}));
  EXPECT_EQ(SplitWords("AREA \"BAD\" 2:250/10 JAM \"/x\" ; dupes\r", ';'),
            (std::vector<std::string>{"AREA", "BAD", "2:250/10", "JAM", "/x"}));
  EXPECT_TRUE(SplitWords("   # only a comment", '#').empty());
}

TEST(ConfigWords, AddressesAsTheToolsWriteThem) {
  struct Row {
    const char* word;
    bool same;
  };
  // A leading %, ! or @, a point of .0 and a domain make no difference. In "@2:250/1.0@fidonet"
  // the first @ is the mark and the second begins the domain. 2:250/10 shows that a common
  // beginning is not enough, and a missing zone is not filled in.
  for (const Row& row : {Row{"2:250/1", true}, Row{"2:250/1.0", true}, Row{"2:250/1@fidonet", true},
                         Row{"%2:250/1", true}, Row{"!2:250/1", true}, Row{"@2:250/1.0@fidonet", true},
                         Row{"2:250/10", false}, Row{"2:250/1.1", false}, Row{"250/1", false}, Row{"", false}}) {
    EXPECT_EQ(SameAddress(row.word, "2:250/1"), row.same) << row.word;
  }
}

TEST(BinkdConfig, IncludesAreReadInTheirPlacesAndTheLastFolderHolds) {
  TempDir dir;
  // The options, one with a quoted argument of two words, must be passed over to reach the host
  // and the password; the c after them is left aside.
  dir.Write("inc", "node 2:250/1@fidonet -md -pipe \"ssh x\" uplink.example.org:24555 SECRET c\n"
                   "inbound-nonsecure /var/spool/ftn/insecure\n");
  // The include stands after the first inbound-nonsecure line, so its folder wins. The alias-for
  // line names no folder and must not be taken for the outbound.
  dir.Write("cfg", "address 2:5047/999@fidonet 2:5020/999.1@fidonet\n"
                   "domain fido alias-for fidonet\n"
                   "domain fidonet /var/spool/ftn/outb 2\n"
                   "inbound /var/spool/ftn/inb\n"
                   "inbound-nonsecure /var/spool/ftn/inb\n"
                   "include " + dir.path() + "/inc\n"
                   "address 2:250/10@fidonet\n"
                   "node 2:250/2 - -\n"
                   "include " + dir.path() + "/none\n");
  const BinkdConfig binkd = ReadBinkdConfig(dir / "cfg");
  EXPECT_EQ(binkd.addresses, (std::vector<std::string>{"2:5047/999@fidonet", "2:5020/999.1@fidonet", "2:250/10@fidonet"}));
  EXPECT_EQ(binkd.outbound, "/var/spool/ftn/outb");
  EXPECT_EQ(binkd.inbound, "/var/spool/ftn/inb");
  EXPECT_EQ(binkd.inboundNonsecure, "/var/spool/ftn/insecure");
  ASSERT_EQ(binkd.nodes.size(), 2u);
  // The included node comes first because its include precedes the second node line, and it
  // remembers which file it came from.
  EXPECT_EQ(binkd.nodes[0].address, "2:250/1@fidonet");
  EXPECT_EQ(binkd.nodes[0].hosts, "uplink.example.org:24555");
  EXPECT_EQ(binkd.nodes[0].password, "SECRET");
  EXPECT_EQ(binkd.nodes[0].file, dir / "inc");
  // A dash in the password's place reads as no password.
  EXPECT_EQ(binkd.nodes[1].password, "");
  // An include that cannot be read is noted, and the rest of the configuration still counts.
  EXPECT_EQ(binkd.unreadable, (std::vector<std::string>{dir / "none"}));
}

TEST(CrashmailPrefs, ExportLinesBelongToTheAreaAboveThem) {
  const CrashmailPrefs prefs = ParseCrashmailPrefs(
      "AKA 2:250/10\nNODE 2:250/1 \"ZIP\" \"PW\"\n"
      "NETMAIL \"NETMAIL\" 2:250/10 JAM \"/n\"\nEXPORT 2:250/9\n"
      "AREA \"BAD\" 2:250/10 JAM \"/b\"\n"
      "AREA \"DUETLINK\" 2:250/10\n; the uplink\nEXPORT %2:250/1 !2:250/3\nEXPORT 2:250/4\n");
  // NETMAIL counts as an area as well, with its flag set.
  ASSERT_EQ(prefs.areas.size(), 3u);
  EXPECT_TRUE(prefs.areas[0].netmail);
  EXPECT_EQ(prefs.areas[0].exports, (std::vector<std::string>{"2:250/9"}));
  EXPECT_TRUE(prefs.areas[1].exports.empty());
  EXPECT_EQ(prefs.areas[2].tag, "DUETLINK");
  // Lines count from 1. The comment below this one does not end the area, and its two EXPORT lines
  // add up, marks kept.
  EXPECT_EQ(prefs.areas[2].line, 6);
  EXPECT_EQ(prefs.areas[2].exports, (std::vector<std::string>{"%2:250/1", "!2:250/3", "2:250/4"}));
  ASSERT_EQ(prefs.nodes.size(), 1u);
  EXPECT_EQ(prefs.nodes[0].password, "PW");
}

TEST(NodeConf, AssignmentsAreReadWithoutAShellAndRewrittenInPlace) {
  const std::string text =
      "# the board\nADDRESS=2:250/10\n  UPLINK='2:250/1' # its uplink\nDOOR=\"/srv/a b\"\nNOT AN=ASSIGNMENT\n";
  const auto values = ParseAssignments(text);
  EXPECT_EQ(values.at("ADDRESS"), "2:250/10");
  EXPECT_EQ(values.at("UPLINK"), "2:250/1");
  EXPECT_EQ(values.at("DOOR"), "/srv/a b");
  // A name with a blank in it is no assignment.
  EXPECT_EQ(values.count("AN"), 0u);
  // The UPLINK line is replaced whole, losing its indent, quotes and comment. Other lines stay as
  // they were, and a name not found is added at the end.
  EXPECT_EQ(SetAssignments(text, {{"UPLINK", "2:250/2"}, {"BUNDLES", "/var/spool/ftn/echogate"}}),
            "# the board\nADDRESS=2:250/10\nUPLINK=2:250/2\nDOOR=\"/srv/a b\"\nNOT AN=ASSIGNMENT\n"
            "BUNDLES=/var/spool/ftn/echogate\n");
}

}  // namespace
}  // namespace gate::node
