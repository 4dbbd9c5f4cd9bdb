#include "item_text.h"

#include <algorithm>

namespace gate::rx {

namespace {

// The fill after the item's last line end: not a line of the item.
constexpr uint64_t kLongestGroupFill = 2;

// Room for what a record's lines hold, so a profile's are held without
// growing: its text fields take 990 bytes at most, its numbers a few each.
constexpr size_t kHeldReserve = 1024;

}  // namespace

ItemLineCollector::ItemLineCollector(std::span<const LineWant> want) : want_(want) {
  items_.lines.resize(want_.size());
  items_.held.reserve(kHeldReserve);
}

void ItemLineCollector::Bytes(const uint8_t* bytes, size_t n) {
  lineLength_ += n;
  if (lineAllNul_) lineAllNul_ = std::all_of(bytes, bytes + n, [](uint8_t b) { return b == 0; });
  ItemLine& line = items_.lines[ended_];
  const LineWant& want = want_[ended_];
  std::string& held = items_.held;
  if (want.number && !lead_.over()) {
    const size_t passed = lead_.Pass({bytes, n}, held);
    bytes += passed;
    n -= passed;
    if (n == 0) return;
  }
  size_t take = std::min(n, want.keep - (held.size() - line.begin));
  held.append(reinterpret_cast<const char*>(bytes), take);
  if (take < n) {
    line.cut = true;
    if (line.restBlank) line.restBlank = std::all_of(bytes + take, bytes + n, [](uint8_t b) { return b == ' '; });
  }
}

void ItemLineCollector::End() {
  if (want_[ended_].number) lead_.End(items_.held);
  ItemLine& line = items_.lines[ended_];
  line.length = items_.held.size() - line.begin;
  ++ended_;
  if (ended_ < items_.lines.size()) items_.lines[ended_].begin = items_.held.size();
  lineLength_ = 0;
  lineAllNul_ = true;
}

ItemLines ItemLineCollector::Finish() {
  splitter_.Finish();
  const bool groupFill = lineAllNul_ && lineLength_ <= kLongestGroupFill;
  if (!stopped() && lineLength_ > 0 && !groupFill) End();
  items_.lines.resize(ended_);
  return std::move(items_);
}

}  // namespace gate::rx
