#include "inbound/items/item_text.h"

#include <algorithm>
#include <cstring>

namespace gate::rx {

namespace {

// The fill after the item's last line end: not a line of the item.
constexpr uint64_t kLongestGroupFill = 2;

// Room for what a record's lines hold, so a profile's are held without
// growing: its text fields take 990 bytes at most, its numbers a few each.
constexpr size_t kHeldReserve = 1024;

bool AllBlank(const uint8_t* bytes, size_t n) {
  return std::all_of(bytes, bytes + n, [](uint8_t b) { return b == ' '; });
}

}  // namespace

ItemLineCollector::ItemLineCollector(std::span<const LineWant> want) : want_(want) {
  items_.lines.resize(want_.size());
  items_.held.resize(kHeldReserve);
}

void ItemLineCollector::Bytes(const uint8_t* bytes, size_t n) {
  lineLength_ += n;
  if (lineAllNul_) lineAllNul_ = std::all_of(bytes, bytes + n, [](uint8_t b) { return b == 0; });
  ItemLine& line = items_.lines[ended_];
  const LineWant& want = want_[ended_];
  size_t take = 0;
  if (want.number) {
    if (!lead_.over()) {
      const size_t passed = lead_.Pass({bytes, n}, number_);
      bytes += passed;
      n -= passed;
      if (n == 0) return;
    }
    take = std::min(n, want.keep - number_.size());
    number_.append(reinterpret_cast<const char*>(bytes), take);
  } else {
    take = std::min(n, want.keep - (used_ - line.begin));
    Hold(bytes, take);
  }
  if (take < n) Cut(bytes + take, n - take);
}

void ItemLineCollector::End() {
  if (want_[ended_].number) {
    lead_.End(number_);
    Hold(reinterpret_cast<const uint8_t*>(number_.data()), number_.size());
    number_.clear();
  }
  Ended();
  lineLength_ = 0;
  lineAllNul_ = true;
}

void ItemLineCollector::Cut(const uint8_t* rest, size_t n) {
  ItemLine& line = items_.lines[ended_];
  line.cut = true;
  if (line.restBlank) line.restBlank = AllBlank(rest, n);
}

void ItemLineCollector::WholeNumberLine(const uint8_t* bytes, size_t n) {
  // Most number lines are blanks, then a digit other than 0: the lead
  // keeps nothing of them, and the number's own bytes are held where they
  // lie. A sign or a 0 after the blanks takes the lead's way.
  size_t blanks = 0;
  while (blanks < n && bytes[blanks] == ' ') ++blanks;
  if (blanks == n || (bytes[blanks] != '0' && bytes[blanks] != '+' && bytes[blanks] != '-')) {
    const size_t own = n - blanks;
    const size_t take = std::min(own, want_[ended_].keep);
    Hold(bytes + blanks, take);
    if (take < own) Cut(bytes + blanks + take, own - take);
    return Ended();
  }
  const size_t passed = lead_.Pass({bytes, n}, number_);
  bytes += passed;
  n -= passed;
  const size_t take = std::min(n, want_[ended_].keep - number_.size());
  number_.append(reinterpret_cast<const char*>(bytes), take);
  lead_.End(number_);
  Hold(reinterpret_cast<const uint8_t*>(number_.data()), number_.size());
  number_.clear();
  if (take < n) Cut(bytes + take, n - take);
  Ended();
}

ItemLines ItemLineCollector::Finish() {
  splitter_.Finish();
  const bool groupFill = lineAllNul_ && lineLength_ <= kLongestGroupFill;
  if (!stopped() && lineLength_ > 0 && !groupFill) End();
  items_.lines.resize(ended_);
  return std::move(items_);
}

}  // namespace gate::rx
