// Running outside programs (archivers, the echomail scanner) without a
// shell: each argument reaches the program unchanged, standard input is
// /dev/null so no prompt can stop an unattended run, and the caller waits.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gate {

struct CommandResult {
  bool started = false;   // false: the program could not be started
  int startErrno = 0;     // why, when not started
  bool exited = false;    // true: exitStatus is valid
  int exitStatus = 0;
  int signal = 0;         // the signal that ended it, when not exited
  bool timedOut = false;  // its time limit passed: its process group was ended
  bool Succeeded() const { return started && exited && exitStatus == 0 && !timedOut; }
};

enum class OutputMode {
  kShow,           // standard output and error, line by line, to onLine
  kDiscardStdout,  // standard output to /dev/null, standard error to onLine
  // As kShow, but only a line feed ends a line: a bare carriage return
  // stays in the line, for a caller that shows it as a terminal would.
  kShowAsTerminal,
};

struct CommandSpec {
  std::vector<std::string> argv;  // argv[0]: a path, or a word looked up on PATH
  std::string workingDirectory;   // empty: the current directory
  OutputMode output = OutputMode::kShow;
  // How long it may run (0: no limit). At the limit it is ended (SIGTERM,
  // and SIGKILL a few seconds later), with its group when it has one.
  std::chrono::milliseconds timeLimit{0};
  // When set, the program may change the file system only below this
  // folder (write_confinement.h), where the kernel can confine it.
  std::string writesOnlyBelow = {};
  // When set (>= 0), the working directory, and the folder writes are
  // confined below if writesOnlyBelow is set, by descriptor: a folder
  // another user may rename away and replace with a link meanwhile is
  // still the one worked in. The names above then only name it.
  int folderFd = -1;
  // With a time limit: true runs it in a process group of its own, ended
  // whole at the limit, for a script that starts programs in the
  // background. false keeps it in the run's group, so that a kill of the
  // run's group (a mailer run's time limit, a sysop's ^C) ends it too.
  bool groupOfItsOwn = false;
};

class CommandRunner {
 public:
  virtual ~CommandRunner() = default;
  // onLine gets each output line without its line end (CR LF or LF; a
  // bare CR too, but for kShowAsTerminal), as raw bytes: the caller shows
  // them as glyphs.
  virtual CommandResult Run(const CommandSpec& spec,
                            const std::function<void(std::string_view)>& onLine) = 0;
};

class PosixCommandRunner : public CommandRunner {
 public:
  CommandResult Run(const CommandSpec& spec,
                    const std::function<void(std::string_view)>& onLine) override;
};

// The path of an executable ordinary file named word in a directory of
// PATH, or nothing.
std::optional<std::string> FindOnPath(std::string_view word);

// One line describing how a command ended, for the screen when it did not
// succeed: "exited with status 3", "was killed by signal 9 (Killed)",
// "could not be started: No such file or directory", "was stopped after
// 300 seconds".
std::string DescribeResult(const CommandResult& result);

}  // namespace gate
