// The built txgate as the sysop runs it: on a terminal of its own with a key
// already typed (so the settings pause ends at once), with a real scanner
// script, and once in a real 80x25 terminal under tmux.

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

#include "tests/support/hudson_reader.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_lines.h"
#include "tests/support/tmux_pane.h"

namespace {

using gate::testing::Repeat;
using gate::testing::Shell;
using gate::testing::SplitLines;
using gate::testing::TempDir;
using gate::testing::TmuxAvailable;
using gate::testing::TmuxServer;

// Nothing of the base is left in dir but its lock, which stays as every
// lock file does.
bool BaseGone(const std::string& dir) {
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().filename() != ".msgbase.lock") return false;
  }
  return true;
}

// A board whose run posts one item left from an earlier run (so the scanner
// is called and no item has to wait for a clock name), with a scanner script
// that is not executable and marks what it exported moved, and both
// deletion settings yes.
struct ProgramBoard {
  TempDir root;
  ProgramBoard() {
    std::filesystem::create_directory(root / "work");
    std::filesystem::create_directory(root / "msg");
    root.Write("work/gate.cfg", "Ann\r\nLee\r\n2\r\n250\r\n10\r\n" + (root / "msg") + "\r\n5\r\nY\r\nY\r\n/in\r\n");
    root.Write("work/OLD.PRO", "+begin 644 x\r\n+`\r\n+end\r\n");
    root.Write("work/secho.bat",
               "echo 'to standard output'\n"
               "echo 'scanner: exporting' >&2\n"
               "test -f '" + (root / "msg") + "/MSGHDR.BBS' && echo seen > scanned.flag\n" + Exports());
  }
  std::string Exports() const { return gate::testing::MarkAllMovedScript(root / "msg"); }
};

struct PtyRun {
  int status = -1;
  std::string terminalOutput;
};

// Runs command with sh on a new pseudo-terminal, in dir, and types a space.
PtyRun RunOnPty(const std::string& dir, const std::string& command) {
  PtyRun run;
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) return run;
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    setenv("TERM", "dumb", 1);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  (void)!write(master, " ", 1);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::array<char, 4096> buf;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd out{master, POLLIN, 0};
    if (poll(&out, 1, 100) <= 0) continue;
    const ssize_t n = read(master, buf.data(), buf.size());
    if (n <= 0) break;  // EIO: every holder of the terminal has gone
    run.terminalOutput.append(buf.data(), static_cast<size_t>(n));
  }
  if (std::chrono::steady_clock::now() >= deadline) kill(pid, SIGKILL);
  waitpid(pid, &run.status, 0);
  close(master);
  return run;
}

TEST(TxgateProgram, WholeRunWithARealScannerScript) {
  ProgramBoard board;
  const PtyRun run = RunOnPty(board.root / "work", "'" TXGATE_PATH "' gate.cfg > screen.txt; echo $? > rc");
  ASSERT_TRUE(WIFEXITED(run.status)) << run.terminalOutput;
  EXPECT_EQ(board.root.Read("work/rc"), "0\n");

  const std::vector<std::string> screen = SplitLines(board.root.Read("work/screen.txt"));
  ASSERT_GE(screen.size(), 5u);
  EXPECT_EQ(screen[0], "Orrindale's DuetLink Data TO EchoMail Version 1.0");
  EXPECT_EQ(screen[2], "Ann Lee");
  const std::vector<std::string> tail(screen.end() - 9, screen.end());
  EXPECT_EQ(tail, (std::vector<std::string>{
                      "Searching For *.3JS Files...", "File not found", "Calling EchoMail Processor (secho.bat)",
                      "Waiting for ./secho.bat to export the message base (at most 900 s)", "scanner: exporting", "Deleting Temporary Message Base", "Deleting *.PRO", "Deleting *.CLA",
                      "Deleting *.3JS"}));
  EXPECT_EQ(board.root.Read("work/scanned.flag"), "seen\n") << "the scanner ran before the base went";
  EXPECT_TRUE(BaseGone(board.root / "msg"));
  EXPECT_FALSE(board.root.Exists("work/OLD.PRO"));
  EXPECT_EQ(board.root.Read("work/screen.txt").find("to standard output"), std::string::npos);
}

