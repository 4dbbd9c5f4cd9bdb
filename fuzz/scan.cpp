// One scan of a Hudson base whose files hold arbitrary bytes, into an
// outbound whose flow file holds arbitrary bytes.
//
// Input: eight parts (see SplitParts): MSGINFO.BBS, MSGHDR.BBS, MSGTXT.BBS,
// MSGIDX.BBS, MSGTOIDX.BBS, the uplink's flow file, gatescan.msgids, and a
// control part (the board; which of the first three base files are
// missing, which are folders; whether the flow file and the record exist;
// then the bytes of gatescan.serial). The archiver is a stand-in that puts
// the packet itself in the bundle's place, so the packet can be read back.
//
// Checked from the layouts, not from the scanner: the scan ends with one of
// its statuses; a bundle is made (status 0 or 4, something waiting)
// exactly when the flow file
// gains one line naming it, after its earlier lines, untouched (a last line
// without its end gets one); the packet holds, in file order, exactly the
// waiting messages of the board whose text lies in MSGTXT.BBS, each whole:
// its names, subject and every line of its text (a control line made
// harmless); MSGHDR.BBS changes only in the
// unmoved bit of those messages, cleared, and not at all when no bundle
// was made; no other base file changes; nothing is left in the outbound
// but the flow file, the bundles, the serial file and the day's names.
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/disk_commit.h"
#include "common/event_log.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_runner.h"
#include "scanner/options.h"
#include "scanner/scan_run.h"

namespace {

using namespace gate;

constexpr const char* kBaseFiles[] = {"base/MSGINFO.BBS", "base/MSGHDR.BBS", "base/MSGTXT.BBS",
                                      "base/MSGIDX.BBS", "base/MSGTOIDX.BBS"};
constexpr const char* kFlow = "out/00fa0014.flo";
constexpr size_t kHeader = 187, kBlock = 256;

uint8_t U8(const std::string& bytes, size_t offset) { return static_cast<uint8_t>(bytes.at(offset)); }
uint16_t U16(const std::string& bytes, size_t offset) {
  return static_cast<uint16_t>(U8(bytes, offset) | U8(bytes, offset + 1) << 8);
}

// A length-byte field of width characters, cut to its width.
std::string Field(const std::string& bytes, size_t offset, size_t width) {
  return bytes.substr(offset + 1, std::min<size_t>(U8(bytes, offset), width));
}

std::string WithoutNuls(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
  return text;
}

struct Waiting {
  size_t record;
  std::string to, from, subject, text;
};

// The messages a scan of board must send: the board's headers with the
// unmoved bit and without the deleted one, whose blocks lie in the text.
std::vector<Waiting> WaitingOf(const std::string& hdr, const std::string& txt, int board, bool& skipped) {
  std::vector<Waiting> waiting;
  for (size_t r = 0; (r + 1) * kHeader <= hdr.size(); ++r) {
    const size_t at = r * kHeader;
    const uint8_t attribute = U8(hdr, at + 24);
    if (U8(hdr, at + 26) != board || !(attribute & 0x20) || (attribute & 0x01)) continue;
    const size_t first = U16(hdr, at + 8), count = U16(hdr, at + 10);
    if ((first + count) * kBlock > txt.size() - txt.size() % kBlock) {
      skipped = true;
      continue;
    }
    std::string text;
    for (size_t b = first; b < first + count; ++b) text += txt.substr(b * kBlock + 1, U8(txt, b * kBlock));
    waiting.push_back({r, Field(hdr, at + 42, 35), Field(hdr, at + 78, 35), Field(hdr, at + 114, 72), text});
  }
  return waiting;
}

struct Packed {
  std::string to, from, subject, text;
};

// The packed messages of a whole packet; nothing when it is not one.
std::optional<std::vector<Packed>> ReadPacket(const std::string& p) {
  if (p.size() < 58 || U16(p, 18) != 2) return std::nullopt;
  std::vector<Packed> messages;
  size_t at = 58;
  auto field = [&](std::string& into) {
    const size_t end = p.find('\0', at);
    if (end == std::string::npos) return false;
    into = p.substr(at, end - at);
    at = end + 1;
    return true;
  };
  for (;;) {
    if (at + 2 > p.size()) return std::nullopt;
    const uint16_t type = U16(p, at);
    if (type == 0) return at + 2 == p.size() ? std::optional(messages) : std::nullopt;
    if (type != 2 || at + 34 > p.size()) return std::nullopt;
    at += 34;
    Packed m;
    if (!field(m.to) || !field(m.from) || !field(m.subject) || !field(m.text)) return std::nullopt;
    messages.push_back(m);
  }
}

// The lines of a text (ended by CR LF, CR or LF), without NUL bytes,
// each with the mark that a scanner changes to make a control line
// harmless put back: what a line of the stored text must be in the packet.
std::vector<std::string> MarkedLines(const std::string& text) {
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && i > 0 && text[i - 1] == '\r') continue;
    if (text[i] == '\r' || text[i] == '\n') lines.emplace_back();
    else if (text[i] != '\0') lines.back() += text[i];
  }
  if (lines.back().empty()) lines.pop_back();
  for (std::string& line : lines) {
    if (!line.empty() && (line[0] == '@' || line[0] == '\x01')) line[0] = '\x01';
    for (const auto& [harmless, control] : {std::pair{"SEEN+BY:", "SEEN-BY:"}, {"AREA+", "AREA:"},
                                            {" + Origin:", " * Origin:"}, {"-+-", "---"}}) {
      const std::string_view h(harmless);
      if (line.compare(0, h.size(), h) == 0) line.replace(0, h.size(), control);
    }
  }
  return lines;
}

