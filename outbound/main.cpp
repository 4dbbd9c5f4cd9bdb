// txgate [--log FILE] SETTINGS-FILE: the door's exported items into the
// Hudson message base, then the echomail scanner.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/command.h"
#include "common/event_log.h"
#include "outbound/keyboard.h"
#include "common/program_options.h"
#include "common/renderers.h"
#include "common/run_start.h"
#include "outbound/tx_exit_status.h"
#include "outbound/tx_sequence.h"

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
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string why;
  const std::optional<std::string> logPath = gate::TakeLogOption(args, why);
  // The scanner the node names, and how long it may run.
  std::optional<std::string> scanner;
  std::optional<std::string> scannerTime;
  if (why.empty()) scanner = gate::TakeOption(args, "--scanner", "a program or script", why);
  if (why.empty()) scannerTime = gate::TakeOption(args, "--scanner-time", "a number of seconds", why);
  std::chrono::seconds limit = gate::tx::kScannerTime;
  if (why.empty() && scannerTime) {
    char* end = nullptr;
    const long seconds = std::strtol(scannerTime->c_str(), &end, 10);
    if (scannerTime->empty() || *end != '\0' || seconds < 1 || seconds > 86400) {
      why = "--scanner-time needs a number of seconds, 1 to 86400";
    }
    limit = std::chrono::seconds(seconds);
  }
  if (!why.empty()) {
    gate::SayUsage("txgate", why);
    return gate::tx::kExitErrorReport;
  }
  gate::SystemClock clock;
  gate::EventLog log;
  // Before the first file of the door directory is touched: two runs
  // exporting the same files would post every item twice.
  gate::RunLock lock;
  if (auto refused = gate::StartRun(log, lock, clock, "txgate", logPath, ".txgate.lock",
                                    args.empty() ? std::string() : "with " + args[0])) {
    return *refused;
  }
  std::unique_ptr<gate::ScreenSink> sink = gate::MakeStdoutRenderer();
  gate::Screen screen(sink.get());
  gate::PosixCommandRunner runner;
  std::unique_ptr<gate::tx::Keyboard> keyboard = gate::tx::MakeConsoleKeyboard(clock);
  gate::tx::TxRun run{
      .screen = screen, .clock = clock, .runner = runner, .settings = {}, .log = log};
  run.scanner = scanner.value_or("");
  run.scannerTime = limit;
  return gate::EndRun(log, "txgate", gate::tx::RunTxgate(run, *keyboard, args));
}
