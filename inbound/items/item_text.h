// The first lines of a decoded item, gathered from the decoder's bytes as
// they come and held only as far as their fields can use them: an item of
// any size, with lines of any length, costs the few hundred bytes of its
// record.
//
// Lines end with CR LF; a bare CR stays inside its line. A last line
// without CR LF still counts, unless it is nothing but the one or two NUL
// bytes that complete the encoder's last group.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "inbound/packets/line_splitter.h"
#include "common/number_line.h"

namespace gate::rx {

// What is held of one line: its first keep bytes. A number line holds its
// number without its lead (number_line.h): only the number's own
// characters count against keep.
struct LineWant {
  size_t keep = 0;
  bool number = false;
};

// One line of the item: where its first bytes lie among the held bytes.
struct ItemLine {
  size_t begin = 0;
  size_t length = 0;
  bool cut = false;       // the line had bytes beyond what was held
  bool restBlank = true;  // every byte beyond what was held was a blank
};

// The lines gathered, their held bytes one after another in one buffer:
// an item costs one allocation for its text, not one for each line.
struct ItemLines {
  std::vector<char> held;
  std::vector<ItemLine> lines;

  size_t size() const { return lines.size(); }
  const ItemLine& operator[](size_t i) const { return lines[i]; }
  // The line's first bytes, as many as were asked for.
  std::string_view kept(size_t i) const { return {held.data() + lines[i].begin, lines[i].length}; }
};

class ItemLineCollector {
 public:
  // want[i] is what is held of line i; lines beyond want.size() are not
  // looked at.
  explicit ItemLineCollector(std::span<const LineWant> want);
  ItemLineCollector(const ItemLineCollector&) = delete;
  ItemLineCollector& operator=(const ItemLineCollector&) = delete;

  void Take(std::span<const uint8_t> bytes) { splitter_.Take(bytes); }
  // The lines gathered, fewer than want.size() when the item has fewer.
  ItemLines Finish();

  // For the splitter.
  void Bytes(const uint8_t* bytes, size_t n);
  void End();
  // Most lines come whole, and most are text: held in one step, here, so
  // that the splitter's loop takes them without a call.
  void WholeLine(const uint8_t* bytes, size_t n) {
    const LineWant& want = want_[ended_];
    if (want.number) return WholeNumberLine(bytes, n);
    const size_t take = std::min(n, want.keep);
    Hold(bytes, take);
    if (take < n) Cut(bytes + take, n - take);
    Ended();
  }
  bool stopped() const { return ended_ == want_.size(); }

 private:
  // Appends to the held bytes.
  void Hold(const uint8_t* bytes, size_t n) {
    std::vector<char>& held = items_.held;
    if (held.size() - used_ < n) held.resize(std::max(2 * held.size(), used_ + n));
    std::memcpy(held.data() + used_, bytes, n);
    used_ += n;
  }
  void WholeNumberLine(const uint8_t* bytes, size_t n);
  // What goes on past the held bytes of the line being gathered.
  void Cut(const uint8_t* rest, size_t n);
  void Ended() {
    ItemLine& line = items_.lines[ended_];
    line.length = used_ - line.begin;
    if (++ended_ < items_.lines.size()) items_.lines[ended_].begin = used_;
  }

  std::span<const LineWant> want_;
  // One slot per line asked for; the first ended_ hold whole lines, the
  // next the line being gathered. Its bytes are the last of the held ones,
  // which reach up to used_.
  ItemLines items_;
  size_t ended_ = 0;
  size_t used_ = 0;
  uint64_t lineLength_ = 0;
  bool lineAllNul_ = true;
  // A number line's bytes, lead passed, until its end.
  NumberLead lead_;
  std::string number_;
  LineSplitter<ItemLineCollector> splitter_{*this, true};
};

}  // namespace gate::rx