// Whether every line of the stored text is in the packed text, in order.
bool EveryLineKept(const std::string& stored, const std::string& packed) {
  const std::vector<std::string> want = MarkedLines(stored), have = MarkedLines(packed);
  size_t at = 0;
  for (const std::string& line : want) {
    while (at < have.size() && have[at] != line) ++at;
    if (at++ >= have.size()) return false;
  }
  return true;
}

// The archiver: the packet, as it is, where the bundle goes.
void CopyPacketToBundle(const CommandSpec& spec, testing::FakeRunner& archiver) {
  std::error_code error;
  std::filesystem::copy_file(spec.workingDirectory + "/" + spec.argv.back(), spec.argv[3], error);
  archiver.result.exitStatus = error ? 1 : 0;
}

class NoSyncs : public DiskCommit {
 protected:
  int DoSyncFd(int, const std::string&) override { return 0; }
  int DoSyncFile(const std::string&) override { return 0; }
  int DoSyncDirectory(const std::string&) override { return 0; }
  int DoSyncFileSystem(const std::string&) override { return 0; }
  int DoRemoveFile(const std::string& path) override { return std::remove(path.c_str()) == 0 ? 0 : errno; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::EnterEmptyScratch();
  const std::vector<std::string> parts = fuzz::SplitParts(fuzz::AsText(data, size), 8);
  std::string control = parts[7];
  control.resize(std::max<size_t>(control.size(), 4), '\0');
  const int board = static_cast<uint8_t>(control[0]) % 200 + 1;
  const uint8_t missing = static_cast<uint8_t>(control[1]), folders = static_cast<uint8_t>(control[2]);
  const bool flowThere = control[3] & 1, recordThere = control[3] & 2;

  FUZZ_CHECK(mkdir("base", 0777) == 0 && mkdir("out", 0777) == 0);
  std::optional<std::string> old[5];
  for (size_t i = 0; i < 5; ++i) {
    if (i < 3 && (folders & (1u << i))) {
      FUZZ_CHECK(mkdir(kBaseFiles[i], 0777) == 0);
    } else if (i >= 3 || !(missing & (1u << i))) {
      fuzz::WriteFile(kBaseFiles[i], parts[i]);
      old[i] = parts[i];
    }
  }
  if (flowThere) fuzz::WriteFile(kFlow, parts[5]);
  if (recordThere) fuzz::WriteFile("base/gatescan.msgids", parts[6]);
  if (control.size() > 4) fuzz::WriteFile("out/gatescan.serial", control.substr(4));

  std::string why;
  const auto options = scan::ParseOptions({"--base", "base", "--board", std::to_string(board), "--area",
                                           "DUETLINK", "--address", "2:250/10", "--uplink", "2:250/20",
                                           "--outbound", "out"},
                                          why);
  FUZZ_CHECK(options);
  testing::FakeClock clock(fuzz::kInputTime);
  testing::FakeRunner archiver;
  archiver.onRun = [&archiver](const CommandSpec& spec) { CopyPacketToBundle(spec, archiver); };
  NoSyncs disk;
  scan::ScanRun run{.options = *options,
                    .log = EventLog::Disabled(),
                    .runner = archiver,
                    .clock = clock,
                    .disk = disk,
                    .now = 0x6b28e12a};
  const int status = scan::RunScan(run);
  FUZZ_CHECK(status >= 0 && status <= 4);
  const std::string hdr = old[1].value_or(""), txt = old[2].value_or("");
  bool skipped = false;
  const std::vector<Waiting> waiting = WaitingOf(hdr, txt, board, skipped);
  // Status 0 is also a scan that found nothing waiting.
  const bool made = (status == 0 || status == 4) && !waiting.empty();

  // The other base files as they were; MSGHDR.BBS below.
  for (const size_t i : {0, 2, 3, 4}) FUZZ_CHECK(fuzz::ReadFile(kBaseFiles[i]) == old[i]);

  // The flow file: its lines as they were, and one more for the bundle.
  const std::optional<std::string> flow = fuzz::ReadFile(kFlow);
  std::vector<std::string> bundles;
  for (const auto& entry : std::filesystem::directory_iterator("out")) {
    const std::string name = entry.path().filename().string();
    if (name != "00fa0014.flo" && name != "gatescan.serial" && name != "gatescan.bundles") bundles.push_back(name);
  }
  if (!made) {
    FUZZ_CHECK(flow == (flowThere ? std::optional(parts[5]) : std::nullopt) || (!flowThere && flow == ""));
    FUZZ_CHECK(bundles.empty());
    FUZZ_CHECK(fuzz::ReadFile(kBaseFiles[1]) == old[1]);
    return 0;
  }
  FUZZ_CHECK(flow && bundles.size() == 1);
  const std::string before = flowThere ? parts[5] : "";
  const std::string ended = before.empty() || before.back() == '\n' ? before : before + "\n";
  // Appended: g++ 12 warns falsely (-Wrestrict) on "#" + a temporary.
  std::string line = "#";
  line += std::filesystem::absolute("out/" + bundles[0]).lexically_normal().string() + "\n";
  FUZZ_CHECK(*flow == ended + line);

  // The packet: exactly the waiting messages, each whole.
  FUZZ_CHECK((status == 4) == (skipped || hdr.size() % kHeader != 0));
  const auto packet = ReadPacket(*fuzz::ReadFile("out/" + bundles[0]));
  FUZZ_CHECK(packet && packet->size() == waiting.size());
  for (size_t i = 0; i < waiting.size(); ++i) {
    const Waiting& w = waiting[i];
    const Packed& p = (*packet)[i];
    FUZZ_CHECK(p.to == WithoutNuls(w.to) && p.from == WithoutNuls(w.from) &&
               p.subject == WithoutNuls(w.subject).substr(0, 71));
    // The AREA line and a MSGID, then every line of the text, line ends CR.
    FUZZ_CHECK(p.text.starts_with("AREA:DUETLINK\r\x01") && p.text.find("\r\x01MSGID: ") != std::string::npos);
    FUZZ_CHECK(p.text.find('\n') == std::string::npos && EveryLineKept(w.text, p.text));
  }

  // The marks: only the unmoved bit of the packed messages, cleared.
  std::string expected = hdr;
  for (const Waiting& w : waiting) expected[w.record * kHeader + 24] &= static_cast<char>(~0x20);
  FUZZ_CHECK(fuzz::ReadFile(kBaseFiles[1]) == expected);
  return 0;
}
