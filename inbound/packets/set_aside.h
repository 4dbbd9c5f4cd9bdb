// Packets set aside for the sysop as .BAD, and what rxgate remembers of
// them, so that the same packet coming back (a bundle that stays in the
// inbound, unpacked by every run) is not set aside a second time.
//
// The record ".rxgate.bad" in the working directory: text, one line per
// packet set aside, the newest last, at most kMostSetAside lines:
//
//   SIZE HASH NAME LF
//
// SIZE the packet's length in decimal, HASH the XXH64 (seed 0) of its bytes
// in 16 lower-case hex digits, NAME the .BAD name it got (for the sysop).
// A line that does not read so is passed over. The record is rewritten
// whole (".rxgate.bad.new", synced, renamed, the folder synced) at the end
// of a run that set a packet aside, after the .BAD files themselves are on
// disk: a kill before costs at most a second .BAD of the same packet.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/disk_commit.h"
#include "common/status.h"

namespace gate::rx {

constexpr std::string_view kSetAsideRecord = ".rxgate.bad";
constexpr size_t kMostSetAside = 1000;

// A free name to set the packet named packetName aside under in the
// working directory: its base name with ".BAD", else ".B01" to ".B99".
// The base stays the packet's own, so a .BAD never takes another packet's
// name. Empty when none is free.
std::string FreeBadName(std::string_view packetName);

// What identifies a packet's bytes.
struct PacketPrint {
  uint64_t size = 0;
  uint64_t hash = 0;
  bool operator==(const PacketPrint&) const = default;
};

// The print of the regular file at path; nothing when it cannot be read.
std::optional<PacketPrint> PrintOf(const std::string& path);
// The same for the file name in the folder open as dirFd.
std::optional<PacketPrint> PrintOfAt(int dirFd, const std::string& name);

class SetAsideRecord {
 public:
  // Reads the record of the working directory, if there is one.
  void Load();
  // The .BAD name a packet of this print was set aside under before, when
  // that file still holds the same bytes; nothing otherwise (also when the
  // sysop has fed it again or removed it).
  std::optional<std::string> NameSetAsideBefore(const PacketPrint& print) const;
  // A packet set aside in this run, for Save.
  void Note(const PacketPrint& print, const std::string& badName);
  // Writes the record with what this run noted, if anything: ok when done
  // (or nothing to do), else the step that failed, on the record or its
  // ".new".
  Status Save(DiskCommit& disk);

 private:
  struct Entry {
    PacketPrint print;
    std::string name;
  };
  std::vector<Entry> entries_;
  bool changed_ = false;
};

}  // namespace gate::rx
