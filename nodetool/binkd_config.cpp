/*
 * Collects the binkd settings a run needs into one BinkdConfig. ReadBinkdConfig starts ReadFile at
 * depth 0, and ReadFile calls itself at an include line, filling the same config, so settings take
 * effect in reading order across files. Files that could not be read are listed in the result, not
 * thrown.
 */
#include "nodetool/binkd_config.h"

#include <fstream>
#include <string_view>

#include "nodetool/config_words.h"

namespace gate::node {
namespace {

// binkd's node line: node ADDRESS [-options] [HOSTS [PASSWORD [FLAVOUR ...]]];
// -pipe and -bw take a value.
BinkdNode NodeOf(const std::vector<std::string>& words, const std::string& file) {
  BinkdNode node;
  node.file = file;
  node.address = words.size() > 1 ? words[1] : "";
  size_t i = 2;
  while (i < words.size() && words[i].size() > 1 && words[i][0] == '-') {
    // For "node 1:2/3 -bw 100 host pw", i goes from 2 to 4, so "host" is not mistaken for an
    // option's value. A bare "-" ends the loop because it stands for the hosts.
    i += (words[i] == "-pipe" || words[i] == "-bw") ? 2 : 1;
  }
  if (i < words.size()) node.hosts = words[i++];
  if (i < words.size()) node.password = words[i];
  if (node.password == "-") node.password.clear();
  return node;
}

void ReadFile(const std::string& path, int depth, BinkdConfig& config) {
  std::ifstream in(path);
  // The depth limit ends an include loop: a file including itself is read at depths 0 to 8, then
  // listed as unreadable.
  if (!in || depth > 8) {
    config.unreadable.push_back(path);
    return;
  }
  std::string line;
  while (std::getline(in, line)) {
    const std::vector<std::string> words = SplitWords(line, '#');
    // Guarantees words[1] for the branches below.
    if (words.size() < 2) continue;
    const std::string& key = words[0];
    if (key == "include") {
      ReadFile(words[1], depth + 1, config);
    } else if (key == "address") {
      config.addresses.insert(config.addresses.end(), words.begin() + 1, words.end());
    } else if (key == "node") {
      config.nodes.push_back(NodeOf(words, path));
    } else if (key == "inbound") {
      config.inbound = words[1];
    } else if (key == "inbound-nonsecure") {
      config.inboundNonsecure = words[1];
    } else if (key == "temp-inbound") {
      // The empty() test keeps the first path found, whereas the inbound lines overwrite theirs.
      config.tempInbound = words[1];
    } else if (key == "domain" && words.size() > 2 && words[2] != "alias-for" && config.outbound.empty()) {
      config.outbound = words[2];
    }
  }
}

}  // namespace

BinkdConfig ReadBinkdConfig(const std::string& path) {
  BinkdConfig config;
  ReadFile(path, 0, config);
  return config;
}

}  // namespace gate::node
