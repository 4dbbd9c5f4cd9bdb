// Splits bytes that arrive piece by piece into lines, for the message text
// and for a decoded item alike. With CR LF as the separator a bare CR stays
// inside its line; with CR alone every CR ends one. A CR at the end of a
// piece waits for the next to tell whether a LF follows.
//
// The sink takes Bytes(const uint8_t*, size_t) for a stretch of the
// current line (never empty), End() at each separator, and tells with
// stopped() that it needs nothing more. A sink that also takes
// WholeLine(const uint8_t*, size_t) gets each line that lies whole within
// one piece in that one call (possibly empty) instead of Bytes and End.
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
    const size_t n = bytes.size();
    if (sink_.stopped() || n == 0) return;
    size_t start = 0;  // where the current line's bytes in this piece begin
    if (crPending_) {
      crPending_ = false;
      if (p[0] == '\n') {
        End();
        start = 1;
      } else {
        Bytes(&kCr, 1);
      }
    }
    size_t from = start;  // where the next CR is looked for
    while (from < n && !sink_.stopped()) {
      const auto* cr = static_cast<const uint8_t*>(std::memchr(p + from, '\r', n - from));
      if (!cr) break;
      const size_t at = static_cast<size_t>(cr - p);
      if (crLf_) {
        if (at + 1 == n) {
          Bytes(p + start, at - start);
          crPending_ = true;
          return;
        }
        if (p[at + 1] != '\n') {
          from = at + 1;  // a bare CR is part of the line
          continue;
        }
      }
      Line(p + start, at - start);
      start = from = at + (crLf_ ? 2 : 1);
    }
    if (!sink_.stopped()) Bytes(p + start, n - start);
  }

  // The input is over: a CR still waiting is part of the last line.
  void Finish() {
    if (!crPending_) return;
    crPending_ = false;
    if (!sink_.stopped()) Bytes(&kCr, 1);
  }

 private:
  static constexpr uint8_t kCr = '\r';

  void Bytes(const uint8_t* bytes, size_t n) {
    if (n == 0) return;
    sink_.Bytes(bytes, n);
    midLine_ = true;
  }

  void End() {
    sink_.End();
    midLine_ = false;
  }

  // The line's last bytes, then its end.
  void Line(const uint8_t* bytes, size_t n) {
    if constexpr (requires { sink_.WholeLine(bytes, n); }) {
      if (!midLine_) return sink_.WholeLine(bytes, n);
    }
    Bytes(bytes, n);
    End();
  }

  Sink& sink_;
  bool crLf_;
  bool crPending_ = false;
  bool midLine_ = false;  // the sink holds bytes of the current line
};

}  // namespace gate::rx
