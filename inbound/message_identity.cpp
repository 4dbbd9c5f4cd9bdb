#include "message_identity.h"

#include <cstring>
#include <vector>

#include "le.h"
#include "msgid_scan.h"
#include "xxh64.h"

namespace gate::rx {

namespace {

constexpr std::string_view kMsgidWord = "MSGID";

// Each field with its length in front, so no two lists of fields run
// together into the same bytes.
void AddField(Xxh64& hash, std::string_view bytes) {
  hash.UpdateU64(bytes.size());
  hash.Update(bytes);
}

void AddHeaderField(Xxh64& hash, const HeaderField& field) {
  AddField(hash, field.kept);
  hash.UpdateU64(field.cut ? (field.restBlank ? 1 : 2) : 0);
}

// The identity of a message with a MSGID: its fields as AddField adds them,
// laid out in one run of bytes and hashed at once, which gives the same
// value as the stream for a fraction of its cost per message.
uint64_t MsgidIdentity(uint64_t key, std::string_view msgid) {
  uint8_t held[2 * 8 + kMsgidWord.size() + kLongestMsgid];
  std::vector<uint8_t> longer;  // for a value longer than a MSGID line holds
  const size_t length = 2 * 8 + kMsgidWord.size() + msgid.size();
  uint8_t* bytes = held;
  if (length > sizeof held) {
    longer.resize(length);
    bytes = longer.data();
  }
  uint8_t* p = bytes;
  for (std::string_view field : {kMsgidWord, msgid}) {
    PutU64(p, field.size());
    std::memcpy(p + 8, field.data(), field.size());
    p += 8 + field.size();
  }
  return Xxh64Of(key, std::span(bytes, length));
}

}  // namespace

uint64_t IdentityOf(uint64_t key, const PackedMessage& message, const MessageText& text, PacketReader& reader) {
  uint64_t id = 0;
  if (!text.msgid.empty()) {
    id = MsgidIdentity(key, text.msgid);
  } else {
    Xxh64 hash(key);
    AddField(hash, "HEADER AND TEXT");
    AddHeaderField(hash, message.from);
    AddHeaderField(hash, message.to);
    AddHeaderField(hash, message.subject);
    const auto head = std::span(message.head);
    hash.Update(head.subspan(packet::kMsgOrigNode, packet::kMsgAttribute - packet::kMsgOrigNode));
    hash.Update(head.subspan(packet::kMsgDate, packet::kDateLength + 1));
    hash.UpdateU64(static_cast<uint64_t>(text.end - text.begin));
    reader.ReadRange(text.begin, text.end, [&](std::span<const uint8_t> bytes) { hash.Update(bytes); });
    id = hash.Digest();
  }
  return id != 0 ? id : 1;  // 0 stands for no entry in the store
}

std::string IdentityWords(const MessageText& text) {
  return text.msgid.empty() ? "the same header and text" : "MSGID " + text.msgid;
}

}  // namespace gate::rx
