// Splits bytes that arrive piece by piece into lines, for the message text
// and for a decoded item alike. With CR LF as the separator a bare CR stays
// inside its line; with CR alone every CR ends one. A CR at the end of a
// piece waits for the next to tell whether a LF follows.
//
// The sink takes Bytes(const uint8_t*, size_t) for a stretch of the
// current line (never empty), End() at each separator, and tells with
// stopped() that it needs nothing more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace gate::rx {

template <typename Sink>
class LineSplitter {
 public:
  LineSplitter(Sink& sink, bool crLf) : sink_(sink), crLf_(crLf) {}

  void Take(std::span<const uint8_t> bytes) {
    const uint8_t* p = bytes.data();
    size_t n = bytes.size(), i = 0;
    if (sink_.stopped() || n == 0) return;
    if (crPending_) {
      crPending_ = false;
      if (p[0] == '\n') {
        sink_.End();
        i = 1;
      } else {
        sink_.Bytes(&kCr, 1);
      }
    }
    while (i < n && !sink_.stopped()) {
      const auto* cr = static_cast<const uint8_t*>(std::memchr(p + i, '\r', n - i));
      if (!cr) {
        Bytes(p + i, n - i);
        return;
      }
      size_t at = static_cast<size_t>(cr - p);
      Bytes(p + i, at - i);
      if (!crLf_) {
        sink_.End();
        i = at + 1;
      } else if (at + 1 == n) {
        crPending_ = true;
        return;
      } else if (p[at + 1] == '\n') {
        sink_.End();
        i = at + 2;
      } else {
        sink_.Bytes(cr, 1);  // a bare CR is part of the line
        i = at + 1;
      }
    }
  }

  // The input is over: a CR still waiting is part of the last line.
  void Finish() {
    if (!crPending_) return;
    crPending_ = false;
    if (!sink_.stopped()) sink_.Bytes(&kCr, 1);
  }

 private:
  static constexpr uint8_t kCr = '\r';

  void Bytes(const uint8_t* bytes, size_t n) {
    if (n > 0) sink_.Bytes(bytes, n);
  }

  Sink& sink_;
  bool crLf_;
  bool crPending_ = false;
};

}  // namespace gate::rx
