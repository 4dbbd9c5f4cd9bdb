#include "command.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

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

void ForwardLines(int fd, bool bareCrEndsLine, const std::function<void(std::string_view)>& onLine) {
  std::string line;
  std::array<char, 8192> buffer;
  for (;;) {
    ssize_t got = read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t i = 0; i < got; ++i) {
      char c = buffer[static_cast<size_t>(i)];
      if (c == '\n' || (c == '\r' && bareCrEndsLine)) {
        if (!bareCrEndsLine && !line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && onLine) onLine(line);
        line.clear();
      } else {
        line += c;
        if (line.size() == kMaxOutputLine) {
          if (onLine) onLine(line);
          line.clear();
        }
      }
    }
  }
  if (!line.empty() && onLine) onLine(line);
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
  if (!spec.workingDirectory.empty()) {
    posix_spawn_file_actions_addchdir_np(actions.get(), spec.workingDirectory.c_str());
  }

  std::vector<char*> argv;
  for (const std::string& arg : spec.argv) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  int spawnError = posix_spawn(&pid, program.c_str(), actions.get(), nullptr, argv.data(), environ);
  close(output[1]);
  if (spawnError != 0) {
    close(output[0]);
    result.startErrno = spawnError;
    return result;
  }
  result.started = true;
  ForwardLines(output[0], spec.output != OutputMode::kShowAsTerminal, onLine);
  close(output[0]);

  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      result.exited = false;
      return result;
    }
  }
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
  if (result.exited) return "exited with status " + std::to_string(result.exitStatus);
  if (result.signal != 0) {
    return "was killed by signal " + std::to_string(result.signal) + " (" +
           std::string(strsignal(result.signal)) + ")";
  }
  return "ended in an unknown way";
}

}  // namespace gate
