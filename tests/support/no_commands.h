// A runner for the tests of runs that must not start a program at all.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string_view>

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

}  // namespace gate::testing
