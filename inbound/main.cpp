// rxgate SETTINGS-FILE: unpacks the incoming ArcMail bundles, tosses the
// gateway messages of the packets into the door's files and removes the
// packets.
#include <iostream>

#include "clock.h"
#include "command.h"
#include "renderers.h"
#include "rx_sequence.h"
#include "screen.h"

int main(int argc, char** argv) {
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
