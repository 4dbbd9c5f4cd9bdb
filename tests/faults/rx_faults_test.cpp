// rxgate run as a program under faults: the disk filling while a record is
// appended, door files that are folders, archivers that crash or fail.
// After each: the door files hold whole records, every packet that was not
// fully handled is kept, every bundle stays, and the exit status says what
// happened (0 all handled, 1 error report, 2 something not handled).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>

#include "tests/faults/fault_run.h"
#include "tests/faults/layouts.h"
#include "tests/support/test_seed.h"

namespace faults {
namespace {

constexpr int kAllHandled = 0;
constexpr int kNotHandled = 2;

// What must hold after every rxgate run on the board.
void ExpectDoorFilesWhole(const Board& board) {
  EXPECT_EQ(DoorFileProblem(board.work("profile.dat"), kProfileLength), "");
  EXPECT_EQ(DoorFileProblem(board.work("match.ad"), kClassifiedLength), "");
  for (const std::string& name : ListDir(board.work())) {
    EXPECT_EQ(name.find(".$$$"), std::string::npos) << "temporary file left: " << name;
    EXPECT_NE(name.rfind(".rxgate-", 0), 0u) << "staging folder left: " << name;
  }
}

Outcome RunRxgate(const Board& board, const RunOptions& options = {}) {
  Outcome outcome = board.Run(RXGATE_PATH, options);
  EXPECT_TRUE(outcome.exited) << "signal " << outcome.signal << "\n" << outcome.output;
  return outcome;
}

const std::string kProfiles = std::string(4 * kProfileLength, 'p');  // four whole records

// A packet with a profile and a classified ad.
std::string ProfileAndAdPacket() {
  return Packet({GatewayMessage("PROFILE", ProfileItemText("Ann")),
                 GatewayMessage("CLASSIFIED", ClassifiedItemText("A bike"))});
}

struct DiskCase {
  const char* name;
  rlim_t limit;
  bool profileFits;
};

class RxgateDiskFull : public ::testing::TestWithParam<DiskCase> {};

// The limit falls: before any temporary file fits, inside the record
// append, or nowhere.
INSTANTIATE_TEST_SUITE_P(Fault, RxgateDiskFull,
                         ::testing::Values(DiskCase{"temporary_file", 700, false},
                                           DiskCase{"record_append", 4 * kProfileLength + 500, false},
                                           DiskCase{"room_enough", 5 * kProfileLength + 100, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(RxgateDiskFull, WhileARecordIsAppendedLosesNothing) {
  Board board;
  board.WriteSettings(false, false);
  const std::string packet = ProfileAndAdPacket();
  WriteFile(board.work("0000ABCD.PKT"), packet);
  WriteFile(board.work("profile.dat"), kProfiles);

  const Outcome ran = RunRxgate(board, FileSizeLimit(GetParam().limit));

  ExpectDoorFilesWhole(board);
  const std::string profiles = ReadFile(board.work("profile.dat"));
  EXPECT_EQ(profiles.substr(0, kProfiles.size()), kProfiles);
  if (GetParam().profileFits) {
    EXPECT_EQ(ran.status, kAllHandled) << ran.output;
    EXPECT_EQ(profiles.size(), kProfiles.size() + kProfileLength);
    EXPECT_FALSE(Exists(board.work("0000ABCD.PKT")));
  } else {
    EXPECT_EQ(ran.status, kNotHandled) << ran.output;
    EXPECT_EQ(profiles, kProfiles);
    EXPECT_EQ(ReadFile(board.work("0000ABCD.BAD")), packet) << ran.output;
  }
}

// A bundle whose extraction cannot be written in full (real zip and
// unzip): the bundle stays for the next run; the part of the packet that
// was extracted is read, and kept as .BAD since it is cut short.
TEST(RxgateBundleDiskFull, WhileABundleIsUnpacked) {
  Board board;
  board.WriteSettings(false, false);
  std::vector<Message> messages;
  for (const char* name : {"Ann", "Bea", "Cid", "Dan"}) {
    messages.push_back(GatewayMessage("PROFILE", ProfileItemText(name)));
  }
  const std::string packet = Packet(messages);
  ASSERT_GT(packet.size(), 2000u);
  WriteFile(board.in("0000ABCD.PKT"), packet);
  if (system("command -v zip >/dev/null") != 0) GTEST_SKIP() << "zip is not installed";
  ASSERT_EQ(system(("cd '" + board.in() + "' && zip -q 0000ABCD.MO0 0000ABCD.PKT && rm 0000ABCD.PKT").c_str()), 0);
  const std::string bundle = ReadFile(board.in("0000ABCD.MO0"));

  const Outcome ran = RunRxgate(board, FileSizeLimit(1500));

  EXPECT_EQ(ran.status, kNotHandled) << ran.output;
  EXPECT_EQ(ReadFile(board.in("0000ABCD.MO0")), bundle);
  ExpectDoorFilesWhole(board);
  EXPECT_EQ(ReadFile(board.work("0000ABCD.BAD")), packet.substr(0, 1500)) << ran.output;
}

struct DoorFolderCase {
  const char* doorFile;
  const char* subject;
};

class RxgateDoorFileIsAFolder : public ::testing::TestWithParam<DoorFolderCase> {};

INSTANTIATE_TEST_SUITE_P(Fault, RxgateDoorFileIsAFolder,
                         ::testing::Values(DoorFolderCase{"profile.dat", "PROFILE"},
                                           DoorFolderCase{"match.ad", "CLASSIFIED"},
                                           DoorFolderCase{"post.dat", "MESSAGE"}),
                         [](const auto& info) { return std::string(info.param.subject); });

TEST_P(RxgateDoorFileIsAFolder, KeepsThePacket) {
  Board board;
  board.WriteSettings(false, false);
  const std::string subject = GetParam().subject;
  const std::string item = subject == "PROFILE"      ? ProfileItemText("Ann")
                           : subject == "CLASSIFIED" ? ClassifiedItemText("A bike")
                                                     : NetMessageText("members", "smith joe");
  const std::string packet = Packet({GatewayMessage(subject, item)});
  WriteFile(board.work("0000ABCD.PKT"), packet);
  ASSERT_EQ(mkdir(board.work(GetParam().doorFile).c_str(), 0755), 0);

  const Outcome ran = RunRxgate(board);

  EXPECT_EQ(ran.status, kNotHandled) << ran.output;
  EXPECT_EQ(ReadFile(board.work("0000ABCD.BAD")), packet) << ran.output;
  EXPECT_TRUE(IsDirectory(board.work(GetParam().doorFile)));
  EXPECT_TRUE(ListDir(board.work(GetParam().doorFile)).empty());
  ExpectDoorFilesWhole(board);
}

struct ArchiverCase {
  const char* name;
  const char* ending;  // how the fake archiver ends, after extracting the packet or not
  bool extracts;
  const char* said;
};

class RxgateArchiverFails : public ::testing::TestWithParam<ArchiverCase> {};

INSTANTIATE_TEST_SUITE_P(
    Fault, RxgateArchiverFails,
    ::testing::Values(ArchiverCase{"crashes", "kill -SEGV $$", false, "signal 11"},
                      ArchiverCase{"crashes_after_extracting", "kill -SEGV $$", true, "signal 11"},
                      ArchiverCase{"exits_3", "exit 3", false, "status 3"},
                      ArchiverCase{"exits_3_after_extracting", "exit 3", true, "status 3"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(RxgateArchiverFails, TheBundleStaysAndTheRunSaysSo) {
  Board board;
  board.WriteSettings(false, false);
  const std::string packet = ProfileAndAdPacket();
  WriteFile(board.bin("packet"), packet);
  const std::string extract = GetParam().extracts ? "cp '" + board.bin("packet") + "' 0000ABCD.PKT\n" : "";
  board.WriteScript(board.bin("PKUNZIP"), extract + GetParam().ending);
  const std::string bundle = "PK\x03\x04 not really a zip";
  WriteFile(board.in("0000ABCD.MO0"), bundle);

  const Outcome ran = RunRxgate(board);

  EXPECT_EQ(ran.status, kNotHandled) << ran.output;
  EXPECT_NE(ran.output.find(GetParam().said), std::string::npos) << ran.output;
  EXPECT_EQ(ReadFile(board.in("0000ABCD.MO0")), bundle);
  EXPECT_EQ(ReadFile(board.work(".rxgate.unread/0000ABCD.MO0")), bundle) << "kept until a run unpacks it";
  ExpectDoorFilesWhole(board);
  // What a failing archiver extracted may be damaged: it is kept, not tossed.
  EXPECT_FALSE(Exists(board.work("profile.dat"))) << ran.output;
  if (GetParam().extracts) {
    EXPECT_EQ(ReadFile(board.work("0000ABCD.BAD")), packet) << ran.output;
  }
}

// A FIFO where a run opens a file: opened the ordinary way it would hold
// the run, and with it the run's lock, for good. Each gets what a folder
// in its place gets.
struct FifoCase {
  const char* name;
  const char* fifo;     // in work/
  const char* subject;  // of the packet's one gateway message
  std::vector<std::string> arguments;
  int status;
  const char* said;     // in the transcript
  bool packetKept;      // as 0000ABCD.BAD; else the packet was read and removed
};

void PrintTo(const FifoCase& c, std::ostream* out) { *out << c.name; }

class RxgateFifo : public ::testing::TestWithParam<FifoCase> {};

INSTANTIATE_TEST_SUITE_P(
    Fault, RxgateFifo,
    ::testing::Values(
        // The .PKT is read in its place, as beside a folder of that name.
        FifoCase{"out_file", "0000ABCD.OUT", "PROFILE", {}, kAllHandled, "Processing File: 0000ABCD.PKT", false},
        FifoCase{"post_dat", "post.dat", "MESSAGE", {}, kNotHandled, "Kept packet as 0000ABCD.BAD", true},
        FifoCase{"profile_dat", "profile.dat", "PROFILE", {}, kNotHandled, "Kept packet as 0000ABCD.BAD", true},
        FifoCase{"match_ad", "match.ad", "CLASSIFIED", {}, kNotHandled, "Kept packet as 0000ABCD.BAD", true},
        FifoCase{"log", "rx.log", "PROFILE", {"--log", "rx.log"}, kAllHandled,
                 "rxgate: log rx.log not opened: it is a FIFO; the run goes on without it", false},
        FifoCase{"settings", "gate.cfg", "PROFILE", {}, 1, "Error nr  75  occurred.", false},
        // A packet of its own beside the one read: not read, and said.
        FifoCase{"packet", "1111AAAA.PKT", "PROFILE", {}, kNotHandled, "1111AAAA.PKT is a FIFO, so it is not read",
                 false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(RxgateFifo, IsRefusedAtOnce) {
  const FifoCase& c = GetParam();
  Board board;
  board.WriteSettings(false, false);
  const std::string subject = c.subject;
  const std::string item = subject == "PROFILE"      ? ProfileItemText("Ann")
                           : subject == "CLASSIFIED" ? ClassifiedItemText("A bike")
                                                     : NetMessageText("joe", "smith");
  const std::string packet = Packet({GatewayMessage(subject, item)});
  WriteFile(board.work("0000ABCD.PKT"), packet);
  if (std::string(c.fifo) == "gate.cfg") std::remove(board.work("gate.cfg").c_str());
  ASSERT_EQ(mkfifo(board.work(c.fifo).c_str(), 0644), 0);

  const Outcome ran = RunRxgate(board, WithinSeconds(20, c.arguments));

  EXPECT_EQ(ran.status, c.status) << ran.output;
  EXPECT_NE(ran.output.find(c.said), std::string::npos) << ran.output;
  struct stat st {};
  EXPECT_TRUE(lstat(board.work(c.fifo).c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) << "the FIFO stays as it was";
  std::remove(board.work(c.fifo).c_str());
  if (c.status == 1) return;
  EXPECT_EQ(Exists(board.work("0000ABCD.BAD")), c.packetKept) << ran.output;
  EXPECT_FALSE(Exists(board.work("0000ABCD.PKT"))) << ran.output;
  if (!c.packetKept) {
    EXPECT_EQ(FileSize(board.work("profile.dat")), static_cast<off_t>(kProfileLength));
  }
  ExpectDoorFilesWhole(board);
}

// SIGKILL while a bundle that no archiver knows is kept, as a copy from an
// inbound on another file system: while the copy is made, or once it has
// its name (or later: the run may end first). The next run leaves one whole
// kept copy, and nothing half made.
TEST(RxgateKilled, WhileABundleIsKeptLeavesOneWholeCopy) {
  std::string pattern = "/dev/shm/gatefault-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) GTEST_SKIP() << "no /dev/shm";
  const std::string inbound = pattern;
  std::shared_ptr<void> removeInbound(nullptr, [&](void*) { std::filesystem::remove_all(inbound); });
  struct Case {
    const char* when;
    bool mustBeCaught;
    std::function<bool(const std::string& name)> named;
  } cases[] = {{"while the copy is made", true, [](const std::string& name) { return name.rfind(".copy-", 0) == 0; }},
               {"once the copy has its name", false, [](const std::string& name) { return name == "0000FFF6.MO0"; }}};
  std::string bundle(16 << 20, 'x');  // long enough to be caught while it is copied
  std::mt19937 random(gate::testing::TestSeed());
  for (char& c : bundle) c = static_cast<char>('a' + random() % 26);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when);
    bool caught = false;
    // A busy machine may let a run slip past the moment: it is tried again.
    for (int attempt = 0; attempt < 3 && !caught; ++attempt) {
      Board board;
      struct stat here {}, there {};
      if (stat(board.work().c_str(), &here) != 0 || stat(inbound.c_str(), &there) != 0 ||
          here.st_dev == there.st_dev) {
        GTEST_SKIP() << "/dev/shm is on the door's file system";
      }
      const std::string lines[] = {"John", "Doe", "1", "2", "3", board.base(), "5", "N", "N", inbound};
      std::string settings;
      for (const std::string& line : lines) settings += line + "\r\n";
      WriteFile(board.work("gate.cfg"), settings);
      WriteFile(inbound + "/0000FFF6.MO0", bundle);
      const std::string kept = board.work(".rxgate.unread");

      const Outcome killed = board.Run(RXGATE_PATH, KillWhen([&] {
        if (!IsDirectory(kept)) return false;
        for (const std::string& name : ListDir(kept)) {
          if (c.named(name)) return true;
        }
        return false;
      }));
      caught = !killed.exited || !c.mustBeCaught;

      // The bundle is said (status 2) by the run that counts it first: the
      // killed one, when it got that far, else the next.
      const std::string tries = kept + "/.tries";
      const bool counted = ReadFileOrEmpty(tries).find("0000FFF6.MO0 ") != std::string::npos;
      const Outcome again = RunRxgate(board);
      EXPECT_EQ(again.status, counted ? kAllHandled : kNotHandled) << again.output;
      EXPECT_EQ(ListDir(kept), (std::vector<std::string>{".tries", "0000FFF6.MO0"})) << "and the runs that tried it";
      EXPECT_TRUE(ReadFile(kept + "/0000FFF6.MO0") == bundle) << "the kept copy is whole";
    }
    EXPECT_TRUE(caught) << "no run was caught " << c.when;
  }
}

// A log that fails is said on standard error once, whatever the number of
// lines the run had for it, and the run goes on without it.
TEST(RxgateLog, ALogThatFailsIsSaidOnceAndTheRunGoesOn) {
  struct Case {
    const char* log;
    std::string said;
  } cases[] = {{"/dev/full", "rxgate: log /dev/full not opened: it is a character device"},
               // Full already: every write past the size limit fails.
               {"rx.log", "rxgate: log rx.log not written: File too large"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    Board board;
    board.WriteSettings(false, false);
    WriteFile(board.work("0000ABCD.PKT"), ProfileAndAdPacket());
    WriteFile(board.work("rx.log"), std::string(3000, 'x'));
    RunOptions options = FileSizeLimit(2000);
    options.arguments = {"--log", c.log};
    const Outcome ran = RunRxgate(board, options);
    EXPECT_EQ(ran.status, kAllHandled) << ran.output;
    size_t said = 0;
    for (size_t at = ran.output.find(c.said); at != std::string::npos; at = ran.output.find(c.said, at + 1)) ++said;
    EXPECT_EQ(said, 1u) << ran.output;
    EXPECT_EQ(FileSize(board.work("profile.dat")), static_cast<off_t>(kProfileLength));
    EXPECT_EQ(FileSize(board.work("rx.log")), 3000);
  }
}

}  // namespace
}  // namespace faults
