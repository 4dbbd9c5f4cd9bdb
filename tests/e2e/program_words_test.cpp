// "--version" answers with one line, and so does rxgate's and txgate's
// "--help" (gatescan's lists its options after it: gatescan_test.cpp); for
// rxgate and txgate any other argument is the name of a settings file.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/e2e_support.h"

namespace {

struct Word {
  const char* program;
  const char* path;
  const char* argument;
  int status;
  std::string output;  // exact for a word; for a settings file, a part of it
};

void PrintTo(const Word& w, std::ostream* os) { *os << w.program << " " << w.argument; }

class ProgramWords : public ::testing::TestWithParam<Word> {};

TEST_P(ProgramWords, AnswerWithOneLineOrTakeTheArgumentAsASettingsFile) {
  const Word& w = GetParam();
  gate::testing::TempDir scratch;
  const e2e::Ran ran = e2e::RunProgram({w.path, w.argument}, scratch.path(), {"TERM=dumb"});
  EXPECT_EQ(ran.status, w.status) << ran.output;
  if (w.status == 0) {
    EXPECT_EQ(ran.output, w.output);
  } else {
    EXPECT_NE(ran.output.find(w.output), std::string::npos) << ran.output;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Both, ProgramWords,
    ::testing::Values(
        Word{"rxgate", RXGATE, "--version", 0, "rxgate " GATE_VERSION "\n"},
        Word{"txgate", TXGATE, "--version", 0, "txgate " GATE_VERSION "\n"},
        Word{"gatescan", GATESCAN, "--version", 0, "gatescan " GATE_VERSION "\n"},
        Word{"rxgate", RXGATE, "--help", 0,
             "Usage: rxgate [--log FILE] [--uplink ADDRESS [--uplink-password FILE]] [--archiver-time-limit SECONDS] SETTINGS-FILE  (incoming "
             "ArcMail bundles to door data; see "
             "rxgate(1))\n"},
        Word{"txgate", TXGATE, "--help", 0,
             "Usage: txgate [--log FILE] SETTINGS-FILE  (door data to EchoMail messages; see "
             "txgate(1))\n"},
        // Not one of the words: a settings file of that name, which is missing.
        Word{"rxgate", RXGATE, "--Help", 1, "Reading --HELP For Information..."},
        Word{"txgate", TXGATE, "-h", 1, "File not found"}),
    [](const auto& info) {
      std::string name = std::string(info.param.program) + "_" + info.param.argument;
      std::erase(name, '-');
      return name;
    });

}  // namespace
