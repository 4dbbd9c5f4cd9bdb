// The scanner's command line: every option is "--name value" and is given
// once, in any order; "--log FILE" (or "--log=FILE") as rxgate and txgate
// take it. One table in options.cpp states each option with its check,
// and gives the usage line and --help's list from it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "scanner/bundle.h"
#include "scanner/fido_address.h"

namespace scan {

struct Options {
  std::optional<std::string> logPath;
  std::string baseDir;
  int board = 0;  // 1..200
  std::string area;
  FidoAddress self, uplink;
  // Exactly one of the two is set: a BinkleyTerm-style outbound, or a
  // folder that takes the bundle as it is (another board's inbound).
  std::string outboundDir, folderDir;
  // The zone whose mail lies in outboundDir itself; other zones have
  // outboundDir.zzz beside it. This node's zone unless given.
  int outboundZone = 0;
  Archiver archiver = Archiver::kZip;
  std::string origin = "DUETLINK gateway";
  std::string password;  // the packet password, at most 8 characters
  // The file of the next MSGID serial: gatescan.serial in the outbound
  // (or the folder) unless given, shared by every base that sends there.
  std::string serialFile;
};

// Nothing when the line is incomplete or a value does not read; why says
// which.
std::optional<Options> ParseOptions(std::vector<std::string> args, std::string& why);

// What the usage line shows after the program's name: the options every
// scan decides, "[--log FILE] --base DIR ... [--archiver zip|arj|arc]".
std::string Synopsis();

// --help's list below the usage line: every option, one a line, with what
// it is for.
std::string OptionList();

}  // namespace scan
