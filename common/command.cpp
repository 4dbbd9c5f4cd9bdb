#include "common/command.h"

#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/write_confinement.h"

extern char** environ;

namespace gate {

namespace {

// A child's output line longer than this is passed on in pieces, so a
// program that writes without line ends cannot make the gateway grow.
constexpr size_t kMaxOutputLine = 4096;

class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// Splits what the child writes into lines for onLine; a bare CR ends a
// line too unless the caller shows it as a terminal would.
class LineSplitter {
 public:
  LineSplitter(const std::function<void(std::string_view)>& onLine, bool bareCrEndsLine)
      : onLine_(onLine), bareCrEndsLine_(bareCrEndsLine) {}
  void Take(const char* bytes, size_t size) {
    for (size_t i = 0; i < size; ++i) {
      const char c = bytes[i];
      if (c == '\n' || (c == '\r' && bareCrEndsLine_)) {
        if (!line_.empty() && line_.back() == '\r') line_.pop_back();
        Emit();
      } else {
        line_ += c;
        if (line_.size() == kMaxOutputLine) Emit();
      }
    }
  }
  void Finish() { Emit(); }

 private:
  void Emit() {
    if (!line_.empty() && onLine_) onLine_(line_);
    line_.clear();
  }
  const std::function<void(std::string_view)>& onLine_;
  const bool bareCrEndsLine_;
  std::string line_;
};

// Reads what is there now; false at the end of the output or on an error.
bool ReadAvailable(int fd, LineSplitter& lines) {
  std::array<char, 8192> buffer;
  for (;;) {
    const ssize_t got = read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) return true;
    if (got <= 0) return false;
    lines.Take(buffer.data(), static_cast<size_t>(got));
  }
}

// Forwards the child's output until the child itself has ended, then what
// it left in the pipe. A program it started in the background (a mailer,
// "sleep 60 &") may hold the pipe open much longer: its end is not waited
// for. At the deadline, when there is one, the child's process group is
// sent SIGTERM, and SIGKILL once the grace has passed too (timedOut set).
// Returns the child's wait status, or nothing when it cannot be had.
std::optional<int> ForwardUntilExit(pid_t pid, int fd, bool bareCrEndsLine,
                                    const std::function<void(std::string_view)>& onLine,
                                    std::optional<std::chrono::steady_clock::time_point> deadline, bool& timedOut) {
  constexpr std::chrono::seconds kGrace{3};
  LineSplitter lines(onLine, bareCrEndsLine);
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  // Without a pidfd (an old kernel) the child is looked at every 50 ms.
  const int exitFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  bool outputOpen = true;
  bool terminated = false;
  std::optional<int> status;
  while (!status) {
    int timeout = exitFd >= 0 ? -1 : 50;
    if (deadline) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= *deadline) {
        // The whole group: what the child started goes with it.
        if (kill(-pid, terminated ? SIGKILL : SIGTERM) != 0) kill(pid, terminated ? SIGKILL : SIGTERM);
        timedOut = true;
        if (terminated) {
          deadline.reset();
        } else {
          terminated = true;
          deadline = now + kGrace;
        }
        continue;
      }
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now).count();
      timeout = timeout < 0 ? static_cast<int>(left) : std::min(timeout, static_cast<int>(left));
    }
    if (!outputOpen && exitFd < 0 && !deadline) {
      // The output is closed: only the child's end is left to wait for.
      int wstatus = 0;
      pid_t waited;
      while ((waited = waitpid(pid, &wstatus, 0)) < 0 && errno == EINTR) {
      }
      if (waited == pid) status = wstatus;
      break;
    }
    pollfd fds[2] = {{outputOpen ? fd : -1, POLLIN, 0}, {exitFd, POLLIN, 0}};  // poll skips a negative fd
    if (poll(fds, 2, outputOpen || exitFd >= 0 || deadline ? timeout : 50) < 0 && errno != EINTR) break;
    if (outputOpen && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) outputOpen = ReadAvailable(fd, lines);
    int wstatus = 0;
    const pid_t waited = waitpid(pid, &wstatus, WNOHANG);
    if (waited == pid) status = wstatus;
    if (waited < 0 && errno != EINTR) break;
  }
  if (outputOpen) ReadAvailable(fd, lines);
  lines.Finish();
  if (exitFd >= 0) close(exitFd);
  return status;
}

