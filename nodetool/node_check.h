// Everything a run of the node needs, checked before the run does
// anything: GATE.CFG, binkd's configuration and crashmail's settings name
// node.conf's addresses and folders, binkd keeps callers without a
// password apart, the programs are installed, and the run's user can
// write every folder the run writes. Each refusal is one line that says
// what to change.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "nodetool/node_conf.h"
#include "nodetool/node_user.h"

namespace gate::node {

struct CheckInput {
  const NodeConf& conf;
  const NodeUser& user;  // the user the run works as
  // Whether a program is installed (on PATH).
  std::function<bool(std::string_view program)> installed;
};

std::vector<std::string> CheckNode(const CheckInput& input);

// The line for a folder the user cannot write (or that is missing), with
// the command that mends it; "" when the user can write it. what names the
// folder ("binkd's inbound"), setting its name in node.conf; a shared
// folder is the door's: its group is the user's, with the set-group bit.
std::string FolderRefusal(const std::string& path, std::string_view what, std::string_view setting,
                          const NodeUser& user, bool shared = false);

}  // namespace gate::node
