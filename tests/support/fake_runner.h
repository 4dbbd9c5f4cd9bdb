// Program runners that start nothing, shared by the tests, the benchmarks
// and the fuzz targets (so no test framework here): one for runs that may
// start no program, one that stands in for the program a run calls.
#pragma once

#include <cerrno>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/command.h"

namespace gate::testing {

// No program can be started: each command is noted and comes back as not
// found, as on a machine without it.
class NoPrograms : public CommandRunner {
 public:
  std::vector<CommandSpec> refused;

  CommandResult Run(const CommandSpec& spec, const std::function<void(std::string_view)>&) override {
    refused.push_back(spec);
    return {.started = false, .startErrno = ENOENT};
  }
};

// Notes each command, lets the test act as the program meanwhile (in its
// working directory, say), hands over the lines the program writes and
// ends as result says.
class FakeRunner : public CommandRunner {
 public:
  std::vector<CommandSpec> runs;
  CommandResult result{.started = true, .exited = true, .exitStatus = 0};
  std::vector<std::string> outputLines;
  std::function<void(const CommandSpec&)> onRun;

  CommandResult Run(const CommandSpec& spec, const std::function<void(std::string_view)>& onLine) override {
    runs.push_back(spec);
    if (onRun) onRun(spec);
    for (const std::string& line : outputLines) onLine(line);
    return result;
  }
};

}  // namespace gate::testing
