#include "inbound/packets/message_intake.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "common/door_records.h"
#include "common/dos_names.h"
#include "common/gateway.h"
#include "common/item_kind.h"
#include "inbound/packets/line_splitter.h"
#include "inbound/packets/packet_commit.h"
#include "inbound/once/message_identity.h"
#include "inbound/once/reused_msgid.h"
#include "inbound/screen_layout.h"
#include "inbound/toss.h"
#include "inbound/once/xxh64.h"

namespace gate::rx {

namespace {

void ShowAddress(Screen& screen, ScreenPosition at, std::string_view label, const HeaderField& name) {
  MoveTo(screen, at);
  static const std::string kBlanks(kAddressWidth, ' ');  // made once: two rows of every message
  screen.WriteLine(kBlanks);
  MoveTo(screen, at);
  screen.Write(label);
  screen.WriteLine(name.kept);
}

void ShowMessageNumber(Screen& screen, int64_t& messageNumber, int textColour, int numberColour) {
  MoveTo(screen, kMessageNumberAt);
  screen.SetColour(textColour);
  screen.Write("Processing Message #: ");
  screen.SetColour(numberColour);
  screen.WriteLine(FormatInteger(messageNumber));
  ++messageNumber;
}

// What the sender wrote of an item, gathered and handed to its hash in
// pieces of kSize: its lines are a few dozen bytes each, and a call of the
// hash for each (and one more for its CR) cost more than the hashing. The
// value is the same however the bytes are cut.
class HashedItemText {
 public:
  explicit HashedItemText(Xxh64* hash) : hash_(hash) {}

  void Add(const uint8_t* bytes, size_t n) {
    if (!hash_) return;
    if (kSize - used_ < n) {
      Flush();
      if (n >= kSize) return hash_->Update(std::span(bytes, n));
    }
    std::memcpy(bytes_ + used_, bytes, n);
    used_ += n;
  }
  void AddCr() { Add(&kCr, 1); }
  // Everything added is in the hash.
  void Flush() {
    if (used_ > 0) hash_->Update(std::span(bytes_, used_));
    used_ = 0;
  }

 private:
  static constexpr size_t kSize = 4096;
  static constexpr uint8_t kCr = '\r';

  Xxh64* hash_;  // none: the text is not hashed
  uint8_t bytes_[kSize];
  size_t used_ = 0;
};

// Hands the lines that begin with "+", without it, to the decoder, and to
// the hash of what the sender wrote; control lines (0x01 first) and all
// others are passed over.
class ItemLineFilter {
 public:
  ItemLineFilter(Uudecoder& decoder, HashedItemText& written) : decoder_(decoder), written_(written) {}

  void Bytes(const uint8_t* bytes, size_t n) {
    if (line_ == Line::kStart) {
      line_ = bytes[0] == kItemLineMark ? Line::kItem : Line::kOther;
      if (line_ == Line::kItem) {
        ++bytes;
        --n;
      }
    }
    if (line_ == Line::kItem) {
      decoder_.Take(std::span(bytes, n));
      written_.Add(bytes, n);
    }
  }

  void End() {
    if (line_ == Line::kItem) {
      decoder_.EndLine();
      written_.AddCr();
    }
    line_ = Line::kStart;
  }

  // A whole line at once: most are, and the decoder reads it where it lies.
  void WholeLine(const uint8_t* bytes, size_t n) {
    if (n == 0 || bytes[0] != kItemLineMark) return;
    decoder_.TakeLine(std::span(bytes + 1, n - 1));
    written_.Add(bytes + 1, n - 1);
    written_.AddCr();
  }

  // Past the zero line the decoder reads nothing more.
  bool stopped() const { return decoder_.done(); }

 private:
  enum class Line { kStart, kItem, kOther };

