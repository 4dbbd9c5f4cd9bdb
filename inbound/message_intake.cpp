#include "message_intake.h"

#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>

#include "door_records.h"
#include "dos_names.h"
#include "gateway.h"
#include "text_file.h"
#include "toss.h"

namespace gate::rx {

namespace {

void ShowAddress(Screen& screen, int row, std::string_view label, const HeaderField& name) {
  screen.GotoXY(row, 1);
  screen.WriteLine(std::string(56, ' '));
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

// Splits text into lines as it is fed piece by piece and copies the lines
// that begin with "+", without it, into the item's temporary file; control
// lines (0x01 first) and all others are passed over. Fed only text that
// ends with a separator.
class ItemLineCopier {
 public:
  ItemLineCopier(std::string_view tempFile, bool crLf) : tempFile_(tempFile), crLf_(crLf) {}

  void Take(std::span<const uint8_t> bytes) {
    const uint8_t* p = bytes.data();
    size_t n = bytes.size(), i = 0;
    if (crPending_) {
      crPending_ = false;
      if (p[0] == '\n') {
        LineEnd();
        i = 1;
      } else {
        LineBytes(reinterpret_cast<const uint8_t*>("\r"), 1);
      }
    }
    while (i < n) {
      const auto* cr = static_cast<const uint8_t*>(std::memchr(p + i, '\r', n - i));
      if (!cr) {
        LineBytes(p + i, n - i);
        return;
      }
      size_t at = static_cast<size_t>(cr - p);
      LineBytes(p + i, at - i);
      if (!crLf_) {
        LineEnd();
        i = at + 1;
      } else if (at + 1 == n) {
        crPending_ = true;  // the next piece tells whether a LF follows
        return;
      } else if (p[at + 1] == '\n') {
        LineEnd();
        i = at + 2;
      } else {
        LineBytes(cr, 1);  // a bare CR stays inside its line
        i = at + 1;
      }
    }
  }

  bool sawItemLine() const { return opened_; }
  // True when every item line reached the temporary file.
  bool Close() { return opened_ && out_ && out_->Close(); }

 private:
  void LineBytes(const uint8_t* bytes, size_t n) {
    if (n == 0) return;
    if (line_ == Line::kStart) {
      line_ = bytes[0] == kItemLineMark ? Line::kItem : Line::kOther;
      if (line_ == Line::kItem) {
        Open();
        ++bytes;
        --n;
      }
    }
    if (line_ == Line::kItem && out_) out_->Write(std::span(bytes, n));
  }

  void LineEnd() {
    if (line_ == Line::kItem && out_) out_->Write("\r\n");
    line_ = Line::kStart;
  }

  void Open() {
    if (opened_) return;
    opened_ = true;
    // Emptied first: what an interrupted run left there is not this item.
    int fd = BufferedWriter::OpenTruncated(tempFile_);
    if (fd >= 0) out_.emplace(fd);
  }

  enum class Line { kStart, kItem, kOther };

  std::string tempFile_;
  bool crLf_;
  bool crPending_ = false;
  Line line_ = Line::kStart;
  bool opened_ = false;
  std::optional<BufferedWriter> out_;
};

}  // namespace

bool ProcessNextMessage(RxRun& run, PacketReader& reader, int& itemsNotHandled) {
  std::optional<PackedMessage> message = reader.ReadMessageHead();
  if (!message) return false;
  const bool fromGateway = message->from.Trimmed() == kGatewayName;
  const MessageText text = reader.ReadText(fromGateway);

  run.screen.SetColour(kLightMagenta);
  ShowAddress(run.screen, 17, "From: ", message->from);
  ShowAddress(run.screen, 18, "To: ", message->to);

  if (!fromGateway) {
    ShowMessageNumber(run, kRed, kLightRed);
    return true;
  }

  std::optional<GatewayKind> kind;
  auto to = message->to.Trimmed();
  auto subject = message->subject.Trimmed();
  if (to == kGatewayName && subject) kind = KindOfSubject(*subject);

  bool sawItem = false, copied = false;
  if (!text.hasCr) {
    run.screen.Bell();  // a text without lines carries no item
  } else if (kind) {
    const int64_t linesEnd = text.hasCrLf ? text.afterLastCrLf : text.afterLastCr;
    ItemLineCopier copier(ItemTempFile(*kind), text.hasCrLf);
    reader.ReadRange(text.begin, linesEnd, [&](std::span<const uint8_t> bytes) { copier.Take(bytes); });
    sawItem = copier.sawItemLine();
    copied = copier.Close() && !reader.failed();
  }

  ShowMessageNumber(run, kLightGreen, kLightGreen);

  if (!sawItem) return true;
  if (!copied) {
    // Part of the item is missing: tossing it could store a wrong record.
    ::unlink(std::string(ItemTempFile(*kind)).c_str());
    ++itemsNotHandled;
  } else if (!Toss(run, *kind)) {
    ++itemsNotHandled;
  }
  return true;
}

}  // namespace gate::rx
