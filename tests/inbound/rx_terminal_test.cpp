// rxgate on a real 80x25 terminal: a detached tmux session of its own runs
// the program on a board with one packet, and the pane is read back.
#include <gtest/gtest.h>

#include "tests/support/tmux_pane.h"
#include "tests/inbound/rx_fixture.h"

namespace gate::rx {
namespace {

using gate::testing::Repeat;
using gate::testing::TmuxAvailable;
using gate::testing::TmuxServer;
using testing::Board;
using testing::Packet;

TEST(RxgateOnATerminal, FrameBannerAndPacketLine) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  Board board;
  board.WriteWork("0000ABCD.PKT", Packet({}));
  TmuxServer server(board.root / "tmux.socket");
  server.Start("cd '" + board.work() + "' && '" RXGATE_PATH "' gate.cfg", "rxgate-done");
  server.WaitFor("rxgate-done");
  const std::vector<std::string> rows = server.CaptureWhen(
      [](const auto& rows) { return rows[13].rfind("Processing File: ", 0) == 0; });

  constexpr std::string_view kBanner = "Orrindale's DUETLINK EchoMail TO Data Version 1.0";
  EXPECT_EQ(rows[0], Repeat("\u2584", 80));
  EXPECT_EQ(rows[1], Repeat("\u2588", 14) + std::string(kBanner) + Repeat("\u2588", 17));
  EXPECT_EQ(rows[2], Repeat("\u2580", 80));
  EXPECT_EQ(rows[13].rfind("Processing File: 0000ABCD.", 0), 0u) << rows[13];
  EXPECT_FALSE(board.root.Exists("work/0000ABCD.PKT"));
}

}  // namespace
}  // namespace gate::rx
