/*
 * Counts an item file's lines by their LF bytes, plus a last line without one.
 */
#include "outbound/items/item_lines.h"

namespace gate::tx {

uint64_t ItemLines::Count(uint64_t limit) {
  uint64_t lines = 0;
  bool partial = false;  // bytes after the last LF
  while (const size_t got = file_.Read(chunk_.data(), chunk_.size())) {
    lines += static_cast<uint64_t>(std::count(chunk_.data(), chunk_.data() + got, '\n'));
    partial = chunk_[got - 1] != '\n';
    // Tested once per chunk, so the result can be well past limit.
    if (lines > limit) break;
  }
  return lines + (partial ? 1 : 0);
}

}  // namespace gate::tx
