// A power cut at any moment of a run that posts into a base: the base and
// the door's journal as a file system may keep them at each cut (built
// from the run's writes and syncs), then what the next run does first. The
// counters never count a message that is not whole on disk nor skip a
// number; once the next run has settled the base, every reader takes it
// as whole, and an item's message is in it exactly when the journal has
// the item as posted, so no item is posted twice or lost.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include "tests/support/crash_images.h"
#include "tests/support/hudson_builder.h"
#include "tests/support/le_bytes.h"
#include "tests/support/test_seed.h"
#include "outbound/posting/hudson_undo.h"
#include "outbound/tx_exit_status.h"
#include "tests/outbound/tx_fixture.h"

namespace gate::tx::testing {
namespace {

using gate::testing::Base;
using gate::testing::CrashImages;
using gate::testing::ReadBase;
using gate::testing::U16;
using gate::testing::U8;

std::string ItemFile(int n) { return "+begin 644 item\r\n+item " + std::to_string(n) + "\r\n+`\r\n+end\r\n"; }
std::string ItemName(int n) { return "I000000" + std::to_string(n) + ".PRO"; }

// Puts the image in place of the base's files and the journal.
void Restore(const Board& board, const std::string& journal, const CrashImages::Snapshot& image) {
  for (const auto& entry : std::filesystem::directory_iterator(board.msg())) {
    if (entry.path().filename() != ".msgbase.lock") std::filesystem::remove(entry.path());
  }
  std::filesystem::remove(journal);
  for (const auto& [path, content] : image) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
  }
}

// What the counters count is whole on disk, numbered from 1 without a gap.
void ExpectCountedMessagesWhole(const Board& board, const std::string& at) {
  const std::string info = board.root.Read("msg/MSGINFO.BBS"), headers = board.root.Read("msg/MSGHDR.BBS"),
                    text = board.root.Read("msg/MSGTXT.BBS"), index = board.root.Read("msg/MSGIDX.BBS"),
                    toIndex = board.root.Read("msg/MSGTOIDX.BBS");
  const unsigned total = info.size() >= 6 ? U16(info, 4) : 0;
  EXPECT_EQ(info.size() >= 6 ? U16(info, 2) : 0, total) << at << ": a number skipped";
  ASSERT_GE(headers.size(), total * 187u) << at << ": a counted header is not on disk";
  ASSERT_GE(index.size(), total * 3u) << at << ": a counted index entry is not on disk";
  ASSERT_GE(toIndex.size(), total * 36u) << at << ": a counted to-index entry is not on disk";
  for (unsigned k = 0; k < total; ++k) {
    EXPECT_EQ(U16(headers, k * 187), k + 1) << at << ": header " << k + 1;
    EXPECT_EQ(U16(index, k * 3), k + 1) << at << ": index entry " << k + 1;
    EXPECT_LE((U16(headers, k * 187 + 8) + U16(headers, k * 187 + 10)) * 256u, text.size())
        << at << ": the text of message " << k + 1 << " is not on disk";
  }
}

// The item files the journal has in the base.
std::set<std::string> Noted(const std::string& journal) {
  std::set<std::string> names;
  std::ifstream in(journal);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("P ")) names.insert(line.substr(line.rfind(' ') + 1));
  }
  return names;
}

TEST(TxCrash, APowerCutAtAnyMomentOfThePostingsLosesAndDoublesNothing) {
  Board board;
  gate::testing::ScopedPath path("/nonexistent");  // no scanner: the run ends with the postings
  for (int n = 1; n <= 2; ++n) board.Write(ItemName(n), ItemFile(n));
  ASSERT_EQ(board.Run(), kExitSomethingWaits);
  ASSERT_EQ(ReadBase(board.msg()).messages.size(), 2u);

  // The run whose cuts are taken: three more items into that base.
  for (int n = 3; n <= 5; ++n) board.Write(ItemName(n), ItemFile(n));
  const std::string base = board.msg().substr(0, board.msg().size() - 1);
  const std::string journal = std::filesystem::canonical(board.work()).string() + "/.txgate.journal";
  board.disk.watched = {base, journal};
  board.disk.calls.clear();
  const CrashImages::Snapshot before = board.disk.Take();
  ASSERT_EQ(board.Run(), kExitSomethingWaits);
  ASSERT_EQ(ReadBase(board.msg()).messages.size(), 5u);
  for (const RecordingDisk::Call& call : board.disk.calls) {
    if (call.path.ends_with(".txgate.journal")) {
      ASSERT_EQ(call.path, journal);
    }
  }

  const CrashImages images(board.disk, before);
  const uint64_t seed = gate::testing::TestSeed();
  std::mt19937 random(seed);
  gate::testing::ScopedWorkingDirectory cwd(board.work());
  gate::PosixDiskCommit disk;
  for (size_t cut = 0; cut <= images.calls(); ++cut) {
    for (int image = 0; image < 8; ++image) {
      const std::string at = "cut after " + std::to_string(cut) + " of " + std::to_string(images.calls()) +
                             " calls" + (cut > 0 ? " (" + board.disk.calls[cut - 1].op + ")" : "") + ", seed " +
                             std::to_string(seed);
      Restore(board, journal, images.At(cut, random));
      ExpectCountedMessagesWhole(board, at);
      hudson::SettleCutBatch(disk, base);

      const Base settled = ReadBase(base);
      for (const std::string& problem : settled.problems) ADD_FAILURE() << at << ": " << problem;
      const std::set<std::string> noted = Noted(journal);
      for (int n = 1; n <= 5; ++n) {
        int copies = 0;
        for (const auto& m : settled.messages) copies += m.text.find("+item " + std::to_string(n) + "\r\n") != std::string::npos;
        EXPECT_LE(copies, 1) << at << ": item " << n;
        if (n <= 2) {
          EXPECT_EQ(copies, 1) << at << ": item " << n << " of the run before";
        }
        EXPECT_EQ(noted.count(ItemName(n)) == 1, copies == 1)
            << at << ": item " << n << (copies ? " is in the base but not noted" : " is noted but not in the base");
      }
      if (HasFailure()) return;
    }
  }
}

