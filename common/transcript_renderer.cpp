// The plain transcript for pipes, files, cron mail and dumb terminals: one
// line of text for each line written to the screen, in the order written,
// without escape codes. Positions and colours are dropped; the frame's block
// rows and empty lines would only be noise in a mail, so they are left out.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/renderers.h"

namespace gate {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\0'; }

// Where the trailing blanks of text begin: the rows cleared with 56 blanks
// before every message make this worth eight bytes at a time.
size_t BlankTailStart(std::string_view text) {
  constexpr uint64_t kBlanks = 0x2020202020202020ULL;
  size_t end = text.size();
  for (uint64_t w; end >= 8; end -= 8) {
    std::memcpy(&w, text.data() + end - 8, 8);
    if (w != kBlanks) break;
  }
  while (end > 0 && IsBlank(text[end - 1])) --end;
  return end;
}

// A row's width of blanks, to compare a run with.
constexpr std::array<char, kScreenCols> kBlankRow = [] {
  std::array<char, kScreenCols> row{};
  row.fill(' ');
  return row;
}();

bool IsFrameOrBlank(char c) {
  const auto b = static_cast<uint8_t>(c);
  return IsBlank(c) || b == 0xDB || b == 0xDC || b == 0xDF;
}

class TranscriptRenderer : public ScreenSink {
 public:
  explicit TranscriptRenderer(std::ostream& out) : out_(out) {}

  void Wrote(int row, int col, std::string_view bytes, uint8_t, uint8_t) override {
    // A row blanked before its text (two a message) starts no line: the
    // blanks are only counted, and stored if text goes on after them.
    if (pending_.empty() && blanks_ == 0 && IsBlankRun(bytes)) {
      blanks_ = bytes.size();
      rowStart_ = 0;
      rowCol_ = col;
      row_ = row;
      nextCol_ = col + static_cast<int>(bytes.size());
      return;
    }
    StoreBlanks();
    // Text placed anywhere but right after the pending text starts a line;
    // text that went on past column 80 (on the next row, or on the same row
    // after the window scrolled) is still the same line.
    const bool wrapped = nextCol_ > kScreenCols && col == 1 && (row == row_ + 1 || row == row_);
    if (!pending_.empty() && !wrapped && (row != row_ || col != nextCol_)) EmitPending();
    if (pending_.empty()) {
      rowStart_ = 0;
      rowCol_ = col;
    } else if (wrapped) {
      rowStart_ = editAt_ >= 0 ? static_cast<size_t>(editAt_) : pending_.size();
      rowCol_ = 1;
    }
    if (editAt_ >= 0) {
      Overwrite(bytes);
    } else {
      pending_.append(bytes);
    }
    row_ = row;
    nextCol_ = col + static_cast<int>(bytes.size());
  }

  void LineEnded(int, int) override { EmitPending(); }

  void Moved(int row, int col) override {
    // Placing the cursor right where the text stopped continues the line.
    if (row != row_ || col != nextCol_) EmitPending();
  }

  // A program rewriting its own line (a progress count after a carriage
  // return) leaves one line, as its terminal would show it.
  void MovedInLine(int row, int col) override {
    StoreBlanks();
    if (pending_.empty() || row != row_ || (col < rowCol_ && rowStart_ != 0)) {
      Moved(row, col);
      return;
    }
    if (col < rowCol_) {
      // Back before where the line began (it began after a tab): the
      // columns between are blanks.
      pending_.insert(0, static_cast<size_t>(rowCol_ - col), ' ');
      rowCol_ = col;
    }
    editAt_ = static_cast<int>(rowStart_) + (col - rowCol_);
    nextCol_ = col;
  }

  // Scrolling moves rows, not the text of the line being written.
  void Scrolled(int, int, uint8_t) override {}

  void Cleared(int, int, uint8_t) override { EmitPending(); }

  void WindowSet(int, int) override {}

  void Bell() override {}

  void Flush() override {
    WriteOut();
    out_.flush();
  }

  void Finished(int) override {
    EmitPending();
    Flush();
  }

 private:
  // A long run writes hundreds of thousands of lines: they are gathered
  // and handed to the stream in large pieces.
  static constexpr size_t kOutputChunk = 64 * 1024;

  static bool IsBlankRun(std::string_view bytes) {
    return !bytes.empty() && bytes[0] == ' ' && bytes.size() <= kBlankRow.size() &&
           std::memcmp(bytes.data(), kBlankRow.data(), bytes.size()) == 0;
  }

  // The counted blanks become the pending line's first bytes, as they
  // would have been had they been stored at once.
  void StoreBlanks() {
    if (blanks_ == 0) return;
    pending_.append(blanks_, ' ');
    blanks_ = 0;
  }

  void Overwrite(std::string_view bytes) {
    const size_t at = static_cast<size_t>(editAt_);
    if (pending_.size() < at + bytes.size()) pending_.resize(at + bytes.size(), ' ');
    pending_.replace(at, bytes.size(), bytes);
    editAt_ += static_cast<int>(bytes.size());
  }

  void EmitPending() {
    editAt_ = -1;
    blanks_ = 0;  // a line of blanks alone is no line
    if (pending_.empty()) return;  // every move of the cursor comes here
    const size_t end = BlankTailStart(pending_);
    std::string_view line(pending_.data(), end);
    if (!std::all_of(line.begin(), line.end(), [](char c) { return IsFrameOrBlank(c); })) {
      AppendCp437AsUtf8(text_, line);
      text_ += '\n';
      if (text_.size() >= kOutputChunk) WriteOut();
    }
    pending_.clear();
  }

  void WriteOut() {
    out_.write(text_.data(), static_cast<std::streamsize>(text_.size()));
    text_.clear();
  }

  std::ostream& out_;
  std::string pending_;  // CP437 bytes of the line being written
  std::string text_;     // finished lines, in UTF-8, not yet written
  int row_ = 0, nextCol_ = 0;
  // Where the cursor's row begins in pending_, and at which column.
  size_t rowStart_ = 0;
  int rowCol_ = 1;
  int editAt_ = -1;  // where a rewrite of the pending line goes on, if one does
  size_t blanks_ = 0;  // blanks that begin the pending line, not yet in pending_
};

}  // namespace

std::unique_ptr<ScreenSink> MakeTranscriptRenderer(std::ostream& out) {
  return std::make_unique<TranscriptRenderer>(out);
}

}  // namespace gate
