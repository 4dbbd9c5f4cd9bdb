// The set-up in one step, in a scratch root as the test's own user (the
// node's and the board's user both, so no user is made): the files it
// writes agree (the check passes), the session password lies only in
// binkd's include, mode 0600, binkd's own configuration is kept once, a
// second run changes nothing, and a run with new addresses moves every
// file to them and keeps what crashmail added.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/fake_runner.h"
#include "tests/support/files.h"
#include "nodetool/node_check.h"
#include "tests/nodetool/node_fixture.h"
#include "nodetool/node_setup.h"

namespace gate::node {
namespace {

using testing::NodeFixture;
using testing::ReadFile;
using testing::ReadFileOrEmpty;

// A fresh install: node.conf and GATE.CFG of the package, Debian's own
// binkd configuration, no crashmail settings and none of the node's
// folders.
class SetupTest : public ::testing::Test {
 protected:
  SetupTest() {
    std::filesystem::remove_all(node_ / "var");
    std::filesystem::remove_all(node_ / "srv");
    testing::WriteFile(node_ / "etc/binkd/binkd.cfg", kDebianBinkd);
    testing::WriteFile(node_ / "etc/binkd/binkd.inc", "node 2:5047/1@fidonet host pw\n");
    chmod((node_ / "etc/binkd/binkd.inc").c_str(), 0600);
    answers_.address = "2:250/20";
    answers_.uplink = "2:250/1";
    answers_.host = "127.0.0.1:24555";
    answers_.password = "Sesame42";
    answers_.sysop = "Kim Ode";
    answers_.nodeUser = answers_.boardUser = CurrentUser().name;
  }

  SetupReport Run() { return SetUpNode(node_.SettingsPath(), answers_, runner_); }

  std::vector<std::string> Check() {
    const NodeConf conf = node_.Conf();
    return CheckNode({conf, CurrentUser(), [](std::string_view) { return true; }});
  }

  static constexpr const char* kDebianBinkd =
      "domain fidonet /var/spool/ftn/outb 2\naddress 2:5047/999@fidonet\nsysop \"Ivan Ivanov\"\n"
      "inbound /var/spool/ftn/inb\ninbound-nonsecure /var/spool/ftn/inb\ninclude /etc/binkd/binkd.inc\n";

