// The MSGID each message was given while it is not yet marked moved, so a
// message sent again (after a scan was killed, or failed, between listing
// its bundle and marking it moved) carries the same MSGID as the first
// time and the uplink's dupe check removes the copy.
//
// It is kept in "gatescan.msgids" beside the base: a version line, a line
// with the highest serial this base ever gave, from which a lost or older
// gatescan.serial goes on, and one line a message:
//
//   gatescan-msgids 1
//   highest 6b28e12b
//   BOARD NUMBER HASH SERIAL      1 17 5c0ffee15bad1dea 6b28e12a
//
// A file of a version this gatescan does not know (a later one wrote it)
// is refused and left as it is, as one that cannot be read; one without a
// version line (written before there was one) reads as version 1 and gets
// the line when the scan writes it anew.
//
// A message is known by its number together with a hash of its header's
// date, time, names and subject and of its text: txgate deletes and
// remakes the base, so numbers come again, and a new message must never
// be taken for an old one (the uplink would drop it as a dupe). A message
// whose text carries its own MSGID (echomail.h) has no line: it goes under
// that MSGID each time. A scan
// reads the lines of its board, gives each message it sends the serial
// its line holds or a new one, and writes the file anew, synced (as
// durable_file.h replaces a file), before its bundle is listed: the
// lines of its board are then those of the messages in that bundle, so
// the file never holds more than a base's waiting messages. It is never
// appended to, so it needs no compaction of its own: each scan writes it
// whole, and that is its compaction rule. The lines of the last scan's
// messages, which it marked moved, go then, once those marks are on disk
// (a mark a power cut took sends the message again, under the serial its
// line keeps); after a scan that failed before it listed its bundle, the
// lines of its new serials go. The other boards' lines stay as they were
// until a scan of their board writes them.
// A file larger than 64 MiB is read as far as that.
//
// A lost or damaged file costs this: the messages of a bundle that was
// listed but not marked moved are sent again under new MSGIDs, which no
// dupe check catches, so the echo gets them twice.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/disk_commit.h"
#include "common/status.h"
#include "scanner/hudson_base.h"

namespace scan {

constexpr const char* kRecordFile = "gatescan.msgids";

// Which message a line is about.
struct MessageKey {
  uint16_t number = 0;
  uint64_t hash = 0;
  auto operator<=>(const MessageKey&) const = default;
};

MessageKey KeyOf(const HudsonHeader& header, std::string_view text);

class MsgidRecord {
 public:
  // Reads the record of board in baseDir into record: empty when there is
  // none. Not ok ("cannot read PATH" and why) when it is there and cannot
  // be read or is of a version this gatescan does not know; lines that do
  // not read are left out and counted in damaged().
  static gate::Status Read(const std::string& baseDir, int board, std::optional<MsgidRecord>& record);

  // The serial the message was given before.
  std::optional<uint32_t> Find(const MessageKey& key) const;
  // The highest serial this base gave, as far as the file knows.
  std::optional<uint32_t> Highest() const { return highest_; }
  // Notes the serial this scan sends the message with (isNew: given now).
  void Give(const MessageKey& key, uint32_t serial, bool isNew);

  // Whether a line read for the board names a message this scan does not
  // send (one the last scan sent and marked moved): written anew, the
  // file drops it, which must wait until those marks are on disk.
  bool DropsLines() const;
  // What the file is to hold: the highest serial, the other boards' lines
  // as they were, and a line for each message this scan gives. Written as
  // durable_file.h replaces a file, before the bundle is listed.
  std::string Content() const { return Lines(true); }
  // The bundle was never listed: the lines of the serials given now go,
  // synced with the folder.
  gate::Status ForgetNew(gate::DiskCommit& disk);

  const std::string& path() const { return path_; }
  // The lines read that did not read as any line of the record.
  size_t damaged() const { return damaged_; }

 private:
  struct Given {
    MessageKey key;
    uint32_t serial;
    bool isNew;
  };
  std::string Lines(bool withNew) const;

  std::string path_;
  int board_ = 0;
  std::vector<std::string> otherBoards_;  // their lines as read
  std::map<MessageKey, uint32_t> before_;  // this board's, as read
  std::vector<Given> given_;               // this scan's
  std::optional<uint32_t> highest_;
  size_t damaged_ = 0;
};

}  // namespace scan
