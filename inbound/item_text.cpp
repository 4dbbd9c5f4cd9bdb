#include "item_text.h"

#include <algorithm>
#include <cstring>

namespace gate::rx {

namespace {

// The fill after the item's last line end: not a line of the item.
constexpr uint64_t kLongestGroupFill = 2;

const uint8_t kCr = '\r';

}  // namespace

ItemLineCollector::ItemLineCollector(std::span<const size_t> keep) : keep_(keep), lines_(keep_.size()) {}

void ItemLineCollector::LineBytes(const uint8_t* bytes, size_t n) {
  if (n == 0) return;
  lineLength_ += n;
  if (lineAllNul_) lineAllNul_ = std::all_of(bytes, bytes + n, [](uint8_t b) { return b == 0; });
  ItemLine& line = lines_[ended_];
  size_t take = std::min(n, keep_[ended_] - line.kept.size());
  line.kept.append(reinterpret_cast<const char*>(bytes), take);
  if (take < n) {
    line.cut = true;
    if (line.restBlank) line.restBlank = std::all_of(bytes + take, bytes + n, [](uint8_t b) { return b == ' '; });
  }
}

void ItemLineCollector::LineEnd() {
  ++ended_;
  lineLength_ = 0;
  lineAllNul_ = true;
}

void ItemLineCollector::Take(std::span<const uint8_t> bytes) {
  const uint8_t* p = bytes.data();
  size_t n = bytes.size(), i = 0;
  if (full() || n == 0) return;
  if (crPending_) {
    crPending_ = false;
    if (p[0] == '\n') {
      LineEnd();
      i = 1;
    } else {
      LineBytes(&kCr, 1);
    }
  }
  while (i < n && !full()) {
    const auto* cr = static_cast<const uint8_t*>(std::memchr(p + i, '\r', n - i));
    if (!cr) {
      LineBytes(p + i, n - i);
      return;
    }
    size_t at = static_cast<size_t>(cr - p);
    LineBytes(p + i, at - i);
    if (at + 1 == n) {
      crPending_ = true;  // the next piece tells whether a LF follows
      return;
    }
    if (p[at + 1] == '\n') {
      LineEnd();
      i = at + 2;
    } else {
      LineBytes(cr, 1);  // a bare CR is part of the line
      i = at + 1;
    }
  }
}

std::vector<ItemLine> ItemLineCollector::Finish() {
  if (!full()) {
    if (crPending_) LineBytes(&kCr, 1);
    crPending_ = false;
    const bool groupFill = lineAllNul_ && lineLength_ <= kLongestGroupFill;
    if (lineLength_ > 0 && !groupFill) LineEnd();
  }
  lines_.resize(ended_);
  return std::move(lines_);
}

}  // namespace gate::rx
