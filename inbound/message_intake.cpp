#include "message_intake.h"

#include <optional>
#include <string>

#include "door_records.h"
#include "dos_names.h"
#include "gateway.h"
#include "line_splitter.h"
#include "toss.h"

namespace gate::rx {

namespace {

void ShowAddress(Screen& screen, int row, std::string_view label, const HeaderField& name) {
  screen.GotoXY(row, 1);
  static const std::string kBlankRow(56, ' ');  // made once: two rows of every message
  screen.WriteLine(kBlankRow);
  screen.GotoXY(row, 1);
  screen.Write(label);
  screen.WriteLine(name.kept);
}

void ShowMessageNumber(RxRun& run, int textColour, int numberColour) {
  run.screen.GotoXY(15, 1);
  run.screen.SetColour(textColour);
  run.screen.Write("Processing Message #: ");
  run.screen.SetColour(numberColour);
  run.screen.WriteLine(FormatInteger(run.messageNumber));
  ++run.messageNumber;
}

// Hands the lines that begin with "+", without it, to the decoder; control
// lines (0x01 first) and all others are passed over.
class ItemLineFilter {
 public:
  explicit ItemLineFilter(Uudecoder& decoder) : decoder_(decoder) {}

  void Bytes(const uint8_t* bytes, size_t n) {
    if (line_ == Line::kStart) {
      line_ = bytes[0] == kItemLineMark ? Line::kItem : Line::kOther;
      if (line_ == Line::kItem) {
        ++bytes;
        --n;
      }
    }
    if (line_ == Line::kItem) decoder_.Take(std::span(bytes, n));
  }

  void End() {
    if (line_ == Line::kItem) decoder_.EndLine();
    line_ = Line::kStart;
  }

  // Past the zero line the decoder reads nothing more.
  bool stopped() const { return decoder_.done(); }

 private:
  enum class Line { kStart, kItem, kOther };

  Uudecoder& decoder_;
  Line line_ = Line::kStart;
};

}  // namespace

bool ProcessNextMessage(RxRun& run, PacketReader& reader, int& itemsNotHandled) {
  std::optional<PackedMessage> message = reader.ReadMessageHead();
  if (!message) {
    // The packet's fate is decided next: its records must be stored by then.
    itemsNotHandled += run.pendingRecords.Write(run.log, run.doorFilesWritten);
    return false;
  }
  const bool fromGateway = message->from.Trimmed() == kGatewayName;
  const MessageText text = reader.ReadText(fromGateway);

  run.screen.SetColour(kLightMagenta);
  ShowAddress(run.screen, 17, "From: ", message->from);
  ShowAddress(run.screen, 18, "To: ", message->to);

  if (!fromGateway) {
    ShowMessageNumber(run, kRed, kLightRed);
    return true;
  }

  std::optional<ItemKind> kind;
  auto to = message->to.Trimmed();
  auto subject = message->subject.Trimmed();
  if (to == kGatewayName && subject) kind = KindOfSubject(*subject);

  ItemReading item;
  ItemPass pass = [&](Uudecoder& decoder) {
    const int64_t linesEnd = text.hasCrLf ? text.afterLastCrLf : text.afterLastCr;
    // The range ends with a separator, so no line is left waiting.
    ItemLineFilter filter(decoder);
    LineSplitter<ItemLineFilter> splitter(filter, text.hasCrLf);
    reader.ReadRange(text.begin, linesEnd, [&](std::span<const uint8_t> bytes) { splitter.Take(bytes); });
    return !reader.failed();
  };
  if (!text.hasCr) {
    run.screen.Bell();  // a text without lines carries no item
  } else if (kind) {
    item = ReadItem(*kind, pass);
  }

  ShowMessageNumber(run, kLightGreen, kLightGreen);

  if (!item.sawItemLine) return true;
  if (!item.readWhole) {
    // Part of the item is missing: tossing it could store a wrong record.
    run.log.Warning("gateway item not tossed: its packet could not be read");
    ++itemsNotHandled;
  } else if (!Toss(run, *kind, item, pass)) {
    ++itemsNotHandled;
  }
  if (run.pendingRecords.full()) itemsNotHandled += run.pendingRecords.Write(run.log, run.doorFilesWritten);
  return true;
}

}  // namespace gate::rx
