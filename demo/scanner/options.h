// The scanner's command line:
//   hudson_scan --base DIR --board N --area NAME --from Z:N/F --to Z:N/F
//               --out DIR [--archiver zip|arj|arc]
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "bundle.h"
#include "fido_packet.h"

namespace scan {

struct Options {
  std::string baseDir;
  int board = 0;  // 1..200
  std::string area;
  FidoAddress origin, destination;
  std::string outDir;
  Archiver archiver = Archiver::kZip;
};

extern const char* const kUsage;

// Nothing when the line is incomplete or a value does not read; why says
// which.
std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& why);

}  // namespace scan
