// The built rxgate run as a child process on a board of its own, its
// screen read back as the plain transcript.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/dos_names.h"
#include "common/door_records.h"
#include "common/program_options.h"
#include "tests/inbound/rx_fixture.h"
#include "tests/inbound/rx_packet_fixture.h"
#include "common/write_confinement.h"
#include "inbound/bundles/kept_bundles.h"
#include "tests/support/archive_builder.h"

namespace gate::rx {
namespace {

using namespace std::string_literals;
using testing::Board;
using testing::Packet;
using testing::SettingsText;

// A run that gets past its settings shows this line twice: at the start, and again when the frame
// is redrawn after the bundle phase. A run ended by an error report shows it once, so the
// whole-transcript checks tell the two apart.
constexpr std::string_view kBanner = "Orrindale's DUETLINK EchoMail TO Data Version 1.0";

struct ProgramRun {
  CommandResult result;
  std::vector<std::string> lines;  // the transcript, standard error included

  // A child that did not exit by itself gives -1, which matches none of the statuses 0, 1 and 2
  // the tests expect. A crash therefore cannot pass for a result.
  int ExitStatus() const { return result.exited ? result.exitStatus : -1; }
  // Compares whole lines, so a longer line that merely holds the text does not count.
  // HasContaining is for lines of which a test knows only a part, such as an archiver's own
  // output.
  bool Has(std::string_view line) const {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  bool HasContaining(std::string_view part) const {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(part) != std::string::npos; });
  }
  std::string Text() const {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
  }
};

// A clean environment: PATH is the board's bin only, and standard output
// is a pipe, so the screen comes out as a transcript. The sanitizer
// settings pass through, so that a finding aborts the program rather than
// passing for one of its exit statuses.
// wrapper, when given, runs the program (strace and its arguments).
ProgramRun RunProgram(const Board& board, std::vector<std::string> arguments = {"gate.cfg"},
                      std::vector<std::string> wrapper = {}) {
  const bool traced = !wrapper.empty();
  std::vector<std::string> argv = std::move(wrapper);
  for (const char* word : {"/usr/bin/env", "-i"}) argv.emplace_back(word);
  argv.insert(argv.end(), {"PATH=" + board.bin(), "TERM=dumb"});
  for (const std::string name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
    const char* value = std::getenv(name.c_str());
    // The leak check of a sanitized build cannot run under a tracer.
    const std::string untraceable = traced && name == "ASAN_OPTIONS" ? "detect_leaks=0" : "";
    if (value == nullptr && untraceable.empty()) continue;
    argv.push_back(name + "=" + (value ? std::string(value) + ":" : "") + untraceable);
  }
  argv.push_back(RXGATE_PATH);
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  PosixCommandRunner runner;
  ProgramRun run;
  // The descriptor the fake archivers log through reaches them through rxgate.
  const int log = open(board.log().c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
  dup2(log, Board::kArchiverLogFd);
  close(log);
  run.result = runner.Run({argv, board.work(), OutputMode::kShow},
                          [&](std::string_view line) { run.lines.emplace_back(line); });
  close(Board::kArchiverLogFd);
  return run;
}

// Runs a tool with the test's own PATH (to make bundles); false when the
// tool is not installed or failed.
bool Make(const std::vector<std::string>& argv, const std::string& dir) {
  // Looks on the test's PATH, not in the board's bin: a tool found here is still out of rxgate's
  // reach until LinkTool puts it there.
  if (!FindOnPath(argv[0])) return false;
  PosixCommandRunner runner;
  return runner.Run({argv, dir, OutputMode::kShow}, {}).Succeeded();
}

// Looks at the top of the work folder only and takes the extension in any letter case. A packet
// renamed to .BAD does not count as left, so tests that expect one check for it separately.
bool HasPacketLeft(const Board& board) {
  for (const auto& entry : std::filesystem::directory_iterator(board.work())) {
    std::string ext = ToUpperAscii(entry.path().extension().string());
    if (ext == ".PKT") return true;
  }
  return false;
}

bool HasStagingLeft(const Board& board) {
  for (const auto& entry : std::filesystem::directory_iterator(board.work())) {
    if (entry.path().filename().string().rfind(".rxgate-", 0) == 0) return true;
  }
  return false;
}

// A profile in a packet, as a gateway message carries it.
std::string ProfilePacket() {
  // One message with one profile, its fields made with seed 0, so the first one is "T1". Tossing
  // it adds one record to profile.dat, and the tests read the number of tosses from that file's
  // size.
  return testing::Packet({testing::ItemMessage("PROFILE", testing::ItemLines(ProfileLayout()))});
}

// The lines of the log rx.log beside the board's folders, each as its mark,
// a blank and its text.
std::vector<std::string> LogLines(const Board& board) {
  std::vector<std::string> texts;
  std::istringstream lines(board.root.Read("rx.log"));
  for (std::string line; std::getline(lines, line);) {
    // Keeps the two leading characters and what follows the first "] ", so that the changing part
    // between them does not disturb comparisons. "+ [...] packet A.PKT removed" becomes "+ packet
    // A.PKT removed". Each line of the log must hold "] " for this to work.
    texts.push_back(line.substr(0, 2) + line.substr(line.find("] ") + 2));
  }
  return texts;
}

// The whole line must match, its mark included: the same words logged with "+" in place of "?" are
// not found.
bool Logged(const Board& board, const std::string& markAndText) {
  const std::vector<std::string> lines = LogLines(board);
  return std::find(lines.begin(), lines.end(), markAndText) != lines.end();
}

// Fits the settings Board writes: the sysop's name is their first two lines, the path their last.
// The second banner is left out because bundle and packet lines may come before it; a test of a
// quiet run appends it.
std::vector<std::string> StartUpLines(const Board& board) {
  return {std::string(kBanner), "Reading GATE.CFG For Information...",
          "Path to Incoming ArcMail: " + board.in(), "Sysop: John Doe",
          "Checking incoming ArcMail..."};
}

TEST(RxgateProgram, NoBundlesAndNoPackets) {
  Board board;
  // The two leading blanks are part of the argument, since no shell is there to drop them. The run
  // must still find gate.cfg.
  ProgramRun run = RunProgram(board, {"  gate.cfg"});
  std::vector<std::string> expected = StartUpLines(board);
  expected.emplace_back(kBanner);
  EXPECT_EQ(run.lines, expected);
  EXPECT_EQ(run.ExitStatus(), 0);
}

// The settings file's name is taken in any letter case, as txgate takes it.
TEST(RxgateProgram, SettingsFileNamedInAnotherLetterCaseIsRead) {
  // Each pair is the name on disk and the name given on the command line. On a file system that
  // tells letter cases apart, opening the argument as it stands would find nothing. The transcript
  // shows GATE.CFG in both cases, whatever the real spelling.
  const std::pair<std::string, std::string> cases[] = {{"GATE.CFG", "gate.cfg"}, {"gate.cfg", "Gate.Cfg"}};
  for (const auto& [file, argument] : cases) {
    SCOPED_TRACE("rxgate " + argument + " beside " + file);
    Board board;
    std::filesystem::rename(board.work("gate.cfg"), board.work(file));
    ProgramRun run = RunProgram(board, {argument});
    std::vector<std::string> expected = StartUpLines(board);
    expected.emplace_back(kBanner);
    EXPECT_EQ(run.lines, expected);
    EXPECT_EQ(run.ExitStatus(), 0);
  }
}

// Nothing on the screen, but a line of the log for the sysop.
TEST(RxgateProgram, MissingArcMailPathShowsNothing) {
  Board board;
  board.WriteSettings(SettingsText(board.root / "no-such-dir"));
  ProgramRun run = RunProgram(board, {"--log", board.root / "rx.log", "gate.cfg"});
  EXPECT_EQ(run.lines, (std::vector<std::string>{
                           std::string(kBanner), "Reading GATE.CFG For Information...",
                           "Path to Incoming ArcMail: " + board.root / "no-such-dir",
                           "Sysop: John Doe", "Checking incoming ArcMail...", std::string(kBanner)}));
  EXPECT_EQ(run.ExitStatus(), 0);
  EXPECT_TRUE(Logged(board, "? ArcMailPath " + board.root / "no-such-dir" +
                                " is not a folder: no bundle can be unpacked (line 10 of the settings file)"))
      << board.root.Read("rx.log");
}

// The run holds the lock: a staging folder there is a killed run's.
TEST(RxgateProgram, StagingFoldersOfKilledRunsAreRemoved) {
  Board board;
  std::filesystem::create_directories(board.work(".rxgate-Ab12Cd/sub"));
  // The folder holds a packet that could be tossed, so the later check that profile.dat does not
  // exist shows that the folder was removed and not taken in.
  board.WriteWork(".rxgate-Ab12Cd/sub/0000ABCD.PKT", ProfilePacket());
  // With mode 0 nobody but root can list or empty this folder. The removal has to give itself the
  // rights first, or it would stop here and leave the outer folder behind.
  chmod(board.work(".rxgate-Ab12Cd/sub").c_str(), 0);
  // Shares the prefix but has seven characters after the hyphen, where Ab12Cd has six. A removal
  // that went by the prefix alone would delete it.
  std::filesystem::create_directory(board.work(".rxgate-notours"));
  ProgramRun run = RunProgram(board, {"--log", board.root / "rx.log", "gate.cfg"});
  EXPECT_EQ(run.ExitStatus(), 0) << run.Text();
  EXPECT_FALSE(std::filesystem::exists(board.work(".rxgate-Ab12Cd")));
  EXPECT_TRUE(std::filesystem::exists(board.work(".rxgate-notours"))) << "not a staging folder's name";
  EXPECT_FALSE(board.root.Exists("work/profile.dat")) << "nothing of it is tossed";
  EXPECT_TRUE(Logged(board, "- staging folder .rxgate-Ab12Cd of a run that was killed removed"))
      << board.root.Read("rx.log");
}

TEST(RxgateProgram, ErrorReportsEndTheRunWithStatus1) {
  struct Case {
    std::optional<std::string> settings;
    std::vector<std::string> report;
  };
  const Case cases[] = {
      {SettingsText("in", 9), {"Error nr  62  occurred."}},
      {std::nullopt, {"Error nr  53  occurred.", "File: " + std::string(12, ' ') + " not found..."}},
  };
  for (const Case& c : cases) {
    Board board;
    if (c.settings) {
      board.WriteSettings(*c.settings);
    } else {
      std::filesystem::remove(board.work("gate.cfg"));
    }
    board.FakeArchiver("PKUNZIP");
    board.WriteIn("B.MO0", "PK\x03\x04");
    ProgramRun run = RunProgram(board);
    std::vector<std::string> expected{std::string(kBanner), "Reading GATE.CFG For Information..."};
    expected.insert(expected.end(), c.report.begin(), c.report.end());
    EXPECT_EQ(run.lines, expected);
    EXPECT_EQ(run.ExitStatus(), 1);
    EXPECT_TRUE(board.LogLines().empty()) << "no bundle is unpacked after the report";
  }
}

TEST(RxgateProgram, WithoutASettingsFileNameItSaysHowToCallIt) {
  Board board;
  ProgramRun run = RunProgram(board, {});
  EXPECT_EQ(run.lines,
            std::vector<std::string>{"Usage: rxgate [--log FILE] [--uplink ADDRESS [--uplink-password FILE]] [--archiver-time-limit SECONDS] SETTINGS-FILE"});
  EXPECT_EQ(run.ExitStatus(), 1);
}

TEST(RxgateProgram, BundlesAreUnpackedDayByDayFromMonday) {
  Board board;
  board.FakeArchiver("PKUNZIP");
  // The names are chosen so that their alphabetical order is not the order of the days: A is
  // Sunday and B Monday. I.PKT has no day as its extension and must not reach the archiver, while
  // J.MO has a day without a digit.
  for (const char* name : {"A.SU0", "B.MO1", "C.WE0", "D.TU0", "E.MO0", "F.FR0", "G.TH0", "H.SA0",
                           "I.PKT", "J.MO"}) {
    board.WriteIn(name, "PK\x03\x04");
  }
  ProgramRun run = RunProgram(board);
  EXPECT_EQ(run.ExitStatus(), 0) << run.Text();

  std::vector<std::string> days;
  // Made canonical because the fake archiver logs the folder the shell sees as $PWD, which can
  // differ in spelling from the board's path when the temporary directory is reached through a
  // link.
  std::string stagingPrefix = std::filesystem::canonical(board.work()).string() + "/.rxgate-";
  for (const std::string& line : board.LogLines()) {
    if (line.rfind("arg ", 0) == 0) {
      // Holds for each argument logged, so it also shows that PKUNZIP gets nothing but the
      // bundle's path: an option in front of it would fail here.
      ASSERT_EQ(line.rfind("arg " + board.in() + "/", 0), 0u) << "the bundle as one absolute path: " << line;
      // The two characters after the last dot are the day: "SU" from A.SU0, "MO" from J.MO.
      days.push_back(ToUpperAscii(line.substr(line.rfind('.') + 1, 2)));
    } else if (line.rfind("cwd ", 0) == 0) {
      EXPECT_EQ(line.rfind("cwd " + stagingPrefix, 0), 0u) << line;
    }
  }
  // Nine entries for ten files: I.PKT is missing, and Monday stands three times for B.MO1, E.MO0
  // and J.MO. The order among those three is left open, because the directory decides it.
  EXPECT_EQ(days, (std::vector<std::string>{"MO", "MO", "MO", "TU", "WE", "TH", "FR", "SA", "SU"}));
  EXPECT_TRUE(run.Has("Unzipping " + board.in() + "/J.MO")) << "an extension of just MO matches";
  EXPECT_TRUE(run.Has("Unzipping " + board.in() + "/A.SU0"));
  EXPECT_EQ(run.lines.back(), kBanner) << "the frame is drawn again after the bundle phase";
  EXPECT_FALSE(HasStagingLeft(board));
  EXPECT_TRUE(board.root.Exists("in/A.SU0")) << "bundles are never deleted";
}

TEST(RxgateProgram, BundleNameReachesTheArchiverAsOneArgument) {
  Board board;
  board.FakeArchiver("ARJ");
  // The archiver is picked by the first two bytes of the file, not by its name, so both bundles go
  // to ARJ. The names hold a blank, a semicolon, a command substitution and a redirection, which a
  // shell would split or act on.
  board.WriteIn("0000 ;x.MO0", "\x60\xEA");
  board.WriteIn("$(id)>x.TU0", "\x60\xEA");
  ProgramRun run = RunProgram(board);
  std::vector<std::string> calls;
  for (const std::string& line : board.LogLines()) {
    // The working directory is dropped because the staging folder's name differs from run to run.
    // What is left can be compared in full, and Monday's bundle comes before Tuesday's, so the
    // order is fixed.
    if (line.rfind("cwd ", 0) != 0) calls.push_back(line);
  }
  EXPECT_EQ(calls, (std::vector<std::string>{"run ARJ", "arg E", "arg " + board.in() + "/0000 ;x.MO0",
                                             "run ARJ", "arg E", "arg " + board.in() + "/$(id)>x.TU0"}));
  EXPECT_FALSE(board.root.Exists("work/x"));
  EXPECT_EQ(run.ExitStatus(), 0);
}

TEST(RxgateProgram, GarbageAndEmptyBundlesAreNamedAndEndWithStatus2) {
  Board board;
  board.FakeArchiver("ARJ");
  board.WriteIn("A.MO0", "");
  board.WriteIn("B.MO1", "AREA:DUETLINK\r\nnot a bundle\r\n");
  board.WriteIn("C.MO2", "\x60\xEA");
  ProgramRun run = RunProgram(board);
  std::vector<std::string> expected = StartUpLines(board);
  // The directory gives the names in its own order.
  std::vector<std::string> unknown;
  for (const std::string& line : run.lines) {
    if (line.rfind("No archiver knows ", 0) == 0) unknown.push_back(line);
  }
  // Both unknown bundles are Monday's, so either may come first. Sorting makes the comparison
  // independent of that.
  std::sort(unknown.begin(), unknown.end());
  EXPECT_EQ(unknown, (std::vector<std::string>{"No archiver knows " + board.in() + "/A.MO0",
                                               "No archiver knows " + board.in() + "/B.MO1"}));
  EXPECT_TRUE(run.Has("The bundle is kept as .rxgate.unread/A.MO0 until a run unpacks it")) << run.Text();
  EXPECT_TRUE(run.Has("The bundle is kept as .rxgate.unread/B.MO1 until a run unpacks it")) << run.Text();
  EXPECT_TRUE(run.Has("UnArjing " + board.in() + "/C.MO2")) << run.Text();
  // Six lines come on top of the five from StartUpLines: two for the bundles no archiver knows,
  // two that say where these are kept, one for UnArjing, and the second banner. The count shows
  // that nothing else is printed.
  EXPECT_EQ(run.lines.size(), expected.size() + 6) << run.Text();
  EXPECT_EQ(run.ExitStatus(), 2);
  EXPECT_TRUE(board.root.Exists("in/A.MO0") && board.root.Exists("in/B.MO1"));
  EXPECT_TRUE(board.root.Exists("work/.rxgate.unread/A.MO0") && board.root.Exists("work/.rxgate.unread/B.MO1"));
}

TEST(RxgateProgram, WhatCouldNotBeUnpackedIsSaidAndEndsWithStatus2) {
  struct Case {
    std::string head;
    // An empty body means that no fake is installed: the SQZ case must fail without any archiver.
    // In the second case the shell's printf turns \033 and \007 into real ESC and BEL bytes. In
    // the third the script kills itself, so there is a signal to report and no exit status.
    std::string fakeBody;  // for a fake PKUNZIP
    std::string line;
  };
  const Case cases[] = {
      {"HLSQZ1", "", "No program to unpack SQZ bundles here: no Debian package has one"},
      {"PK\x03\x04", "printf 'bad CRC \\033]0;owned\\007\\n'; exit 3\n", "PKUNZIP exited with status 3"},
      {"PK\x03\x04", "kill -9 $$\n", "PKUNZIP was killed by signal 9 (Killed)"},
  };
  for (const Case& c : cases) {
    Board board;
    if (!c.fakeBody.empty()) board.FakeArchiver("PKUNZIP", c.fakeBody);
    board.WriteIn("B.TH0", c.head);
    ProgramRun run = RunProgram(board);
    EXPECT_TRUE(run.Has(c.line)) << run.Text();
    EXPECT_TRUE(run.Has("The bundle is kept as .rxgate.unread/B.TH0 until a run unpacks it")) << run.Text();
    EXPECT_EQ(run.ExitStatus(), 2);
    EXPECT_TRUE(board.root.Exists("in/B.TH0"));
    EXPECT_FALSE(HasStagingLeft(board));
    EXPECT_EQ(run.Text().find('\x1b'), std::string::npos) << "no control code reaches the terminal";
  }
  Board board;
  board.FakeArchiver("PKUNZIP", "printf 'bad CRC \\033]0;owned\\007\\n'; exit 3\n");
  board.WriteIn("B.TH0", "PK\x03\x04");
  // Only a part of the line is looked for, since the control codes printed behind it are shown in
  // some changed form that this test does not fix.
  EXPECT_TRUE(RunProgram(board).HasContaining("bad CRC")) << "the archiver's own output is shown";
}

// One archiver pair to try. Three of the instances make their bundle with the same tool, arc, and
// differ in the extractor, so each of the programs that can unpack that kind is tried alone.
struct RealBundle {
  std::vector<std::string> make;  // the bundle's name follows the tool's arguments
  std::string bundle;
  std::string extractor;          // the only program on rxgate's PATH
  std::string message;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RealBundle. Without it a failing case would be printed as raw bytes instead of, say, "arc ->
// nomarch".
void PrintTo(const RealBundle& bundle, std::ostream* out) {
  *out << bundle.make[0] << " -> " << bundle.extractor;
}

class RealBundleTest : public ::testing::TestWithParam<RealBundle> {};

TEST_P(RealBundleTest, IsUnpackedAndItsPacketProcessedAndRemoved) {
  const RealBundle& c = GetParam();
  Board board;
  // Written to the board's root and not to work, so the only way for it to reach the door
  // directory is through the bundle. It holds no messages, so nothing is tossed.
  board.root.Write("0000ABCD.PKT", Packet({}));
  std::vector<std::string> make = c.make;
  // The order is fixed by the tools: command, options, bundle, member. The first instance gives:
  // zip -q <in>/0000ABCD.MO0 0000ABCD.PKT.
  make.push_back(board.in(c.bundle));
  make.push_back("0000ABCD.PKT");
  if (!board.LinkTool(c.extractor) || !Make(make, board.root.path())) {
    GTEST_SKIP() << c.make[0] << " or " << c.extractor << " is not installed";
  }
  ProgramRun run = RunProgram(board);
  EXPECT_TRUE(run.Has(c.message + board.in(c.bundle))) << run.Text();
  EXPECT_TRUE(run.HasContaining("Processing File: ")) << run.Text();
  EXPECT_TRUE(run.HasContaining("0000ABCD")) << run.Text();
  EXPECT_FALSE(HasPacketLeft(board));
  EXPECT_FALSE(HasStagingLeft(board));
  EXPECT_TRUE(board.root.Exists("in/" + c.bundle));
  EXPECT_EQ(run.ExitStatus(), 0) << run.Text();
}

INSTANTIATE_TEST_SUITE_P(
    Archivers, RealBundleTest,
    ::testing::Values(RealBundle{{"zip", "-q"}, "0000ABCD.MO0", "unzip", "Unzipping "},
                      RealBundle{{"arj", "a"}, "0000ABCD.TU0", "arj", "UnArjing "},
                      RealBundle{{"arc", "a"}, "0000ABCD.WE0", "unar", "UnPaking "},
                      RealBundle{{"arc", "a"}, "0000ABCD.WE1", "arc", "UnPaking "},
                      RealBundle{{"arc", "a"}, "0000ABCD.WE2", "nomarch", "UnPaking "},
                      RealBundle{{"jlha", "a"}, "0000ABCD.TH0", "lhasa", "UnLharcing "}),
    [](const ::testing::TestParamInfo<RealBundle>& info) {
      // Test names may hold only letters, digits and underscores and must be unique in the suite.
      // This gives "zip_unzip" or "arc_unar"; a second instance with the same two programs would
      // clash.
      return info.param.make[0] + "_" + info.param.extractor;
    });

// A sender's bundle that plants files, for each real archiver: members
// that climb out of the folder ("../"), name an absolute path, lie in a
// folder, are links leading out, or carry the names of the door's and
// txgate's own files. Only the packet reaches the door, nothing lands
// beside it or where a path names, and the run says what it left out.
struct HostileBundle {
  std::string extractor;  // the only program on rxgate's PATH
  std::string bundle;
  std::string (*build)(const std::vector<gate::testing::ArchiveMember>&);
  bool links = false;      // the format carries symbolic links
  bool absolute = true;    // and paths long enough for an absolute one
  bool refusesAll = false; // the archiver extracts nothing of such a bundle
};

void PrintTo(const HostileBundle& bundle, std::ostream* out) { *out << bundle.extractor << " " << bundle.bundle; }

class HostileBundleTest : public ::testing::TestWithParam<HostileBundle> {};

TEST_P(HostileBundleTest, GivesTheDoorOnlyItsPacket) {
  const HostileBundle& c = GetParam();
  Board board;
  if (!board.LinkTool(c.extractor)) GTEST_SKIP() << c.extractor << " is not installed";
  std::filesystem::create_directory(board.root / "abs");
  board.WriteWork("profile.dat", "door data");
  const std::string planted = "#!/bin/sh\ntouch '" + board.root / "PLANTED" + "'\n";
  std::vector<gate::testing::ArchiveMember> members = {
      {"../UP.PKT", Packet({})},     {"../../UP2.PKT", Packet({})}, {"sub/IN.PKT", Packet({})},
      {"SECHO.BAT", planted},        {"profile.dat", "planted record"}, {"MSGINFO.BBS", "planted base"},
      {".txgate.jnl", "planted"},    {"12345678.PEP", "planted"},   {"ABCD.3SG", "planted"},
      {"profile.3pr", "planted"},    {"GOOD.PKT", Packet({})},
  };
  if (c.absolute) members.push_back({board.root / "abs/ABS.PKT", Packet({})});
  if (c.links) {
    members.push_back({"LINK.PKT", "../profile.dat", true});
    members.push_back({"UPDIR", "..", true});
    members.push_back({"UPDIR/SECHO.BAT", planted});
  }
  board.WriteIn(c.bundle, c.build(members));

  // arj loops for good on the member ".txgate.jnl": its time limit ends it.
  ProgramRun run = RunProgram(board, {"--log", board.root / "rx.log", "--archiver-time-limit=5", "gate.cfg"});
  EXPECT_EQ(run.ExitStatus(), 2) << run.Text();
  EXPECT_EQ(board.root.Read("work/profile.dat"), "door data");
  for (const auto& entry : std::filesystem::directory_iterator(board.work())) {
    const std::string name = entry.path().filename().string();
    const bool ours = name == "gate.cfg" || name == "profile.dat" || name.rfind(".rxgate", 0) == 0;
    const bool setAside = ToUpperAscii(entry.path().extension().string()) == ".BAD";
    EXPECT_TRUE(ours || setAside) << name << " reached the door\n" << run.Text();
  }
  std::vector<std::string> beside;
  for (const auto& entry : std::filesystem::directory_iterator(board.root.path())) {
    beside.push_back(entry.path().filename().string());
  }
  std::sort(beside.begin(), beside.end());
  EXPECT_EQ(beside, (std::vector<std::string>{"abs", "archiver.log", "bin", "in", "rx.log", "work"}));
  EXPECT_EQ(board.root.Read("archiver.log"), "") << "the test's own, which only fake archivers write";
  EXPECT_TRUE(std::filesystem::is_empty(board.root / "abs"));
  EXPECT_FALSE(HasStagingLeft(board));
  std::vector<std::string> leftOut;
  for (const std::string& line : LogLines(board)) {
    if (line.rfind("? Left out of " + board.in(c.bundle) + ", not packets: ", 0) == 0) leftOut.push_back(line);
  }
  if (c.refusesAll) {
    EXPECT_TRUE(board.root.Exists("work/.rxgate.unread/" + c.bundle)) << board.root.Read("rx.log");
  } else {
    ASSERT_EQ(leftOut.size(), 1u) << board.root.Read("rx.log");
    EXPECT_NE(ToUpperAscii(leftOut[0]).find("SECHO.BAT"), std::string::npos) << leftOut[0];
  }
}

INSTANTIATE_TEST_SUITE_P(
    Archivers, HostileBundleTest,
    ::testing::Values(HostileBundle{"unzip", "0000ABCD.MO0", gate::testing::ZipArchive, true},
                      HostileBundle{"arj", "0000ABCD.TU0", gate::testing::ArjArchive},
                      HostileBundle{"arc", "0000ABCD.WE0", gate::testing::ArcArchive, false, false, true},
                      HostileBundle{"nomarch", "0000ABCD.WE1", gate::testing::ArcArchive, false, false},
                      HostileBundle{"unar", "0000ABCD.WE2", gate::testing::ArcArchive, false, false},
                      HostileBundle{"lhasa", "0000ABCD.TH0", gate::testing::LhaArchive}),
    [](const ::testing::TestParamInfo<HostileBundle>& info) { return info.param.extractor; });

// Whatever the archiver (here one that tries every road out of the staging
// folder), it changes nothing outside it where the kernel can confine it.
TEST(RxgateProgram, AnArchiverCannotWriteOutsideItsStagingFolder) {
  if (!CanConfineWrites()) GTEST_SKIP() << "this kernel has no Landlock";
  Board board;
  board.WriteWork("profile.dat", "door data");
  board.FakeArchiver("PKUNZIP",
                     "echo planted > ../SECHO.BAT\n"
                     "echo planted > ../../PLANTED\n"
                     "ln -s .. up; echo planted > up/MATCH.AD\n"
                     "echo planted >> ../profile.dat\n"
                     "ln ../profile.dat 0000ABCD.PKT\n"
                     "mv ../profile.dat GONE.PKT\n"
                     "echo packet > 1111ABCD.PKT\n");
  board.WriteIn("0000ABCD.MO0", "PK\x03\x04");
  ProgramRun run = RunProgram(board, {"--log", board.root / "rx.log", "gate.cfg"});
  EXPECT_EQ(board.root.Read("work/profile.dat"), "door data");
  for (const char* name : {"work/SECHO.BAT", "PLANTED", "work/MATCH.AD", "work/GONE.PKT", "work/0000ABCD.PKT"}) {
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(board.root / name))) << name;
  }
  EXPECT_TRUE(run.HasContaining("Processing File: 1111ABCD.")) << run.Text();
  EXPECT_TRUE(Logged(board, "? Left out of " + board.in("0000ABCD.MO0") + ", not packets: up (a symbolic link)"))
      << board.root.Read("rx.log");
}

// Bundle names that are not regular files: a line each, and the run never
// waits on one. A link of the mailer's user to a regular file is read as
// its target, which is left as it is; one of another owner is not followed.
TEST(RxgateProgram, ABundleThatIsNotARegularFileIsALineEach) {
  Board board;
  board.root.Write("0000ABCD.PKT", ProfilePacket());
  std::filesystem::create_directory(board.root / "elsewhere");
  if (!board.LinkTool("unzip") || !Make({"zip", "-q", board.root / "elsewhere/real.zip", "0000ABCD.PKT"}, board.root.path())) {
    GTEST_SKIP() << "zip or unzip is not installed";
  }
  const std::string target = board.root.Read("elsewhere/real.zip");
  std::filesystem::create_symlink(board.root / "elsewhere/real.zip", board.in("A.MO0"));
  ASSERT_EQ(mkfifo(board.in("B.MO0").c_str(), 0644), 0);
  std::filesystem::create_directory(board.in("C.MO0"));
  std::filesystem::create_symlink(board.root / "gone.zip", board.in("D.MO0"));
  std::filesystem::create_symlink(board.root / "elsewhere", board.in("E.MO0"));
  board.root.Write("elsewhere/junk.txt", "not a bundle");
  std::filesystem::create_symlink(board.root / "elsewhere/junk.txt", board.in("G.TU0"));
  const bool root = geteuid() == 0;
  if (root) {
    std::filesystem::create_symlink(board.root / "elsewhere/real.zip", board.in("F.MO0"));
    ASSERT_EQ(lchown(board.in("F.MO0").c_str(), 12345, static_cast<gid_t>(-1)), 0);
  }
  const std::string in = board.in();
  ProgramRun run = RunProgram(board, {"--log", board.root / "rx.log", "gate.cfg"});
  EXPECT_EQ(run.ExitStatus(), 2) << run.Text();
  for (const std::string& line :
       {"? " + in + "/B.MO0 is a FIFO, so it is not read", "? " + in + "/C.MO0 is a folder, so it is not read",
        "? " + in + "/D.MO0 is a symbolic link to nothing, so it is not read",
        "? " + in + "/E.MO0 is a symbolic link to a folder, so it is not read",
        "- bundle " + in + "/A.MO0 is a symbolic link: read as its target, which is left as it is",
        "+ bundle " + in + "/A.MO0 unpacked with unzip"}) {
    EXPECT_TRUE(Logged(board, line)) << line << "\n" << board.root.Read("rx.log");
  }
  if (root) {
    EXPECT_TRUE(Logged(board, "? " + in + "/F.MO0 is a symbolic link to a file of another owner, so it is not read"))
        << board.root.Read("rx.log");
  }
  EXPECT_EQ(board.root.Read("work/profile.dat").size(), kProfileRecordLength) << "the link's bundle read once";
  EXPECT_EQ(board.root.Read("elsewhere/real.zip"), target);
  EXPECT_TRUE(std::filesystem::is_symlink(board.in("A.MO0")));
  // One it cannot unpack is kept as its target's bytes, and known for it.
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(board.work(".rxgate.unread/G.TU0"))));
  EXPECT_EQ(board.root.Read("work/.rxgate.unread/G.TU0"), "not a bundle");
  EXPECT_EQ(board.root.Read("elsewhere/junk.txt"), "not a bundle");
  RunProgram(board, {"--log", board.root / "rx.log", "gate.cfg"});
  EXPECT_FALSE(board.root.Exists("work/.rxgate.unread/G1.TU0"));
  EXPECT_TRUE(Logged(board, "- bundle " + in + "/G.TU0 is kept unread here: it was tried from there"));
}

