// rxgate [--log FILE] [--uplink ADDRESS [--uplink-password FILE]]
// SETTINGS-FILE: unpacks the incoming ArcMail bundles, tosses the gateway
// messages of the packets into the door's files and removes the packets.
#include <csignal>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"
#include "common/command.h"
#include "common/event_log.h"
#include "inbound/bundles/extractor.h"
#include "common/program_options.h"
#include "common/renderers.h"
#include "common/run_start.h"
#include "inbound/rx_exit_status.h"
#include "inbound/rx_sequence.h"
#include "common/screen.h"
#include "common/settings.h"
#include "inbound/packets/uplink_check.h"

int main(int argc, char** argv) {
  // A file-size limit or a full disk must make the write fail, so the step
  // can be undone and reported, instead of killing the program mid-write;
  // a closed output pipe must not end a run half done either.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  constexpr std::string_view kArguments =
      "[--log FILE] [--uplink ADDRESS [--uplink-password FILE]] [--archiver-time-limit SECONDS] SETTINGS-FILE";
  if (auto answered = gate::AnswerProgramWord("rxgate", kArguments, "incoming ArcMail bundles to door data",
                                              argc, argv)) {
    return *answered;
  }
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string why;
  const std::optional<std::string> logPath = gate::TakeLogOption(args, why);
  std::optional<gate::rx::Uplink> uplink;
  if (why.empty()) uplink = gate::rx::TakeUplinkOptions(args, why);
  std::optional<std::chrono::seconds> archiverTimeLimit;
  if (why.empty()) archiverTimeLimit = gate::rx::TakeArchiverTimeLimit(args, why);
  if (!why.empty()) {
    gate::SayUsage("rxgate", kArguments, why);
    return gate::rx::kExitErrorReport;
  }
  // Without one settings file's name, the usage line says it all.
  const std::optional<std::string> settingsFile = gate::SettingsFileArgument(args, why);
  if (!settingsFile) {
    gate::SayUsage("rxgate", kArguments, "");
    return gate::rx::kExitErrorReport;
  }
  gate::SystemClock clock;
  gate::EventLog log;
  // Before the first file of the door directory is touched: two runs
  // tossing the same packets would append every record twice.
  gate::RunLock lock;
  const std::string uplinkOnly = uplink ? ", " + gate::rx::Describe(*uplink) : "";
  if (auto refused = gate::StartRun(log, lock, clock, "rxgate", logPath, ".rxgate.lock",
                                    "with " + *settingsFile + uplinkOnly)) {
    return *refused;
  }
  std::unique_ptr<gate::ScreenSink> renderer = gate::MakeStdoutRenderer();
  gate::Screen screen(renderer.get());
  gate::PosixCommandRunner runner;
  gate::rx::RxRun run{
      .screen = screen, .clock = clock, .runner = runner, .settings = {}, .uplink = uplink, .log = log};
  run.archiverTimeLimit = *archiverTimeLimit;
  return gate::EndRun(log, "rxgate", gate::rx::RunRxgate(run, *settingsFile));
}
