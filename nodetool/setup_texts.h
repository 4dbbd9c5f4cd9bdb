// The answers of the set-up and the texts of the files it writes from
// them: GATE.CFG, binkd's configuration and include, crashmail's settings.
#pragma once

#include <string>
#include <string_view>

#include "nodetool/node_conf.h"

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

// GATE.CFG's ten lines: the sysop's name, the address, the base, the board,
// the old file's two delete settings (Y, Y for a new one), the node's folder
// of bundles.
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

}  // namespace gate::node