  NodeFixture node_;
  SetupAnswers answers_;
  testing::FakeRunner runner_;
};

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

TEST_F(SetupTest, AFreshInstallIsSetUpSoThatEveryFileAgrees) {
  const SetupReport report = Run();
  EXPECT_EQ(Lines(report.failed), "");
  EXPECT_EQ(Lines(Check()), "");
  EXPECT_NE(ReadFile(node_.SettingsPath()).find("\nADDRESS=2:250/20\n"), std::string::npos);
  EXPECT_EQ(ReadFile(node_ / "etc/echogate/GATE.CFG"),
            "Kim\nOde\n2\n250\n20\n" + (node_ / "srv/bbs/duetlink/msgbase") + "\n1\nY\nY\n" +
                (node_ / "var/spool/ftn/echogate") + "\n");
  const std::string binkd = ReadFile(node_ / "etc/binkd/binkd.cfg");
  EXPECT_NE(binkd.find("\naddress 2:250/20@fidonet\n"), std::string::npos);
  EXPECT_NE(binkd.find("\nsysop \"Kim Ode\"\n"), std::string::npos);
  EXPECT_EQ(ReadFile(node_ / "etc/binkd/binkd.cfg.before-echogate"), kDebianBinkd);
  const std::string prefs = ReadFile(node_ / "var/spool/ftn/crashmail/crashmail.prefs");
  EXPECT_NE(prefs.find("\nAKA 2:250/20\n"), std::string::npos);
  EXPECT_NE(prefs.find("\nAREA \"DUETLINK\" 2:250/20\nEXPORT %2:250/1\n"), std::string::npos);
  EXPECT_NE(prefs.find("DUPEFILE \"" + (node_ / "var/spool/ftn/crashmail/dupes") + "\""), std::string::npos);
  struct stat st;
  ASSERT_EQ(stat((node_ / "srv/bbs/duetlink").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 02775u);
  ASSERT_EQ(stat((node_ / "var/log/echogate").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  ASSERT_EQ(stat((node_ / "var/spool/ftn/echogate").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_NE(prefs.find("\nINBOUND \"" + (node_ / "var/spool/ftn/echogate") + "\"\n"), std::string::npos);
  EXPECT_TRUE(runner_.runs.empty() || runner_.runs[0].argv[0] == "systemctl");
}

// The run reads the node's folder of bundles and the time limits from
// node.conf: one of an older release gets them, what the sysop set stays.
TEST_F(SetupTest, AnOlderNodeConfGetsTheBundleFolderAndTheTimeLimits) {
  node_.Edit("etc/echogate/node.conf", "^(BUNDLES|[A-Z]*_TIME_LIMIT)=.*\n", "");
  node_.Edit("etc/echogate/node.conf", "^LOGS=.*", "$&\nRXGATE_TIME_LIMIT=1200");
  EXPECT_EQ(Lines(Run().failed), "");
  EXPECT_EQ(Lines(Check()), "");
  const NodeConf conf = node_.Conf();
  EXPECT_EQ(conf["BUNDLES"], node_ / "var/spool/ftn/echogate");
  EXPECT_EQ(conf["BINKD_TIME_LIMIT"], "600");
  EXPECT_EQ(conf["RXGATE_TIME_LIMIT"], "1200");
  EXPECT_EQ(conf["CRASHMAIL_TIME_LIMIT"], "900");
  EXPECT_EQ(conf["TXGATE_TIME_LIMIT"], "900");
  EXPECT_TRUE(std::filesystem::is_directory(node_ / "var/spool/ftn/echogate"));
  EXPECT_EQ(Lines(Run().done), "");
}

TEST_F(SetupTest, ThePasswordLiesOnlyInBinkdsIncludeForTheNodesUserAlone) {
  Run();
  const std::string include = node_ / "etc/binkd/binkd.inc";
  EXPECT_NE(ReadFile(include).find("\nnode 2:250/1@fidonet 127.0.0.1:24555 Sesame42\n"), std::string::npos);
  struct stat st;
  ASSERT_EQ(stat(include.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_uid, geteuid());
  // Debian's include is kept as it was, for the node's user alone too.
  ASSERT_EQ(stat((include + ".before-echogate").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(node_.root())) {
    if (!entry.is_regular_file() || entry.path() == include) continue;
    EXPECT_EQ(ReadFile(entry.path()).find("Sesame42"), std::string::npos) << entry.path();
  }
}

TEST_F(SetupTest, ASecondRunWithTheSameAnswersChangesNothing) {
  Run();
  // The sysop's own line in binkd's configuration stays.
  const std::string binkd = node_ / "etc/binkd/binkd.cfg";
  testing::WriteFile(binkd, ReadFile(binkd) + "bindaddr 127.0.0.1\n");
  const std::string before = ReadFile(node_ / "var/spool/ftn/crashmail/crashmail.prefs") +
                             ReadFile(node_ / "etc/binkd/binkd.cfg") + ReadFile(node_.SettingsPath());
  const SetupReport again = Run();
  EXPECT_EQ(Lines(again.done), "");
  EXPECT_EQ(Lines(again.failed), "");
  EXPECT_EQ(ReadFile(node_ / "var/spool/ftn/crashmail/crashmail.prefs") + ReadFile(node_ / "etc/binkd/binkd.cfg") +
                ReadFile(node_.SettingsPath()),
            before);
  EXPECT_NE(ReadFile(binkd).find("\nbindaddr 127.0.0.1\n"), std::string::npos);
  // The backup is still Debian's file, not the set-up's.
  EXPECT_EQ(ReadFile(node_ / "etc/binkd/binkd.cfg.before-echogate"), kDebianBinkd);
}

TEST_F(SetupTest, NewAnswersMoveEveryFileAndKeepWhatCrashmailAdded) {
  Run();
  const std::string prefsPath = node_ / "var/spool/ftn/crashmail/crashmail.prefs";
  // crashmail added an area it met.
  testing::WriteFile(prefsPath, ReadFile(prefsPath) + "AREA \"FIDOTEST\" 2:250/20 JAM \"/x/FIDOTEST\"\nEXPORT 2:250/1\n");
  answers_.address = "2:251/7";
  answers_.uplink = "2:251/1";
  answers_.password = "Other9";
  EXPECT_EQ(Lines(Run().failed), "");
  EXPECT_EQ(Lines(Check()), "");
  const std::string prefs = ReadFile(prefsPath);
  EXPECT_NE(prefs.find("AREA \"FIDOTEST\" 2:251/7 JAM \"/x/FIDOTEST\"\nEXPORT 2:251/1\n"), std::string::npos) << prefs;
  EXPECT_EQ(prefs.find("2:250/"), std::string::npos) << prefs;
  EXPECT_NE(ReadFile(node_ / "etc/binkd/binkd.inc").find("node 2:251/1@fidonet 127.0.0.1:24555 Other9\n"),
            std::string::npos);
}

TEST_F(SetupTest, AFolderThatIsALinkIsNotFollowed) {
  // Someone put a link where the base's folder goes: the set-up must not
  // give what it points at to the node's user, nor change its mode.
  const std::string elsewhere = node_ / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  chmod(elsewhere.c_str(), 0700);
  std::filesystem::create_directories(node_ / "srv/bbs/duetlink");
  std::filesystem::create_directory_symlink(elsewhere, node_ / "srv/bbs/duetlink/msgbase");
  const SetupReport report = Run();
  EXPECT_NE(Lines(report.failed).find(node_ / "srv/bbs/duetlink/msgbase" + " is a symbolic link or no folder: not followed"),
            std::string::npos)
      << Lines(report.failed);
  struct stat st;
  ASSERT_EQ(stat(elsewhere.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST_F(SetupTest, CrashmailsSettingsThatAreALinkAreNeitherReadNorReplaced) {
  // crashmail's folder is the node's user's: a link there must not lead
  // root to copy another file into the node's hands.
  const std::string secret = node_ / "secret";
  testing::WriteFile(secret, "TOPSECRET\n");
  chmod(secret.c_str(), 0600);
  const std::string prefs = node_ / "var/spool/ftn/crashmail/crashmail.prefs";
  std::filesystem::create_directories(node_ / "var/spool/ftn/crashmail");
  std::filesystem::create_symlink(secret, prefs);
  const SetupReport report = Run();
  EXPECT_NE(Lines(report.failed).find(prefs + " not written: it is a symbolic link, not followed"), std::string::npos)
      << Lines(report.failed);
  EXPECT_TRUE(std::filesystem::is_symlink(prefs));
  EXPECT_EQ(ReadFile(secret), "TOPSECRET\n");
  for (const auto& entry : std::filesystem::recursive_directory_iterator(node_.root())) {
    if (!entry.is_regular_file() || entry.is_symlink() || entry.path() == secret) continue;
    EXPECT_EQ(ReadFile(entry.path()).find("TOPSECRET"), std::string::npos) << entry.path();
  }
}

TEST(SetupAnswers, WordsThatWouldBreakALineOfTheSettingsAreRefused) {
  struct Row {
    const char* what;
    std::function<void(SetupAnswers&)> change;
    const char* says;
  };
  const Row rows[] = {
      {"a point address", [](SetupAnswers& a) { a.address = "2:250/20.1"; }, "the node's address"},
      {"no uplink address", [](SetupAnswers& a) { a.uplink = "uplink"; }, "the uplink's address"},
      {"the uplink the node itself", [](SetupAnswers& a) { a.uplink = "2:250/20"; }, "have one address"},
      {"a host of two words", [](SetupAnswers& a) { a.host = "a b"; }, "the uplink's host"},
      {"a password with a blank", [](SetupAnswers& a) { a.password = "open sesame"; }, "the session password"},
      {"an empty password", [](SetupAnswers& a) { a.password = ""; }, "the session password"},
      {"a password binkd takes for none", [](SetupAnswers& a) { a.password = "-"; }, "the session password"},
      {"a password with a comment mark", [](SetupAnswers& a) { a.password = "pw#1"; }, "the session password"},
      {"a sysop with a quote", [](SetupAnswers& a) { a.sysop = "Kim \"K\" Ode"; }, "the sysop's name"},
  };
  for (const Row& row : rows) {
    SetupAnswers answers{"2:250/20", "2:250/1", "uplink.example.org", "Sesame42", "Kim Ode"};
    EXPECT_EQ(RefuseAnswers(answers), "");
    row.change(answers);
    EXPECT_NE(RefuseAnswers(answers).find(row.says), std::string::npos) << row.what;
  }
}

}  // namespace
}  // namespace gate::node
