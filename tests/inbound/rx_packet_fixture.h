// What the packet tests share: a scratch working directory, a fixed clock,
// hand-built packets and items in the gateway's encoded form.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/fake_clock.h"
#include "tests/support/gateway_encoder.h"
#include "tests/support/no_commands.h"
#include "tests/support/packet_builder.h"
#include "tests/support/recording_sink.h"
#include "tests/support/temp_dir.h"
#include "common/clock.h"
#include "common/command.h"
#include "common/door_records.h"
#include "inbound/once/dupe_store_format.h"
#include "inbound/packets/packet_phase.h"
#include "inbound/rx_run.h"
#include "common/screen.h"

namespace gate::rx::testing {

// Each test runs in its own scratch directory as the working directory
// (the packet half works on the current directory), with the window of
// the packet phase set.
class PacketTest : public ::testing::Test {
 protected:
  PacketTest() : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir_.path());
    screen_.SetWindow(5, 20);
  }
  ~PacketTest() override { std::filesystem::current_path(saved_); }

  void Write(std::string_view name, std::string_view bytes) const { dir_.Write(name, bytes); }
  std::string Read(std::string_view name) const { return dir_.Read(name); }
  bool Exists(std::string_view name) const { return dir_.Exists(name); }
  // The directory's names but the dupe store's and its appending list's,
  // which every toss of a record or net message may make: tests of the
  // store look at them.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      const std::string name = entry.path().filename().string();
      if (name != dupes::kFileName && name != dupes::kAppendingFileName) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // Row text without its trailing blanks.
  std::string Row(int row) const {
    std::string text = screen_.RowText(row);
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }

  gate::testing::TempDir dir_;
  std::filesystem::path saved_;
  gate::testing::RecordingSink sink_;
  Screen screen_{&sink_};
  gate::testing::FakeClock clock_{{2026, 7, 20, 14, 5, 33}};
  gate::testing::NoCommands commands_;  // the packet half runs no programs
  RxRun run_{screen_, clock_, commands_, {}};
  PacketPhase phase_;
};

// --- Packets, and items in the gateway's encoded form, byte by byte ------

using gate::testing::CrLfLines;
using gate::testing::GatewayBody;
using gate::testing::GatewayEncode;
using gate::testing::Message;
using gate::testing::Packed;
using gate::testing::Packet;
using gate::testing::PacketHeader;

// --- Door items -------------------------------------------------------------

// Item text lines for a record layout: field i holds "T<i>" when it is text
// and a number made from i otherwise; the last line is "NONE".
inline std::vector<std::string> ItemLines(const RecordLayout& layout, int seed = 0) {
  std::vector<std::string> lines;
  for (size_t i = 1; i < layout.fields.size(); ++i) {
    const auto n = static_cast<int>(i) + seed;
    switch (layout.fields[i - 1].kind) {
      case FieldKind::kText: lines.push_back("T" + std::to_string(n)); break;
      case FieldKind::kInt16: lines.push_back(std::to_string(-100 * n)); break;
      case FieldKind::kInt32: lines.push_back(std::to_string(100000 * n)); break;
      case FieldKind::kFloat64: lines.push_back(std::to_string(n) + ".25"); break;
    }
  }
  lines.push_back("NONE");
  return lines;
}

inline std::string RecordOf(const RecordLayout& layout, const std::vector<std::string>& lines) {
  std::string record(layout.length, '\0');
  EXPECT_EQ(RecordFromItemLines(layout, lines, std::span(reinterpret_cast<uint8_t*>(record.data()), record.size())),
            ItemDecode::kOk);
  return record;
}

// A gateway message carrying the item text of lines.
inline Message ItemMessage(std::string subject, const std::vector<std::string>& lines) {
  return gate::testing::GatewayMessage(std::move(subject), CrLfLines(lines));
}

}  // namespace gate::rx::testing
