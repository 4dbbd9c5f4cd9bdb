#include "inbound/packets/message_intake.h"

#include <algorithm>
#include <optional>
#include <string>

#include "common/door_records.h"
#include "common/dos_names.h"
#include "common/gateway.h"
#include "common/item_kind.h"
#include "inbound/packets/line_splitter.h"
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

// Hands the lines that begin with "+", without it, to the decoder, and to
// the hash of what the sender wrote; control lines (0x01 first) and all
// others are passed over.
class ItemLineFilter {
 public:
  ItemLineFilter(Uudecoder& decoder, Xxh64& written) : decoder_(decoder), written_(written) {}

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
      written_.Update(std::span(bytes, n));
    }
  }

  void End() {
    if (line_ == Line::kItem) {
      decoder_.EndLine();
      written_.Update("\r");
    }
    line_ = Line::kStart;
  }

  // A whole line at once: most are, and the decoder reads it where it lies.
  void WholeLine(const uint8_t* bytes, size_t n) {
    if (n == 0 || bytes[0] != kItemLineMark) return;
    decoder_.TakeLine(std::span(bytes + 1, n - 1));
    written_.Update(std::span(bytes + 1, n - 1));
    written_.Update("\r");
  }

  // Past the zero line the decoder reads nothing more.
  bool stopped() const { return decoder_.done(); }

 private:
  enum class Line { kStart, kItem, kOther };

  Uudecoder& decoder_;
  Xxh64& written_;
  Line line_ = Line::kStart;
};

// A gateway item's lines end with CR (and LF): one whose text has none,
// such as a text of LF line ends alone, is dropped, and the sysop hears why.
void SayNoLines(RxRun& run, int64_t messageNumber) {
  run.log.Warning("gateway message " + std::to_string(messageNumber) +
                  " not tossed: its text has no CR line ends (LF alone, or none), so it holds no item line");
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

  run.screen.SetColour(kLightMagenta);
  ShowAddress(run.screen, kFromAt, "From: ", message->from);
  ShowAddress(run.screen, kToAt, "To: ", message->to);

  if (!fromGateway) {
    ShowMessageNumber(run.screen, phase.messageNumber, kRed, kLightRed);
    return true;
  }

  std::optional<ItemKind> kind;
  auto to = message->to.Trimmed();
  auto subject = message->subject.Trimmed();
  if (to == kGatewayName && subject) kind = KindOfSubject(*subject);

  // What the sender wrote of a message with a MSGID, to tell it from
  // another under the same MSGID: its item, as far as the decoder reads it,
  // hashed on each pass over it (the last pass's value).
  uint64_t key = 0;  // the store's, once the message is one to toss
  uint64_t written = 0;
  ItemPass pass = [&](Uudecoder& decoder) {
    const int64_t linesEnd = text.hasCrLf ? text.afterLastCrLf : text.afterLastCr;
    // The range ends with a separator, so no line is left waiting.
    Xxh64 hash(key);
    hash.Update("ITEM");
    ItemLineFilter filter(decoder, hash);
    LineSplitter<ItemLineFilter> splitter(filter, text.hasCrLf);
    reader.ReadRange(text.begin, linesEnd, [&](std::span<const uint8_t> bytes) { splitter.Take(bytes); });
    if (!text.msgid.empty()) written = std::max<uint64_t>(hash.Digest(), 1);
    return !reader.failed();
  };

  // A message tossed before is passed by, as one that is not for the
  // gateway is; one whose MSGID came before with another text is kept for
  // the sysop.
  uint64_t id = 0;
  if (kind && text.hasCr) {
    key = phase.dupes.OpenAndGetKey(run);
    id = IdentityOf(key, *message, text, reader);
    if (const std::optional<uint64_t> before = phase.dupes.OpenAndLookUp(run, id, !text.msgid.empty())) {
      ShowMessageNumber(run.screen, phase.messageNumber, kRed, kLightRed);
      // Its item read only when there is a text to compare it with.
      if (*before != 0) ReadItem(*kind, pass);
      if (written != 0 && *before != 0 && *before != written) {
        if (!KeepReusedMsgid(run, phase, items, *message, text, reader, id, written)) ++items.notHandled;
      } else {
        run.log.Detail(std::string(RowOf(*kind).words) + " passed by as a duplicate: tossed before (" +
                       IdentityWords(text) + ")");
      }
      return true;
    }
  }

  ItemReading item;
  if (!text.hasCr) {
    run.screen.Bell();  // a text without lines carries no item
    if (kind) SayNoLines(run, phase.messageNumber);
  } else if (kind) {
    item = ReadItem(*kind, pass);
  }

  ShowMessageNumber(run.screen, phase.messageNumber, kLightGreen, kLightGreen);

  if (!item.sawItemLine) return true;
  if (!item.readWhole) {
    // Part of the item is missing: tossing it could store a wrong record.
    run.log.Warning("gateway item not tossed: its packet could not be read");
    ++items.notHandled;
  } else if (!Toss(run, phase, items, *kind, item, pass, id, written)) {
    ++items.notHandled;
  }
  if (items.pendingRecords.full()) items.WriteRecords(run, phase.dupes);
  return true;
}

}  // namespace gate::rx
