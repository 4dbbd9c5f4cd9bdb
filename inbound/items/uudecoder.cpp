#include "inbound/items/uudecoder.h"

#include <chrono>
#include <cstring>
#include <string>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "common/le.h"
#include "inbound/screen_layout.h"

namespace gate::rx {

namespace {

constexpr std::string_view kHeaderWord = "begin";
constexpr auto kMessagePause = std::chrono::milliseconds(1500);

constexpr uint8_t kNoValue = 0x80;

// 0..63 for blank to grave accent (which counts as 0), kNoValue for the rest.
constexpr std::array<uint8_t, 256> MakeValues() {
  std::array<uint8_t, 256> values{};
  for (int code = 0; code < 256; ++code) {
    values[code] = code < 32 || code > 96 ? kNoValue : static_cast<uint8_t>((code - 32) & 63);
  }
  return values;
}
constexpr std::array<uint8_t, 256> kValues = MakeValues();

uint8_t ValueOf(char c) { return kValues[static_cast<unsigned char>(c)]; }

// A group's four characters, each looked up in the table of its place in
// the group, give the group's three bytes when ORed: the first byte in bits
// 0 to 7, the second in 8 to 15, the third in 16 to 23. A character outside
// the encoding sets bit 31 instead, so one test after a line tells whether
// any of its characters was one.
constexpr uint32_t kNotEncoded = uint32_t{1} << 31;
using GroupTable = std::array<uint32_t, 256>;
struct GroupTables {
  GroupTable first, second, third, fourth;
};
constexpr GroupTables MakeGroupTables() {
  GroupTables t{};
  for (int code = 0; code < 256; ++code) {
    const uint32_t v = kValues[code];
    if (v == kNoValue) {
      t.first[code] = t.second[code] = t.third[code] = t.fourth[code] = kNotEncoded;
      continue;
    }
    t.first[code] = v << 2;
    t.second[code] = v >> 4 | (v & 15) << 12;
    t.third[code] = (v >> 2) << 8 | (v & 3) << 22;
    t.fourth[code] = v << 16;
  }
  return t;
}
constexpr GroupTables kGroups = MakeGroupTables();

void BlankField(Screen& screen, ScreenPosition at) {
  MoveTo(screen, at);
  static const std::string kBlanks(kDecoderFieldWidth, ' ');  // made once: two fields of every item
  screen.Write(kBlanks);
  MoveTo(screen, at);
}

// The groups from c to end, each group's three bytes stored as one word
// of four at bytes (the fourth overwritten by the next group); false when
// a character outside the encoding was among them.
bool DecodeGroups(const uint8_t* c, const uint8_t* end, uint8_t* bytes) {
  uint32_t seen = 0;
  for (; c != end; c += 4, bytes += 3) {
    const uint32_t group = kGroups.first[c[0]] | kGroups.second[c[1]] | kGroups.third[c[2]] | kGroups.fourth[c[3]];
    seen |= group;
    PutU32(bytes, group);
  }
  return (seen & kNotEncoded) == 0;
}

#if defined(__x86_64__)
// Four groups from c: their bytes stored at bytes; outside gathers
// whether any character was outside the encoding.
__attribute__((target("ssse3"))) inline void DecodeFourGroups(const uint8_t* c, uint8_t* bytes, __m128i& outside) {
  const __m128i v = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c)), _mm_set1_epi8(32));
  // Nonzero for a character below the blank or above the grave accent.
  outside = _mm_or_si128(outside, _mm_subs_epu8(v, _mm_set1_epi8(64)));
  const __m128i values = _mm_and_si128(v, _mm_set1_epi8(63));
  const __m128i pairs = _mm_maddubs_epi16(values, _mm_set1_epi16(0x0140));  // first * 64 + second
  const __m128i words = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));  // first pair * 4096 + second
  const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), _mm_shuffle_epi8(words, order));
}

// The same for a line of at least four groups, sixteen characters (four
// groups) at a time where the processor can: their values in one step, a
// bad character told by one test of the whole line, the groups' bits
// gathered by two multiply-adds and their bytes put in order by one
// shuffle. Each sixteen give twelve bytes, stored with four more that the
// next store (or nothing) overwrites. A last step that ends with the
// line's last group does again the groups it shares with the step before:
// the same bytes.
__attribute__((target("ssse3"))) bool DecodeGroupsBy16(const uint8_t* c, size_t characters, uint8_t* bytes) {
  __m128i outside = _mm_setzero_si128();
  size_t at = 0;
  for (; at + 16 <= characters; at += 16) DecodeFourGroups(c + at, bytes + at / 4 * 3, outside);
  if (at < characters) {
    at = characters - 16;
    DecodeFourGroups(c + at, bytes + at / 4 * 3, outside);
  }
  return _mm_movemask_epi8(_mm_cmpeq_epi8(outside, _mm_setzero_si128())) == 0xFFFF;
}

