/*
 * Parses a packet strictly from front to back. Cursor hands out one field at a time, and a read
 * that does not fit returns false without moving. ReadFtsPacket chains these reads with &&, so the
 * order of the calls is the order of the fields in the packet, and the first failure ends the
 * parse with a reason in why.
 */
#include "tests/e2e/fts_packet.h"

namespace e2e {
namespace {

// Holds a view, not a copy: the bytes must outlive it.
class Cursor {
 public:
  explicit Cursor(std::string_view bytes) : bytes_(bytes) {}
  bool Word(uint16_t& value) {
    if (at_ + 2 > bytes_.size()) return false;
    // Low byte first: FA 00 gives 250. The casts to uint8_t keep bytes above 7F from being
    // sign-extended.
    value = static_cast<uint16_t>(static_cast<uint8_t>(bytes_[at_]) |
                                  static_cast<uint8_t>(bytes_[at_ + 1]) << 8);
    at_ += 2;
    return true;
  }
  bool Byte(uint8_t& value) {
    if (at_ >= bytes_.size()) return false;
    value = static_cast<uint8_t>(bytes_[at_++]);
    return true;
  }
  bool Fixed(size_t n, std::string& value) {
    if (at_ + n > bytes_.size()) return false;
    value = std::string(bytes_.substr(at_, n));
    at_ += n;
    return true;
  }
  // A NUL-ended field of at most limit characters before the NUL.
  bool Nul(size_t limit, std::string& value) {
    const size_t end = bytes_.find('\0', at_);
    // The limit leaves out the NUL: 19 allows a field of 20 bytes in all.
    if (end == std::string_view::npos || end - at_ > limit) return false;
    value = std::string(bytes_.substr(at_, end - at_));
    at_ = end + 1;
    return true;
  }
  bool AtEnd() const { return at_ == bytes_.size(); }

 private:
  std::string_view bytes_;
  size_t at_ = 0;
};

}  // namespace

// A CR at the very end adds no empty line: "a\r\nb\r" gives "a" and "b", while "\r\r" gives two
// empty lines.
std::vector<std::string> FtsMessage::Lines() const {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\r', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
    if (start < text.size() && text[start] == '\n') ++start;
  }
  return lines;
}

std::optional<FtsPacket> ReadFtsPacket(std::string_view bytes, std::string& why) {
  Cursor c(bytes);
  FtsPacket p;
  FtsHeader& h = p.header;
  // Twelve words, two bytes, 8 bytes, two words and 20 bytes: 24 + 2 + 8 + 4 + 20 = 58.
  if (!(c.Word(h.origNode) && c.Word(h.destNode) && c.Word(h.year) && c.Word(h.month) &&
        c.Word(h.day) && c.Word(h.hour) && c.Word(h.minute) && c.Word(h.second) &&
        c.Word(h.baud) && c.Word(h.packetType) && c.Word(h.origNet) && c.Word(h.destNet) &&
        c.Byte(h.productCode) && c.Byte(h.serialNo) && c.Fixed(8, h.password) &&
        c.Word(h.origZone) && c.Word(h.destZone) && c.Fixed(20, h.fill))) {
    why = "shorter than the 58-byte header";
    return std::nullopt;
  }
  for (;;) {
    FtsMessage m;
    // The same word either opens a message or, when zero, closes the packet.
    if (!c.Word(m.messageType)) {
      why = "no closing zero word";
      return std::nullopt;
    }
    if (m.messageType == 0) break;
    if (m.messageType != 2) {
      why = "message type " + std::to_string(m.messageType);
      return std::nullopt;
    }
    // npos as the limit lets the text be of any length up to its NUL.
    if (!(c.Word(m.origNode) && c.Word(m.destNode) && c.Word(m.origNet) && c.Word(m.destNet) &&
          c.Word(m.attribute) && c.Word(m.cost) && c.Nul(19, m.dateTime) && c.Nul(35, m.to) &&
          c.Nul(35, m.from) && c.Nul(71, m.subject) && c.Nul(std::string::npos, m.text))) {
      // Counted from 1; a field longer than its limit is reported this way too.
      why = "message " + std::to_string(p.messages.size() + 1) + " is cut short";
      return std::nullopt;
    }
    p.messages.push_back(std::move(m));
  }
  if (!c.AtEnd()) {
    why = "bytes after the closing zero word";
    return std::nullopt;
  }
  return p;
}

}  // namespace e2e
