/*
 * Answers a command line that is a lone --help or --version on standard output, and gives nothing
 * for other command lines so that the caller goes on.
 */
#include "program_words.h"

#include <cstdio>
#include <string>

namespace gate {

std::optional<int> AnswerProgramWord(std::string_view program, std::string_view summary,
                                     int argc, const char* const* argv) {
  if (argc != 2) return std::nullopt;
  const std::string_view word = argv[1];
  std::string line;
  if (word == "--help") {
    line = "Usage: " + std::string(program) + " SETTINGS-FILE  (" + std::string(summary) +
           "; see " + std::string(program) + "(1))";
  } else if (word == "--version") {
    line = std::string(program) + " " + std::string(kVersion);
  } else {
    return std::nullopt;
  }
  std::printf("%s\n", line.c_str());
  // A write that fails in the buffered output gives status 1.
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace gate