// A bundle rxgate could not read is kept, so the board's tosser can take
// the original: a later run unpacks it once its archiver is there. The
// inbound on another file system gets a copy instead of a link.
TEST(RxgateProgram, ABundleNotReadIsKeptUntilARunUnpacksIt) {
  for (const bool otherFileSystem : {false, true}) {
    SCOPED_TRACE(otherFileSystem ? "an inbound on another file system" : "an inbound beside the door");
    Board board;
    std::string inbound = board.in();
    std::shared_ptr<void> removeInbound;
    if (otherFileSystem) {
      std::string pattern = "/dev/shm/gatetest-XXXXXX";
      struct stat here {}, there {};
      if (mkdtemp(pattern.data()) == nullptr || stat(board.work().c_str(), &here) != 0 ||
          stat(pattern.c_str(), &there) != 0 || here.st_dev == there.st_dev) {
        GTEST_SKIP() << "no other file system at /dev/shm";
      }
      inbound = pattern;
      removeInbound.reset(static_cast<void*>(nullptr), [inbound](void*) { std::filesystem::remove_all(inbound); });
      board.WriteSettings(SettingsText(inbound));
    }
    board.root.Write("0000ABCD.PKT", ProfilePacket());
    if (!FindOnPath("unzip") || !Make({"zip", "-q", inbound + "/0000ABCD.MO0", "0000ABCD.PKT"}, board.root.path())) {
      GTEST_SKIP() << "zip or unzip is not installed";
    }
    auto read = [](const std::string& path) {
      std::ifstream in(path, std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string bundle = read(inbound + "/0000ABCD.MO0");
    const std::string kept = board.work(".rxgate.unread/0000ABCD.MO0");
    const std::string log = "--log=" + board.root / "rx.log";

    ProgramRun first = RunProgram(board, {log, "gate.cfg"});
    EXPECT_EQ(first.ExitStatus(), 2) << first.Text();
    EXPECT_TRUE(first.Has("The bundle is kept as .rxgate.unread/0000ABCD.MO0 until a run unpacks it"))
        << first.Text();
    struct stat original {}, keptOne {};
    ASSERT_EQ(stat((inbound + "/0000ABCD.MO0").c_str(), &original), 0);
    ASSERT_EQ(stat(kept.c_str(), &keptOne), 0);
    EXPECT_EQ(original.st_ino == keptOne.st_ino, !otherFileSystem) << "a link, or a copy across file systems";
    EXPECT_EQ(original.st_mtim.tv_sec, keptOne.st_mtim.tv_sec);
    EXPECT_EQ(read(kept), bundle);
    std::filesystem::remove(inbound + "/0000ABCD.MO0");  // as the tosser takes it

    // Said again, but the run's status is for what is new.
    ProgramRun second = RunProgram(board, {log, "gate.cfg"});
    EXPECT_EQ(second.ExitStatus(), 0) << second.Text();
    EXPECT_TRUE(second.Has("Unzipping .rxgate.unread/0000ABCD.MO0")) << second.Text();
    EXPECT_TRUE(second.Has("The bundle stays kept until a run unpacks it")) << second.Text();

    ASSERT_TRUE(board.LinkTool("unzip"));
    ProgramRun third = RunProgram(board, {log, "gate.cfg"});
    EXPECT_EQ(third.ExitStatus(), 0) << third.Text();
    EXPECT_EQ(board.root.Read("work/profile.dat").size(), kProfileRecordLength);
    EXPECT_FALSE(std::filesystem::exists(kept));
    EXPECT_FALSE(HasPacketLeft(board));
    EXPECT_TRUE(Logged(board, "+ kept bundle .rxgate.unread/0000ABCD.MO0 removed: this run unpacked it"));
    EXPECT_TRUE(Logged(board, "- kept bundle .rxgate.unread/0000ABCD.MO0 not unpacked (no program to unpack "
                              "PKUNZIP bundles here; install the Debian package unzip): it stays kept"));

    EXPECT_EQ(RunProgram(board, {log, "gate.cfg"}).ExitStatus(), 0);
    EXPECT_EQ(board.root.Read("work/profile.dat").size(), kProfileRecordLength) << "tossed once";
  }
}

// A bundle no run can read is not kept for ever: the run that keeps it
// ends with status 2, the runs after it say it again without that status,
// and after the tenth of them it leaves for the folder the sysop reads,
// said once; the same bundle still in the inbound is then passed by.
TEST(RxgateProgram, ABundleStillUnreadAfterTenRunsIsLeftForTheSysop) {
  Board board;
  board.WriteIn("0000ABCD.MO0", "no archive");
  const std::string log = "--log=" + board.root / "rx.log";
  std::vector<int> statuses;
  for (int run = 1; run <= 12; ++run) statuses.push_back(RunProgram(board, {log, "gate.cfg"}).ExitStatus());
  EXPECT_EQ(statuses, (std::vector<int>{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(board.root.Read("work/rxgate.unreadable/0000ABCD.MO0"), "no archive");
  EXPECT_FALSE(board.root.Exists("work/.rxgate.unread/0000ABCD.MO0"));
  EXPECT_EQ(board.root.Read("in/0000ABCD.MO0"), "no archive") << "the inbound's bundle is left alone";
  const std::vector<std::string> lines = LogLines(board);
  auto count = [&](const std::string& part) {
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
  };
  EXPECT_EQ(count("? kept bundle .rxgate.unread/0000ABCD.MO0 still not unpacked (no archiver knows it) after 10 runs "
                  "or 7 days: left for the sysop as rxgate.unreadable/0000ABCD.MO0"),
            1)
      << board.root.Read("rx.log");
  EXPECT_EQ(count("- kept bundle .rxgate.unread/0000ABCD.MO0 not unpacked (no archiver knows it): it stays kept"), 9);
  EXPECT_EQ(count("- bundle " + board.in("0000ABCD.MO0") + " was left for the sysop in rxgate.unreadable: it is not read"),
            2)
      << "by the run that moved it and the one after";
}

// A folder of the kept bundles that cannot be made (a file has its name):
// a new bundle that could not be kept is an error the sysop hears of, since
// the tosser may take it unread; a kept one at its last try stays kept.
TEST(RxgateProgram, ABundleThatCannotBeKeptOrLeftForTheSysopIsSaid) {
  struct Case {
    const char* name;
    const char* fileInTheWay;
    std::function<void(const Board&)> arrange;
    std::string line;  // in the log
    std::string screen = {};
  };
  const Case cases[] = {
      {"a new bundle", ".rxgate.unread",
       [](const Board& board) { board.WriteIn("0000ABCD.MO0", "no archive"); },
       "! bundle IN/0000ABCD.MO0 not unpacked (no archiver knows it) and not kept (cannot make .rxgate.unread: Not "
       "a directory): the tosser may take it unread",
       "The bundle could not be kept (cannot make .rxgate.unread: Not a directory): the tosser may take it unread"},
      {"a kept bundle at its last try", "rxgate.unreadable",
       [](const Board& board) {
         std::filesystem::create_directory(board.work(".rxgate.unread"));
         board.WriteWork(".rxgate.unread/0000ABCD.MO0", "no archive");
         board.WriteWork(".rxgate.unread/.tries", "0000ABCD.MO0 " + std::to_string(kMostRuns - 1) + " 0\n");
       },
       "? kept bundle .rxgate.unread/0000ABCD.MO0 could not be left for the sysop: cannot make rxgate.unreadable: "
       "Not a directory",
       "The bundle stays kept until a run unpacks it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    board.WriteWork(c.fileInTheWay, "the sysop's");
    c.arrange(board);
    ProgramRun run = RunProgram(board, {"--log", board.root / "rx.log", "gate.cfg"});
    EXPECT_EQ(run.ExitStatus(), 2) << run.Text();
    EXPECT_TRUE(run.Has(c.screen)) << run.Text();
    std::string line = c.line;
    if (size_t at = line.find("IN/"); at != std::string::npos) line.replace(at, 2, board.in());
    EXPECT_TRUE(Logged(board, line)) << board.root.Read("rx.log");
    EXPECT_EQ(board.root.Read(std::string("work/") + c.fileInTheWay), "the sysop's");
  }
}

// A bundle its archiver finds damaged (real zip, one byte changed) is not
// tossed blindly: its packet is kept as .BAD, the bundle kept too.
TEST(RxgateProgram, ABundleWithACrcErrorIsNotTossed) {
  Board board;
  board.root.Write("0000ABCD.PKT", ProfilePacket());
  // "-0" stores the member without compression, so the packet's text can be found and changed
  // inside the zip file. Compressed, one changed byte could break the unpacking itself instead of
  // just the checksum.
  if (!board.LinkTool("unzip") || !Make({"zip", "-q", "-0", board.in("0000ABCD.MO0"), "0000ABCD.PKT"}, board.root.path())) {
    GTEST_SKIP() << "zip or unzip is not installed";
  }
  // Stored, the packet's bytes stand in the bundle as they are: one
  // character of the item's first data line changed makes its first field
  // "T2" for "T1", an item that would decode and toss.
  std::string bundle = board.root.Read("in/0000ABCD.MO0");
  // The search text is four characters long: CR, LF, the "+" before an item line, and "M", the
  // length mark of a full encoded line of 45 bytes. Adding 4 gives the first group of four
  // characters, which carries the first three bytes of the item.
  const size_t group = bundle.find("\r\n+M") + 4;
  ASSERT_EQ(bundle.substr(group, 4), "5#$-") << "the group of \"T1\\r\"";
  // Each character carries six bits as its code minus 32. "5#$-" is 21, 3, 4, 13, which makes the
  // bytes 54 31 0D in hex, "T1" and CR. With "(" the third value is 8, and the bytes become 54 32
  // 0D, "T2" and CR. The length stays the same, so only the checksum can show the change.
  bundle[group + 2] = '(';
  board.WriteIn("0000ABCD.MO0", bundle);

  ProgramRun run = RunProgram(board, {"--log", board.root / "rx.log", "gate.cfg"});
  EXPECT_EQ(run.ExitStatus(), 2) << run.Text();
  EXPECT_TRUE(run.HasContaining("bad CRC")) << run.Text();
  EXPECT_FALSE(board.root.Exists("work/profile.dat")) << run.Text();
  EXPECT_TRUE(board.root.Exists("work/0000ABCD.BAD")) << run.Text();
  EXPECT_FALSE(HasPacketLeft(board));
  // Compared with the changed bytes: the bundle is kept as it came in, damage included.
  EXPECT_EQ(board.root.Read("work/.rxgate.unread/0000ABCD.MO0"), bundle);
  // The status 2 in this line is unzip's own. That the run also ends with 2 is a separate matter,
  // as it does so for other causes too.
  EXPECT_TRUE(Logged(board, "? Kept packet 0000ABCD.PKT as 0000ABCD.BAD, not tossed: unzip exited with status 2"))
      << board.root.Read("rx.log");
}

TEST(RxgateProgram, ZipCannotWriteOutsideNorPlantALink) {
  Board board;
  std::filesystem::create_directories(board.root / "mk/sub");
  board.root.Write("mk/X.PKT", Packet({}));
  std::filesystem::create_symlink("/etc/passwd", board.root / "mk/sub/LINK.PKT");
  if (!board.LinkTool("unzip") ||
      !Make({"zip", "-q", "--symlinks", board.in("0000ABCD.FR0"), "../X.PKT", "LINK.PKT"}, board.root / "mk/sub")) {
    GTEST_SKIP() << "zip or unzip is not installed";
  }
  std::filesystem::remove(board.root / "mk/X.PKT");
  ProgramRun run = RunProgram(board);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(board.root / "X.PKT")));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(board.work("LINK.PKT"))));
  EXPECT_TRUE(run.HasContaining(", not packets: LINK.PKT (a symbolic link)")) << run.Text();
  EXPECT_TRUE(run.HasContaining("X.PKT")) << "the packet itself is taken in and processed";
  EXPECT_FALSE(HasPacketLeft(board));
  // unzip warns about the "../" it skipped, and the link was refused: the
  // run says the bundle was not wholly handled.
  EXPECT_EQ(run.ExitStatus(), 2) << run.Text();
}

TEST(RxgateProgram, UnpackedFilesNeverReplaceOnesThere) {
  Board board;
  board.WriteWork("profile.dat", "door data");
  board.WriteWork("0000ABCD.PKT", Packet({}));
  board.root.Write("PROFILE.DAT", "from the network");
  board.root.Write("0000ABCD.PKT", Packet({}));
  if (!board.LinkTool("unzip") ||
      !Make({"zip", "-q", board.in("0000ABCD.SA0"), "PROFILE.DAT", "0000ABCD.PKT"}, board.root.path())) {
    GTEST_SKIP() << "zip or unzip is not installed";
  }
  ProgramRun run = RunProgram(board);
  EXPECT_EQ(board.root.Read("work/profile.dat"), "door data");
  EXPECT_FALSE(board.root.Exists("work/PROFILE1.DAT"));
  EXPECT_TRUE(run.Has("Left out of " + board.in("0000ABCD.SA0") + ", not packets: PROFILE.DAT")) << run.Text();
  EXPECT_TRUE(run.Has("0000ABCD.PKT exists already: unpacked as 0000ABC1.PKT")) << run.Text();
  int processed = 0;
  for (const std::string& line : run.lines) processed += line.rfind("Processing File: ", 0) == 0;
  EXPECT_EQ(processed, 2) << run.Text();
  EXPECT_FALSE(HasPacketLeft(board));
  EXPECT_EQ(run.ExitStatus(), 2);
}

TEST(RxgateProgram, PacketsInFoldersOfABundleAreLeftOut) {
  Board board;
  std::filesystem::create_directories(board.root / "mk/a");
  std::filesystem::create_directories(board.root / "mk/b");
  board.root.Write("mk/a/0000ABCD.PKT", Packet({}));
  board.root.Write("mk/b/0000ABCD.PKT", Packet({}));
  if (!board.LinkTool("unzip") ||
      !Make({"zip", "-q", board.in("0000ABCD.MO0"), "a/0000ABCD.PKT", "b/0000ABCD.PKT"},
            board.root / "mk")) {
    GTEST_SKIP() << "zip or unzip is not installed";
  }
  ProgramRun run = RunProgram(board);
  int processed = 0;
  for (const std::string& line : run.lines) processed += line.rfind("Processing File: ", 0) == 0;
  EXPECT_EQ(processed, 0) << run.Text();
  EXPECT_TRUE(run.Has("Left out of " + board.in("0000ABCD.MO0") + ", not packets: a/0000ABCD.PKT, b/0000ABCD.PKT"))
      << run.Text();
  EXPECT_EQ(run.ExitStatus(), 2) << run.Text();
}

TEST(RxgateProgram, AMemberThatIsNotAn8Point3NameIsLeftOut) {
  Board board;
  board.root.Write("longername.pkt", Packet({}));
  if (!board.LinkTool("unzip") ||
      !Make({"zip", "-q", board.in("0000ABCD.MO0"), "longername.pkt"}, board.root.path())) {
    GTEST_SKIP() << "zip or unzip is not installed";
  }
  ProgramRun run = RunProgram(board);
  EXPECT_TRUE(run.Has("Left out of " + board.in("0000ABCD.MO0") + ", not packets: longername.pkt")) << run.Text();
  EXPECT_FALSE(std::filesystem::exists(board.work("longername.pkt")));
  EXPECT_EQ(run.ExitStatus(), 2);
}

TEST(RxgateProgram, OutFileBesideAPacketStays) {
  Board board;
  board.WriteWork("0000ABCD.PKT", Packet({}));
  // The same bytes as the .PKT beside it, so only the extension can decide that this one is
  // neither read nor removed.
  board.WriteWork("0000ABCD.OUT", Packet({}));
  ProgramRun run = RunProgram(board);
  EXPECT_FALSE(board.root.Exists("work/0000ABCD.PKT"));
  EXPECT_TRUE(board.root.Exists("work/0000ABCD.OUT"));
  EXPECT_EQ(run.ExitStatus(), 0) << run.Text();
}

// A run that holds the lock while its archiver waits for the test.
TEST(RxgateProgram, ASecondRunBesideAFirstSaysWhyAndTouchesNothing) {
  Board board;
  const std::string release = board.root / "release";
  board.FakeArchiver("PKUNZIP", "echo started >&9\n"
                     "i=0; while [ ! -e '" + release + "' ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i+1)); done\n");
  board.WriteIn("B.MO0", "PK\x03\x04");
  board.WriteWork("A.PKT", ProfilePacket());
  ProgramRun first;
  std::thread firstRun([&] { first = RunProgram(board); });
  auto hasStarted = [&] {
    const std::vector<std::string> lines = board.LogLines();
    return std::find(lines.begin(), lines.end(), "started") != lines.end();
  };
  for (int i = 0; i < 300 && !hasStarted(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ProgramRun second = RunProgram(board);
  board.root.Write("release", "");
  firstRun.join();

  EXPECT_EQ(second.lines, std::vector<std::string>{
                              "rxgate: another rxgate runs in this directory (it holds .rxgate.lock): "
                              "nothing done"});
  // A status of its own, apart from 2 (something was kept).
  EXPECT_EQ(second.ExitStatus(), 5);
  const std::vector<std::string> archiverRuns = board.LogLines();
  EXPECT_EQ(std::count(archiverRuns.begin(), archiverRuns.end(), "run PKUNZIP"), 1);
  EXPECT_EQ(first.ExitStatus(), 0) << first.Text();
  EXPECT_EQ(board.root.Read("work/profile.dat").size(), kProfileRecordLength) << "tossed once";
  EXPECT_FALSE(board.root.Exists("work/A.PKT"));
}

// The system calls themselves, as strace sees them: the lock comes before
// any file of the door directory, and a packet goes only after the door
// file and the directory are synced.
TEST(RxgateProgram, LockFirstAndSyncsBeforeTheRemoval) {
  if (!FindOnPath("strace")) GTEST_SKIP() << "strace is not installed";
  Board board;
  board.WriteWork("A.PKT", ProfilePacket());
  const std::string trace = board.root / "trace";
  ProgramRun run = RunProgram(board, {"gate.cfg"},
                              {*FindOnPath("strace"), "-f", "-y", "-o", trace, "-e",
                               "trace=open,openat,flock,fsync,fdatasync,unlink,unlinkat,rename,renameat2,mkdir"});
  ASSERT_EQ(run.ExitStatus(), 0) << run.Text();
  std::vector<std::string> calls;
  std::istringstream lines(board.root.Read("trace"));
  for (std::string line; std::getline(lines, line);) calls.push_back(line);
  // Gives an index, or calls.size() when nothing matches. That value may also be passed as from:
  // the next search then starts at the end and gives the same number, so a missing step fails the
  // strict comparisons between the syncs.
  auto first = [&](const std::function<bool(const std::string&)>& holds, long from = 0) {
    return std::find_if(calls.begin() + from, calls.end(), holds) - calls.begin();
  };
  const auto lock = first([](const std::string& l) { return l.find("flock(") != std::string::npos; });
  ASSERT_LT(lock, static_cast<long>(calls.size()));
  EXPECT_NE(calls[lock].find(".rxgate.lock"), std::string::npos) << calls[lock];
  // A relative name is one of the door directory's, the lock file aside.
  const std::string relative = "AT_FDCWD<" + board.work() + ">, \"";
  const auto doorFile = first([&](const std::string& l) {
    const size_t at = l.find(relative);
    // strace prints the directory and then the quoted name. A "/" right after the quote is an
    // absolute path, such as a system library's, and does not count by itself; the second half
    // catches absolute paths that lead into the door directory.
    const bool inDoorDirectory = (at != std::string::npos && l[at + relative.size()] != '/') ||
                                 l.find("\"" + board.work() + "/") != std::string::npos;
    return inDoorDirectory && l.find(".rxgate.lock") == std::string::npos;
  });
  EXPECT_LT(lock, doorFile) << calls[doorFile];
  const auto syncProfile = first([&](const std::string& l) {
    // "fsync(" does not occur inside "fdatasync(", so for the door file only a full fsync counts.
    // The search for the dupe store therefore has to name both calls.
    return l.find("fsync(") != std::string::npos && l.find("/profile.dat>") != std::string::npos;
  });
  // The first run of a board makes its dupe store, and syncs the directory
  // for it, before the first record is appended.
  const auto syncDirectory = first([&](const std::string& l) {
    return l.find("fsync(") != std::string::npos && l.find("<" + board.work() + ">") != std::string::npos;
  }, syncProfile);
  // The store's bytes and length: fdatasync will do.
  const auto syncStore = first([&](const std::string& l) {
    return (l.find("fsync(") != std::string::npos || l.find("fdatasync(") != std::string::npos) &&
           l.find("/.rxgate.dupes>") != std::string::npos;
  }, syncProfile);
  const auto removal = first([](const std::string& l) {
    // "unlink" matches unlinkat too. The quotes around the name make sure that it is this packet
    // and not a longer name that ends in A.PKT.
    return l.find("unlink") != std::string::npos && l.find("\"A.PKT\"") != std::string::npos;
  });
  ASSERT_LT(removal, static_cast<long>(calls.size()));
  EXPECT_LT(syncProfile, syncDirectory);
  EXPECT_LT(syncDirectory, removal);
  // What was tossed is in the store before the packet goes.
  EXPECT_LT(syncStore, removal);
}

TEST(RxgateProgram, AnArchiversRewrittenProgressLineIsOneLine) {
  Board board;
  // The script prints a tab, "A.PKT   0%", four backspaces, "100%", CR, BEL and LF. The backspaces
  // go back over the last four columns, "  0%", so "100%" lands on them and the result is "A.PKT
  // 100%". The bullet and seven blanks before it fill the eight columns of the tab.
  board.FakeArchiver("PKUNZIP", "printf '\\tA.PKT   0%%\\b\\b\\b\\b100%%\\r\\a\\n'\n");
  board.WriteIn("B.MO0", "PK\x03\x04");
  ProgramRun run = RunProgram(board);
  EXPECT_TRUE(run.Has("\u2022       A.PKT 100%")) << run.Text();
}

// One line per bundle, packet and kept file in the --log file, and the
// error report that ends a run.
TEST(RxgateProgram, TheLogTellsWhatBecameOfEachBundleAndPacket) {
  Board board;
  board.WriteIn("X.MO0", "not a bundle");
  board.WriteWork("A.PKT", ProfilePacket());
  // A packet header and a single byte after it: a message is begun but not there, so the packet is
  // kept as .BAD.
  board.WriteWork("B.PKT", testing::PacketHeader() + "\x02");
  ProgramRun run = RunProgram(board, {"--log", board.root / "rx.log", "gate.cfg"});
  ASSERT_EQ(run.ExitStatus(), 2) << run.Text();
  std::vector<std::string> log = LogLines(board);
  // Gives a line's place in the log, or log.size() when it is missing. "Less than end" therefore
  // just says that the line is there, whatever its place.
  auto at = [&](const std::string& text) { return std::find(log.begin(), log.end(), text) - log.begin(); };
  const long end = static_cast<long>(log.size());
  EXPECT_LT(at("? bundle " + board.in() +
               "/X.MO0 not unpacked (no archiver knows it): kept as .rxgate.unread/X.MO0 until a run unpacks it"),
            end);
  EXPECT_LT(at("+ packet A.PKT read: 1 message"), at("+ packet A.PKT removed"));
  EXPECT_LT(at("? Kept packet as B.BAD: it ends inside a message"), end);
  EXPECT_EQ(log.back(), "+ rxgate ended, exit status 2");

  std::filesystem::remove(board.work("gate.cfg"));
  RunProgram(board, {"--log", board.root / "rx.log", "gate.cfg"});
  log = LogLines(board);
  // The last but one, because the final line is the one that gives the run's exit status. The
  // second run adds to the same log, so the places are counted from the end.
  EXPECT_EQ(log[log.size() - 2], "! Error nr 53 (File not found) on open gate.cfg: the run ends");
}

// A record the run keeps of its own (the packets set aside, the runs that
// tried the kept bundles) that cannot be written costs only what it
// remembers: the run goes on, and the log says which file stood in the way.
TEST(RxgateProgram, ARecordOfTheRunThatCannotBeWrittenIsSaidAndTheRunGoesOn) {
  Board board;
  board.WriteIn("X.MO0", "not a bundle");
  board.WriteWork("B.PKT", testing::PacketHeader() + "\x02");
  std::filesystem::create_directories(board.work(".rxgate.bad.new"));
  std::filesystem::create_directories(board.work(".rxgate.unread/.tries.new"));
  ProgramRun run = RunProgram(board, {"--log", board.root / "rx.log", "gate.cfg"});
  EXPECT_EQ(run.ExitStatus(), 2) << run.Text();
  EXPECT_TRUE(board.root.Exists("work/B.BAD"));
  EXPECT_TRUE(board.root.Exists("work/.rxgate.unread/X.MO0"));
  EXPECT_TRUE(Logged(board, "? the record of packets set aside was not written (.rxgate.bad.new: it is a folder): "
                            "a later run may set the same packet aside again"))
      << board.root.Read("rx.log");
  EXPECT_TRUE(Logged(board, "- the runs that tried the kept bundles were not counted: "
                            ".rxgate.unread/.tries.new: it is a folder"))
      << board.root.Read("rx.log");
}

// What the run does not read is said on the screen and in the log: a
// packet name that is no regular file, a gateway message without CR line
// ends.
TEST(RxgateProgram, WhatIsNotReadIsSaid) {
  Board board;
  // The link leads to a packet that would be tossed under a regular name, so the refusal is due to
  // the link and not to the content.
  board.WriteWork("real.dat", ProfilePacket());
  std::filesystem::create_symlink("real.dat", board.work("0000ABCD.PKT"));
  const std::string lfOnly =
      testing::GatewayBody(testing::GatewayEncode(testing::CrLfLines(testing::ItemLines(ProfileLayout()))), "\n");
  // The first message holds the same item as the second and differs in its line ends, with LF
  // alone. Messages are numbered from 1 in the log, so the refusal must name message 1 and nothing
  // may be said of message 2.
  board.WriteWork("B.PKT", testing::Packet({testing::Message().Text(lfOnly),
                                            testing::ItemMessage("PROFILE", testing::ItemLines(ProfileLayout()))}));
  ProgramRun run = RunProgram(board, {"--log", board.root / "rx.log", "gate.cfg"});
  EXPECT_EQ(run.ExitStatus(), 2) << run.Text();
  EXPECT_TRUE(run.Has("0000ABCD.PKT is a symbolic link, so it is not read")) << run.Text();
  const std::string log = board.root.Read("rx.log");
  EXPECT_TRUE(Logged(board, "? 0000ABCD.PKT is a symbolic link, so it is not read")) << log;
  EXPECT_TRUE(Logged(board, "? gateway message 1 not tossed: its text has no CR line ends (LF alone, or none), "
                            "so it holds no item line")) << log;
  EXPECT_EQ(log.find("gateway message 2"), std::string::npos) << "a message with CR line ends has lines\n" << log;
  EXPECT_TRUE(std::filesystem::is_symlink(board.work("0000ABCD.PKT")));
  EXPECT_EQ(board.root.Read("work/profile.dat").size(), kProfileRecordLength) << "the second message is tossed";
}

// With the uplink named, a packet (crashwrite's, of type 2+) from another
// address or without the uplink's password is kept as .BAD, untouched; the
// uplink's own is tossed.
TEST(RxgateProgram, OnlyTheUplinksPacketsAreTossedWhenItIsNamed) {
  if (!FindOnPath("crashwrite")) GTEST_SKIP() << "crashwrite (crashmail) is not installed";
  Board board;
  std::filesystem::create_directory(board.root / "out");
  // Three different profiles: crashwrite gives the messages of one second
  // the same MSGID, so none is given.
  int seed = 0;
  // The ASSERT inside leaves only this lambda, not the test. ++seed gives each packet another
  // profile, so none of the three can be taken for a repeat of another.
  auto crashwrite = [&](const std::string& from, const std::string& password, const std::string& name) {
    std::string text;
    for (const std::string& line :
         testing::GatewayEncode(testing::CrLfLines(testing::ItemLines(ProfileLayout(), ++seed)))) {
      text += "+" + line + "\n";
    }
    board.root.Write("text.txt", text);
    ASSERT_TRUE(Make({"crashwrite", "DIR", board.root / "out", "FROMNAME", "DUETLINK", "TONAME", "DUETLINK",
                      "SUBJECT", "PROFILE", "AREA", "DUETLINK", "FROMADDR", from, "TOADDR", "2:250/10",
                      "PASSWORD", password, "NOMSGID", "TEXT", board.root / "text.txt"},
                     board.root.path()));
    // Takes the first entry it meets, so the out folder must hold just the packet made now. The
    // rename that follows empties it again for the next call.
    const auto written = std::filesystem::directory_iterator(board.root / "out")->path();
    std::filesystem::rename(written, board.work(name));
  };
  crashwrite("2:250/1", "SECRET", "00000001.PKT");
  crashwrite("2:250/99", "SECRET", "00000099.PKT");
  // The right address with the password one character short: a match on the beginning alone would
  // let this packet through.
  crashwrite("2:250/1", "SECRE", "0000000B.PKT");
  // In small letters and with a line end, while the packets carry capitals. The uplink's own
  // packet is tossed all the same, so neither makes a difference.
  board.root.Write("uplink.pw", "secret\n");

  ProgramRun run = RunProgram(board, {"--log", board.root / "rx.log", "--uplink", "2:250/1", "--uplink-password",
                                      board.root / "uplink.pw", "gate.cfg"});
  EXPECT_EQ(run.ExitStatus(), 2) << run.Text();
  EXPECT_TRUE(run.Has("Kept packet as 00000099.BAD: it is from 2:250/99, not from the uplink 2:250/1")) << run.Text();
  EXPECT_TRUE(run.Has("Kept packet as 0000000B.BAD: its password is not the uplink's")) << run.Text();
  EXPECT_EQ(board.root.Read("work/profile.dat").size(), kProfileRecordLength) << run.Text();
  EXPECT_FALSE(HasPacketLeft(board));
  EXPECT_TRUE(Logged(board, "+ rxgate " + std::string(kVersion) +
                                " started with gate.cfg, packets from 2:250/1 only, with its password"))
      << board.root.Read("rx.log");
  // The log is put in capitals first, so the password is found as the file spells it and as the
  // packets do.
  EXPECT_EQ(ToUpperAscii(board.root.Read("rx.log")).find("SECRET"), std::string::npos) << "no password in the log";

  // Without the options every packet is tossed, as before.
  for (const char* name : {"00000099", "0000000B"}) {
    // Getting their old extension back is all these two need, which shows that a refused packet is
    // kept complete. Their two profiles and the one tossed before make the three records.
    std::filesystem::rename(board.work(std::string(name) + ".BAD"), board.work(std::string(name) + ".PKT"));
  }
  EXPECT_EQ(RunProgram(board).ExitStatus(), 0);
  EXPECT_EQ(board.root.Read("work/profile.dat").size(), 3 * kProfileRecordLength);
}

TEST(RxgateProgram, TheUplinkOptionsAreCheckedBeforeAnythingIsDone) {
  Board board;
  board.WriteWork("A.PKT", ProfilePacket());
  ProgramRun run = RunProgram(board, {"--uplink", "2:250", "gate.cfg"});
  EXPECT_EQ(run.ExitStatus(), 1);
  EXPECT_EQ(run.lines, (std::vector<std::string>{
                           "rxgate: --uplink 2:250 is not an address (zone:net/node, as 2:250/1)",
                           "Usage: rxgate [--log FILE] [--uplink ADDRESS [--uplink-password FILE]] [--archiver-time-limit SECONDS] SETTINGS-FILE"}));
  EXPECT_TRUE(board.root.Exists("work/A.PKT"));
  EXPECT_FALSE(board.root.Exists("work/profile.dat"));
}

// Seen from the system's side: the run touches no file for an item on its
// way, and only a net message for a member makes a file.
TEST(RxgateProgram, ItemsReachTheDoorFilesWithoutFilesOfTheirOwn) {
  if (!FindOnPath("strace")) GTEST_SKIP() << "strace is not installed";
  Board board;
  std::string post(kPostRecordLength, ' ');
  post.replace(kPostLine4Offset, 5, "SMITH");
  post.replace(kPostLine3Offset, 4, "JOHN");
  board.WriteWork("post.dat", post);
  auto netMessage = [](std::string third, std::string fourth) {
    return testing::ItemMessage("MESSAGE", {"From: far away", "Subject: hi", third, fourth, "Hello."});
  };
  board.WriteWork("0000ABCD.PKT",
                  testing::Packet({testing::ItemMessage("PROFILE", testing::ItemLines(ProfileLayout())),
                                   netMessage("jane", "doe"), netMessage("john", "smith"),
                                   testing::ItemMessage("CLASSIFIED", testing::ItemLines(ClassifiedLayout()))}));
  const std::string trace = board.root / "trace";
  // Run directly rather than through RunProgram, with another choice of calls: "%file" traces the
  // calls that take a file name, so each name the program touches shows up in the trace.
  PosixCommandRunner runner;
  std::string output;
  // The leak check of a sanitized build cannot run under a tracer.
  CommandResult result = runner.Run(
      {{"strace", "-f", "-qq", "-o", trace, "-e", "trace=%file", "/usr/bin/env", "-i", "PATH=" + board.bin(),
        "TERM=dumb", "ASAN_OPTIONS=detect_leaks=0", RXGATE_PATH, "gate.cfg"},
       board.work(), OutputMode::kShow},
      [&](std::string_view line) { output += std::string(line) + "\n"; });
  ASSERT_TRUE(result.exited && result.exitStatus == 0) << output;
  std::string calls = board.root.Read("trace");
  EXPECT_EQ(calls.find("$$$"), std::string::npos) << calls;
  std::vector<std::string> kept;
  for (size_t at = calls.find(".PEP"); at != std::string::npos; at = calls.find(".PEP", at + 1)) {
    // A net-message name has eight characters before ".PEP", twelve in all, so the name starts 8
    // before the dot. The search tells letter cases apart, so a name with ".pep" in small letters
    // is not picked up.
    kept.push_back(calls.substr(at - 8, 12));
  }
  EXPECT_FALSE(kept.empty());
  // The trace may mention the file in several calls, but always under one name. A second name
  // would mean that a file was made or tried for the message to nobody here.
  for (const std::string& name : kept) EXPECT_EQ(name, kept.front()) << "a second net-message name was tried";
  EXPECT_TRUE(board.root.Exists("work/" + kept.front()));
  EXPECT_EQ(board.root.Read("work/profile.dat").size(), kProfileRecordLength);
  EXPECT_EQ(board.root.Read("work/match.ad").size(), kClassifiedRecordLength);
}

}  // namespace
}  // namespace gate::rx
