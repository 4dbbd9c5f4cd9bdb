// The configuration file on arbitrary bytes, against a plain reading of
// its rules: a line ends at CR LF, LF or a bare CR; a DOS end-of-file mark
// (0x1A) ends the file; a last line without a line end counts. Ten lines
// give the ten settings unchanged; fewer are failure 62 and nothing else.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "common/failure.h"
#include "fuzz/fuzz_support.h"
#include "common/settings.h"

namespace {

std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  std::string line;
  bool started = false;
  for (size_t i = 0; i < text.size() && text[i] != 0x1A; ++i) {
    char c = text[i];
    if (c != '\r' && c != '\n') {
      line += c;
      started = true;
      continue;
    }
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    lines.push_back(line);
    line.clear();
    started = false;
  }
  if (started) lines.push_back(line);
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  gate::fuzz::EnterEmptyScratch();
  const std::string_view text = gate::fuzz::AsText(data, size);
  gate::fuzz::WriteFile("gate.cfg", text);
  const std::vector<std::string> lines = Lines(text);
  try {
    gate::Settings s = gate::ReadSettings("gate.cfg");
    FUZZ_CHECK(lines.size() >= 10);
    const std::vector<std::string> got = {s.sysopFirstName, s.sysopLastName, s.zone, s.net,
                                          s.node, s.messagePath, s.boardNumber,
                                          s.deleteMessageBase, s.deleteDataFiles, s.arcMailPath};
    FUZZ_CHECK(std::equal(got.begin(), got.end(), lines.begin()));
  } catch (const gate::GateFailure& failure) {
    FUZZ_CHECK(failure.number() == gate::kInputPastEnd);
    FUZZ_CHECK(lines.size() < 10);
  }
  return 0;
}
