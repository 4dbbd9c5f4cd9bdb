#include "tests/faults/fault_run.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace faults {

namespace {

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// The child's environment: nothing of the test's but the sanitizer
// settings, so a sanitized build stops on its first finding.
std::vector<std::string> ChildEnvironment(const std::string& bin) {
  std::vector<std::string> env = {"PATH=" + bin + ":/usr/bin:/bin", "TERM=dumb", "HOME=/nonexistent"};
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = getenv(name)) env.push_back(std::string(name) + "=" + value);
  }
  return env;
}

// A pseudo-terminal whose first key press is already waiting: returns the
// master side; slaveName receives the slave's path.
int OpenTerminalWithKey(std::string& slaveName) {
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) Fail("pseudo-terminal");
  slaveName = ptsname(master);
  if (write(master, "\n", 1) != 1) Fail("key press");
  return master;
}

// The processes of session sid, as /proc lists them (zombies too).
std::vector<pid_t> SessionMembers(pid_t sid) {
  std::vector<pid_t> members;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // Read with plain calls: one that ends meanwhile fails the read.
    char bytes[1024];
    const int fd = open((entry.path() / "stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    const ssize_t got = read(fd, bytes, sizeof bytes - 1);
    close(fd);
    if (got <= 0) continue;
    const std::string stat(bytes, static_cast<size_t>(got));
    const size_t end = stat.rfind(')');
    if (end == std::string::npos) continue;
    char state = 0;
    long ppid = 0, pgrp = 0, session = 0;
    if (std::sscanf(stat.c_str() + end + 1, " %c %ld %ld %ld", &state, &ppid, &pgrp, &session) == 4 &&
        session == sid) {
      members.push_back(static_cast<pid_t>(std::stol(name)));
    }
  }
  return members;
}

// Kills and reaps what is left of a killed run's session: the scanner
// leads a process group of its own in it, which the group's kill does not
// reach; a machine that stops, or a service manager, ends it all the same.
// Each comes to this process (the subreaper) once its parent is gone.
void EndSession(pid_t sid) {
  for (std::vector<pid_t> left = SessionMembers(sid); !left.empty(); left = SessionMembers(sid)) {
    for (const pid_t member : left) {
      kill(member, SIGKILL);
      waitpid(member, nullptr, WNOHANG);
    }
    sched_yield();
  }
}

}  // namespace

Board::Board() {
  std::string pattern = (std::filesystem::temp_directory_path() / "gatefault-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) Fail("mkdtemp");
  root_ = pattern;
  for (const char* dir : {"work", "in", "base", "bin"}) std::filesystem::create_directory(root_ + "/" + dir);
}

Board::~Board() {
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

std::string Board::Join(std::string_view dir, std::string_view name) const {
  std::string path = root_;
  path.append("/").append(dir);
  if (!name.empty()) path.append("/").append(name);
  return path;
}

void Board::WriteSettings(bool deleteBase, bool deleteItems, const std::string& messagePath) const {
  const std::string lines[] = {"John", "Doe", "1", "2", "3", messagePath.empty() ? base() : messagePath, "5",
                               deleteBase ? "Y" : "N", deleteItems ? "Y" : "N", in()};
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  WriteFile(work("gate.cfg"), text);
}

void Board::WriteScript(const std::string& path, std::string_view body) const {
  WriteFile(path, "#!/bin/sh\n" + std::string(body) + "\n");
  chmod(path.c_str(), 0755);
}

Outcome Board::Run(const std::string& program, const RunOptions& options) const {
  // The children of a killed run come to this process, to be reaped here.
  static const bool reaper = prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
  (void)reaper;
  const std::string outputPath = root_ + "/output.txt";
  std::vector<std::string> env = ChildEnvironment(bin());
  std::vector<char*> envp, argv;
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> words = {program};
  words.insert(words.end(), options.arguments.begin(), options.arguments.end());
  words.push_back("gate.cfg");
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  std::string slaveName;
  int master = options.pressKey ? OpenTerminalWithKey(slaveName) : -1;
  const std::string workDir = work();
  pid_t pid = fork();
  if (pid < 0) Fail("fork");
  if (pid == 0) {
    // Only async-signal-safe calls from here on.
    int in = -1;
    if (options.pressKey) {
      setsid();  // the terminal becomes this program's own, in the foreground
      in = open(slaveName.c_str(), O_RDWR);
    } else {
      setpgid(0, 0);
      in = open("/dev/null", O_RDONLY);
    }
    int out = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) _exit(126);
    if (options.fileSizeLimit) {
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit limit = {*options.fileSizeLimit, *options.fileSizeLimit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    if (chdir(workDir.c_str()) != 0) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }

  if (!options.pressKey) setpgid(pid, pid);  // whichever of the two comes first

  int status = 0;
  bool watching = static_cast<bool>(options.killWhen);
  bool killed = false;
  for (;;) {
    pid_t done = waitpid(pid, &status, watching ? WNOHANG : 0);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) Fail("waitpid");
    if (done == 0 && options.killWhen()) {
      // The program and what it started (an archiver, the scanner, one
      // still between its fork and its exec holding the run's lock), as
      // a machine that stops or a service manager takes them all.
      // A child that has not made its session yet has started nothing.
      if (kill(-pid, SIGKILL) != 0) kill(pid, SIGKILL);
      watching = false;
      killed = true;
    }
    if (done == 0) sched_yield();
  }
  // The killed run's children came to this process when it died: none
  // outlives it into the next run.
  if (killed) {
    while (waitpid(-pid, nullptr, 0) > 0 || errno == EINTR) {
    }
    if (options.pressKey) EndSession(pid);
  }
  if (master >= 0) close(master);

  Outcome outcome;
  outcome.exited = WIFEXITED(status);
  outcome.status = outcome.exited ? WEXITSTATUS(status) : -1;
  outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  // A kill may come before the program has even made its output file.
  outcome.output = killed ? ReadFileOrEmpty(outputPath) : ReadFile(outputPath);
  return outcome;
}

RunOptions WithinSeconds(int seconds, std::vector<std::string> arguments) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  RunOptions options = KillWhen([deadline] { return std::chrono::steady_clock::now() > deadline; });
  options.arguments = std::move(arguments);
  return options;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

off_t FileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

}  // namespace faults