bool HasSsse3() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
  }();
  return has;
}
#endif

}  // namespace


std::string_view DecodeMessage(DecodeResult result) {
  switch (result) {
    case DecodeResult::kOk: return {};
    case DecodeResult::kNoOutput: return "Can't open output file";
    case DecodeResult::kNoHeader: return "Header line not found";
    case DecodeResult::kEndedEarly: return "Data ended before end line";
    case DecodeResult::kIncompleteGroup: return "Incomplete group in data";
    case DecodeResult::kBadCharacter: return "Bad character in data";
    case DecodeResult::kLineTooLong: return "Data line too long";
    case DecodeResult::kWriteFailed: return "Can't write output file";
  }
  return {};
}

void Uudecoder::Take(std::span<const uint8_t> piece) {
  if (stage_ == Stage::kDone || cut_) return;
  size_t room = line_.size() - used_;
  size_t n = piece.size();
  if (n > room) {
    cut_ = true;
    n = room;
  }
  std::memcpy(line_.data() + used_, piece.data(), n);
  used_ += n;
}

void Uudecoder::EndLine() {
  const bool cut = cut_;
  const size_t used = used_;
  used_ = 0;
  cut_ = false;
  EndLine(std::string_view(line_.data(), used), cut);
}

void Uudecoder::TakeLine(std::span<const uint8_t> rest) {
  if (used_ > 0 || cut_) {
    Take(rest);
    EndLine();
    return;
  }
  const bool cut = rest.size() > line_.size();
  EndLine(std::string_view(reinterpret_cast<const char*>(rest.data()), cut ? line_.size() : rest.size()), cut);
}

void Uudecoder::EndLine(std::string_view line, bool cut) {
  sawLine_ = true;
  if (stage_ == Stage::kHeader) {
    if (line.starts_with(kHeaderWord)) stage_ = Stage::kData;
    return;
  }
  if (stage_ == Stage::kDone) return;
  if (cut) return Stop(DecodeResult::kLineTooLong);
  // A line without even a length character (a blank one, its blank
  // stripped on the way) is taken as the zero line.
  if (line.empty()) return Stop(DecodeResult::kOk);
  uint8_t lengthValue = ValueOf(line[0]);
  if (lengthValue == kNoValue) return Stop(DecodeResult::kBadCharacter);
  if (lengthValue == 0) return Stop(DecodeResult::kOk);
  if (DecodeResult result = DecodeLine(line); result != DecodeResult::kOk) Stop(result);
}


// Decodes one data line (length character first) after the bytes of the
// lines before it. A line that fails adds nothing: its bytes are stored
// beyond outUsed_ and only counted once the whole line proved sound.
DecodeResult Uudecoder::DecodeLine(std::string_view line) {
  std::string_view groups = line.substr(1);
  if (groups.size() % 4 != 0) return DecodeResult::kIncompleteGroup;
  if (kOutputSize - outUsed_ < groups.size() / 4 * 3) HandOn();
  uint8_t* bytes = out_.data() + outUsed_;
  const auto* c = reinterpret_cast<const uint8_t*>(groups.data());
  bool sound;
#if defined(__x86_64__)
  if (groups.size() >= 16 && HasSsse3()) {
    sound = DecodeGroupsBy16(c, groups.size(), bytes);
  } else
#endif
  {
    sound = DecodeGroups(c, c + groups.size(), bytes);
  }
  if (!sound) return DecodeResult::kBadCharacter;
  outUsed_ += groups.size() / 4 * 3;
  return DecodeResult::kOk;
}

void Uudecoder::HandOn() {
  if (outUsed_ > 0) output_(std::span(out_.data(), outUsed_));
  outUsed_ = 0;
}

void Uudecoder::Stop(DecodeResult result) {
  if (result == DecodeResult::kOk) HandOn();
  stage_ = Stage::kDone;
  result_ = result;
}

DecodeResult Uudecoder::Finish() {
  switch (stage_) {
    case Stage::kHeader: return DecodeResult::kNoHeader;
    case Stage::kData: return DecodeResult::kEndedEarly;
    case Stage::kDone: return result_;
  }
  return result_;
}

void ShowDecodeStart(Screen& screen) {
  BlankField(screen, kDecoderInputAt);
  BlankField(screen, kDecoderOutputAt);
}

void ShowDecodeFailure(Screen& screen, Clock& clock, DecodeResult result) {
  MoveTo(screen, kDecodeFailureAt);
  screen.Write(DecodeMessage(result));
  screen.Flush();
  clock.Sleep(kMessagePause);
  MoveTo(screen, kDecodeFailureAt);
  screen.Write(std::string(kDecodeFailureWidth, ' '));
}

}  // namespace gate::rx
