// The node's settings file, node.conf: shell assignments NAME=value, one a
// line, which echogate-node and SECHO.BAT source. Read here without a
// shell: a value may stand in single or double quotes, but nothing in it
// is expanded.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gate::node {

// The node's own folder of the bundles a run took out of binkd's inbound:
// rxgate and crashmail read them there, and binkd never writes it.
inline constexpr std::string_view kBundlesSetting = "BUNDLES";

// The settings every run needs.
inline constexpr std::string_view kNeededSettings[] = {
    "ADDRESS", "UPLINK", "AREA", "BOARD", "DOOR", "BASE", "INBOUND", kBundlesSetting, "OUTBOUND", "LOGS",
    "BINKD_CFG", "CRASHMAIL_PREFS"};

// Each step's time limit in seconds, and the value a run takes when
// node.conf leaves it out (echogate-node has the same values).
struct TimeLimit {
  std::string_view setting, seconds;
};
inline constexpr TimeLimit kTimeLimits[] = {{"BINKD_TIME_LIMIT", "600"},
                                            {"RXGATE_TIME_LIMIT", "900"},
                                            {"CRASHMAIL_TIME_LIMIT", "900"},
                                            {"TXGATE_TIME_LIMIT", "900"}};

struct NodeConf {
  std::string path;
  std::map<std::string, std::string, std::less<>> values;

  // The folder of the settings file, which holds GATE.CFG and SECHO.BAT.
  std::string Folder() const;
  // The value, "" when not set.
  std::string operator[](std::string_view name) const;
  bool Has(std::string_view name) const;
  // The needed settings that are not set, in their order.
  std::vector<std::string> Missing() const;
};

// Nothing, with why, when the file cannot be read.
std::optional<NodeConf> ReadNodeConf(const std::string& path, std::string& why);

// The assignments of a settings text.
std::map<std::string, std::string, std::less<>> ParseAssignments(std::string_view text);

// The text with each NAME=... line of values replaced by NAME=value (every
// other line kept as it was); a name with no line yet is added at the end.
std::string SetAssignments(std::string_view text, const std::vector<std::pair<std::string, std::string>>& values);

}  // namespace gate::node
