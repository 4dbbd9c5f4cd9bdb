// One packet the packet phase read, and what becomes of it: removed at the
// end of the phase once what its messages became is on disk, or set aside
// for the sysop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "inbound/once/file_identity.h"
#include "inbound/rx_run.h"

namespace gate::rx {

// The packet line shows the packet's name in this many characters.
constexpr size_t kPacketNameWidth = 12;

// A gateway message tossed into a door file: its identity goes into the
// dupe store once that file is on disk.
struct TossedItem {
  uint64_t id;
  std::string doorFile;
  uint64_t text = 0;  // its item as sent (the hash of its "+" lines), or 0
};

// A net message for a member, decoded into its staged file (a name the
// door never reads) and given its .PEP name only once that file is on
// disk, so a .PEP is never seen empty or cut short.
struct StagedNetMessage {
  uint64_t id;
  std::string staged;
  std::string name;    // the .PEP name given to it
  std::string member;  // whom it is for, for the log
  uint64_t text = 0;   // its item as sent (the hash of its "+" lines), or 0
};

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
  std::string setAsideAs = {};
  // The door files its messages went into: they must be on disk before it
  // goes.
  std::set<std::string> doorFiles = {};
  // What its items became, for the dupe store; committed once they are
  // on disk (before the packet is set aside or removed).
  std::vector<TossedItem> tossed = {};
  std::vector<StagedNetMessage> netMessages = {};
  bool committed = false;
  // The file found as it was when read: it is removed only if it still is,
  // so one put in its place meanwhile stays for the next run.
  std::optional<FileIdentity> foundAs = std::nullopt;
};

// Sets the packet read aside for the sysop: renames it to its base name
// with ".BAD" (FreeBadName), or leaves it under its name when that fails,
// and says so on the screen and in the log. A packet whose bytes an
// earlier run set aside, its .BAD still there, is not set aside again: it
// is removed at the end of the phase as a handled one is.
void SetAsideAsBad(RxRun& run, PacketRead& packet, const std::string& why);

// Shows one line of the packet phase's outcome in its row of notes,
// padded so no rest of an earlier line stays beside it.
void ShowPacketNote(RxRun& run, std::string line);

}  // namespace gate::rx
