// The road of door items between the demo boards, with the real programs:
// txgate at A posts what A's door exported and runs A's SECHO.BAT, whose
// scanner bundles the messages into B's incoming folder; rxgate at B
// tosses them into B's door files. What arrives must be what left, byte
// for byte, apart from the record's last field, which travels as "NONE".
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

namespace fs = std::filesystem;
using e2e::ReadFile;
using e2e::RunProgram;

constexpr size_t kProfileLength = 990, kProfileLastField = 978;
constexpr size_t kClassifiedLength = 480, kClassifiedLastField = 468;

// Net message whose lines 3 and 4 name nobody in B's post.dat.
constexpr char kUnknownRecipient[] =
    "DANA REYES\r\nOAKWOOD BBS\r\nPat Nobody\r\nPATN\r\n03-14-94\r\n\r\nHello?\r\n";

// The board as the demo sets it up: the checked-in files, and the door's
// binary files made from their sources (NAME.txt gives NAME).
void SetUpBoard(const std::string& from, const std::string& to) {
  fs::create_directories(to + "/msgbase");
  fs::create_directories(to + "/inbound");
  for (const auto& entry : fs::directory_iterator(from)) {
    const std::string name = entry.path().filename().string();
    const std::string kind = name == "profile.3pr.txt" ? "profile"
                             : name == "match.3cl.txt" ? "classified"
                             : name == "post.dat.txt"  ? "post"
                                                       : "";
    if (kind.empty()) {
      fs::copy_file(entry.path(), to + "/" + name);
      continue;
    }
    const e2e::Ran made = RunProgram(
        {DOOR_SAMPLE, kind, entry.path().string(), to + "/" + name.substr(0, name.size() - 4)},
        to);
    ASSERT_EQ(made.status, 0) << made.output;
  }
}

// The records of a door file, in order.
std::vector<std::string> Records(const std::string& file, size_t length) {
  std::vector<std::string> records;
  for (size_t at = 0; at < file.size(); at += length) records.push_back(file.substr(at, length));
  std::sort(records.begin(), records.end());
  return records;
}

// The records as the receiving side writes them: the last field holds
// "NONE" and blanks. txgate posts its item files in directory order, which
// on Linux need not be the order of the export file: compared as a set.
std::vector<std::string> Arrived(const std::string& exported, size_t length, size_t lastField) {
  std::vector<std::string> records = Records(exported, length);
  for (std::string& record : records) {
    std::string last = "NONE";
    last.resize(length - lastField, ' ');
    record.replace(lastField, last.size(), last);
  }
  std::sort(records.begin(), records.end());
  return records;
}

struct Archiver {
  const char* name;
  std::string signature;  // the bundle's first bytes
};

void PrintTo(const Archiver& a, std::ostream* os) { *os << a.name; }

class Road : public ::testing::TestWithParam<Archiver> {};

TEST_P(Road, CarriesEveryItemFromTheDoorOfAToTheDoorOfB) {
  const Archiver& archiver = GetParam();
  if (!e2e::HaveProgram(archiver.name)) GTEST_SKIP() << archiver.name << " is not installed";

  e2e::Scratch scratch;
  const std::string a = scratch / "A", b = scratch / "B";
  SetUpBoard(DEMO_BOARDS "/A", a);
  SetUpBoard(DEMO_BOARDS "/B", b);
  e2e::WriteFile(a + "/PATN0001.3SG", kUnknownRecipient);
  const std::string profiles = ReadFile(a + "/profile.3pr");
  const std::string classifieds = ReadFile(a + "/match.3cl");
  const std::string netMessage = ReadFile(a + "/KIMA0001.3SG");
  ASSERT_EQ(profiles.size(), 2 * kProfileLength);
  ASSERT_EQ(classifieds.size(), kClassifiedLength);

  const std::string scannerDir = fs::path(HUDSON_SCAN).parent_path().string();
  const std::vector<std::string> env{"PATH=" + scannerDir + ":" + getenv("PATH"),
                                     std::string("DEMO_ARCHIVER=") + archiver.name, "TERM=dumb"};
  const e2e::Ran tx = e2e::RunOnTerminal({TXGATE, "GATE.CFG"}, a, env);
  ASSERT_EQ(tx.status, 0) << tx.output;

  const std::vector<std::string> bundles = e2e::ListDir(b + "/inbound");
  ASSERT_EQ(bundles.size(), 1u) << tx.output;
  EXPECT_TRUE(std::regex_match(bundles[0], std::regex("0000FFF6\\.(MO|TU|WE|TH|FR|SA|SU)0")))
      << bundles[0];
  EXPECT_EQ(ReadFile(b + "/inbound/" + bundles[0]).substr(0, archiver.signature.size()),
            archiver.signature);

  const e2e::Ran rx = RunProgram({RXGATE, "GATE.CFG"}, b, env);
  ASSERT_EQ(rx.status, 0) << rx.output;

  EXPECT_EQ(Records(ReadFile(b + "/profile.dat"), kProfileLength),
            Arrived(profiles, kProfileLength, kProfileLastField));
  EXPECT_EQ(Records(ReadFile(b + "/match.ad"), kClassifiedLength),
            Arrived(classifieds, kClassifiedLength, kClassifiedLastField));

  // Only the net message to a member of B's post.dat is kept, and nothing
  // of the run is left behind beside the door's files but its lock.
  std::vector<std::string> kept;
  std::vector<std::string> others;
  for (const std::string& name : e2e::ListDir(b)) {
    (std::regex_match(name, std::regex("[0-9]{8}\\.PEP")) ? kept : others).push_back(name);
  }
  EXPECT_EQ(others, (std::vector<std::string>{".rxgate.lock", "GATE.CFG", "inbound", "match.ad",
                                              "msgbase", "post.dat", "profile.dat"}));
  ASSERT_EQ(kept.size(), 1u) << rx.output;
  const std::string pep = ReadFile(b + "/" + kept[0]);
  ASSERT_GE(pep.size(), netMessage.size());
  EXPECT_EQ(pep.substr(0, netMessage.size()), netMessage);
  EXPECT_LE(pep.size() - netMessage.size(), 2u);
  EXPECT_EQ(pep.substr(netMessage.size()), std::string(pep.size() - netMessage.size(), '\0'));
}

INSTANTIATE_TEST_SUITE_P(Bundles, Road,
                         ::testing::Values(Archiver{"zip", "PK\x03\x04"},
                                           Archiver{"arj", "\x60\xEA"},
                                           Archiver{"arc", "\x1A"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
