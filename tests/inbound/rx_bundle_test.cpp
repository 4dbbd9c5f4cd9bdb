// The bundle phase driven in-process, so the screen model can be looked
// at: recognition, the row-13 message and its colours, the command given
// to the archiver, and what is taken from the staging folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "inbound/bundles/bundle_signature.h"
#include "inbound/bundles/extractor.h"
#include "common/clock.h"
#include "common/failure.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_runner.h"
#include "tests/inbound/rx_fixture.h"
#include "inbound/bundles/unpack_bundle.h"

namespace gate::rx {
namespace {

using namespace std::string_literals;
using testing::Board;
using testing::ScopedPath;
using testing::ScopedWorkingDirectory;

// Bytes the string does not give stay zero, so a file shorter than the head is tested as if padded
// with zeros. The copy has no bound of its own: the string must not be longer than a BundleHead.
BundleHead Head(std::string_view bytes) {
  BundleHead head{};
  std::copy(bytes.begin(), bytes.end(), head.begin());
  return head;
}

TEST(RecogniseBundle, FirstHoldingTestDecides) {
  struct Case {
    std::string bytes;
    std::optional<Archiver> expected;
  };
  // The s suffix keeps the zero byte in the LHA head; without it the string would end after the
  // first byte. The first literal is split because a hex escape takes every hex digit that
  // follows, so \x08 would run on into 0000ABCD.
  const Case cases[] = {
      {"\x1A\x08" "0000ABCD.PKT", Archiver::kPak},
      {"\xFE", Archiver::kPak},
      {"PK\x03\x04\x0A", Archiver::kPkunzip},
      {"PK\x05\x06", std::nullopt},          // an empty zip holds no packet
      {"\x21\x00-lh5-"s, Archiver::kLha},
      {"xx-lh0-", Archiver::kLha},           // only bytes 2 to 4 count
      {"ZOO 2.10 Archive.", Archiver::kZoo},
      {"zoo", std::nullopt},                 // letters are exact
      {"\x60\xEA", Archiver::kArj},
      {"\x60\xEA-lh", Archiver::kLha},       // LHA is tested before ARJ
      {"HLSQZ1", Archiver::kSqz},
      {"HLSQ", std::nullopt},
      {"AREA:DUETLINK\r\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RecogniseBundle(Head(c.bytes)), c.expected) << ::testing::PrintToString(c.bytes);
  }
}

// Members are built in the order written, and the order matters: the folders come first, then the
// screen, clock and runner that run is given, then the working folder and PATH, and last
// keptBundles, which needs run.disk. Kept bundles have names relative to the working folder, so
// the tests find them under work/.
struct InProcess {
  Board board;
  Screen screen;
  gate::testing::FakeClock clock{{2026, 7, 20, 14, 5, 33}};
  // The test acts as the archiver in the staging folder.
  gate::testing::FakeRunner runner;
  RxRun run{screen, clock, runner, {}};
  ScopedWorkingDirectory cwd{board.work()};
  ScopedPath path{board.bin()};
  KeptBundles keptBundles{run.disk};

  InProcess() {
    run.settings.arcMailPath = board.in();
    for (const char* word : {"PKUNZIP", "ARJ", "PAK"}) board.FakeArchiver(word);
    // A run of the fake archiver shows this one line at row 14, below the message. That is why the
    // tests expect a failure's lines from row 15 when an archiver ran, and from row 14 when none
    // was found.
    runner.outputLines = {"Archive: extracting"};
  }
  // Cuts the blanks at the end of the row. For a row of blanks find_last_not_of gives npos, and
  // npos + 1 wraps to 0, so the result is the empty string.
  std::string Row(int row) const {
    std::string text = screen.RowText(row);
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
  // Unpacks the bundle of that name in ArcMailPath.
  void Unpack(const std::string& name) { UnpackBundle(run, keptBundles, {board.in(name), false}); }
};

TEST(UnpackBundle, ShowsTheMessageAtRow13AndRunsTheArchiverInAStagingFolder) {
  InProcess p;
  // Puts something on the screen first, so that an empty row 2 afterwards shows a clear and not a
  // screen that was blank from the start.
  p.screen.DrawFrame("banner");
  p.board.WriteIn("0000ABCD.MO0", "PK\x03\x04 rest of a zip");
  bool stagingExisted = false;
  // The staging folder is gone when Unpack returns, so it has to be looked at while the archiver
  // would be running. lstat does not follow links: a link to a folder would not count as one.
  p.runner.onRun = [&](const CommandSpec& spec) {
    struct stat st;
    stagingExisted = lstat(spec.workingDirectory.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  };
  p.Unpack("0000ABCD.MO0");

  std::string bundlePath = p.board.in() + "/0000ABCD.MO0";
  EXPECT_EQ(p.Row(2), "") << "the whole screen is cleared, frame included";
  EXPECT_EQ(p.Row(13), "Unzipping " + bundlePath);
  EXPECT_EQ(p.screen.At(13, 1).fg, kLightMagenta);
  EXPECT_EQ(p.screen.At(13, 1).bg, kBlack);
  EXPECT_EQ(p.Row(14), "Archive: extracting") << "the archiver's output goes below the message";

  ASSERT_EQ(p.runner.runs.size(), 1u);
  const CommandSpec& spec = p.runner.runs[0];
  EXPECT_EQ(spec.argv, (std::vector<std::string>{p.board.bin() + "/PKUNZIP", bundlePath}));
  EXPECT_EQ(spec.output, OutputMode::kShowAsTerminal);
  EXPECT_TRUE(stagingExisted);
  // rfind with position 0 can match at the start alone, so this tests for the prefix; what follows
  // the hyphen is left open.
  EXPECT_EQ(spec.workingDirectory.rfind("./.rxgate-", 0), 0u) << spec.workingDirectory;
  EXPECT_FALSE(std::filesystem::exists(spec.workingDirectory)) << "the staging folder is removed";
  EXPECT_FALSE(p.run.somethingNotHandled);
}

TEST(UnpackBundle, SqzIsLightMagentaOnBlueAndLeftInPlace) {
  InProcess p;
  // Two bundles go through the same screen and run, since the second half of the test is about the
  // colour the first one leaves behind.
  p.board.WriteIn("A.MO0", "HLSQZ1 squeezed");
  p.board.WriteIn("B.MO1", "PK\x03\x04");
  p.Unpack("A.MO0");

  EXPECT_EQ(p.Row(13), "UnSqueezing " + p.board.in() + "/A.MO0");
  EXPECT_EQ(p.screen.At(13, 1).fg, kLightMagenta);
  EXPECT_EQ(p.screen.At(13, 1).bg, kBlue);
  EXPECT_EQ(p.Row(14), "No program to unpack SQZ bundles here: no Debian package has one");
  EXPECT_EQ(p.Row(15), "The bundle is kept as .rxgate.unread/A.MO0 until a run unpacks it");
  EXPECT_TRUE(p.run.somethingNotHandled);
  EXPECT_TRUE(p.runner.runs.empty());
  EXPECT_TRUE(p.board.root.Exists("in/A.MO0"));
  // The bundle is now in two places: still in ArcMailPath, and under its own name in the kept
  // folder, from which a later run can try again.
  EXPECT_EQ(p.board.root.Read("work/.rxgate.unread/A.MO0"), "HLSQZ1 squeezed");

  // Only SQZ names a background: the next bundle's clear and message keep it.
  p.Unpack("B.MO1");
  EXPECT_EQ(p.screen.At(1, 1).bg, kBlue);
  EXPECT_EQ(p.screen.At(13, 1).bg, kBlue);
  EXPECT_EQ(p.Row(13), "Unzipping " + p.board.in() + "/B.MO1");
}

TEST(UnpackBundle, CommandWordsAndArgumentsPerArchiver) {
  struct Case {
    std::string head;
    std::string word;
    std::vector<std::string> argsBeforePath;
  };
  const Case cases[] = {
      {"\x1A", "PAK", {"E"}},
      {"\xFE", "PAK", {"E"}},
      {"PK\x03\x04", "PKUNZIP", {}},
      {"\x60\xEA", "ARJ", {"E"}},
  };
  for (const Case& c : cases) {
    InProcess p;
    // The name starts with a hyphen on purpose. The archiver gets it with the folder in front, so
    // its argument starts with the path and cannot be read as an option.
    p.board.WriteIn("-x.TU0", c.head);
    p.Unpack("-x.TU0");
    // An ASSERT and not an EXPECT: without a recorded run, runs[0] below would read past the end
    // of an empty vector.
    ASSERT_EQ(p.runner.runs.size(), 1u) << c.word;
    std::vector<std::string> argv{p.board.bin() + "/" + c.word};
    argv.insert(argv.end(), c.argsBeforePath.begin(), c.argsBeforePath.end());
    argv.push_back(p.board.in() + "/-x.TU0");
    EXPECT_EQ(p.runner.runs[0].argv, argv);
  }
}

TEST(UnpackBundle, LinuxExtractorsStandInForMissingDosArchivers) {
  struct Case {
    std::string head;
    std::vector<std::string> onPath;
    std::vector<std::string> argsBeforePath;  // the first names the program
  };
  // When several programs of a row are there, the preferred one is run: with pak, unar and arc it
  // is pak, without pak it is unar, and arc comes after that. The LHA heads begin with two zero
  // bytes, so without the s suffix they would be empty strings.
  const Case cases[] = {
      {"PK\x03\x04", {"pkunzip", "unzip"}, {"pkunzip"}},
      {"PK\x03\x04", {"unzip"}, {"unzip", "-o"}},
      {"\x1A", {"pak", "unar", "arc"}, {"pak", "E"}},
      {"\x1A", {"unar", "arc"}, {"unar", "-f", "-D"}},
      {"\x1A", {"arc"}, {"arc", "e"}},
      {"\x1A", {"nomarch"}, {"nomarch"}},
      {"\x00\x00-lh5-"s, {"lha", "lhasa"}, {"lha", "e"}},
      {"\x00\x00-lh5-"s, {"lhasa"}, {"lhasa", "e"}},
      {"ZOO 2.10", {"unar"}, {"unar", "-f", "-D"}},
      {"\x60\xEA", {"arj"}, {"arj", "x", "-y"}},
  };
  for (const Case& c : cases) {
    InProcess p;
    // InProcess has already put PKUNZIP, ARJ and PAK in this folder, and they would be found
    // before the Linux programs. The folder is made again under the same path, so PATH still leads
    // to it.
    std::filesystem::remove_all(p.board.bin());
    std::filesystem::create_directory(p.board.bin());
    for (const std::string& word : c.onPath) p.board.FakeArchiver(word);
    p.board.WriteIn("B.WE0", c.head);
    p.Unpack("B.WE0");
    ASSERT_EQ(p.runner.runs.size(), 1u) << c.argsBeforePath[0];
    // The first entry is the program and is expected with its folder in front; the entries after
    // it are passed as they stand, and the bundle's path comes last.
    std::vector<std::string> argv{p.board.bin() + "/" + c.argsBeforePath[0]};
    argv.insert(argv.end(), c.argsBeforePath.begin() + 1, c.argsBeforePath.end());
    argv.push_back(p.board.in() + "/B.WE0");
    EXPECT_EQ(p.runner.runs[0].argv, argv);
  }
}

// The line names what to install: the Debian packages of the Linux
// programs of the archiver's row.
TEST(WhatToInstall, NamesTheDebianPackagesOfTheRow) {
  // The wording follows the number of packages: several are joined with commas and "or", one is
  // named alone, and none gives a sentence of its own. The text is the end of the "No program to
  // unpack" line at row 14.
  EXPECT_EQ(WhatToInstall(Archiver::kPak), "install one of the Debian packages unar, arc or nomarch");
  EXPECT_EQ(WhatToInstall(Archiver::kPkunzip), "install the Debian package unzip");
  EXPECT_EQ(WhatToInstall(Archiver::kLha), "install the Debian package lhasa");
  EXPECT_EQ(WhatToInstall(Archiver::kZoo), "install the Debian package unar");
  EXPECT_EQ(WhatToInstall(Archiver::kArj), "install the Debian package arj");
  EXPECT_EQ(WhatToInstall(Archiver::kSqz), "no Debian package has one");
}

TEST(UnpackBundle, NoExtractorOnPathIsOneLineAndNotHandled) {
  InProcess p;
  p.board.WriteIn("B.FR0", "\x60\xEA");
  // PKUNZIP and PAK stay on PATH, so the test also shows that an archiver of another format is not
  // run in place of the missing one.
  std::filesystem::remove(p.board.bin() + "/ARJ");
  p.Unpack("B.FR0");
  EXPECT_EQ(p.Row(14), "No program to unpack ARJ bundles here: install the Debian package arj");
  EXPECT_EQ(p.Row(15), "The bundle is kept as .rxgate.unread/B.FR0 until a run unpacks it");
  EXPECT_TRUE(p.run.somethingNotHandled);
}

TEST(UnpackBundle, AnUnrecognisedBundleIsOneLineRunsNothingAndStays) {
  // Nothing at all, plain text, and the first of the two bytes that ARJ needs. None of them may be
  // taken for an archive.
  for (std::string bytes : {"", "AREA:DUETLINK\r\nHello\r\n", "\x60"}) {
    InProcess p;
    // The row comes before the column here. A recognised bundle clears the screen before its
    // message; this line at row 12 has to survive, which shows that an unrecognised one does not.
    p.screen.GotoXY(12, 1);
    p.screen.WriteLine("Checking incoming ArcMail...");
    p.board.WriteIn("B.SA0", bytes);
    p.Unpack("B.SA0");
    EXPECT_TRUE(p.runner.runs.empty());
    EXPECT_EQ(p.Row(12), "Checking incoming ArcMail...");
    EXPECT_EQ(p.Row(13), "No archiver knows " + p.board.in() + "/B.SA0");
    EXPECT_EQ(p.Row(14), "The bundle is kept as .rxgate.unread/B.SA0 until a run unpacks it");
    EXPECT_TRUE(p.run.somethingNotHandled);
    EXPECT_EQ(p.board.root.Read("in/B.SA0"), bytes);
    EXPECT_EQ(p.board.root.Read("work/.rxgate.unread/B.SA0"), bytes);
  }
}

// Only packets leave a bundle: regular files at its top level with 8.3
// packet names. Everything else a sender can make an archiver leave is
// named in one line and removed with the staging folder.
TEST(UnpackBundle, TakesOnlyTopLevelPacketsAndNeverReplacesOne) {
  InProcess p;
  // Differs from the unpacked 0000abcd.pkt in case alone. Linux would let both stand side by side,
  // but the names count as the same, so the new packet gives up its last letter for a digit,
  // 0000abc1.pkt, and still fits 8.3.
  p.board.WriteWork("0000ABCD.PKT", "the packet already here");
  p.board.WriteWork("profile.dat", "door data");
  p.board.WriteIn("B.MO0", "PK\x03\x04");
  p.runner.onRun = [&](const CommandSpec& spec) {
    const std::string stage = spec.workingDirectory;
    std::filesystem::create_directories(stage + "/sub/deeper");
    std::filesystem::create_directories(stage + "/EMPTY.PKT");
    std::ofstream(stage + "/0000abcd.pkt") << "unpacked";
    std::ofstream(stage + "/sub/deeper/11112222.PKT") << "nested";
    std::ofstream(stage + "/SECHO.BAT") << "planted";
    std::ofstream(stage + "/longername.pkt") << "not 8.3";
    std::ofstream(stage + "/.hidden.pkt") << "hidden";
    // The target is read from the link's own folder, so from the staging folder it leads to
    // work/profile.dat. Taken as a packet, the link would give the board's own file to the tosser.
    std::filesystem::create_symlink("../profile.dat", stage + "/LINK.PKT");
    // A hard link is a regular file in every other respect and its name fits, so neither test
    // rules it out. It is told by its having a second name, and taking it would mean taking
    // profile.dat itself.
    std::filesystem::create_hard_link(p.board.work("profile.dat"), stage + "/HARD.PKT");
    mkfifo((stage + "/FIFO.PKT").c_str(), 0644);
    std::ofstream(stage + "/EXEC.PKT") << "mode";
    // Mode 04755 is set-user-ID with execute for all. The file is still a packet and is taken, but
    // without those bits; the mask 07111 below covers set-user-ID, set-group-ID, sticky and the
    // three execute bits.
    chmod((stage + "/EXEC.PKT").c_str(), 04755);
  };
  p.Unpack("B.MO0");

  const auto& root = p.board.root;
  EXPECT_EQ(root.Read("work/0000ABCD.PKT"), "the packet already here");
  EXPECT_EQ(root.Read("work/0000abc1.pkt"), "unpacked");
  EXPECT_EQ(root.Read("work/profile.dat"), "door data");
  struct stat st;
  ASSERT_EQ(stat((root / "work/EXEC.PKT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07111, 0u) << "no set-id or execute bits from the network";
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(root / "work")) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  // The whole folder is compared, dot names included, so a staging folder left behind or a kept
  // copy of the bundle would fail the test too. The sort is by byte, which puts 0000ABCD before
  // 0000abc1 and capitals before small letters.
  EXPECT_EQ(names, (std::vector<std::string>{"0000ABCD.PKT", "0000abc1.pkt", "EXEC.PKT", "gate.cfg", "profile.dat"}));

  std::string screenText;
  for (int row = 1; row <= kScreenRows; ++row) screenText += p.Row(row) + "\n";
  EXPECT_NE(screenText.find("0000abcd.pkt exists already: unpacked as 0000abc1.pkt\n"), std::string::npos)
      << screenText;
  // The line is longer than a row: the rows as they stand, one after the other.
  std::string flat;
  // Rows are joined at full width and without line ends, so text that wraps from one row to the
  // next reads on unbroken. In screenText the same line would be cut by a newline.
  for (int row = 1; row <= kScreenRows; ++row) flat += p.screen.RowText(row);
  EXPECT_NE(flat.find("Left out of " + p.board.in("B.MO0") +
                            ", not packets: .hidden.pkt, EMPTY.PKT/ (a folder), FIFO.PKT (a FIFO), HARD.PKT (a "
                            "second name of a file), LINK.PKT (a symbolic link), SECHO.BAT, longername.pkt, "
                            "sub/deeper/11112222.PKT "),
            std::string::npos)
      << screenText;
  EXPECT_TRUE(p.run.somethingNotHandled);
}

// What a failing archiver extracted is not tossed: its packets are kept as
// .BAD, with the bundle, which a later run tries again. When that fails
// too, nothing more is kept: the bundle holds it all.
TEST(UnpackBundle, AFailedArchiversPacketsAreSetAsideAsBadAndTheBundleIsKept) {
  struct Case {
    CommandResult result;
    std::string line;
  };
  // The values say, in order: whether the program started, the errno if it did not, whether it
  // exited by itself, its exit status, and the signal that ended it. So the first case exits with
  // 9 and the second is killed by signal 9.
  const Case cases[] = {
      {{true, 0, true, 9, 0}, "PKUNZIP exited with status 9"},
      {{true, 0, false, 0, 9}, "PKUNZIP was killed by signal 9 (Killed)"},
  };
  for (const Case& c : cases) {
    InProcess p;
    p.board.WriteIn("B.SU0", "PK\x03\x04");
    p.runner.result = c.result;
    p.runner.onRun = [](const CommandSpec& spec) {
      std::ofstream(spec.workingDirectory + "/A.PKT") << "part";
      std::ofstream(spec.workingDirectory + "/README.TXT") << "text";
    };
    p.Unpack("B.SU0");
    EXPECT_EQ(p.Row(15), c.line);
    EXPECT_EQ(p.Row(16), "The bundle is kept as .rxgate.unread/B.SU0 until a run unpacks it");
    EXPECT_EQ(p.Row(17), "Kept packet A.PKT as A.BAD, not tossed: " + c.line);
    EXPECT_EQ(p.Row(18), "Left out of " + p.board.in("B.SU0") + ", not packets: README.TXT");
    EXPECT_TRUE(p.run.somethingNotHandled);
    EXPECT_TRUE(p.board.root.Exists("in/B.SU0"));
    EXPECT_TRUE(p.board.root.Exists("work/.rxgate.unread/B.SU0"));
    EXPECT_EQ(p.board.root.Read("work/A.BAD"), "part");
    EXPECT_FALSE(p.board.root.Exists("work/A.PKT"));
    EXPECT_FALSE(p.board.root.Exists("work/README.TXT"));
    // The names are gathered in the run, so that it knows after the unpacking which packets were
    // put aside and under what name.
    EXPECT_EQ(p.run.bundlePacketsSetAside, std::vector<std::string>{"A.BAD"});

    // The second try unpacks the kept copy, and true marks it as such. The archiver leaves A.PKT
    // again and fails again; a second A1.BAD would hold the same bytes as A.BAD. The screen was
    // cleared for the new message, so the rows count from 13 once more.
    UnpackBundle(p.run, p.keptBundles, {".rxgate.unread/B.SU0", true});
    EXPECT_EQ(p.Row(15), c.line);
    EXPECT_EQ(p.Row(16), "The bundle stays kept until a run unpacks it");
    EXPECT_FALSE(p.board.root.Exists("work/A1.BAD")) << "kept once";
    EXPECT_FALSE(p.board.root.Exists("work/A.PKT"));
    // Even with true nothing is removed: a bundle goes when it was noted as unpacked, and a failed
    // archiver leaves no such note.
    EXPECT_EQ(p.keptBundles.RemoveUnpacked(true), std::vector<std::string>{}) << "not unpacked: it stays";
    EXPECT_TRUE(p.board.root.Exists("work/.rxgate.unread/B.SU0"));
  }
}

// A kept bundle unpacked whole goes once what it held is on disk; the same
// bundle still in ArcMailPath is known for it, also as a copy.
TEST(UnpackBundle, AKeptBundleUnpackedWholeGoesAtTheEnd) {
  InProcess p;
  p.board.WriteIn("B.MO0", "PK\x03\x04 a zip");
  // Without the archiver the bundle cannot be unpacked and is kept, which is the state the rest of
  // the test starts from.
  std::filesystem::remove(p.board.bin() + "/PKUNZIP");
  p.Unpack("B.MO0");
  EXPECT_TRUE(p.keptBundles.Holds(p.board.in("B.MO0")));
  // The copy has the same bytes but a new modification time, and that alone makes it another
  // bundle until the time is set to match.
  std::filesystem::copy_file(p.board.in("B.MO0"), p.board.in("C.MO0"));
  EXPECT_FALSE(p.keptBundles.Holds(p.board.in("C.MO0"))) << "another time";
  std::filesystem::last_write_time(p.board.in("C.MO0"), std::filesystem::last_write_time(p.board.in("B.MO0")));
  EXPECT_TRUE(p.keptBundles.Holds(p.board.in("C.MO0"))) << "the same bytes and time";
  // "zap" for "zip" keeps the length, and the time is made equal below, so the bytes themselves
  // must be compared to tell this bundle from the kept one.
  p.board.WriteIn("D.MO0", "PK\x03\x04 a zap");
  std::filesystem::last_write_time(p.board.in("D.MO0"), std::filesystem::last_write_time(p.board.in("B.MO0")));
  EXPECT_FALSE(p.keptBundles.Holds(p.board.in("D.MO0"))) << "other bytes";

  p.board.FakeArchiver("PKUNZIP");
  p.runner.onRun = [](const CommandSpec& spec) { std::ofstream(spec.workingDirectory + "/A.PKT") << "whole"; };
  UnpackBundle(p.run, p.keptBundles, {".rxgate.unread/B.MO0", true});
  EXPECT_EQ(p.board.root.Read("work/A.PKT"), "whole");
  EXPECT_TRUE(p.board.root.Exists("work/.rxgate.unread/B.MO0")) << "until what it held is on disk";
  // With false nothing is removed, though the bundle was unpacked. It is then noted again before
  // the call with true, so the test does not depend on whether the note outlives this call.
  EXPECT_EQ(p.keptBundles.RemoveUnpacked(false), std::vector<std::string>{});
  EXPECT_TRUE(p.board.root.Exists("work/.rxgate.unread/B.MO0"));
  p.keptBundles.NoteUnpacked(".rxgate.unread/B.MO0");
  EXPECT_EQ(p.keptBundles.RemoveUnpacked(true), std::vector<std::string>{".rxgate.unread/B.MO0"});
  EXPECT_FALSE(p.board.root.Exists("work/.rxgate.unread/B.MO0"));
  EXPECT_TRUE(p.board.root.Exists("in/B.MO0"));
}

// A kept bundle leaves for the sysop once it was kept a week ago, however
// few runs tried it; a run that kept one and was killed before it counted
// it leaves the next run to say it as new.
TEST(KeptBundles, ABundleKeptAWeekAgoLeavesForTheSysop) {
  // Each KeptBundles below stands for a run of its own. They share nothing but the disk, so what
  // one knows of another has come through the kept folder and what WriteTries wrote.
  InProcess p;
  p.board.WriteIn("B.MO0", "no archive");
  constexpr int64_t kToday = 20000;
  {
    KeptBundles kept(p.run.disk, kToday);
    const KeptBundles::Placed placed = kept.LinkOrCopyIn(p.board.in("B.MO0"));
    ASSERT_EQ(placed.path, ".rxgate.unread/B.MO0") << placed.problem;
  }
  {
    // The scope before this one kept the bundle and ended without counting or writing a try. This
    // object is the next run: it finds a bundle with no count, so the failure is reported as not
    // said before.
    KeptBundles killed(p.run.disk, kToday);
    const KeptBundles::CountedFailure counted = killed.CountFailureOrGiveUp(".rxgate.unread/B.MO0");
    EXPECT_EQ(counted.givenUp.path, "");
    EXPECT_TRUE(counted.notSaidBefore) << "the run that kept it did not count it";
    EXPECT_TRUE(killed.WriteTries().ok());
  }
  // Kept on day 20000, the bundle is still tried on day 20006 and given up on day 20007. Its age
  // decides and not the number of tries: only three failures have been counted by then.
  for (const int64_t day : {kToday + 6, kToday + 7}) {
    KeptBundles kept(p.run.disk, day);
    const KeptBundles::CountedFailure counted = kept.CountFailureOrGiveUp(".rxgate.unread/B.MO0");
    EXPECT_FALSE(counted.notSaidBefore);
    EXPECT_EQ(counted.givenUp.path, day == kToday + 6 ? "" : "rxgate.unreadable/B.MO0") << counted.givenUp.problem;
    // Holds after the move as well. Were the bundle forgotten with it, the copy still in
    // ArcMailPath would look new and be kept all over again.
    EXPECT_TRUE(kept.Holds(p.board.in("B.MO0")));
    EXPECT_TRUE(kept.WriteTries().ok());
  }
  EXPECT_EQ(p.board.root.Read("work/rxgate.unreadable/B.MO0"), "no archive");
  EXPECT_TRUE(KeptBundles(p.run.disk, kToday + 8).Holds(p.board.in("B.MO0"))) << "known where it went";
}

TEST(UnpackBundle, FailuresEndTheRunWithTheirNumber) {
  struct Case {
    std::string name;
    int startErrno;  // 0: the archiver starts
    int number;
  };
  // The errno of a failed start decides the number: ENOMEM is out of memory, while EACCES is a
  // command not started. kPermissionDenied is for a bundle that cannot be read, as LOCKED.MO0 with
  // mode 0.
  const Case cases[] = {
      {"GONE.MO0", 0, kFileNotFound},        // the bundle vanished after the search
      {"LOCKED.MO0", 0, kPermissionDenied},
      {"B.MO0", EACCES, kCommandNotStarted},
      {"B.MO0", ENOMEM, kOutOfMemory},
  };
  for (const Case& c : cases) {
    // Permissions do not hold root back.
    if (c.name == "LOCKED.MO0" && geteuid() == 0) continue;
    InProcess p;
    p.board.WriteIn("B.MO0", "PK\x03\x04");
    p.board.WriteIn("LOCKED.MO0", "PK\x03\x04");
    chmod(p.board.in("LOCKED.MO0").c_str(), 0);
    if (c.startErrno != 0) p.runner.result = CommandResult{false, c.startErrno, false, 0, 0};
    try {
      p.Unpack(c.name);
      // Reached when Unpack returns normally. Without it a case that throws nothing would pass
      // unnoticed.
      ADD_FAILURE() << "no failure for " << c.name;
    } catch (const GateFailure& failure) {
      EXPECT_EQ(failure.number(), c.number);
    }
    // The failure leaves UnpackBundle as an exception, and the staging folder must be gone by then
    // too. The hyphen in the prefix keeps .rxgate.unread out of the check.
    for (const auto& entry : std::filesystem::directory_iterator(p.board.work())) {
      EXPECT_NE(entry.path().filename().string().rfind(".rxgate-", 0), 0u) << entry.path();
    }
  }
}

// The board's user may rename the staging folder away while the archiver
// runs and put a link to a folder of the node's user at its name: the run
// works on the folder itself all the same, through its descriptor, and
// never touches what the link leads to. The real command runner runs a
// script archiver; the swap is made as the board's user would, before the
// archiver starts or after it ends.
class SwappingRunner : public CommandRunner {
 public:
  SwappingRunner(std::string target, bool before) : target_(std::move(target)), before_(before) {}
  CommandResult Run(const CommandSpec& spec, const std::function<void(std::string_view)>& onLine) override {
    if (before_) Swap(spec.workingDirectory);
    CommandResult result = real_.Run(spec, onLine);
    if (!before_) Swap(spec.workingDirectory);
    return result;
  }
  std::string away;

 private:
  // The rename comes first because symlink fails if the name is taken. The staging name is
  // relative and is resolved from the working folder; the link's target is resolved from where the
  // link stands, so the test passes a full path.
  void Swap(const std::string& staging) {
    away = staging + ".away";
    EXPECT_EQ(::rename(staging.c_str(), away.c_str()), 0);
    EXPECT_EQ(::symlink(target_.c_str(), staging.c_str()), 0);
  }
  PosixCommandRunner real_;
  std::string target_;
  bool before_;
};

TEST(UnpackBundle, AStagingFolderSwappedForALinkIsWorkedOnByItsDescriptor) {
  struct Case {
    const char* name;
    bool swapBefore;
    int archiverStatus;
    const char* packetTakenAs;
  };
  const Case cases[] = {
      {"swapped before the archiver runs", true, 0, "1111ABCD.PKT"},
      {"swapped after it ends", false, 0, "1111ABCD.PKT"},
      {"swapped after it failed", false, 3, "1111ABCD.BAD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set up by hand and not with InProcess, whose runner is a fake: here a process has to start
    // in the staging folder. The order of the objects is the same, with the working folder set
    // before keptBundles is made.
    Board board;
    const std::string elsewhere = board.root / "elsewhere";
    std::filesystem::create_directory(elsewhere);
    board.root.Write("elsewhere/2222ABCD.PKT", "the node's packet");
    board.root.Write("elsewhere/notes.txt", "the node's notes");
    // The script writes to bare names, so its files land in whatever folder it was really started
    // in. That shows whether the link was followed: a run through it would leave 1111ABCD.PKT in
    // elsewhere.
    board.root.Write("bin/PKUNZIP", "#!/bin/sh\necho 'own packet' > 1111ABCD.PKT\necho junk > JUNK.TXT\nexit " +
                                        std::to_string(c.archiverStatus) + "\n");
    chmod((board.bin() + "/PKUNZIP").c_str(), 0755);
    board.WriteIn("B.MO0", "PK\x03\x04");
    Screen screen;
    SystemClock clock;
    SwappingRunner runner(elsewhere, c.swapBefore);
    RxRun run{screen, clock, runner, {}};
    ScopedWorkingDirectory cwd{board.work()};
    ScopedPath path{board.bin()};
    KeptBundles keptBundles{run.disk};
    run.settings.arcMailPath = board.in();
    UnpackBundle(run, keptBundles, {board.in("B.MO0"), false});

    std::vector<std::string> there;
    for (const auto& entry : std::filesystem::directory_iterator(elsewhere)) there.push_back(entry.path().filename());
    std::sort(there.begin(), there.end());
    // Checks both directions at once: nothing the archiver made has been added to the folder
    // behind the link, and the packet lying there was neither taken nor removed.
    EXPECT_EQ(there, (std::vector<std::string>{"2222ABCD.PKT", "notes.txt"}));
    EXPECT_EQ(board.root.Read("elsewhere/2222ABCD.PKT"), "the node's packet");
    EXPECT_EQ(board.root.Read("elsewhere/notes.txt"), "the node's notes");
    // Status 3 sends the same packet to .BAD, so the path for failed archivers is held to the
    // descriptor as well. The line end comes from echo.
    EXPECT_EQ(board.root.Read(std::string("work/") + c.packetTakenAs), "own packet\n");
    EXPECT_FALSE(board.root.Exists("work/2222ABCD.PKT"));
    EXPECT_FALSE(board.root.Exists("work/JUNK.TXT"));
    // The link is the board's user's: left as it is. The folder itself is emptied.
    const std::string staging = runner.away.substr(0, runner.away.size() - 5);
    // The name begins with "./", which substr(2) drops before the work folder is put in front. The
    // five characters cut above are ".away".
    EXPECT_TRUE(std::filesystem::is_symlink(board.work(staging.substr(2))));
    EXPECT_TRUE(std::filesystem::is_empty(board.work(runner.away.substr(2))));
    std::string screenText;
    for (int row = 1; row <= kScreenRows; ++row) screenText += screen.RowText(row) + "\n";
    EXPECT_NE(screenText.find("The staging folder " + staging + " was renamed while in use and its name is now"),
              std::string::npos)
        << screenText;
    EXPECT_TRUE(run.somethingNotHandled);
  }
}

}  // namespace
}  // namespace gate::rx