// The scanner's own end ends the wait: a mailer it leaves running in the
// background, holding its standard error, does not hold the run, and what
// the scanner wrote until it ended is still shown.
TEST(TxgateProgram, AScannerThatLeavesAChildRunningDoesNotHoldTheRun) {
  ProgramBoard board;
  board.root.Write("work/secho.bat",
                   "echo 'scanner: exporting' >&2\n" + board.Exports() +
                   "sleep 60 &\n"
                   "echo $! > mailer.pid\n"
                   "echo 'scanner: mailer started' >&2\n");
  const PtyRun run = RunOnPty(board.root / "work", "'" TXGATE_PATH "' gate.cfg > screen.txt; echo $? > rc");
  ASSERT_TRUE(WIFEXITED(run.status)) << run.terminalOutput;
  const pid_t mailer = static_cast<pid_t>(std::stol(board.root.Read("work/mailer.pid")));
  const bool stillRunning = kill(mailer, 0) == 0;
  kill(mailer, SIGKILL);
  EXPECT_TRUE(stillRunning) << "txgate waited for the scanner's child";
  EXPECT_EQ(board.root.Read("work/rc"), "0\n");
  const std::string screen = board.root.Read("work/screen.txt");
  EXPECT_NE(screen.find("scanner: exporting"), std::string::npos) << screen;
  EXPECT_NE(screen.find("scanner: mailer started"), std::string::npos) << screen;
  EXPECT_TRUE(BaseGone(board.root / "msg"));
}

// A SECHO.BAT saved with DOS line ends: its "#!/bin/sh" line ends in a CR,
// so the system finds no such program. The run says that, not "No such
// file or directory", and keeps the base.
TEST(TxgateProgram, AScannerWithDosLineEndsIsReportedAsThat) {
  ProgramBoard board;
  board.root.Write("work/secho.bat", "#!/bin/sh\r\nexit 0\r\n");
  std::filesystem::permissions(board.root / "work/secho.bat", std::filesystem::perms::owner_all);
  const PtyRun run =
      RunOnPty(board.root / "work", "'" TXGATE_PATH "' --log run.log gate.cfg > screen.txt; echo $? > rc");
  ASSERT_TRUE(WIFEXITED(run.status)) << run.terminalOutput;
  EXPECT_EQ(board.root.Read("work/rc"), "2\n");
  const std::string said = "./secho.bat could not be started: its first line \"#!/bin/sh\" ends in a carriage return "
                           "(DOS line ends), so there is no such program; convert it with dos2unix";
  const std::string screen = board.root.Read("work/screen.txt"), log = board.root.Read("work/run.log");
  EXPECT_NE(screen.find(said.substr(0, 77) + "..."), std::string::npos) << screen;
  EXPECT_NE(log.find("] " + said + "; message base kept in "), std::string::npos) << log;
  EXPECT_EQ(screen.find("No such file or directory"), std::string::npos) << screen;
  EXPECT_TRUE(board.root.Exists("msg/MSGHDR.BBS"));
}

