/*
 * Answers the two words that end a program before its run, takes options with a value out of the
 * argument list, and prints usage lines. The short forms of AnswerProgramWord and SayUsage hand on
 * to the long ones with kSettingsFileArguments filled in, and both long ones build their usage
 * line through UsageLine, so help and refusal show the same text.
 */
#include "common/program_options.h"

#include <cstdio>
#include <cstddef>
#include <string>
#include <utility>

namespace gate {

namespace {

std::string UsageLine(std::string_view program, std::string_view arguments) {
  return "Usage: " + std::string(program) + " " + std::string(arguments);
}

}  // namespace

std::optional<int> AnswerProgramWord(std::string_view program, std::string_view summary,
                                     int argc, const char* const* argv) {
  return AnswerProgramWord(program, kSettingsFileArguments, summary, argc, argv);
}

std::optional<int> AnswerProgramWord(std::string_view program, std::string_view arguments,
                                     std::string_view summary, int argc, const char* const* argv,
                                     std::string_view optionList) {
  // The word counts only when it stands alone: with a second argument after "--help", argc is 3
  // and the run goes on.
  if (argc != 2) return std::nullopt;
  const std::string_view word = argv[1];
  std::string line;
  if (word == "--help") {
    line = UsageLine(program, arguments) + "  (" + std::string(summary) + "; see " + std::string(program) + "(1))";
  } else if (word == "--version") {
    line = std::string(program) + " " + std::string(kVersion);
  } else {
    return std::nullopt;
  }
  std::printf("%s\n", line.c_str());
  if (word == "--help" && !optionList.empty()) {
    std::fwrite(optionList.data(), 1, optionList.size(), stdout);
  }
  // Output is buffered, so a failed write, on a full disk for instance, may first show here and
  // turns the status into 1.
  return std::fflush(stdout) == 0 ? 0 : 1;
}

std::optional<std::string> TakeOption(std::vector<std::string>& args, std::string_view word,
                                      std::string_view what, std::string& why) {
  const std::string withValue = std::string(word) + "=";
  const std::string needs = std::string(word) + " needs " + std::string(what);
  std::optional<std::string> value;
  why.clear();
  for (size_t i = 0; i < args.size();) {
    const std::string_view arg = args[i];
    std::optional<std::string> given;
    size_t taken = 1;
    if (arg == word) {
      // The next argument is the value whatever it looks like: "--log --help" takes "--help" as
      // the file name.
      if (i + 1 == args.size() || args[i + 1].empty()) {
        why = needs;
        return std::nullopt;
      }
      given = args[i + 1];
      taken = 2;
    } else if (arg.substr(0, withValue.size()) == withValue) {
      given = std::string(arg.substr(withValue.size()));
      if (given->empty()) {
        why = needs;
        return std::nullopt;
      }
    } else {
      ++i;
      continue;
    }
    // The earlier one is already erased, so after this failure args is not as the caller gave it.
    if (value) {
      why = std::string(word) + " is given twice";
      return std::nullopt;
    }
    value = std::move(given);
    // What follows moves down to i, so i stays put: "--log a s" leaves "s" at 0 for the next pass.
    // arg views an element of args and must not be used after this.
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
               args.begin() + static_cast<std::ptrdiff_t>(i + taken));
  }
  return value;
}

std::optional<std::string> TakeLogOption(std::vector<std::string>& args, std::string& why) {
  return TakeOption(args, "--log", "a file name", why);
}

void SayUsage(std::string_view program, std::string_view why) { SayUsage(program, kSettingsFileArguments, why); }

void SayUsage(std::string_view program, std::string_view arguments, std::string_view why) {
  if (!why.empty()) std::fprintf(stderr, "%s: %s\n", std::string(program).c_str(), std::string(why).c_str());
  std::fprintf(stderr, "%s\n", UsageLine(program, arguments).c_str());
}

}  // namespace gate
