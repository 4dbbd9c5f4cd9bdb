// One packet the packet phase read, and what becomes of it: removed at the
// end of the phase once what its messages became is on disk, or set aside
// for the sysop.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>

#include "file_identity.h"
#include "rx_run.h"

namespace gate::rx {

// The packet line shows the packet's name in this many characters.
constexpr size_t kPacketNameWidth = 12;

struct PacketRead {
  std::string found;  // the name the directory search gave: what is removed
  std::string read;   // the file read in its place (a same-named .OUT), or found
  // The name on the packet line: kPacketNameWidth characters, blank
  // padded, upper case.
  std::string name;
  // Set aside for the sysop (renamed to .BAD or left under its name): not
  // removed.
  bool setAside = false;
  // The name it was set aside under, "" unless set aside.
  std::string keptAs = {};
  // The door files its messages went into: they must be on disk before it
  // goes.
  std::set<std::string> doorFiles = {};
  // The file found as it was when read: it is removed only if it still is,
  // so one put in its place meanwhile stays for the next run.
  std::optional<FileIdentity> foundAs = std::nullopt;
};

// Sets the packet read aside for the sysop: renames it to its base name
// with ".BAD" (a free name if that is taken), or leaves it under its name
// when that fails, and says so on the screen and in the log.
void SetAsideAsBad(RxRun& run, PacketRead& packet, const std::string& why);

// Shows one line of the packet phase's outcome in its row of notes,
// padded so no rest of an earlier line stays beside it.
void ShowPacketNote(RxRun& run, std::string line);

}  // namespace gate::rx
