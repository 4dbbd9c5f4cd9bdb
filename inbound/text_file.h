// Buffered text-file access for the temporary and decoded files: lines
// ended by CR LF read with a bounded length, and output collected in one
// buffer instead of a write per byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace gate::rx {

// Reads lines ended by CR LF; a bare CR stays inside its line, and a last
// line without CR LF still counts. Of each line at most maxLength bytes are
// kept; the rest is skipped.
class LineReader {
 public:
  LineReader(int fd, size_t maxLength);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Opens an existing file; -1 when it cannot be opened.
  static int OpenForReading(const std::string& path);

  // The next line into line (cut set when it was longer than maxLength),
  // or false at the end of the file.
  bool Next(std::string& line, bool& cut);
  // The line Next gave last ended with CR LF (not with the end of the file).
  bool lineEnded() const { return lineEnded_; }
  bool failed() const { return failed_; }

 private:
  bool Fill();

  int fd_;
  size_t maxLength_;
  std::vector<char> buffer_;
  size_t start_ = 0, end_ = 0;
  bool eof_ = false;
  bool lineEnded_ = false;
  bool failed_ = false;
};

// Writes a file through a buffer. Any failure is remembered and reported
// by Close; nothing more is written after it.
class BufferedWriter {
 public:
  explicit BufferedWriter(int fd);
  ~BufferedWriter();
  BufferedWriter(const BufferedWriter&) = delete;
  BufferedWriter& operator=(const BufferedWriter&) = delete;

  // Creates the file, or empties the one there; -1 when that fails.
  static int OpenTruncated(const std::string& path);

  void Write(std::span<const uint8_t> bytes);
  void Write(std::string_view text);
  // Writes what is buffered and closes; true when every byte reached the
  // file.
  bool Close();

 private:
  void Drain();

  int fd_;
  std::vector<uint8_t> buffer_;
  size_t used_ = 0;
  bool failed_ = false;
};

}  // namespace gate::rx
