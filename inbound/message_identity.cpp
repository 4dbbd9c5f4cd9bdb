#include "message_identity.h"

#include "xxh64.h"

namespace gate::rx {

namespace {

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

}  // namespace

uint64_t IdentityOf(uint64_t key, const PackedMessage& message, const MessageText& text, PacketReader& reader) {
  Xxh64 hash(key);
  if (!text.msgid.empty()) {
    AddField(hash, "MSGID");
    AddField(hash, text.msgid);
  } else {
    AddField(hash, "HEADER AND TEXT");
    AddHeaderField(hash, message.from);
    AddHeaderField(hash, message.to);
    AddHeaderField(hash, message.subject);
    const auto head = std::span(message.head);
    hash.Update(head.subspan(packet::kMsgOrigNode, packet::kMsgAttribute - packet::kMsgOrigNode));
    hash.Update(head.subspan(packet::kMsgDate, packet::kDateLength + 1));
    hash.UpdateU64(static_cast<uint64_t>(text.end - text.begin));
    reader.ReadRange(text.begin, text.end, [&](std::span<const uint8_t> bytes) { hash.Update(bytes); });
  }
  const uint64_t id = hash.Digest();
  return id != 0 ? id : 1;  // 0 stands for no entry in the store
}

std::string IdentityWords(const MessageText& text) {
  return text.msgid.empty() ? "the same header and text" : "MSGID " + text.msgid;
}

}  // namespace gate::rx
