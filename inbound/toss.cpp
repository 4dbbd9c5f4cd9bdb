#include "inbound/toss.h"

#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "inbound/items/buffered_writer.h"
#include "common/door_records.h"
#include "common/dos_names.h"
#include "inbound/once/dupe_store_format.h"
#include "common/gateway.h"
#include "inbound/items/net_message_name.h"
#include "common/number_line.h"
#include "inbound/items/post_match.h"
#include "inbound/screen_layout.h"

namespace gate::rx {

namespace {

constexpr std::string_view kNetMessageBanner = "Tossing NetMessage                             ";
// Lines 3 and 4 of a net message name the member it is for.
constexpr size_t kNetMessageNameLines = 4;

// How much of each line the kind can use.
std::vector<LineWant> LineWants(const ItemKindRow& row) {
  if (row.record == nullptr) return {{0, false}, {0, false}, {kPostTextWidth, false}, {kPostTextWidth, false}};
  std::vector<LineWant> want;
  for (const FieldSpec& field : row.record->fields) {
    const bool number = field.kind != FieldKind::kText;
    want.push_back({number ? kLongestNumber : static_cast<size_t>(field.width), number});
  }
  return want;
}

// The same, worked out once for each kind.
std::span<const LineWant> LineKeep(ItemKind kind) {
  static const std::vector<std::vector<LineWant>> wants = [] {
    std::vector<std::vector<LineWant>> all;
    for (const ItemKindRow& row : ItemKinds()) all.push_back(LineWants(row));
    return all;
  }();
  return wants[static_cast<size_t>(kind)];
}

void ShowTossLine(Screen& screen, ScreenPosition at, int colour, std::string_view text) {
  MoveTo(screen, at);
  screen.SetColour(colour);
  screen.WriteLine(text);
}

// The decoder's failure on the screen, and in the log for the sysop.
void SayDecodeFailed(RxRun& run, ItemKind kind, DecodeResult result) {
  ShowDecodeFailure(run.screen, run.clock, result);
  run.log.Warning(std::string(RowOf(kind).words) + " not decoded: " + std::string(DecodeMessage(result)));
}

// False when a number field's line goes on past what was held with more
// than blanks and its number may not have ended within what was held.
bool Readable(const ItemLines& lines, size_t i, const FieldSpec& field) {
  if (field.kind == FieldKind::kText || !lines[i].cut || lines[i].restBlank) return true;
  return NumberEndsWithin(lines.kept(i));
}

bool TossRecord(RxRun& run, PacketPhase& phase, PacketItems& items, ItemKind kind, ItemReading& reading,
                uint64_t id, uint64_t text) {
  ShowDecodeStart(run.screen);
  if (reading.decoded != DecodeResult::kOk) {
    SayDecodeFailed(run, kind, reading.decoded);
    return false;
  }
  const ItemKindRow& row = RowOf(kind);
  const RecordLayout& layout = *row.record;
  std::vector<std::string_view> texts(reading.lines.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    if (!Readable(reading.lines, i, layout.fields[i])) {
      run.log.Warning(std::string(row.words) + " not tossed: line " + std::to_string(i + 1) +
                   " holds a number that goes on past " + std::to_string(kLongestNumber) + " characters");
      return false;
    }
    texts[i] = reading.lines.kept(i);
  }
  std::vector<uint8_t> record(layout.length);
  switch (RecordFromItemLines(layout, texts, record)) {
    case ItemDecode::kOk: break;
    case ItemDecode::kTooFewLines:
      run.log.Warning(std::string(row.words) + " not tossed: " + std::to_string(texts.size()) + " of " +
                   std::to_string(layout.fields.size()) + " lines");
      return false;
    case ItemDecode::kNumberOutOfRange:
      run.log.Warning(std::string(row.words) + " not tossed: a number does not fit its field");
      return false;
  }
  const std::string path = phase.workDirectory.DoorFilePath(row.doorFile);
  phase.dupes.Note(id, text);
  if (phase.dupes.ClaimStanding(run, phase.workDirectory, kind, record)) {
    // Appended by a run that ended before it could say so: there it stays,
    // once.
    run.log.Detail(std::string(row.words) + " already in " + path + " (from a run that did not end): not appended again");
    items.doorFiles.insert(path);
    items.tossed.push_back({id, path, text});
    return true;
  }
  items.pendingRecords.Add(path, record, row.words, id, text);
  return true;
}

// Whom lines 3 and 4 name, for the log: "JOHN SMITH".
std::string MemberWords(const ItemLines& lines) {
  return ToUpperAscii(TrimTrailingBlanks(lines.kept(2))) + " " + ToUpperAscii(TrimTrailingBlanks(lines.kept(3)));
}

// Decodes the net message again, now into its own new file (its staged
// file); nothing of it stays when the decode or a write fails.
DecodeResult WriteNetMessage(const std::string& name, const ItemPass& pass) {
  UniqueFd file = BufferedWriter::OpenNew(name);
  if (!file) return DecodeResult::kNoOutput;
  BufferedWriter output(std::move(file));
  Uudecoder decoder([&](std::span<const uint8_t> bytes) { output.Write(bytes); });
  const bool read = pass(decoder);
  DecodeResult result = decoder.Finish();
  // A read error ends the input early: the data is not complete.
  if (result == DecodeResult::kOk && !read) result = DecodeResult::kEndedEarly;
  if (!output.Close() && result == DecodeResult::kOk) result = DecodeResult::kWriteFailed;
  if (result != DecodeResult::kOk) ::unlink(name.c_str());
  return result;
}

bool TossNetMessage(RxRun& run, PacketPhase& phase, PacketItems& items, const ItemReading& reading,
                    const ItemPass& pass, uint64_t id, uint64_t text) {
  ShowDecodeStart(run.screen);
  if (reading.decoded != DecodeResult::kOk) {
    SayDecodeFailed(run, ItemKind::kNetMessage, reading.decoded);
    return false;
  }
  // A name line that goes on past a post.dat field with more than blanks
  // names nobody there.
  const ItemLines& lines = reading.lines;
  auto usable = [](const ItemLine& line) { return !line.cut || line.restBlank; };
  std::optional<bool> forMember = false;
  if (lines.size() == kNetMessageNameLines && usable(lines[2]) && usable(lines[3])) {
    forMember = PostDatNamesMember(phase.workDirectory.DoorFilePath("post.dat"), lines.kept(2), lines.kept(3));
  }
  if (!forMember) {
    // Nobody can tell whom it is for: it must not be dropped.
    run.log.Warning("net message not tossed: post.dat could not be read");
    return false;
  }
  if (!*forMember) {
    run.log.Detail("net message for no member here dropped");
    return true;
  }
  std::string name =
      FreeNetMessageName(run.clock, phase.netMessageResume,
                         [&](const std::string& candidate) { return phase.workDirectory.NameTaken(candidate); });
  if (name.empty()) {
    run.log.Warning("net message for " + MemberWords(lines) + " not tossed: no free .PEP name this month");
    return false;
  }
  phase.workDirectory.NoteName(name);
  const std::string staged = dupes::StagedNetMessageName(id);
  if (DecodeResult result = WriteNetMessage(staged, pass); result != DecodeResult::kOk) {
    SayDecodeFailed(run, ItemKind::kNetMessage, result);
    return false;
  }
  items.doorFiles.insert(staged);
  items.netMessages.push_back({id, staged, name, MemberWords(lines), text});
  phase.dupes.Note(id, text);
  run.log.Detail("net message for " + MemberWords(lines) + " kept as " + name);
  return true;
}

}  // namespace

ItemReading ReadItem(ItemKind kind, const ItemPass& pass) {
  ItemLineCollector collector(LineKeep(kind));
  Uudecoder decoder([&](std::span<const uint8_t> bytes) { collector.Take(bytes); });
  ItemReading reading;
  reading.readWhole = pass(decoder);
  reading.sawItemLine = decoder.sawLine();
  reading.decoded = decoder.Finish();
  reading.lines = collector.Finish();
  return reading;
}

bool Toss(RxRun& run, PacketPhase& phase, PacketItems& items, ItemKind kind, ItemReading& reading,
          const ItemPass& pass, uint64_t id, uint64_t text) {
  switch (kind) {
    case ItemKind::kProfile:
      ShowTossLine(run.screen, kProfileTossAt, kWhite,
                   "Tossing profile Record #: " + FormatInteger(phase.profileNumber));
      ++phase.profileNumber;
      return TossRecord(run, phase, items, kind, reading, id, text);
    case ItemKind::kClassified:
      ShowTossLine(run.screen, kAdOrNetMessageTossAt, kLightBlue,
                   "Tossing Classified Ad #: " + FormatInteger(phase.adNumber));
      ++phase.adNumber;
      return TossRecord(run, phase, items, kind, reading, id, text);
    case ItemKind::kNetMessage:
      ShowTossLine(run.screen, kAdOrNetMessageTossAt, kYellow, kNetMessageBanner);
      return TossNetMessage(run, phase, items, reading, pass, id, text);
  }
  return false;
}

}  // namespace gate::rx
