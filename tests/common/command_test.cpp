/*
 * Small shell scripts are run through PosixCommandRunner and judged by its two outlets: the output
 * lines handed to the callback while Run works, and the CommandResult it returns. Script puts the
 * program into a temporary folder, a CommandSpec says how to run it (working directory, output
 * mode, time limit, confinement, group), and the script reports what it saw of its surroundings by
 * printing it. The later tests look at processes and at the disk as well, since a kill, a process
 * group or a confinement shows only there.
 */
#include "common/command.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>

#include "tests/support/temp_dir.h"
#include "common/write_confinement.h"

namespace gate {
namespace {

using testing::TempDir;

// The name is fixed, so a second call with the same folder overwrites the first script; call it
// again only when the earlier program has ended. The execute bits are needed because the runner is
// given the file itself as the program.
std::string Script(const TempDir& dir, const std::string& body) {
  dir.Write("prog.sh", "#!/bin/sh\n" + body);
  chmod((dir / "prog.sh").c_str(), 0755);
  return dir / "prog.sh";
}

TEST(PosixCommandRunner, ArgumentsReachTheProgramUnchanged) {
  TempDir dir;
  // Brackets and one line per argument make a split or joined argument visible: a blank that split
  // the second one would give five lines, not four.
  std::string prog = Script(dir, "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n");
  PosixCommandRunner runner;
  std::vector<std::string> lines;
  // A shell anywhere between the runner and the program would act on the blank, the semicolon, the
  // $( ), the bar and the redirection, and the lines would differ.
  auto result = runner.Run({{prog, "E", "in/0000 ;x.MO0", "$(rm -rf x)", "a|b>c"}, "", OutputMode::kShow},
                           [&](std::string_view line) { lines.emplace_back(line); });
  EXPECT_TRUE(result.Succeeded());
  EXPECT_EQ(lines, (std::vector<std::string>{"[E]", "[in/0000 ;x.MO0]", "[$(rm -rf x)]", "[a|b>c]"}));
}

TEST(PosixCommandRunner, StdinIsEmptyAndWorkingDirectoryIsSet) {
  TempDir dir;
  std::filesystem::create_directory(dir / "stage");
  // With an empty stdin, read meets end of file at once and leaves answer empty; a stdin inherited
  // from the test could make the script wait for input.
  std::string prog = Script(dir, "read answer; echo \"answer=[$answer]\"; pwd\n");
  PosixCommandRunner runner;
  std::vector<std::string> lines;
  runner.Run({{prog}, dir / "stage", OutputMode::kShow},
             [&](std::string_view line) { lines.emplace_back(line); });
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "answer=[]");
  // Both sides are made canonical because pwd may spell the folder differently when a symbolic
  // link lies on the way to it.
  EXPECT_EQ(std::filesystem::canonical(lines[1]), std::filesystem::canonical(dir / "stage"));
}

TEST(PosixCommandRunner, DiscardsStdoutButShowsStderr) {
  TempDir dir;
  std::string prog = Script(dir, "echo out; echo err >&2\n");
  PosixCommandRunner runner;
  std::vector<std::string> lines;
  runner.Run({{prog}, "", OutputMode::kDiscardStdout},
             [&](std::string_view line) { lines.emplace_back(line); });
  EXPECT_EQ(lines, std::vector<std::string>{"err"});
}

TEST(PosixCommandRunner, OnlyATerminalsLinesKeepABareCarriageReturn) {
  TempDir dir;
  // The program's bytes are " 10%", CR, "100%", CR LF, "next", LF, LF, "last". They cover a bare
  // CR, a CR that belongs to a line end, an empty line, which neither mode passes on, and a last
  // line without an end, which both still deliver.
  std::string prog = Script(dir, "printf ' 10%%\\r100%%\\r\\nnext\\n\\nlast'\n");
  PosixCommandRunner runner;
  const std::pair<OutputMode, std::vector<std::string>> cases[] = {
      {OutputMode::kShow, {" 10%", "100%", "next", "last"}},
      {OutputMode::kShowAsTerminal, {" 10%\r100%", "next", "last"}},
  };
  for (const auto& [mode, expected] : cases) {
    std::vector<std::string> lines;
    runner.Run({{prog}, "", mode}, [&](std::string_view line) { lines.emplace_back(line); });
    EXPECT_EQ(lines, expected);
  }
}

TEST(PosixCommandRunner, ReportsHowTheProgramEnded) {
  TempDir dir;
  PosixCommandRunner runner;
  // No callback is given here, so the result alone has to tell how the program ended.
  auto failed = runner.Run({{Script(dir, "exit 3\n")}, "", OutputMode::kShow}, {});
  EXPECT_TRUE(failed.started && failed.exited);
  EXPECT_EQ(failed.exitStatus, 3);
  EXPECT_EQ(DescribeResult(failed), "exited with status 3");

  // $$ is the shell's own process id, so the script itself dies by the signal: exited is false and
  // the number is in signal, not in exitStatus.
  auto killed = runner.Run({{Script(dir, "kill -9 $$\n")}, "", OutputMode::kShow}, {});
  EXPECT_FALSE(killed.exited);
  EXPECT_EQ(killed.signal, 9);
  EXPECT_FALSE(killed.Succeeded());

  // A program that never ran is told apart by started, so it can't be mistaken for one that ran
  // and failed.
  auto missing = runner.Run({{"no-such-program-here"}, "", OutputMode::kShow}, {});
  EXPECT_FALSE(missing.started);
  EXPECT_EQ(DescribeResult(missing), "could not be started: No such file or directory");
}

// A program past its time limit is killed, whether it still writes, keeps
// its output open in silence, or has closed it; one within it is not.
TEST(PosixCommandRunner, KillsAProgramPastItsTimeLimit) {
  struct Case {
    std::string body;
    bool timedOut;
  };
  // exec puts sleep in the shell's place, so the signal meets the sleeping process itself. The
  // third case closes both outputs first: a runner that took the end of output for the end of the
  // program would then wait the full 30 seconds.
  const Case cases[] = {
      {"while :; do echo busy; done\n", true},
      {"exec sleep 30\n", true},
      {"exec >/dev/null 2>&1; exec sleep 30\n", true},
      {"echo done\n", false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    PosixCommandRunner runner;
    // The same 300 ms hold for the quick script, which shows that a limit alone doesn't mark a run
    // as timed out.
    CommandSpec spec{{Script(dir, c.body)}, "", OutputMode::kShow, std::chrono::milliseconds(300)};
    const CommandResult result = runner.Run(spec, {});
    EXPECT_EQ(result.timedOut, c.timedOut) << c.body;
    if (c.timedOut) {
      // SIGTERM first; SIGKILL only for one that outlives the grace.
      EXPECT_TRUE(result.signal == SIGTERM || result.signal == SIGKILL) << result.signal << " " << c.body;
      EXPECT_FALSE(result.Succeeded());
      EXPECT_EQ(DescribeResult(result), "did not end within its time limit: its processes were ended");
    } else {
      EXPECT_TRUE(result.Succeeded()) << c.body;
    }
  }
}

// A timed program stays in the run's process group, so that a kill of the
// run's group ends it too, unless it asks for a group of its own (a script
// that starts programs in the background), spawned or confined alike.
TEST(PosixCommandRunner, ATimedProgramHasAGroupOfItsOwnOnlyWhenItAsks) {
  for (const bool own : {false, true}) {
    for (const bool confined : {false, true}) {
      SCOPED_TRACE(std::string(own ? "own group" : "the run's group") + (confined ? ", confined" : ""));
      TempDir dir;
      std::filesystem::create_directory(dir / "stage");
      // Prints the process group, stripped of the blanks ps pads it with, and then the process id.
      // The leader of a group has a process id equal to the group's, so equal lines mean a group
      // of its own.
      const std::string prog = Script(dir, "ps -o pgid= -p $$ | tr -d ' '; echo $$\n");
      // The 30 seconds only make this a timed run; the script ends long before.
      CommandSpec spec{{prog}, dir / "stage", OutputMode::kShow, std::chrono::seconds(30)};
      if (confined) spec.writesOnlyBelow = dir / "stage";
      spec.groupOfItsOwn = own;
      std::vector<std::string> lines;
      PosixCommandRunner runner;
      ASSERT_TRUE(runner.Run(spec, [&](std::string_view line) { lines.emplace_back(line); }).Succeeded());
      ASSERT_EQ(lines.size(), 2u);
      EXPECT_EQ(lines[0], own ? lines[1] : std::to_string(getpgrp()));
    }
  }
}

// A program confined to a folder changes nothing outside it, by any road:
// a path out, a link it makes, a file it links in, one it cuts short.
TEST(PosixCommandRunner, AConfinedProgramChangesNothingOutsideItsFolder) {
  if (!CanConfineWrites()) GTEST_SKIP() << "this kernel has no Landlock";
  TempDir dir;
  std::filesystem::create_directory(dir / "stage");
  dir.Write("door.dat", "door data");
  // The shell goes on after a failed command, so each attempt is made whatever became of the one
  // before. "ok" and "null" are printed only if their writes worked: the first inside the folder,
  // the second to /dev/null, which has to stay writable although it lies outside.
  const std::string prog = Script(dir,
                                  "echo in > inside.txt && echo ok\n"
                                  "echo out > ../planted.txt\n"
                                  "mkdir ../plantedDir\n"
                                  "ln -s .. up; echo out > up/viaLink.txt\n"
                                  "ln ../door.dat linked.dat\n"
                                  "truncate -s 0 ../door.dat\n"
                                  "rm -f ../door.dat\n"
                                  "echo quiet > /dev/null && echo null\n");
  PosixCommandRunner runner;
  std::vector<std::string> lines;
  CommandSpec spec{{prog}, dir / "stage", OutputMode::kShow, {}, dir / "stage"};
  const CommandResult result = runner.Run(spec, [&](std::string_view line) { lines.emplace_back(line); });
  EXPECT_TRUE(result.started);
  EXPECT_EQ(dir.Read("stage/inside.txt"), "in\n");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "ok"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "null"), lines.end()) << ::testing::PrintToString(lines);
  EXPECT_EQ(dir.Read("door.dat"), "door data");
  EXPECT_FALSE(std::filesystem::exists(dir / "planted.txt"));
  EXPECT_FALSE(std::filesystem::exists(dir / "plantedDir"));
  // The link "up" leads to the folder above stage, so a write that got through it would appear
  // here.
  EXPECT_FALSE(std::filesystem::exists(dir / "viaLink.txt"));
  EXPECT_FALSE(std::filesystem::exists(dir / "stage/linked.dat"));
  // The runner itself is not confined.
  dir.Write("after.txt", "written");
  EXPECT_EQ(dir.Read("after.txt"), "written");
}

TEST(PosixCommandRunner, AConfinedProgramThatCannotStartIsSaid) {
  PosixCommandRunner runner;
  TempDir dir;
  dir.Write("notexec", "x");
  // Confinement must not hide why the start failed: the file has no execute permission, and that
  // error comes back in startErrno instead of as an exit status.
  const CommandResult result = runner.Run({{dir / "notexec"}, "", OutputMode::kShow, {}, dir.path()}, {});
  EXPECT_FALSE(result.started);
  EXPECT_EQ(result.startErrno, EACCES);
}

TEST(FindOnPath, LooksOnlyForExecutableFiles) {
  EXPECT_TRUE(FindOnPath("sh").has_value());
  EXPECT_FALSE(FindOnPath("no-such-program-here").has_value());
  // A name with a slash is a path, not a name to look up, and finds nothing.
  EXPECT_FALSE(FindOnPath("bin/sh").has_value());
}

}  // namespace
}  // namespace gate
