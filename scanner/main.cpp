// gatescan: the echomail scanner of a DUETLINK board. Exports the messages
// of one board of the Hudson base that txgate wrote, still marked unmoved
// outgoing echomail, as one packet in one ArcMail bundle for the uplink.
#include <csignal>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "clock.h"
#include "command.h"
#include "event_log.h"
#include "options.h"
#include "program_options.h"
#include "run_start.h"
#include "scan_run.h"

int main(int argc, char** argv) {
  // A full disk or a file-size limit must fail the write, so the scan can
  // leave everything unmoved and say so, instead of killing it mid-write.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  if (auto answered = gate::AnswerProgramWord(
          "gatescan",
          "[--log FILE] --base DIR --board N --area TAG --address Z:N/F[.P] --uplink Z:N/F[.P] "
          "(--outbound DIR | --folder DIR) [--archiver zip|arj|arc]",
          "Hudson base echomail to ArcMail bundles", argc, argv)) {
    return *answered;
  }
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string why;
  const std::optional<std::string> logPath = gate::TakeLogOption(args, why);
  std::optional<scan::Options> options;
  if (why.empty()) options = scan::ParseOptions(args, why);
  if (!options) {
    std::fprintf(stderr, "gatescan: %s\n%s\n", why.c_str(), scan::kUsage);
    return scan::kExitFailed;
  }
  gate::SystemClock clock;
  gate::EventLog log;
  // Two scans of one base would send the same messages twice.
  gate::RunLock lock;
  std::string what = "for board ";
  what += std::to_string(options->board);
  what += " of ";
  what += options->baseDir;
  if (auto refused = gate::StartRun(log, lock, clock, "gatescan", logPath,
                                    options->baseDir + "/.gatescan.lock", what)) {
    return *refused == 2 ? scan::kExitRunning : scan::kExitFailed;
  }
  gate::PosixCommandRunner runner;
  scan::ScanRun run{.options = *options, .log = log, .runner = runner, .now = std::time(nullptr)};
  return gate::EndRun(log, "gatescan", scan::RunScan(run));
}
