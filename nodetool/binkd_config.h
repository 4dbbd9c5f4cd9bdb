// What a run needs of binkd's configuration, its includes read in their
// places: binkd takes every "address" line's addresses (the first is its
// main address, the one it presents), and for "inbound",
// "inbound-nonsecure", "temp-inbound" and the domain's outbound the last
// line read holds.
#pragma once

#include <string>
#include <vector>

namespace gate::node {

struct BinkdNode {
  std::string address;   // as written, with its @domain
  std::string hosts;     // "-" or missing: binkd looks the node up itself
  std::string password;  // "" or "-": none
  std::string file;      // the file of the line
};

struct BinkdConfig {
  std::vector<std::string> addresses;  // every "address" word, in order
  std::vector<BinkdNode> nodes;
  std::string inbound, inboundNonsecure, tempInbound;
  std::string outbound;                // of the first domain that is no alias
  std::vector<std::string> unreadable; // the file, or an include, that cannot be read
};

BinkdConfig ReadBinkdConfig(const std::string& path);

}  // namespace gate::node
