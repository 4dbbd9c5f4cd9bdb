#include "inbound/once/message_identity.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/le.h"
#include "inbound/once/msgid_scan.h"
#include "inbound/once/xxh64.h"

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

// Hands on the bytes of a text without the lines that every hop rewrites
// (SEEN-BY and ^APATH), so that the copy that came through another link
// hashes alike. A line begins at the start of the text or after a CR or
// an LF, as the kludges are found. The text's other bytes go to the hash
// in runs of many lines: only a line that begins with one of the tags'
// first bytes is looked at more closely.
class HopLineFilter {
 public:
  explicit HopLineFilter(Xxh64& hash) : hash_(hash) {}

  void Take(std::span<const uint8_t> bytes) {
    const uint8_t* p = bytes.data();
    const uint8_t* const end = p + bytes.size();
    const uint8_t* run = p;  // the first byte kept that is not hashed yet
    while (p < end) {
      switch (state_) {
        case State::kAfterHopCr:
          // A hop line's end is all of its CR LF.
          state_ = State::kLineStart;
          if (*p == '\n') run = ++p;
          break;
        case State::kHopLine: {
          const uint8_t* stop = LineEnd(p, end);
          if (stop != end) state_ = *stop == '\r' ? State::kAfterHopCr : State::kLineStart;
          p = run = stop == end ? end : stop + 1;
          break;
        }
        case State::kOtherLine: {
          const uint8_t* stop = LineEnd(p, end);
          if (stop != end) state_ = State::kLineStart;
          p = stop == end ? end : stop + 1;
          break;
        }
        case State::kLineStart:
          if (head_.empty()) {
            if (*p != 'S' && *p != '\x01') {
              state_ = State::kOtherLine;
              break;
            }
            // What may be a tag is held apart until it is known.
            if (p > run) hash_.Update(std::span(run, p));
          }
          TakeHead(*p);
          run = ++p;
          break;
      }
    }
    if (p > run) hash_.Update(std::span(run, p));
  }

  // A text that ends inside a line's first bytes: they are its own.
  void Finish() { hash_.Update(head_); }

 private:
  enum class State { kLineStart, kHopLine, kAfterHopCr, kOtherLine };
  static constexpr std::string_view kHopTags[] = {"SEEN-BY:", "\x01PATH:"};

  static bool EndsLine(uint8_t byte) { return byte == '\r' || byte == '\n'; }
  // The first CR or LF from p, or end.
  static const uint8_t* LineEnd(const uint8_t* p, const uint8_t* end) {
    const auto* cr = static_cast<const uint8_t*>(std::memchr(p, '\r', static_cast<size_t>(end - p)));
    const uint8_t* limit = cr != nullptr ? cr : end;
    const auto* lf = static_cast<const uint8_t*>(std::memchr(p, '\n', static_cast<size_t>(limit - p)));
    return lf != nullptr ? lf : limit;
  }

  // One more of a line's first bytes, which may begin a tag.
  void TakeHead(uint8_t byte) {
    head_.push_back(static_cast<char>(byte));
    if (EndsLine(byte)) {
      hash_.Update(head_);
      head_.clear();
      return;
    }
    bool maybe = false;
    for (std::string_view tag : kHopTags) {
      if (head_ == tag) {
        state_ = State::kHopLine;
        head_.clear();
        return;
      }
      if (tag.starts_with(head_)) maybe = true;
    }
    if (!maybe) {
      hash_.Update(head_);
      head_.clear();
      state_ = State::kOtherLine;
    }
  }

  Xxh64& hash_;
  State state_ = State::kLineStart;
  std::string head_;
};

}  // namespace

uint64_t SenderTextOf(uint64_t key, const PackedMessage& message,
                      const std::function<void(const std::function<void(std::span<const uint8_t>)>&)>& text) {
  Xxh64 hash(key);
  AddField(hash, "WRITTEN");
  AddHeaderField(hash, message.from);
  AddHeaderField(hash, message.to);
  AddHeaderField(hash, message.subject);
  hash.Update(std::span(message.head).subspan(packet::kMsgDate, packet::kDateLength + 1));
  HopLineFilter filter(hash);
  text([&](std::span<const uint8_t> bytes) { filter.Take(bytes); });
  filter.Finish();
  const uint64_t value = hash.Digest();
  return value != 0 ? value : 1;
}

uint64_t SenderTextOf(uint64_t key, const PackedMessage& message, const MessageText& text, PacketReader& reader) {
  return SenderTextOf(key, message, [&](const std::function<void(std::span<const uint8_t>)>& take) {
    reader.ReadRange(text.begin, text.end, take);
  });
}

uint64_t IdentityOf(uint64_t key, const PackedMessage& message, const MessageText& text, PacketReader& reader) {
  // Without a MSGID, what the sender wrote is the message.
  const uint64_t id = text.msgid.empty() ? SenderTextOf(key, message, text, reader) : MsgidIdentity(key, text.msgid);
  return id != 0 ? id : 1;  // 0 stands for no entry in the store
}

std::string IdentityWords(const MessageText& text) {
  return text.msgid.empty() ? "the same names, subject, date and text" : "MSGID " + text.msgid;
}

}  // namespace gate::rx
