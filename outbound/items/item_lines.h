// Reading an item file as the posting stores it: one text block per line.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "common/hudson_format.h"
#include "outbound/items/tx_file.h"

namespace gate::tx {

// A line and its CR LF must fit the 255 characters of one block.
constexpr size_t kMaxLineLength = hudson::kBlockTextWidth - 2;

// The item file's lines as their blocks will hold them, read in chunks so
// that memory is bounded by a line's block, not by the file. A line ends
// with LF (a CR before it is dropped; LF alone and a last line without one
// are taken too); its leading spaces are removed and it is cut to what a
// block holds beside its CR LF.
class ItemLines {
 public:
  // Opens the item file; throws GateFailure.
  explicit ItemLines(const std::string& path) : file_(File::OpenForReading(path)) {}

  const File& file() const { return file_; }

  // The number of lines, counting stops past limit.
  uint64_t Count(uint64_t limit);

  // Calls onLine(text) for every line until it returns false or the file
  // ends; false when onLine stopped it.
  template <typename OnLine>
  bool Each(OnLine onLine) {
    std::string text;
    size_t length = 0;  // the line's length after its leading spaces
    bool any = false;   // any byte of the line seen
    // Keeps one byte past a block's width, so a CR that ends a line that
    // just fits can still be told from text.
    auto take = [&](const char* from, const char* to) {
      if (from == to) return;
      any = true;
      if (length == 0) {
        while (from != to && *from == ' ') ++from;
      }
      const size_t size = static_cast<size_t>(to - from);
      const size_t room = kMaxLineLength + 1 - std::min(text.size(), kMaxLineLength + 1);
      text.append(from, std::min(size, room));
      length += size;
    };
    auto finish = [&] {
      if (length == text.size() && !text.empty() && text.back() == '\r') text.pop_back();
      if (text.size() > kMaxLineLength) text.resize(kMaxLineLength);
      const bool more = onLine(std::string_view(text));
      text.clear();
      length = 0;
      any = false;
      return more;
    };
    while (const size_t got = file_.Read(chunk_.data(), chunk_.size())) {
      const char* at = chunk_.data();
      const char* const end = at + got;
      while (at != end) {
        const char* lf = static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(end - at)));
        take(at, lf == nullptr ? end : lf);
        if (lf == nullptr) break;
        if (!finish()) return false;
        at = lf + 1;
      }
    }
    return !any || finish();
  }

 private:
  File file_;
  std::array<char, 64 * 1024> chunk_;
};

}  // namespace gate::tx
