// rxgate SETTINGS-FILE: unpacks the incoming ArcMail bundles, tosses the
// gateway messages of the packets into the door's files and removes the
// packets.
#include <csignal>
#include <iostream>

#include "clock.h"
#include "command.h"
#include "program_words.h"
#include "renderers.h"
#include "rx_sequence.h"
#include "screen.h"

int main(int argc, char** argv) {
  // A file-size limit or a full disk must make the write fail, so the step
  // can be undone and reported, instead of killing the program mid-write;
  // a closed output pipe must not end a run half done either.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  if (auto answered =
          gate::AnswerProgramWord("rxgate", "incoming ArcMail bundles to door data", argc, argv)) {
    return *answered;
  }
  if (argc != 2) {
    std::cerr << "Usage: rxgate SETTINGS-FILE\n";
    return gate::rx::kExitErrorReport;
  }
  std::unique_ptr<gate::ScreenSink> renderer = gate::MakeStdoutRenderer();
  gate::Screen screen(renderer.get());
  gate::SystemClock clock;
  gate::PosixCommandRunner runner;
  gate::rx::RxRun run{screen, clock, runner, {}};
  return gate::rx::RunRxgate(run, argv[1]);
}
