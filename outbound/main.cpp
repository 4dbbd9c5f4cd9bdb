// txgate: the door's exported items into the Hudson message base, then the
// echomail scanner. One argument: the gateway configuration file.
#include <csignal>
#include <string>
#include <vector>

#include "command.h"
#include "keyboard.h"
#include "program_words.h"
#include "renderers.h"
#include "tx_sequence.h"

int main(int argc, char** argv) {
  // A file-size limit or a full disk must make the write fail, so the step
  // can be undone and reported, instead of killing the program mid-write;
  // a closed output pipe must not end a run half done either.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  if (auto answered =
          gate::AnswerProgramWord("txgate", "door data to EchoMail messages", argc, argv)) {
    return *answered;
  }
  std::unique_ptr<gate::ScreenSink> sink = gate::MakeStdoutRenderer();
  gate::Screen screen(sink.get());
  gate::SystemClock clock;
  gate::PosixCommandRunner runner;
  std::unique_ptr<gate::tx::Keyboard> keyboard = gate::tx::MakeConsoleKeyboard(clock);
  gate::tx::TxRun run{screen, clock, runner, {}};
  return gate::tx::RunTxgate(run, *keyboard, std::vector<std::string>(argv + 1, argv + argc));
}
