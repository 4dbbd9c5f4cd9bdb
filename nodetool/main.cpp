// echogate-nodetool: the parts of the node's run that read and write the
// settings of binkd, crashmail and the gateway, which echogate-node hands
// on: --check (before every run), --status and --setup.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/command.h"
#include "nodetool/node_check.h"
#include "nodetool/node_setup.h"
#include "nodetool/node_status.h"
#include "common/program_options.h"

namespace {

constexpr const char* kUsage =
    "Usage: echogate-nodetool --check [--user NAME] [SETTINGS] | --status [SETTINGS] | --setup OPTIONS [SETTINGS]\n";
// GATE_NODE_SETTINGS is pasted in as a neighbouring string literal, so the build must define it as
// a quoted string.
constexpr const char* kOptions =
    "  --check            what a run needs, one line for each thing to change (exit status 1)\n"
    "  --user NAME        the run's user to check for (default: this one, or ftn for root)\n"
    "  --status           the node at a glance (exit status 2 when something waits on the sysop)\n"
    "  --setup --address ZONE:NET/NODE --uplink ZONE:NET/NODE --host HOST[:PORT]\n"
    "          --sysop \"FIRST LAST\" [--board-user NAME] [--node-user NAME]\n"
    "                     writes the node's settings and makes its users and folders;\n"
    "                     the session password is read from standard input\n"
    "  SETTINGS           the node's settings file (default " GATE_NODE_SETTINGS ")\n"
    "  (echogate-node --check, --status and --setup run it; see echogate-node(8))\n";

// Gives back 1, so that a caller can end with return Fail(...) and have the message, the usage and
// the exit status in one step.
int Fail(const std::string& why) {
  std::fprintf(stderr, "echogate-nodetool: %s\n%s", why.c_str(), kUsage);
  return 1;
}

// The settings file the command line names, or the installation's.
std::optional<std::string> SettingsPath(const std::vector<std::string>& args) {
  // Options a mode knows are taken out of args before this, so a word that still starts with a
  // dash is unknown. Two or more words are refused by their number, whatever they are.
  if (args.size() > 1 || (args.size() == 1 && args[0].starts_with("-"))) {
    Fail(args.size() > 1 ? "one settings file, not " + std::to_string(args.size()) : "no option " + args[0]);
    return std::nullopt;
  }
  return args.empty() ? std::string(GATE_NODE_SETTINGS) : args[0];
}

// Either failure has been printed by the time this returns nothing, so callers just end with 1. A
// wrong command line goes to stderr with the usage; unreadable settings go to stdout, like the
// lines of the check.
std::optional<gate::node::NodeConf> Settings(const std::vector<std::string>& args) {
  const auto path = SettingsPath(args);
  if (!path) return std::nullopt;
  std::string why;
  auto conf = gate::node::ReadNodeConf(*path, why);
  if (!conf) std::printf("settings %s cannot be read: %s\n", path->c_str(), why.c_str());
  return conf;
}

// args is a copy because TakeOption takes --user and its value out of it; what is left must be the
// settings file, so Settings comes second.
int Check(std::vector<std::string> args) {
  std::string why;
  const auto userName = gate::TakeOption(args, "--user", "a user name", why);
  if (!why.empty()) return Fail(why);
  const auto conf = Settings(args);
  if (!conf) return 1;
  std::optional<gate::node::NodeUser> user;
  // A name given wins. Without one, an ordinary user checks for itself, while root checks for ftn:
  // root passes permission tests that the run's user would not.
  if (userName) {
    user = gate::node::LookUpUser(*userName);
  } else if (geteuid() != 0) {
    user = gate::node::CurrentUser();
  } else {
    user = gate::node::LookUpUser("ftn");
  }
  if (!user) {
    std::printf("there is no user %s to run the node: install binkd, which makes ftn, or echogate-node --setup\n",
                userName ? userName->c_str() : "ftn");
    return 1;
  }
  // CheckInput holds references to conf and user, so both must live until CheckNode returns.
  const std::vector<std::string> lines = gate::node::CheckNode(
      {*conf, *user, [](std::string_view program) { return gate::FindOnPath(program).has_value(); }});
  for (const std::string& line : lines) std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  return lines.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "--version") {
    std::printf("echogate-nodetool %s\n", std::string(gate::kVersion).c_str());
    return 0;
  }
  if (args.size() == 1 && args[0] == "--help") {
    std::printf("%s%s", kUsage, kOptions);
    return 0;
  }
  if (args.empty()) return Fail("no --check, --status or --setup");
  // A copy, since the erase below moves the other arguments down over args[0].
  const std::string mode = args[0];
  args.erase(args.begin());
  if (mode == "--check") return Check(args);
  if (mode == "--status") {
    const auto conf = Settings(args);
    if (!conf) return 1;
    // ShowStatus chooses the exit status itself.
    return gate::node::ShowStatus(*conf, std::time(nullptr), stdout);
  }
  if (mode == "--setup") return gate::node::SetupMain(args, GATE_NODE_SETTINGS);
  return Fail("no --check, --status or --setup: " + mode);
}
