// rxgate on a real 80x25 terminal: a detached tmux session of its own runs
// the program on a board with one packet, and the pane is read back.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <thread>

#include "rx_fixture.h"

namespace gate::rx {
namespace {

using testing::Board;
using testing::EmptyPacket;

std::string Shell(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  std::array<char, 4096> buffer;
  for (size_t n; (n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) out.append(buffer.data(), n);
  pclose(pipe);
  return out;
}

std::vector<std::string> Rows(const std::string& text) {
  std::vector<std::string> rows;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) rows.push_back(line);
  rows.resize(25);
  return rows;
}

std::string Repeat(std::string_view glyph, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += glyph;
  return s;
}

TEST(RxgateOnATerminal, FrameBannerAndPacketLine) {
  if (!FindOnPath("tmux")) GTEST_SKIP() << "tmux is not installed";
  Board board;
  board.WriteWork("0000ABCD.PKT", EmptyPacket());
  // A server of its own, its socket in the board, so parallel runs never meet.
  const std::string tmux = "env LC_ALL=C.UTF-8 TERM=xterm tmux -u -f /dev/null -S " + board.root / "tmux.socket";
  Shell(tmux + " new-session -d -x 80 -y 25 'cd " + board.work() + " && " RXGATE_PATH " gate.cfg; " + tmux +
        " wait-for -S rxgate-done; sleep 5' 2>&1");
  Shell("timeout 20 " + tmux + " wait-for rxgate-done");

  // tmux may still be taking in the last output: poll for the packet line.
  std::vector<std::string> rows;
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
    rows = Rows(Shell(tmux + " capture-pane -p"));
    if (rows[13].rfind("Processing File: ", 0) == 0) break;
  }
  Shell(tmux + " kill-server 2>/dev/null");

  constexpr std::string_view kBanner = "Orrindale's DUETLINK EchoMail TO Data Version 1.0";
  EXPECT_EQ(rows[0], Repeat("\u2584", 80));
  EXPECT_EQ(rows[1], Repeat("\u2588", 14) + std::string(kBanner) + Repeat("\u2588", 17));
  EXPECT_EQ(rows[2], Repeat("\u2580", 80));
  EXPECT_EQ(rows[13].rfind("Processing File: 0000ABCD.", 0), 0u) << rows[13];
  EXPECT_FALSE(board.root.Exists("work/0000ABCD.PKT"));
}

}  // namespace
}  // namespace gate::rx
