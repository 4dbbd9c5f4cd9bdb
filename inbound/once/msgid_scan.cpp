/*
 * Finds the tag byte by byte, so that a kludge split between two calls of Take is found as one in
 * a single piece. The stage goes from searching through tag to value and done, and a tag that
 * breaks off sends it back to searching. Finish trims what was gathered and empties the scan.
 */
#include "inbound/once/msgid_scan.h"

#include <cstring>
#include <string_view>
#include <utility>

namespace gate::rx {

namespace {

constexpr std::string_view kTag = "\x01MSGID:";

bool EndsLine(uint8_t byte) { return byte == '\r' || byte == '\n'; }

}  // namespace

void MsgidScan::Take(const uint8_t* bytes, size_t n) {
  const uint8_t* p = bytes;
  const uint8_t* end = bytes + n;
  while (p < end && stage_ != Stage::kDone) {
    if (stage_ == Stage::kSearching) {
      // Kludge lines are few: look only where a 0x01 stands.
      const auto* mark = static_cast<const uint8_t*>(std::memchr(p, kTag[0], static_cast<size_t>(end - p)));
      if (mark == nullptr) break;
      // For a mark at the very start of this piece, the byte before it came with the last one.
      const uint8_t before = mark == bytes ? before_ : mark[-1];
      p = mark + 1;
      if (EndsLine(before)) {
        stage_ = Stage::kTag;
        tagMatched_ = 1;
      }
    } else if (stage_ == Stage::kTag) {
      if (*p != static_cast<uint8_t>(kTag[tagMatched_])) {
        stage_ = Stage::kSearching;  // this byte may itself start the next search
        continue;
      }
      ++p;
      if (++tagMatched_ == kTag.size()) stage_ = Stage::kValue;
    } else {
      const uint8_t* stop = p;
      while (stop < end && !EndsLine(*stop)) ++stop;
      const auto length = static_cast<size_t>(stop - p);
      // With 250 bytes held, a piece of 10 is dropped and sets the flag, which Finish heeds
      // whatever may still fit later.
      if (value_.size() + length > kLongestMsgid) {
        tooLong_ = true;
      } else {
        value_.append(reinterpret_cast<const char*>(p), length);
      }
      p = stop;
      if (stop < end) stage_ = Stage::kDone;
    }
  }
  if (n > 0) before_ = bytes[n - 1];
}

std::string MsgidScan::Finish() {
  // A value that the text's end cuts short of a CR or LF still counts, a tag cut short does not.
  if (stage_ != Stage::kValue && stage_ != Stage::kDone) return {};
  if (tooLong_) return {};
  const size_t first = value_.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  // Trimmed where it lies: the value is the scan's last use of it.
  value_.erase(value_.find_last_not_of(' ') + 1);
  value_.erase(0, first);
  return std::move(value_);
}

}  // namespace gate::rx
