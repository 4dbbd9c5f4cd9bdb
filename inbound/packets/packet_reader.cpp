#include "inbound/packets/packet_reader.h"

#include <algorithm>
#include <cstring>

#include "common/le.h"
#include "inbound/once/msgid_scan.h"

namespace gate::rx {

std::optional<std::string_view> HeaderField::Trimmed() const {
  if (cut && !restBlank) return std::nullopt;
  std::string_view text = kept;
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

void PacketReader::ReadPacketHeader() {
  uint8_t header[packet::kHeaderLength];
  file_.Seek(0);
  file_.Read(header);
  cursor_ = file_.Tell() + 1;
}

std::optional<PackedMessage> PacketReader::ReadMessageHead() {
  const PackedMessage* message = NextMessageHead();
  if (!message) return std::nullopt;
  return *message;
}

const PackedMessage* PacketReader::NextMessageHead() {
  // The fixed header, the type word at its start; what the file does not
  // hold reads as 0.
  PackedMessage& message = message_;
  file_.Seek(cursor_ - 1);
  size_t got = 0;
  if (auto bytes = file_.Peek(); bytes.size() >= message.head.size()) {
    std::memcpy(message.head.data(), bytes.data(), message.head.size());
    file_.Skip(message.head.size());
    got = message.head.size();
  } else {
    message.head = {};
    got = file_.Read(message.head);
  }
  if (packet::DecodeMessageType(message.head) == packet::kEndOfPacket) return nullptr;
  if (got < message.head.size()) endedInsideMessage_ = true;

  ReadField(message.to);
  ReadField(message.from);
  ReadField(message.subject);
  return &message;
}

void PacketReader::ReadField(HeaderField& field) {
  field.kept.clear();
  field.cut = false;
  field.restBlank = true;
  for (;;) {
    auto bytes = file_.Peek();
    if (bytes.empty()) {
      endedInsideMessage_ = true;
      return;
    }
    const auto* end = static_cast<const uint8_t*>(std::memchr(bytes.data(), packet::kFieldEnd, bytes.size()));
    size_t n = end ? static_cast<size_t>(end - bytes.data()) : bytes.size();
    size_t keep = std::min(n, kKeptFieldLength - field.kept.size());
    field.kept.append(reinterpret_cast<const char*>(bytes.data()), keep);
    if (keep < n) {
      field.cut = true;
      field.restBlank = field.restBlank &&
                        std::all_of(bytes.data() + keep, bytes.data() + n, [](uint8_t b) { return b == ' '; });
    }
    if (end) {
      file_.Skip(n + 1);
      return;
    }
    file_.Skip(n);
  }
}

namespace {

// Notes where the last CR and the last CR LF of bytes end; crBefore says
// whether the bytes before them ended with a CR. Lines end with a CR in
// most packets and LF is rare there, so the pairs are found from their LF:
// one look back from the end for the last CR and one search for each LF,
// not one for each line.
void NoteSeparators(MessageText& text, int64_t at, const uint8_t* bytes, size_t n, bool crBefore) {
  for (size_t i = n; i > 0; --i) {
    if (bytes[i - 1] == '\r') {
      text.hasCr = true;
      text.afterLastCr = at + static_cast<int64_t>(i);
      break;
    }
  }
  const uint8_t* p = bytes;
  const uint8_t* limit = bytes + n;
  while ((p = static_cast<const uint8_t*>(std::memchr(p, '\n', static_cast<size_t>(limit - p))))) {
    if (p == bytes ? crBefore : p[-1] == '\r') {
      text.hasCrLf = true;
      text.afterLastCrLf = at + (p - bytes) + 1;
    }
    ++p;
  }
}

}  // namespace

MessageText PacketReader::ReadText(bool noteSeparators) {
  MessageText text;
  text.begin = file_.Tell();
  MsgidScan msgid;
  bool crBefore = false;  // the previous piece ended with a CR
  for (;;) {
    auto bytes = file_.Peek();
    if (bytes.empty()) break;
    int64_t at = file_.Tell();
    const auto* stop = static_cast<const uint8_t*>(std::memchr(bytes.data(), packet::kFieldEnd, bytes.size()));
    size_t n = stop ? static_cast<size_t>(stop - bytes.data()) : bytes.size();
    if (noteSeparators) {
      msgid.Take(bytes.data(), n);
      NoteSeparators(text, at, bytes.data(), n, crBefore);
      crBefore = n > 0 && bytes[n - 1] == '\r';
    }
    if (stop) {
      text.end = at + static_cast<int64_t>(n);
      file_.Skip(n + 1);
      cursor_ = file_.Tell() + 1;
      if (noteSeparators) text.msgid = msgid.Finish();
      return text;
    }
    file_.Skip(n);
  }
  endedInsideMessage_ = true;
  text.end = file_.Tell();
  cursor_ = file_.Tell() + 1;
  if (noteSeparators) text.msgid = msgid.Finish();
  return text;
}

void PacketReader::ReadRange(int64_t from, int64_t to,
                             const std::function<void(std::span<const uint8_t>)>& take) {
  file_.Seek(from);
  while (file_.Tell() < to) {
    auto bytes = file_.Peek();
    if (bytes.empty()) return;
    size_t n = std::min<size_t>(bytes.size(), static_cast<size_t>(to - file_.Tell()));
    take(bytes.first(n));
    file_.Skip(n);
  }
}

}  // namespace gate::rx
