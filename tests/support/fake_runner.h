// Program runners that start nothing: one for runs that must not start a
// program at all, one that stands in for the program a run calls.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/command.h"

namespace gate::testing {

// Any command fails the test.
class NoCommands : public CommandRunner {
 public:
  CommandResult Run(const CommandSpec& spec, const std::function<void(std::string_view)>&) override {
    ADD_FAILURE() << "unexpected command " << (spec.argv.empty() ? "" : spec.argv[0]);
    return {};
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
