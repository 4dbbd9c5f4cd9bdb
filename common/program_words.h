// The only words the programs take besides the settings file's name:
// "--help" and "--version", each answered with one line on standard output.
// Any other argument, "--Help" and "-h" included, names a settings file.
#pragma once

#include <optional>
#include <string_view>

namespace gate {

constexpr std::string_view kVersion = "1.0";

// When the command line is exactly one of the two words, prints its line
// ("Usage: rxgate SETTINGS-FILE ..." or "rxgate 1.0") and gives the exit
// status 0; otherwise nothing, and the run goes on.
std::optional<int> AnswerProgramWord(std::string_view program, std::string_view summary,
                                     int argc, const char* const* argv);

}  // namespace gate
