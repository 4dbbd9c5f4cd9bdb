// A renderer that keeps what the screen model told it: every call as one
// readable line, in order, and the writes with their text and colours;
// the model itself holds the cells.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/screen.h"

namespace gate::testing {

class RecordingSink : public ScreenSink {
 public:
  struct Write {
    int row, col;
    std::string text;
    uint8_t fg, bg;
    size_t event;  // its place in events
  };
  // "Wrote 19,71 10 14/1" (row,col length fg/bg), "LineEnded 20,1",
  // "Moved 5,1", "Scrolled 5,20 1", "Cleared 5,20 0", "WindowSet 5,20",
  // "Bell", "Flush", "Finished 22".
  std::vector<std::string> events;
  std::vector<Write> writes;
  int bells = 0;

  bool WroteAt(int row, int col, std::string_view text) const {
    return std::any_of(writes.begin(), writes.end(),
                       [&](const Write& w) { return w.row == row && w.col == col && w.text == text; });
  }
  // Index of the first write at or after from whose text starts with text;
  // writes.size() when there is none.
  size_t FindWrite(std::string_view text, size_t from = 0) const {
    for (size_t i = from; i < writes.size(); ++i) {
      if (writes[i].text.starts_with(text)) return i;
    }
    return writes.size();
  }

  void Wrote(int row, int col, std::string_view bytes, uint8_t fg, uint8_t bg) override {
    writes.push_back({row, col, std::string(bytes), fg, bg, events.size()});
    Add("Wrote " + Pos(row, col) + ' ' + std::to_string(bytes.size()) + ' ' + std::to_string(fg) + '/' +
        std::to_string(bg));
  }
  void LineEnded(int row, int col) override { Add("LineEnded " + Pos(row, col)); }
  void Moved(int row, int col) override { Add("Moved " + Pos(row, col)); }
  void Scrolled(int top, int bottom, uint8_t bg) override {
    Add("Scrolled " + Pos(top, bottom) + ' ' + std::to_string(bg));
  }
  void Cleared(int top, int bottom, uint8_t bg) override {
    Add("Cleared " + Pos(top, bottom) + ' ' + std::to_string(bg));
  }
  void WindowSet(int top, int bottom) override { Add("WindowSet " + Pos(top, bottom)); }
  void Bell() override {
    ++bells;
    Add("Bell");
  }
  void Flush() override { Add("Flush"); }
  void Finished(int lastUsedRow) override { Add("Finished " + std::to_string(lastUsedRow)); }

 private:
  static std::string Pos(int a, int b) { return std::to_string(a) + ',' + std::to_string(b); }
  void Add(std::string event) { events.push_back(std::move(event)); }
};

}  // namespace gate::testing
