// The line splitter, fed the same text cut into pieces at every place: the
// lines its sink gets are those of the whole text, whether the sink takes
// a whole line in one call or only in stretches, and none after it stops.
#include "inbound/packets/line_splitter.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace gate::rx {
namespace {

// Keeps the lines it is given; with whole set, it also takes whole lines.
template <bool whole>
struct LineSink {
  std::vector<std::string> lines;
  std::string current;
  size_t stopAfter = SIZE_MAX;

  void Bytes(const uint8_t* bytes, size_t n) {
    EXPECT_GT(n, 0u);
    current.append(reinterpret_cast<const char*>(bytes), n);
  }
  void End() {
    lines.push_back(current);
    current.clear();
  }
  void WholeLine(const uint8_t* bytes, size_t n)
    requires whole
  {
    EXPECT_EQ(current, "") << "a whole line comes after no stretch of it";
    lines.emplace_back(reinterpret_cast<const char*>(bytes), n);
  }
  bool stopped() const { return lines.size() >= stopAfter; }
};

// The text split at each cut, then finished: its lines and what was left.
template <bool whole>
std::vector<std::string> Split(std::string_view text, bool crLf, const std::vector<size_t>& cuts, size_t stopAfter) {
  LineSink<whole> sink;
  sink.stopAfter = stopAfter;
  LineSplitter<LineSink<whole>> splitter(sink, crLf);
  size_t from = 0;
  for (size_t cut : cuts) {
    splitter.Take(std::span(reinterpret_cast<const uint8_t*>(text.data()) + from, cut - from));
    from = cut;
  }
  splitter.Take(std::span(reinterpret_cast<const uint8_t*>(text.data()) + from, text.size() - from));
  splitter.Finish();
  sink.lines.push_back("rest:" + sink.current);
  return sink.lines;
}

TEST(LineSplitter, PiecesOfAnySizeGiveTheSameLines) {
  struct Case {
    std::string text;
    bool crLf;
    std::vector<std::string> lines;  // then what follows the last separator
  } cases[] = {
      {"a\r\nb\rc\r\n\r\nd", true, {"a", "b\rc", "", "rest:d"}},
      {"\r\r\nx\r", true, {"\r", "rest:x\r"}},
      {"one\r\ntwo\r\n", true, {"one", "two", "rest:"}},
      {"a\r\nb\rc\r\n\r\nd", false, {"a", "\nb", "c", "\n", "rest:\nd"}},
      {"a\rb\r\r", false, {"a", "b", "", "rest:"}},
      {"no separator", false, {"rest:no separator"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const size_t n = c.text.size();
    EXPECT_EQ(Split<true>(c.text, c.crLf, {}, SIZE_MAX), c.lines);
    // Cut in two at every place, and into pieces of every size.
    for (size_t at = 0; at <= n; ++at) {
      EXPECT_EQ(Split<true>(c.text, c.crLf, {at}, SIZE_MAX), c.lines) << at;
      EXPECT_EQ(Split<false>(c.text, c.crLf, {at}, SIZE_MAX), c.lines) << at;
    }
    for (size_t size = 1; size <= n; ++size) {
      std::vector<size_t> cuts;
      for (size_t at = size; at < n; at += size) cuts.push_back(at);
      EXPECT_EQ(Split<true>(c.text, c.crLf, cuts, SIZE_MAX), c.lines) << size;
      EXPECT_EQ(Split<false>(c.text, c.crLf, cuts, SIZE_MAX), c.lines) << size;
    }
  }
}

TEST(LineSplitter, NothingReachesASinkThatStopped) {
  const std::string text = "one\r\ntwo\r\nthree\r\nfour";
  for (size_t at = 0; at <= text.size(); ++at) {
    EXPECT_EQ(Split<true>(text, true, {at}, 2), (std::vector<std::string>{"one", "two", "rest:"})) << at;
    EXPECT_EQ(Split<false>(text, true, {at}, 2), (std::vector<std::string>{"one", "two", "rest:"})) << at;
  }
}

}  // namespace
}  // namespace gate::rx
