// The scanner's command line (--log FILE is taken out before, wherever it
// stands):
//   gatescan --base DIR --board N --area TAG --address Z:N/F[.P]
//            --uplink Z:N/F[.P] (--outbound DIR | --folder DIR)
//            [--archiver zip|arj|arc] [--outbound-zone Z] [--origin TEXT]
//            [--password WORD]
// Each option is given once, as "--name value".
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "bundle.h"
#include "fido_address.h"

namespace scan {

struct Options {
  std::string baseDir;
  int board = 0;  // 1..200
  std::string area;
  FidoAddress self, uplink;
  // Exactly one of the two is set: a BinkleyTerm-style outbound, or a
  // folder that takes the bundle as it is (another board's inbound).
  std::string outboundDir, folderDir;
  // The zone whose mail lies in outboundDir itself; other zones have
  // outboundDir.zzz beside it. The uplink's zone unless given.
  int outboundZone = 0;
  Archiver archiver = Archiver::kZip;
  std::string origin = "DUETLINK gateway";
  std::string password;  // the packet password, at most 8 characters
};

extern const char* const kUsage;

// Nothing when the line is incomplete or a value does not read; why says
// which.
std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& why);

}  // namespace scan
