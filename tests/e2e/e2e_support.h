// Whole-program test helpers: a scratch folder per test and the built
// programs run as child processes with their own working directory, so
// tests can run in parallel and never touch the source tree.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace e2e {


struct Ran {
  int status = -1;     // exit status, or -1 when it did not exit normally
  std::string output;  // standard output and error, interleaved
};

// Starts argv in cwd with standard input on /dev/null and standard output
// and error on outputFd, without waiting: its process number.
pid_t StartProgram(const std::vector<std::string>& argv, const std::string& cwd, int outputFd,
                   const std::vector<std::string>& env = {});

// argv[0] is a path or a word looked up on PATH. env entries "NAME=value"
// are set in the child on top of this process's environment.
Ran RunProgram(const std::vector<std::string>& argv, const std::string& cwd,
               const std::vector<std::string>& env = {});

// The same, with a pseudo-terminal as the program's controlling terminal
// (standard input, output and error) and a key pressed at once: a program
// that pauses until a key is pressed goes on without waiting.
Ran RunOnTerminal(const std::vector<std::string>& argv, const std::string& cwd,
                  const std::vector<std::string>& env = {});

using gate::testing::ListDir;
using gate::testing::ReadFile;
using gate::testing::WriteFile;

// True when the program can be found on PATH.
bool HaveProgram(const std::string& word);

}  // namespace e2e
