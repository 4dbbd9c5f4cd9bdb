/*
 * Gathers the beginning of each wanted line of an item from bytes that arrive in pieces. Bytes
 * adds to the current line and End moves on to the next. Finish closes a last line that has no
 * line end and moves the result out.
 */
#include "item_text.h"

#include <algorithm>

namespace gate::rx {

namespace {

// The fill after the item's last line end: not a line of the item.
constexpr uint64_t kLongestGroupFill = 2;

}  // namespace

ItemLineCollector::ItemLineCollector(std::span<const LineWant> want)
    : want_(want), lines_(want_.size()) {}

void ItemLineCollector::Bytes(const uint8_t* bytes, size_t n) {
  lineLength_ += n;
  if (lineAllNul_) lineAllNul_ = std::all_of(bytes, bytes + n, [](uint8_t b) { return b == 0; });
  ItemLine& line = lines_[ended_];
  if (want_[ended_].number && !lead_.over()) {
    const size_t passed = lead_.Pass({bytes, n}, line.kept);
    bytes += passed;
    n -= passed;
    if (n == 0) return;
  }
  // With keep 5, 3 kept and 4 arriving, 2 are taken and the other 2 decide restBlank.
  size_t take = std::min(n, want_[ended_].keep - line.kept.size());
  line.kept.append(reinterpret_cast<const char*>(bytes), take);
  if (take < n) {
    line.cut = true;
    if (line.restBlank) line.restBlank = std::all_of(bytes + take, bytes + n, [](uint8_t b) { return b == ' '; });
  }
}

void ItemLineCollector::End() {
  lead_.End(lines_[ended_].kept);
  ++ended_;
  lineLength_ = 0;
  lineAllNul_ = true;
}

std::vector<ItemLine> ItemLineCollector::Finish() {
  splitter_.Finish();
  // One or two trailing NULs are fill; three, or any other byte, make a line.
  const bool groupFill = lineAllNul_ && lineLength_ <= kLongestGroupFill;
  if (!stopped() && lineLength_ > 0 && !groupFill) End();
  lines_.resize(ended_);
  return std::move(lines_);
}

}  // namespace gate::rx
