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

#include "common/command.h"
#include "nodetool/node_conf.h"
#include "nodetool/setup_texts.h"

namespace gate::node {

// What a step did or why it failed, one line each.
struct SetupReport {
  std::vector<std::string> done;
  std::vector<std::string> failed;
};

// Writes the node's settings and makes its users and folders, for the
// settings file conf names; runner starts adduser and systemctl.
SetupReport SetUpNode(const std::string& settingsPath, const SetupAnswers& answers, CommandRunner& runner);

// --setup's command line (after the word): the options and the settings
// file (defaultSettings when none); the password is read from standard
// input. The exit status.
int SetupMain(std::vector<std::string> args, const std::string& defaultSettings);

}  // namespace gate::node
