// What the packet phase changes as it reads the packets of the working
// directory.
#pragma once

#include <set>
#include <string>

#include "event_log.h"
#include "pending_records.h"

namespace gate::rx {

// What the items of the packet being read change, from its first message
// until its fate is decided.
struct PacketItems {
  // Records tossed and not yet in their door files; all of them are
  // written before the packet's fate is decided.
  PendingRecords pendingRecords = {};
  // The door files its items went into (profile.dat, match.ad, each .PEP
  // made): they must be on disk before the packet goes.
  std::set<std::string> doorFiles = {};
  // Gateway items that could not be stored: the packet is kept for them.
  int notHandled = 0;

  // Writes the records that wait into their door files; each that could
  // not be written is an item not handled.
  void WriteRecords(EventLog& log) { notHandled += pendingRecords.Write(log, doorFiles); }
};

}  // namespace gate::rx
