// The first lines of a decoded item, gathered from the decoder's bytes as
// they come and held only as far as their fields can use them: an item of
// any size, with lines of any length, costs the few hundred bytes of its
// record.
//
// Lines end with CR LF; a bare CR stays inside its line. A last line
// without CR LF still counts, unless it is nothing but the one or two NUL
// bytes that complete the encoder's last group.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "line_splitter.h"
#include "number_line.h"

namespace gate::rx {

// What is held of one line: its first keep bytes. A number line holds its
// number without its lead (number_line.h): only the number's own
// characters count against keep.
struct LineWant {
  size_t keep = 0;
  bool number = false;
};

struct ItemLine {
  std::string kept;       // the line's first bytes, as many as were asked for
  bool cut = false;       // the line had bytes beyond kept
  bool restBlank = true;  // every byte beyond kept was a blank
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
  std::vector<ItemLine> Finish();

  // For the splitter.
  void Bytes(const uint8_t* bytes, size_t n);
  void End();
  bool stopped() const { return ended_ == want_.size(); }

 private:
  std::span<const LineWant> want_;
  // One slot per line asked for; the first ended_ hold whole lines, the
  // next the line being gathered.
  std::vector<ItemLine> lines_;
  size_t ended_ = 0;
  uint64_t lineLength_ = 0;
  bool lineAllNul_ = true;
  NumberLead lead_;
  LineSplitter<ItemLineCollector> splitter_{*this, true};
};

}  // namespace gate::rx
