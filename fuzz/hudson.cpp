// One posting into a Hudson base whose five files hold arbitrary bytes.
//
// Input: eight parts (see SplitParts): MSGINFO.BBS, MSGTXT.BBS, MSGHDR.BBS,
// MSGTOIDX.BBS, MSGIDX.BBS, the item file, a control part (board, item
// kind, which base files are missing, which are folders, then the sysop's
// first and last name on two lines), and the undo record of an unfinished
// posting (none when empty).
//
// Checked from the layouts, not from the writer: a posting that fails
// leaves every file as it was; one that succeeds adds exactly one whole
// message: the counters each one up, one text block per item line and the
// tear-line block at the rounded block position, and the header, to-index
// and index entries at the header file's rounded record position plus one.
// Nothing else of any file changes, and no undo record is left; the
// message number stays below 65535. With an
// undo record of arbitrary bytes beforehand, only crashes are looked for,
// since a record that holds may put the base back first.
#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "common/failure.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_runner.h"
#include "outbound/posting/hudson_post.h"
#include "tests/outbound/posting/post_item.h"
#include "common/screen.h"

namespace {

using namespace gate;

constexpr std::array<const char*, 5> kFiles = {"base/MSGINFO.BBS", "base/MSGTXT.BBS", "base/MSGHDR.BBS",
                                               "base/MSGTOIDX.BBS", "base/MSGIDX.BBS"};
enum { kInfo, kText, kHeader, kToIndex, kIndex };

uint16_t U16(const std::string& bytes, size_t offset) {
  auto at = [&](size_t i) { return i < bytes.size() ? static_cast<uint8_t>(bytes[i]) : 0; };
  return static_cast<uint16_t>(at(offset) | at(offset + 1) << 8);
}

uint8_t U8(const std::string& bytes, size_t offset) { return static_cast<uint8_t>(bytes.at(offset)); }

// Length divided by the record length, to the nearest, halves to even.
uint64_t Rounded(uint64_t length, uint64_t record) {
  uint64_t whole = length / record, rest = length % record;
  if (2 * rest > record || (2 * rest == record && whole % 2 == 1)) ++whole;
  return whole;
}

// A string field: length byte, then width characters.
std::string Field(const std::string& bytes, size_t offset, size_t width) {
  const size_t used = std::min<size_t>(U8(bytes, offset), width);
  return bytes.substr(offset + 1, used);
}

// old and now agree outside [from, to); between old's end and from, now
// holds zeros (the gap a rounded position leaves).
void CheckUnchangedOutside(const std::string& old, const std::string& now, size_t from, size_t to) {
  FUZZ_CHECK(now.size() == std::max(old.size(), to));
  for (size_t i = 0; i < now.size(); ++i) {
    if (i >= from && i < to) continue;
    FUZZ_CHECK(now[i] == (i < old.size() ? old[i] : '\0'));
  }
}

// The blocks the item's lines must give: a line ends at LF, a CR before it
// (or at the very end) belongs to the line end; leading blanks gone, the
// line cut to fit with its CR LF, CR LF added.
std::vector<std::string> ExpectedLines(std::string_view item) {
  std::vector<std::string> lines;
  while (!item.empty()) {
    size_t end = item.find('\n');
    std::string_view line = item.substr(0, end);
    item.remove_prefix(end == std::string_view::npos ? item.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    lines.push_back(std::string(line.substr(0, 253)) + "\r\n");
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::EnterEmptyScratch();
  std::vector<std::string> parts = fuzz::SplitParts(fuzz::AsText(data, size), 8);
  const std::string& undo = parts[7];
  const std::string& item = parts[5];
  std::string control = parts[6];
  control.resize(std::max<size_t>(control.size(), 4), '\0');
  const int board = static_cast<uint8_t>(control[0]);
  const auto kind = static_cast<ItemKind>(static_cast<uint8_t>(control[1]) % 3);
  const uint8_t missing = static_cast<uint8_t>(control[2]);
  const uint8_t folders = static_cast<uint8_t>(control[3]);
  std::string names = control.substr(4);
  const size_t newline = names.find('\n');

  FUZZ_CHECK(mkdir("base", 0777) == 0);
  std::array<std::optional<std::string>, 5> old;
  for (size_t i = 0; i < kFiles.size(); ++i) {
    if (folders & (1u << i)) {
      FUZZ_CHECK(mkdir(kFiles[i], 0777) == 0);
    } else if (!(missing & (1u << i))) {
      fuzz::WriteFile(kFiles[i], parts[i]);
      old[i] = parts[i];
    }
  }
  fuzz::WriteFile("0000ABCD.PRO", item);
  if (!undo.empty()) fuzz::WriteFile("base/MSGUNDO.$$$", undo);

  Screen screen;
  testing::FakeClock clock(fuzz::kInputTime);
  testing::NoPrograms programs;  // no input may reach a real program
  tx::TxRun run{.screen = screen, .clock = clock, .runner = programs};
  run.settings.messagePath = "base";
  run.settings.boardNumber = std::to_string(board);
  run.settings.sysopFirstName = names.substr(0, newline);
  run.settings.sysopLastName = newline == std::string::npos ? "" : names.substr(newline + 1);
  run.board = board;

  bool posted = true;
  try {
    tx::testing::PostItem(run, "0000ABCD.PRO", kind);
  } catch (const GateFailure&) {
    posted = false;
  }

  std::array<std::optional<std::string>, 5> now;
  for (size_t i = 0; i < kFiles.size(); ++i) now[i] = fuzz::ReadFile(kFiles[i]);
  FUZZ_CHECK(fuzz::ReadFile("0000ABCD.PRO") == item);
  if (!undo.empty()) return 0;
  FUZZ_CHECK(!fuzz::ReadFile("base/MSGUNDO.$$$"));
  if (!posted) {
    for (size_t i = 0; i < kFiles.size(); ++i) FUZZ_CHECK(now[i] == old[i]);
    return 0;
  }
  for (size_t i = 0; i < kFiles.size(); ++i) FUZZ_CHECK(now[i].has_value());
  FUZZ_CHECK(board >= 1 && board <= 200);
  const std::string o[5] = {old[0].value_or(""), old[1].value_or(""), old[2].value_or(""),
                            old[3].value_or(""), old[4].value_or("")};
  const std::string* n[5] = {&*now[0], &*now[1], &*now[2], &*now[3], &*now[4]};

  // Counters: lowest 1, highest, total and the board's count one up.
  const std::string& info = *n[kInfo];
  CheckUnchangedOutside(o[kInfo], info, 0, 406);
  const uint16_t number = U16(info, 2);
  FUZZ_CHECK(U16(info, 0) == 1);
  FUZZ_CHECK(number == U16(o[kInfo], 2) + 1);
  FUZZ_CHECK(number <= 65534);  // 65535 in MSGIDX.BBS marks a deleted message
  FUZZ_CHECK(U16(info, 4) == U16(o[kInfo], 4) + 1);
  for (int b = 1; b <= 200; ++b) {
    const size_t at = 6 + 2 * (b - 1);
    FUZZ_CHECK(U16(info, at) == U16(o[kInfo], at) + (b == board ? 1 : 0));
  }

  // Text: the item's lines, then the tear-line block, from the rounded
  // block position on.
  const std::vector<std::string> lines = ExpectedLines(item);
  const size_t blocks = lines.size() + 1;
  const uint64_t first = Rounded(o[kText].size(), 256);
  const std::string& text = *n[kText];
  CheckUnchangedOutside(o[kText], text, first * 256, (first + blocks) * 256);
  FUZZ_CHECK(first + blocks <= 65535);
  for (size_t k = 0; k < blocks; ++k) {
    const size_t at = (first + k) * 256;
    const std::string used = Field(text, at, 255);
    FUZZ_CHECK(U8(text, at) <= 255 && used.size() == U8(text, at));
    FUZZ_CHECK(text.find_first_not_of(' ', at + 1 + used.size()) >= at + 256);
    if (k < lines.size()) {
      FUZZ_CHECK(used == lines[k]);
    } else {
      FUZZ_CHECK(used.starts_with("\r\n") && used.ends_with("\r\n") && used.size() > 4);
    }
  }

  // Header, to-index and index entry at one record position.
  const uint64_t p = Rounded(o[kHeader].size(), 187) + 1;
  FUZZ_CHECK(p <= 65535);
  const std::string& header = *n[kHeader];
  CheckUnchangedOutside(o[kHeader], header, (p - 1) * 187, p * 187);
  const size_t h = (p - 1) * 187;
  const std::string_view subject = kind == ItemKind::kProfile      ? "PROFILE"
                                   : kind == ItemKind::kClassified ? "CLASSIFIED"
                                                                   : "MESSAGE";
  FUZZ_CHECK(U16(header, h + 0) == number);
  FUZZ_CHECK(U16(header, h + 2) == 0 && U16(header, h + 4) == 0 && U16(header, h + 6) == 0);
  FUZZ_CHECK(U16(header, h + 8) == first);
  FUZZ_CHECK(U16(header, h + 10) == blocks);
  for (size_t zero = 12; zero < 24; ++zero) FUZZ_CHECK(U8(header, h + zero) == 0);
  FUZZ_CHECK(U8(header, h + 24) == 0x60 && U8(header, h + 25) == 0 && U8(header, h + 26) == board);
  FUZZ_CHECK(Field(header, h + 27, 5) == "14:05" && Field(header, h + 33, 8) == "07-07-94");
  FUZZ_CHECK(Field(header, h + 42, 35) == "DUETLINK" && Field(header, h + 78, 35) == "DUETLINK");
  FUZZ_CHECK(Field(header, h + 114, 72) == subject);
  FUZZ_CHECK(U8(header, h + 115 + subject.size()) == 0);

  const std::string& toIndex = *n[kToIndex];
  CheckUnchangedOutside(o[kToIndex], toIndex, (p - 1) * 36, p * 36);
  FUZZ_CHECK(Field(toIndex, (p - 1) * 36, 35) == "DUETLINK");
  const std::string& index = *n[kIndex];
  CheckUnchangedOutside(o[kIndex], index, (p - 1) * 3, p * 3);
  FUZZ_CHECK(U16(index, (p - 1) * 3) == number && U8(index, (p - 1) * 3 + 2) == board);
  return 0;
}