// Two runs started together in one door directory: one does the work, the
// other says so on one line and ends with 5, having touched no file of the
// directory but the lock (traced with strace: after the lock it opens,
// makes or removes nothing there).
TEST(TxgateProgram, TwoRunsStartedTogetherPostEachItemOnce) {
  if (std::system("command -v strace > /dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  ProgramBoard board;
  board.root.Write("work/profile.3pr", std::string(990, 'p'));
  const std::string work = board.root / "work";
  // LeakSanitizer cannot run under ptrace; the sanitized build's other checks stay.
  const std::string command = "cd '" + work + "' && ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" strace -f -qq -e trace=execve,openat,open,creat,unlink,unlinkat,rename,renameat2,mkdir,flock -o '" +
                              (board.root / "trace") + "' sh -c \"('" TXGATE_PATH "' gate.cfg < /dev/null > a.out 2>&1; echo \\$? > a.rc) & ('" TXGATE_PATH
                              "' gate.cfg < /dev/null > b.out 2>&1; echo \\$? > b.rc) & wait\"";
  ASSERT_EQ(std::system(command.c_str()), 0);

  const std::string a = board.root.Read("work/a.out"), b = board.root.Read("work/b.out");
  const std::string refusal = "txgate: another txgate runs in this directory (it holds .txgate.lock): nothing done\n";
  EXPECT_TRUE((a == refusal) != (b == refusal)) << "a:\n" << a << "\nb:\n" << b;
  // The refused run's status is its own (5), the other's that of a run that did it all.
  const std::string aStatus = board.root.Read("work/a.rc"), bStatus = board.root.Read("work/b.rc");
  EXPECT_EQ(a == refusal ? aStatus : bStatus, "5\n");
  EXPECT_EQ(a == refusal ? bStatus : aStatus, "0\n");
  // Exactly one of them posted the old item and the exported profile.
  EXPECT_EQ(board.root.Read("work/scanned.flag"), "seen\n");
  EXPECT_FALSE(board.root.Exists("work/profile.3pr"));

  // The refused run's pid is the one whose flock failed.
  std::map<std::string, std::vector<std::string>> calls;
  std::string refusedPid;
  for (const std::string& line : SplitLines(board.root.Read("trace"))) {
    const std::string pid = line.substr(0, line.find(' '));
    calls[pid].push_back(line);
    // "flock(3, ...) = -1 EAGAIN", or its "<... flock resumed>" half.
    if (line.find("flock") != std::string::npos && line.find("EAGAIN") != std::string::npos) refusedPid = pid;
  }
  ASSERT_FALSE(refusedPid.empty());
  bool started = false, locked = false;
  for (const std::string& call : calls[refusedPid]) {
    if (call.find("execve(") != std::string::npos) {
      started = true;  // before it, the shell made the run's output file
      continue;
    }
    if (!started) continue;
    if (call.find(".txgate.lock") != std::string::npos || call.find("flock") != std::string::npos) {
      locked = true;
      continue;
    }
    // Anything named without a leading slash lies in the door directory.
    const size_t quote = call.find('"');
    if (quote == std::string::npos || call[quote + 1] == '/') continue;
    ADD_FAILURE() << (locked ? "after" : "before") << " the lock: " << call;
  }
  EXPECT_TRUE(locked);
}

TEST(TxgateProgram, ErrorReportAndExitStatusOne) {
  ProgramBoard board;
  const PtyRun run = RunOnPty(board.root / "work", "'" TXGATE_PATH "' > screen.txt; echo $? > rc");
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(board.root.Read("work/rc"), "1\n");
  const std::vector<std::string> screen = SplitLines(board.root.Read("work/screen.txt"));
  ASSERT_EQ(screen.size(), 3u);
  EXPECT_EQ(screen[2].rfind("Bad file name (", 0), 0u) << screen[2];
  EXPECT_TRUE(board.root.Exists("work/OLD.PRO"));
}

// The foreground colour (SGR number) of the first cell of a row in
// `capture-pane -e` output, which sets colours only where they change, so
// the rows above count too.
int ForegroundAt(const std::vector<std::string>& escaped, size_t row) {
  int fg = 39;
  for (size_t r = 0; r <= row && r < escaped.size(); ++r) {
    const std::string& line = escaped[r];
    for (size_t i = 0; i < line.size();) {
      if (line[i] != '\x1b' || i + 1 >= line.size() || line[i + 1] != '[') {
        if (r == row) return fg;
        ++i;
        continue;
      }
      const size_t end = line.find('m', i);
      std::istringstream params(line.substr(i + 2, end - i - 2));
      for (std::string p; std::getline(params, p, ';');) {
        const int v = p.empty() ? 0 : std::stoi(p);
        if (v == 0 || v == 39) fg = 39;
        else if ((v >= 30 && v <= 37) || (v >= 90 && v <= 97)) fg = v;
      }
      i = end + 1;
    }
  }
  return fg;
}

TEST(TxgateProgram, RealTerminalUnderTmux) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  ProgramBoard board;
  TmuxServer server(board.root / "socket");
  const std::string work = board.root / "work";
  // The terminal's settings before and after, compared in the same shell.
  server.Start("cd '" + work + "'; a=\\$(stty -g); '" TXGATE_PATH
               "' gate.cfg; echo \\$? > rc; b=\\$(stty -g); test \\\"\\$a\\\" = \\\"\\$b\\\" && echo same > tty",
               "txgate-done");

  // Cut the settings pause short once the settings are on the screen.
  server.CaptureWhen([](const std::vector<std::string>& rows) {
    for (const std::string& row : rows) {
      if (row.find("Incoming ArcMail Path: /in") != std::string::npos) return true;
    }
    return false;
  });
  Shell(server.tmux() + " send-keys Space");
  server.WaitFor("txgate-done");

  std::vector<std::string> rows = server.CaptureWhen(
      [](const std::vector<std::string>& now) { return now[17] == "Deleting *.3JS"; });
  const std::vector<std::string> escaped = server.Capture(true);

  EXPECT_EQ(board.root.Read("work/rc"), "0\n");
  EXPECT_EQ(board.root.Read("work/tty"), "same\n") << "the terminal's settings were put back";
  rows.resize(25);
  EXPECT_EQ(rows[0], Repeat("\u2584", 80));
  EXPECT_EQ(rows[1], Repeat("\u2588", 14) + "Orrindale's DuetLink Data TO EchoMail Version 1.0" + Repeat("\u2588", 17));
  EXPECT_EQ(rows[2], Repeat("\u2580", 80));
  for (int row = 4; row <= 25; ++row) {
    EXPECT_EQ(rows[row - 1], row == 18 ? "Deleting *.3JS" : "") << "row " << row;
  }
  ASSERT_GE(escaped.size(), 18u);
  EXPECT_EQ(ForegroundAt(escaped, 17), 91) << "light red";
  EXPECT_TRUE(BaseGone(board.root / "msg"));
}

}  // namespace
