// The words the programs take besides the settings file's name: "--help"
// and "--version", each answered with one line on standard output, and
// "--log FILE" (or "--log=FILE"), before or after the settings file. Any
// other argument, "--Help" and "-h" included, names a settings file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "generated/gate_version.h"

namespace gate {

// The project's version, which the build takes from its own definition.
constexpr std::string_view kVersion = GATE_VERSION;

// What the usage lines of rxgate and txgate show after the program's name.
constexpr std::string_view kSettingsFileArguments = "[--log FILE] SETTINGS-FILE";

// When the command line is exactly one of the two words, prints its line
// ("Usage: rxgate [--log FILE] SETTINGS-FILE ..." or "rxgate 1.0") and gives the exit
// status 0; otherwise nothing, and the run goes on.
std::optional<int> AnswerProgramWord(std::string_view program, std::string_view summary,
                                     int argc, const char* const* argv);

// The same for a program whose arguments are not one settings file:
// arguments is what its usage line shows after the program's name, and
// "--help" prints optionList (lines, each with its line end) after it.
std::optional<int> AnswerProgramWord(std::string_view program, std::string_view arguments,
                                     std::string_view summary, int argc, const char* const* argv,
                                     std::string_view optionList = {});

// Takes "WORD VALUE" or "WORD=VALUE" out of args wherever it stands, so
// what is left is the command line as it was before the option. The value,
// or nothing when the option is not given; why is set (and nothing given
// back) when it has no value ("--uplink needs an address", what being "an
// address") or is given twice.
std::optional<std::string> TakeOption(std::vector<std::string>& args, std::string_view word,
                                      std::string_view what, std::string& why);

// Takes "--log FILE" or "--log=FILE" out of args wherever it stands, so
// what is left is the command line as it was before the option. The file's
// name, or nothing when no --log is given; why is set (and nothing given
// back) when --log has no file name or is given twice.
std::optional<std::string> TakeLogOption(std::vector<std::string>& args, std::string& why);

// A command line rxgate or txgate refuses, on standard error: why (when
// given) and the usage line, "Usage: rxgate [--log FILE] SETTINGS-FILE".
void SayUsage(std::string_view program, std::string_view why);
// The same for a program whose usage line shows arguments after its name.
void SayUsage(std::string_view program, std::string_view arguments, std::string_view why);

}  // namespace gate
