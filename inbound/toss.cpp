#include "toss.h"

#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "door_records.h"
#include "dos_names.h"
#include "net_message_name.h"
#include "post_match.h"
#include "record_append.h"
#include "text_file.h"
#include "uudecoder.h"
#include "work_names.h"

namespace gate::rx {

namespace {

constexpr std::string_view kProfileTemp = "profile.$$$";
constexpr std::string_view kClassifiedTemp = "match.$$$";
constexpr std::string_view kNetMessageTemp = "netmess.$$$";
constexpr std::string_view kProfileFile = "profile.dat";
constexpr std::string_view kClassifiedFile = "match.ad";
constexpr std::string_view kNetMessageBanner = "Tossing NetMessage                             ";
// Far longer than any field; a number line longer still is refused.
constexpr size_t kLongestItemLine = 4096;

// rxgate's own temporary files go by the names it gave them.
void RemoveFile(std::string_view name) { ::unlink(std::string(name).c_str()); }

struct ItemLine {
  std::string text;
  bool cut = false;
};

// The NUL bytes that complete the encoder's last group, after the item's
// last line end: not a line of the item.
bool IsGroupFill(const LineReader& reader, std::string_view line) {
  return !reader.lineEnded() && line.size() <= 2 && line.find_first_not_of('\0') == std::string_view::npos;
}

// The first count lines of a decoded item (fewer when it has fewer), or
// nothing when the file cannot be read.
std::optional<std::vector<ItemLine>> ReadItemLines(std::string_view name, size_t count) {
  int fd = LineReader::OpenForReading(std::string(name));
  if (fd < 0) return std::nullopt;
  LineReader reader(fd, kLongestItemLine);
  std::vector<ItemLine> lines;
  ItemLine line;
  while (lines.size() < count && reader.Next(line.text, line.cut) && !IsGroupFill(reader, line.text)) {
    lines.push_back(line);
  }
  if (reader.failed()) return std::nullopt;
  return lines;
}

void ShowTossLine(RxRun& run, int row, int colour, std::string_view text) {
  run.screen.GotoXY(row, 1);
  run.screen.SetColour(colour);
  run.screen.WriteLine(text);
}

// Decodes the temporary file into "1.$$$", fills a record from its lines
// and appends it to the door file.
bool TossRecord(RxRun& run, const RecordLayout& layout, std::string_view tempFile,
                std::string_view doorFile) {
  DecodeResult decoded = UudecodeFile(run.screen, run.clock, tempFile, kDecodedItemFile);
  RemoveFile(tempFile);
  bool stored = false;
  if (decoded == DecodeResult::kOk) {
    auto lines = ReadItemLines(kDecodedItemFile, layout.fields.size());
    std::vector<std::string> texts;
    bool whole = lines.has_value();
    for (size_t i = 0; whole && i < lines->size(); ++i) {
      // A text field takes the start of a long line; a number must be read whole.
      whole = !(*lines)[i].cut || layout.fields[i].kind == FieldKind::kText;
      texts.push_back((*lines)[i].text);
    }
    std::vector<uint8_t> record(layout.length);
    stored = whole && RecordFromItemLines(layout, texts, record) == ItemDecode::kOk &&
             AppendDoorRecord(run, DoorFilePath(run, doorFile), record) != 0;
  }
  RemoveFile(kDecodedItemFile);
  return stored;
}

}  // namespace

std::string_view ItemTempFile(GatewayKind kind) {
  switch (kind) {
    case GatewayKind::kProfile: return kProfileTemp;
    case GatewayKind::kClassified: return kClassifiedTemp;
    case GatewayKind::kNetMessage: return kNetMessageTemp;
  }
  return {};
}

bool TossProfile(RxRun& run) {
  ShowTossLine(run, 22, kWhite, "Tossing profile Record #: " + FormatInteger(run.profileNumber));
  ++run.profileNumber;
  return TossRecord(run, ProfileLayout(), kProfileTemp, kProfileFile);
}

bool TossClassified(RxRun& run) {
  ShowTossLine(run, 21, kLightBlue, "Tossing Classified Ad #: " + FormatInteger(run.adNumber));
  ++run.adNumber;
  return TossRecord(run, ClassifiedLayout(), kClassifiedTemp, kClassifiedFile);
}

bool TossNetMessage(RxRun& run) {
  ShowTossLine(run, 21, kYellow, kNetMessageBanner);
  std::string name =
      FreeNetMessageName(run.clock, run.netMessageResume,
                         [&](const std::string& candidate) { return WorkNameTaken(run, candidate); });
  if (name.empty()) {
    RemoveFile(kNetMessageTemp);
    return false;
  }
  NoteWorkName(run, name);
  DecodeResult decoded = UudecodeFile(run.screen, run.clock, kNetMessageTemp, name);
  RemoveFile(kNetMessageTemp);
  if (decoded != DecodeResult::kOk) return false;

  // Lines 3 and 4 name the member the message is for. When "post.dat"
  // cannot be read the message is not handled: its packet is kept.
  auto lines = ReadItemLines(name, 4);
  std::optional<bool> forMember = false;
  if (lines && lines->size() == 4 && !(*lines)[2].cut && !(*lines)[3].cut) {
    forMember = PostDatNamesMember(DoorFilePath(run, "post.dat"), (*lines)[2].text, (*lines)[3].text);
  }
  if (forMember != true) ::unlink(name.c_str());
  return lines.has_value() && forMember.has_value();
}

bool Toss(RxRun& run, GatewayKind kind) {
  switch (kind) {
    case GatewayKind::kProfile: return TossProfile(run);
    case GatewayKind::kClassified: return TossClassified(run);
    case GatewayKind::kNetMessage: return TossNetMessage(run);
  }
  return false;
}

}  // namespace gate::rx
