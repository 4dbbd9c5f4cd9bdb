// The serials of the MSGIDs this node gives out: FTS-0009 wants them
// unique for the address for three years, and the uplink's dupe check
// goes by them. The next free serial is kept in "gatescan.serial" where
// every base of the node that sends into the same outbound (or folder)
// finds it, beside the flow files (or the bundles), or in the file
// --serial-file names: its lock makes the scans of bases that send under
// one address take turns, so they never give the same serial.
//
// A scan locks the file, gives its serials from it, and keeps the next
// free one in it, written in place and synced, before its bundle is
// listed: a scan that dies later leaves a gap, never a serial given twice.
// The base's record of MSGIDs (msgid_record.h) keeps the highest serial
// the base gave as well, and a scan goes on past both.
//
// The serials never fall behind the clock's seconds since 1970, and a scan
// never needs to run them far ahead: it gives one a message, and a base
// holds at most 65535 messages. So a file that is missing or empty (lost,
// or cut short by a power cut) goes on from the clock plus kSerialLead,
// which no scan can have passed unless the node sent more than that many
// messages faster than one a second. One put back from an older copy goes
// on from the clock, which scans since that copy passed only if they sent
// more messages than seconds have gone by since.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "common/clock.h"
#include "common/disk_commit.h"
#include "common/status.h"
#include "common/unique_fd.h"

namespace scan {

constexpr const char* kSerialFile = "gatescan.serial";
// How far ahead of the clock a lost file goes on.
constexpr uint32_t kSerialLead = 65536;

// A serial as MSGIDs, the file and packet names write it: 8 lower-case
// hexadecimal digits ("0000abcd").
std::string SerialText(uint32_t serial);

// The serials of one scan, their file locked while it lives.
class SerialCounter {
 public:
  // Opens and locks the file at path (made when missing; a symbolic link or
  // anything but a regular file is refused), waiting up to wait (the
  // clock's sleeps) while another scan holds it. The first serial is the
  // file's, or the clock's seconds now when they are further, or past
  // atLeast (a serial known to be given); for a missing or empty file the
  // clock's seconds plus kSerialLead. Nothing, with why set, when the file
  // cannot be had (heldElsewhere tells whether another scan held it for
  // the whole wait) or does not hold a serial, which is then left as it is.
  static std::optional<SerialCounter> Take(const std::string& path, std::time_t now,
                                           uint64_t atLeast, gate::Clock& clock,
                                           std::chrono::milliseconds wait, bool& heldElsewhere,
                                           std::string& why);

  // The first serial of this scan, given or not yet.
  uint64_t first() const { return first_; }
  // The file was missing or empty: the serials went on from the clock.
  bool restarted() const { return restarted_; }
  // The next serial; nothing when the serials are used up (32 bits).
  std::optional<uint32_t> Give();
  uint64_t given() const { return next_ - first_; }
  const std::string& path() const { return path_; }

  // Keeps the next free serial in the file, written in place and synced:
  // ok, or "cannot write PATH" and why. The folder's sync, which a file the
  // scan made (restarted) needs for its name, is the caller's.
  gate::Status Commit(gate::DiskCommit& disk) const;

 private:
  SerialCounter(gate::UniqueFd lock, std::string path, uint64_t first, bool restarted)
      : lock_(std::move(lock)), path_(std::move(path)), first_(first), next_(first),
        restarted_(restarted) {}
  gate::UniqueFd lock_;  // the file as opened, locked while the scan lives
  std::string path_;
  uint64_t first_, next_;
  bool restarted_;
};

}  // namespace scan