// The same cuts, and then, before any txgate runs again, the BBS posts a
// message of its own into the base: settling the cut batch keeps it, and
// the next run posts every item that is not in the base, so each item is
// there once and the BBS's message too.
TEST(TxCrash, AMessageABbsPostsAfterACutSurvivesTheSettling) {
  Board board;
  gate::testing::ScopedPath path("/nonexistent");
  for (int n = 1; n <= 2; ++n) board.Write(ItemName(n), ItemFile(n));
  ASSERT_EQ(board.Run(), kExitSomethingWaits);
  for (int n = 3; n <= 5; ++n) board.Write(ItemName(n), ItemFile(n));
  const std::string base = board.msg().substr(0, board.msg().size() - 1);
  const std::string journal = std::filesystem::canonical(board.work()).string() + "/.txgate.journal";
  board.disk.watched = {base, journal};
  board.disk.calls.clear();
  const CrashImages::Snapshot before = board.disk.Take();
  ASSERT_EQ(board.Run(), kExitSomethingWaits);

  const CrashImages images(board.disk, before);
  const uint64_t seed = gate::testing::TestSeed();
  std::mt19937 random(seed);
  gate::testing::ScopedWorkingDirectory cwd(board.work());
  gate::PosixDiskCommit disk;
  TxRun next{.screen = board.screen, .clock = board.clock, .runner = board.runner, .log = board.log, .disk = disk};
  const std::string bbs = "A LOCAL MESSAGE OF THE BBS";
  for (size_t cut = 0; cut <= images.calls(); ++cut) {
    for (int image = 0; image < 3; ++image) {
      const std::string at = "cut after " + std::to_string(cut) + " of " + std::to_string(images.calls()) +
                             " calls" + (cut > 0 ? " (" + board.disk.calls[cut - 1].op + ")" : "") + ", seed " +
                             std::to_string(seed);
      Restore(board, journal, images.At(cut, random));
      gate::testing::BbsPosts(base, bbs);
      hudson::SettleCutBatch(disk, base);

      auto copiesOf = [](const Base& b, const std::string& text) {
        int copies = 0;
        for (const auto& m : b.messages) copies += m.text.find(text) != std::string::npos;
        return copies;
      };
      const Base settled = ReadBase(base);
      for (const std::string& problem : settled.problems) ADD_FAILURE() << at << ": " << problem;
      EXPECT_EQ(copiesOf(settled, bbs), 1) << at << ": the BBS's message";
      const std::set<std::string> noted = Noted(journal);
      for (int n = 1; n <= 5; ++n) {
        const int copies = copiesOf(settled, "+item " + std::to_string(n) + "\r\n");
        EXPECT_LE(copies, 1) << at << ": item " << n;
        EXPECT_EQ(noted.count(ItemName(n)) == 1, copies == 1) << at << ": item " << n;
      }

      EXPECT_EQ(RunTxgate(next, board.keyboard, {"gate.cfg"}), kExitSomethingWaits) << at;
      const Base after = ReadBase(base);
      for (const std::string& problem : after.problems) ADD_FAILURE() << at << ", the run after: " << problem;
      EXPECT_EQ(copiesOf(after, bbs), 1) << at << ", the run after: the BBS's message";
      for (int n = 1; n <= 5; ++n) {
        EXPECT_EQ(copiesOf(after, "+item " + std::to_string(n) + "\r\n"), 1) << at << ", the run after: item " << n;
      }
      if (HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace gate::tx::testing