// As posix_spawn with the same actions, but the child confines its writes
// to spec.writesOnlyBelow before it runs the program, and its temporary
// files go there too (TMPDIR). Its errno reaches the parent through a pipe
// that the exec closes: 0 when it started.
int SpawnConfined(pid_t& pid, const std::string& program, const CommandSpec& spec, int output, char* const argv[]) {
  std::string tmpdir = "TMPDIR=";
  if (spec.folderFd >= 0) {
    char where[4096];
    const std::string self = "/proc/self/fd/" + std::to_string(spec.folderFd);
    const ssize_t got = readlink(self.c_str(), where, sizeof where - 1);
    if (got <= 0) return got < 0 ? errno : ENOENT;
    tmpdir.append(where, static_cast<size_t>(got));
  } else {
    char* folder = realpath(spec.writesOnlyBelow.c_str(), nullptr);
    if (folder == nullptr) return errno;
    tmpdir += folder;
    std::free(folder);
  }
  std::vector<char*> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, "TMPDIR=", 7) != 0) environment.push_back(*entry);
  }
  environment.push_back(const_cast<char*>(tmpdir.c_str()));
  environment.push_back(nullptr);
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return errno;
  pid = fork();
  if (pid < 0) {
    const int err = errno;
    close(report[0]);
    close(report[1]);
    return err;
  }
  // A timed child that asks for it leads a group of its own, as a spawned
  // one does; set on both sides, so the limit finds the group whichever
  // runs first.
  const bool ownGroup = spec.timeLimit.count() > 0 && spec.groupOfItsOwn;
  if (pid == 0) {
    auto fail = [&](int err) {
      [[maybe_unused]] const ssize_t said = write(report[1], &err, sizeof err);
      _exit(127);
    };
    if (ownGroup && setpgid(0, 0) != 0) fail(errno);
    const int in = open("/dev/null", O_RDONLY);
    if (in < 0 || dup2(in, STDIN_FILENO) < 0) fail(errno);
    if (spec.output == OutputMode::kDiscardStdout) {
      const int out = open("/dev/null", O_WRONLY);
      if (out < 0 || dup2(out, STDOUT_FILENO) < 0) fail(errno);
    } else if (dup2(output, STDOUT_FILENO) < 0) {
      fail(errno);
    }
    if (dup2(output, STDERR_FILENO) < 0) fail(errno);
    // Before the chdir: the folder may be named from here.
    const int confined = spec.folderFd >= 0 ? ConfineWritesBelowFolder(spec.folderFd)
                                            : ConfineWritesBelow(spec.writesOnlyBelow.c_str());
    if (confined != 0 && confined != ENOSYS && confined != EOPNOTSUPP) fail(confined);
    if (spec.folderFd >= 0) {
      if (fchdir(spec.folderFd) != 0) fail(errno);
    } else if (!spec.workingDirectory.empty() && chdir(spec.workingDirectory.c_str()) != 0) {
      fail(errno);
    }
    execve(program.c_str(), argv, environment.data());
    fail(errno);
  }
  if (ownGroup) [[maybe_unused]] const int grouped = setpgid(pid, pid);
  close(report[1]);
  int err = 0;
  ssize_t got;
  while ((got = read(report[0], &err, sizeof err)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  if (got == static_cast<ssize_t>(sizeof err)) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return err;
  }
  return 0;
}

}  // namespace

std::optional<std::string> FindOnPath(std::string_view word) {
  if (word.empty() || word.find('/') != std::string_view::npos) return std::nullopt;
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string_view::npos) end = dirs.size();
    std::string dir(dirs.substr(start, end - start));
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + std::string(word);
    struct stat st {};
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    start = end + 1;
  }
  return std::nullopt;
}

CommandResult PosixCommandRunner::Run(const CommandSpec& spec,
                                      const std::function<void(std::string_view)>& onLine) {
  CommandResult result;
  if (spec.argv.empty()) {
    result.startErrno = EINVAL;
    return result;
  }
  std::string program = spec.argv[0];
  if (program.find('/') == std::string::npos) {
    auto found = FindOnPath(program);
    if (!found) {
      result.startErrno = ENOENT;
      return result;
    }
    program = *found;
  }

  int output[2];
  if (pipe2(output, O_CLOEXEC) != 0) {
    result.startErrno = errno;
    return result;
  }
  SpawnActions actions;
  posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (spec.output == OutputMode::kDiscardStdout) {
    posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_adddup2(actions.get(), output[1], STDOUT_FILENO);
  }
  posix_spawn_file_actions_adddup2(actions.get(), output[1], STDERR_FILENO);
  if (spec.folderFd >= 0) {
    posix_spawn_file_actions_addfchdir_np(actions.get(), spec.folderFd);
  } else if (!spec.workingDirectory.empty()) {
    posix_spawn_file_actions_addchdir_np(actions.get(), spec.workingDirectory.c_str());
  }

  std::vector<char*> argv;
  for (const std::string& arg : spec.argv) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  // A timed child that asks for it leads a process group of its own, for
  // the limit to end it whole.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (spec.timeLimit.count() > 0 && spec.groupOfItsOwn) {
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  pid_t pid = 0;
  int spawnError = spec.writesOnlyBelow.empty()
                       ? posix_spawn(&pid, program.c_str(), actions.get(), &attributes, argv.data(), environ)
                       : SpawnConfined(pid, program, spec, output[1], argv.data());
  posix_spawnattr_destroy(&attributes);
  close(output[1]);
  if (spawnError != 0) {
    close(output[0]);
    result.startErrno = spawnError;
    return result;
  }
  result.started = true;
  std::optional<std::chrono::steady_clock::time_point> deadline;
  if (spec.timeLimit.count() > 0) deadline = std::chrono::steady_clock::now() + spec.timeLimit;
  const std::optional<int> waited = ForwardUntilExit(pid, output[0], spec.output != OutputMode::kShowAsTerminal,
                                                     onLine, deadline, result.timedOut);
  close(output[0]);
  if (!waited) return result;
  const int status = *waited;
  if (WIFEXITED(status)) {
    result.exited = true;
    result.exitStatus = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

std::string DescribeResult(const CommandResult& result) {
  if (!result.started) return "could not be started: " + std::string(std::strerror(result.startErrno));
  if (result.timedOut) return "did not end within its time limit: its processes were ended";
  if (result.exited) return "exited with status " + std::to_string(result.exitStatus);
  if (result.signal != 0) {
    return "was killed by signal " + std::to_string(result.signal) + " (" +
           std::string(strsignal(result.signal)) + ")";
  }
  return "ended in an unknown way";
}

}  // namespace gate