  Uudecoder& decoder_;
  HashedItemText& written_;
  Line line_ = Line::kStart;
};

// A gateway item's lines end with CR (and LF): one whose text has none,
// such as a text of LF line ends alone, is dropped, and the sysop hears why.
void SayNoLines(RxRun& run, int64_t messageNumber) {
  run.log.Warning("gateway message " + std::to_string(messageNumber) +
                  " not tossed: its text has no CR line ends (LF alone, or none), so it holds no item line");
}

void ShowFromAndTo(Screen& screen, const PackedMessage& message) {
  screen.SetColour(kLightMagenta);
  ShowAddress(screen, kFromAt, "From: ", message.from);
  ShowAddress(screen, kToAt, "To: ", message.to);
}

// The kind of item a message from the gateway carries: it must be to the
// gateway too, and its subject name the kind.
std::optional<ItemKind> KindCarried(const PackedMessage& message) {
  auto to = message.to.Trimmed();
  auto subject = message.subject.Trimmed();
  if (to == kGatewayName && subject) return KindOfSubject(*subject);
  return std::nullopt;
}

// A gateway message on its way through the toss.
struct GatewayMessage {
  const PackedMessage& message;
  const MessageText& text;
  std::optional<ItemKind> kind;
  uint64_t key = 0;  // the store's, once the message is one to toss
  uint64_t id = 0;   // its identity, once the message is one to toss
  // What the sender wrote of a message with a MSGID, to tell it from
  // another under the same MSGID: its item, as far as the decoder reads it,
  // hashed on each pass over it (the last pass's value).
  uint64_t written = 0;
};

ItemPass PassOverItemLines(PacketReader& reader, GatewayMessage& gateway) {
  return [&reader, &gateway](Uudecoder& decoder) {
    const MessageText& text = gateway.text;
    const int64_t linesEnd = text.hasCrLf ? text.afterLastCrLf : text.afterLastCr;
    // The range ends with a separator, so no line is left waiting.
    // Only a message with a MSGID has its text compared.
    const bool compared = !text.msgid.empty();
    Xxh64 hash(gateway.key);
    hash.Update("ITEM");
    HashedItemText hashed(compared ? &hash : nullptr);
    ItemLineFilter filter(decoder, hashed);
    LineSplitter<ItemLineFilter> splitter(filter, text.hasCrLf);
    reader.ReadRange(text.begin, linesEnd, [&](std::span<const uint8_t> bytes) { splitter.Take(bytes); });
    if (compared) {
      hashed.Flush();
      gateway.written = std::max<uint64_t>(hash.Digest(), 1);
    }
    return !reader.failed();
  };
}

// A message tossed before is passed by, as one that is not for the
// gateway is; one whose MSGID came before with another text is kept for
// the sysop. False when the message was not tossed before.
bool PassByOrKeepIfTossedBefore(RxRun& run, PacketPhase& phase, PacketItems& items, PacketReader& reader,
                                GatewayMessage& gateway, const ItemPass& pass) {
  const MessageText& text = gateway.text;
  const std::optional<uint64_t> before = phase.dupes.OpenAndLookUp(run, gateway.id, !text.msgid.empty());
  if (!before) return false;
  ShowMessageNumber(run.screen, phase.messageNumber, kRed, kLightRed);
  // Its item read only when there is a text to compare it with.
  if (*before != 0) ReadItem(*gateway.kind, pass);
  if (gateway.written != 0 && *before != 0 && *before != gateway.written) {
    if (!KeepReusedMsgid(run, phase, items, gateway.message, text, reader, gateway.id, gateway.written)) {
      ++items.notHandled;
    }
  } else {
    run.log.Detail(std::string(RowOf(*gateway.kind).words) + " passed by as a duplicate: tossed before (" +
                   IdentityWords(text) + ")");
  }
  return true;
}

// Reads the message's item, if it carries one it can, counts the message
// and tosses the item; an item that could not be read whole or tossed
// counts against the packet.
void TossItemOf(RxRun& run, PacketPhase& phase, PacketItems& items, const GatewayMessage& gateway,
                const ItemPass& pass) {
  ItemReading item;
  if (!gateway.text.hasCr) {
    run.screen.Bell();  // a text without lines carries no item
    if (gateway.kind) SayNoLines(run, phase.messageNumber);
  } else if (gateway.kind) {
    item = ReadItem(*gateway.kind, pass);
  }

  ShowMessageNumber(run.screen, phase.messageNumber, kLightGreen, kLightGreen);

  if (!item.sawItemLine) return;
  if (!item.readWhole) {
    // Part of the item is missing: tossing it could store a wrong record.
    run.log.Warning("gateway item not tossed: its packet could not be read");
    ++items.notHandled;
  } else if (!Toss(run, phase, items, *gateway.kind, item, pass, gateway.id, gateway.written)) {
    ++items.notHandled;
  }
  if (items.pendingRecords.full()) {
    items.WriteRecords(run, phase.dupes);
    CommitWrittenRecords(run, phase, items);
  }
}

}  // namespace

bool ProcessNextMessage(RxRun& run, PacketPhase& phase, PacketItems& items, PacketReader& reader) {
  const PackedMessage* message = reader.NextMessageHead();
  if (!message) {
    // The packet's fate is decided next: its records must be stored by then.
    items.WriteRecords(run, phase.dupes);
    return false;
  }
  const bool fromGateway = message->from.Trimmed() == kGatewayName;
  const MessageText text = reader.ReadText(fromGateway);
  ShowFromAndTo(run.screen, *message);
  if (!fromGateway) {
    ShowMessageNumber(run.screen, phase.messageNumber, kRed, kLightRed);
    return true;
  }
  GatewayMessage gateway{.message = *message, .text = text, .kind = KindCarried(*message)};
  const ItemPass pass = PassOverItemLines(reader, gateway);
  if (gateway.kind && text.hasCr) {
    gateway.key = phase.dupes.OpenAndGetKey(run);
    gateway.id = IdentityOf(gateway.key, *message, text, reader);
    if (PassByOrKeepIfTossedBefore(run, phase, items, reader, gateway, pass)) return true;
  }
  TossItemOf(run, phase, items, gateway, pass);
  return true;
}

}  // namespace gate::rx
