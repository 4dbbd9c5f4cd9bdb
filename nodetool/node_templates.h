// The package's examples of binkd's configuration and crashmail's
// settings (node/binkd.cfg, node/crashmail.prefs), built into the program,
// from which --setup writes the node's own.
#pragma once

#include <string_view>

namespace gate::node {

extern const std::string_view kBinkdTemplate;
extern const std::string_view kCrashmailTemplate;
// The addresses the examples name for the board and its uplink.
inline constexpr std::string_view kExampleAddress = "2:250/10";
inline constexpr std::string_view kExampleUplink = "2:250/1";
// The folder of crashmail's own files in the example.
inline constexpr std::string_view kExampleCrashmailFolder = "/var/spool/ftn/crashmail";

}  // namespace gate::node
