// The node set up in one step from a few answers: node.conf's addresses,
// GATE.CFG, binkd's configuration and its include with the uplink's node
// line and session password, and crashmail's settings, written so that
// they agree; the node's and the board's users, the shared group, and the
// folders with their owners and modes. Run again with the same answers it
// changes nothing; with others it moves the node to them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "command.h"
#include "node_conf.h"

namespace gate::node {

struct SetupAnswers {
  std::string address;   // the node's, 2:250/10
  std::string uplink;    // the uplink's, 2:250/1
  std::string host;      // the uplink's host[:port]
  std::string password;  // the session password the uplink gave the node
  std::string sysop;     // "First Last"
  std::string boardUser = "bbs";
  std::string nodeUser = "ftn";
};

// Why the answers cannot be written into the settings, "" when they can:
// each word must stay one word of binkd's and crashmail's lines.
std::string RefuseAnswers(const SetupAnswers& answers);

// What a step did or why it failed, one line each.
struct SetupReport {
  std::vector<std::string> done;
  std::vector<std::string> failed;
};

// Writes the node's settings and makes its users and folders, for the
// settings file conf names; runner starts adduser and systemctl.
SetupReport SetUpNode(const std::string& settingsPath, const SetupAnswers& answers, CommandRunner& runner);

// The texts --setup writes, from the answers and node.conf (exposed for the
// tests).
std::string GateCfgText(const NodeConf& conf, const SetupAnswers& answers, std::string_view oldText);
// binkd's configuration: the one an earlier set-up wrote, with the sysop's
// own lines kept, or else the example; its address, sysop, domain,
// inbounds and include those of the answers and node.conf.
std::string BinkdCfgText(const NodeConf& conf, const SetupAnswers& answers, std::string_view oldText);
std::string BinkdIncText(const SetupAnswers& answers);
// Crashmail's settings moved from the old addresses to the answers' (the
// template's addresses, for a new file), their folders node.conf's.
std::string CrashmailPrefsText(std::string_view oldText, const NodeConf& conf, std::string_view oldAddress,
                               std::string_view oldUplink, const SetupAnswers& answers);
// The file beside binkd's configuration that holds the uplink's line.
std::string BinkdIncPath(const NodeConf& conf);
// Where the node keeps binkd's own configuration from before the set-up.
std::string BinkdBackupPath(const NodeConf& conf);
// The marker line of a binkd configuration that --setup wrote.
inline constexpr std::string_view kSetupMarker = "# Written by echogate-node --setup";

// --setup's command line (after the word): the options and the settings
// file (defaultSettings when none); the password is read from standard
// input. The exit status.
int SetupMain(std::vector<std::string> args, const std::string& defaultSettings);

}  // namespace gate::node
