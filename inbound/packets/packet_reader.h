// Sequential reading of one packet (the layout is common/packet_format.h):
// the packet header, read as one block and not looked at, then packed
// message after packed message up to the zero word that ends the packet.
// The file is read through one buffer; memory does not grow with the
// packet or with any of its fields. No length limit is applied to a field
// of the file; bytes asked for beyond its end read as 0, so a packet cut
// short ends its field in progress and then its message list.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "inbound/packets/buffered_file.h"
#include "common/packet_format.h"

namespace gate::rx {

// Positions called "cursor" are 1-based byte positions in the packet file.
constexpr int64_t kFirstMessageCursor = int64_t{packet::kHeaderLength} + 1;

// How much of a To, From or Subject field is kept: far more than any
// name or subject the gateway compares, and small enough that a field of
// any length costs bounded memory.
constexpr size_t kKeptFieldLength = 255;

// A To, From or Subject field. Only its first kKeptFieldLength bytes are
// kept; of the rest it is remembered whether it was all blanks, which is
// all that a comparison after removing trailing blanks needs.
struct HeaderField {
  std::string kept;
  bool cut = false;        // the field had bytes beyond kept
  bool restBlank = true;   // every byte beyond kept was a blank

  // The field without its trailing blanks; nothing when that is longer
  // than what was kept (it then equals no name or subject of the gateway).
  std::optional<std::string_view> Trimmed() const;
};

struct PackedMessage {
  // The fixed part: type, addresses, attribute, cost and date.
  std::array<uint8_t, packet::kMessageHeadLength> head = {};
  HeaderField to;
  HeaderField from;
  HeaderField subject;
};

// Where a message's text lies in the file and, when asked for, which line
// separators it holds. Offsets are 0-based.
struct MessageText {
  int64_t begin = 0;
  int64_t end = 0;            // the terminating 0, or the end of the file
  bool hasCrLf = false;
  int64_t afterLastCrLf = 0;  // first byte after the last CR LF
  bool hasCr = false;
  int64_t afterLastCr = 0;    // first byte after the last CR
  // The value of its MSGID kludge (msgid_scan.h), or empty.
  std::string msgid;
};

class PacketReader {
 public:
  explicit PacketReader(BufferedFile file) : file_(std::move(file)) {}

  // Reads the packet header from the start; the cursor then stands after
  // the last byte read: 59 after a complete header.
  void ReadPacketHeader();
  // The message at the cursor up to its subject, or nothing at the end of
  // the packet (the cursor then keeps its value). The text follows and must
  // be read with ReadText before the next message.
  std::optional<PackedMessage> ReadMessageHead();
  // The same, read into a message the reader keeps and reuses for the
  // next one, so its fields' strings keep their room: valid until the next
  // call; nothing at the end of the packet.
  const PackedMessage* NextMessageHead();
  // Reads the text to its terminator, noting its separators and its MSGID
  // when asked;
  // the cursor then stands after the terminator (or after the file's last
  // byte when the file ends first).
  MessageText ReadText(bool noteSeparators);
  // Hands the file bytes [from, to) to take, in order, in pieces.
  void ReadRange(int64_t from, int64_t to,
                 const std::function<void(std::span<const uint8_t>)>& take);

  int64_t cursor() const { return cursor_; }
  // Part of the packet could not be read.
  bool failed() const { return file_.failed(); }
  // The file ended inside a packed message, before its text terminator:
  // that message arrived incomplete.
  bool endedInsideMessage() const { return endedInsideMessage_; }

 private:
  void ReadField(HeaderField& field);

  BufferedFile file_;
  PackedMessage message_;
  int64_t cursor_ = 1;
  bool endedInsideMessage_ = false;
};

}  // namespace gate::rx
