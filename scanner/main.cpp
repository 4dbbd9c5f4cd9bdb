// gatescan: the echomail scanner of a DUETLINK board. Exports the messages
// of one board of the Hudson base that txgate wrote, still marked unmoved
// outgoing echomail, as one packet in one ArcMail bundle for the uplink.
#include <csignal>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/command.h"
#include "common/disk_commit.h"
#include "common/event_log.h"
#include "scanner/exit_status.h"
#include "scanner/options.h"
#include "common/program_options.h"
#include "common/run_start.h"
#include "scanner/scan_run.h"

int main(int argc, char** argv) {
  // A full disk or a file-size limit must fail the write, so the scan can
  // leave everything unmoved and say so, instead of killing it mid-write.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  const std::string synopsis = scan::Synopsis();
  if (auto answered = gate::AnswerProgramWord("gatescan", synopsis,
                                              "Hudson base echomail to ArcMail bundles", argc, argv,
                                              scan::OptionList())) {
    return *answered;
  }
  std::string why;
  const std::optional<scan::Options> options =
      scan::ParseOptions(std::vector<std::string>(argv + 1, argv + argc), why);
  if (!options) {
    std::fprintf(stderr, "gatescan: %s\nUsage: gatescan %s\n", why.c_str(), synopsis.c_str());
    return scan::kExitFailed;
  }
  gate::SystemClock clock;
  gate::EventLog log;
  // The base's own lock, which txgate holds while it posts and lets go
  // while it runs SECHO.BAT: a scan never reads a half-made posting, and
  // two scans of one base never send the same messages twice. A scan
  // waits a while for it, then leaves its mail for the next scan.
  gate::RunLock lock;
  std::string what = "for board ";
  what += std::to_string(options->board);
  what += " of ";
  what += options->baseDir;
  if (auto refused = gate::StartRun(log, lock, clock, "gatescan", options->logPath,
                                    gate::BaseLockPath(options->baseDir), what,
                                    gate::kBaseLockWait)) {
    return *refused;
  }
  gate::PosixCommandRunner runner;
  scan::ScanRun run{.options = *options,
                    .log = log,
                    .runner = runner,
                    .clock = clock,
                    .disk = gate::PosixDiskCommit::Instance(),
                    .now = std::time(nullptr)};
  return gate::EndRun(log, "gatescan", scan::RunScan(run));
}
