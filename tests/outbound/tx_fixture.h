// What the txgate run tests share: a board directory with its settings file,
// a clock that moves only when the run waits, a keyboard, a program runner
// and a disk that record what the run asked of them, a reader of the Hudson
// headers built from the layout, and GNU uudecode as the peer decoder.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/fake_clock.h"
#include "tests/support/fake_runner.h"
#include "tests/support/hudson_reader.h"
#include "tests/support/recording_disk.h"
#include "tests/support/temp_dir.h"
#include "tests/support/scoped_env.h"
#include "tests/support/text_lines.h"
#include "outbound/keyboard.h"
#include "common/renderers.h"
#include "outbound/tx_run.h"
#include "outbound/tx_sequence.h"

namespace gate::tx::testing {

using gate::testing::FakeClock;
using gate::testing::SplitLines;
using gate::testing::FakeRunner;
using gate::testing::HudsonHeader;
using gate::testing::RecordingDisk;
using gate::testing::ScopedPath;
using gate::testing::ScopedWorkingDirectory;

using gate::testing::TempDir;

class FakeKeyboard : public Keyboard {
 public:
  std::vector<std::chrono::milliseconds> waits;
  std::function<void()> onWait;
  void WaitForKey(std::chrono::milliseconds limit) override {
    waits.push_back(limit);
    if (onWait) onWait();
  }
};

// The board: the door's directory "work" (the run's current directory) with
// "work/gate.cfg", and the message base directory "msg".
struct Board {
  TempDir root;
  std::vector<std::string> settings;
  std::ostringstream transcript;
  std::unique_ptr<ScreenSink> sink = MakeTranscriptRenderer(transcript);
  Screen screen{sink.get()};
  // 14:03:27 on 19 July 1994 unless a test says otherwise; each wait moves it on.
  FakeClock clock{{1994, 7, 19, 14, 3, 27}, true};
  FakeRunner runner;
  FakeKeyboard keyboard;
  RecordingDisk disk;
  EventLog log;  // opened by a test that reads it
  TxRun run{.screen = screen, .clock = clock, .runner = runner, .log = log, .disk = disk};

  Board() {
    std::filesystem::create_directory(root / "work");
    std::filesystem::create_directory(root / "msg");
    settings = {"Ann", "Lee", "2", "250", "10", root / "msg", "5", "N", "N", "/var/spool/in"};
    // The scanner exports the base and marks its messages moved, as
    // gatescan does; a test of another scanner says otherwise.
    runner.onRun = [this](const CommandSpec&) { ScannerExports(); };
  }

  void ScannerExports() const { gate::testing::MarkAllMoved(settings[5]); }

  std::string work(std::string_view name = "") const { return root / ("work/" + std::string(name)); }
  std::string msg(std::string_view name = "") const { return root / ("msg/" + std::string(name)); }
  void Write(std::string_view name, std::string_view bytes) const { root.Write("work/" + std::string(name), bytes); }
  std::string Read(std::string_view name) const { return root.Read("work/" + std::string(name)); }
  bool Exists(std::string_view name) const { return root.Exists("work/" + std::string(name)); }

  // Writes the settings lines (CR LF ended) and runs txgate in "work".
  int Run(std::vector<std::string> args = {"gate.cfg"}) {
    std::string text;
    for (const std::string& line : settings) text += line + "\r\n";
    Write("gate.cfg", text);
    ScopedWorkingDirectory cwd(work());
    return RunTxgate(run, keyboard, args);
  }

  std::vector<std::string> Lines() const { return SplitLines(transcript.str()); }
  // The transcript lines from index first on as one text: a line longer
  // than the screen's 80 columns comes out as several.
  std::string Joined(size_t first) const {
    std::string text;
    const std::vector<std::string> lines = Lines();
    for (size_t i = first; i < lines.size(); ++i) text += lines[i];
    return text;
  }
  bool Shows(std::string_view line) const {
    for (const std::string& shown : Lines()) {
      if (shown == line) return true;
    }
    return false;
  }

  // Names in "work" with the extension (upper case compare), sorted.
  std::vector<std::string> Files(std::string_view extension) const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(work())) {
      std::string name = entry.path().filename().string();
      std::string upper = name;
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (upper.size() >= extension.size() && upper.ends_with(extension)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  bool BaseExists() const { return std::filesystem::exists(msg("MSGINFO.BBS")); }

  // Opens the log in the board's root and returns its lines' texts (after
  // "txgate[pid] ") when read.
  void OpenLog() {
    const Status opened = log.Open(root / "run.log", "txgate", clock);
    ASSERT_TRUE(opened.ok()) << opened.ToString();
  }
  std::vector<std::string> LogTexts() const {
    std::vector<std::string> texts;
    for (const std::string& line : SplitLines(root.Read("run.log"))) {
      const size_t at = line.find("] ");
      texts.push_back(line.substr(0, 1) + " " + (at == std::string::npos ? line : line.substr(at + 2)));
    }
    return texts;
  }
};

// The headers of the board's base, or of another MSGHDR.BBS under root.
inline std::vector<HudsonHeader> ReadHeaders(const TempDir& root, std::string_view file = "msg/MSGHDR.BBS") {
  return gate::testing::ReadHeaders(root.Read(file));
}

inline bool HaveGnuUudecode() { return std::system("command -v uudecode > /dev/null 2>&1") == 0; }

// An item file with the "+" of each line removed, decoded by GNU uudecode.
// GNU uudecode takes the gateway's extra line of a single space (an item
// whose length is a multiple of 45 bytes) as the end of the data and then
// refuses the grave-accent line, so that one line is left out for it.
inline std::string DecodeWithGnu(const TempDir& root, const std::string& itemPath) {
  std::ifstream in(itemPath, std::ios::binary);
  const std::string item((std::istreambuf_iterator<char>(in)), {});
  std::string encoded;
  for (const std::string& line : SplitLines(item, "\r\n")) {
    if (line.empty() || line[0] != '+') return "not an item line: " + line;
    if (line == "+ ") continue;
    encoded += line.substr(1) + "\n";
  }
  root.Write("peer.uue", encoded);
  std::filesystem::remove(root / "peer.out");
  const std::string command = "uudecode -o '" + (root / "peer.out") + "' '" + (root / "peer.uue") + "' 2>&1";
  if (std::system(command.c_str()) != 0) return "uudecode refused " + itemPath;
  return root.Read("peer.out");
}

// decoded is text followed by at most two NUL bytes.
inline ::testing::AssertionResult IsItemText(const std::string& decoded, const std::string& text) {
  if (decoded.size() < text.size() || decoded.size() > text.size() + 2 || decoded.compare(0, text.size(), text) != 0 ||
      decoded.find_first_not_of('\0', text.size()) != std::string::npos) {
    return ::testing::AssertionFailure() << "decoded " << decoded.size() << " bytes, expected " << text.size()
                                         << " + up to 2 NULs";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace gate::tx::testing
