// What the packet tests share: a scratch working directory, a fixed clock,
// hand-built packets and items in the gateway's encoded form.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "../support/fake_clock.h"
#include "../support/fake_runner.h"
#include "../support/packet_builder.h"
#include "../support/recording_sink.h"
#include "../support/temp_dir.h"
#include "clock.h"
#include "command.h"
#include "door_records.h"
#include "rx_run.h"
#include "screen.h"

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
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
      names.push_back(entry.path().filename().string());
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
};

// --- Packets, byte by byte -------------------------------------------------

using gate::testing::Message;
using gate::testing::Packed;
using gate::testing::Packet;
using gate::testing::PacketHeader;

// --- Items in the gateway's encoded form -----------------------------------

// The encoded lines of item as the gateway's sender writes them: every
// group completed with NUL bytes and counted by the length character, a
// blank for the value 0, a line of one blank after an item of a multiple
// of 45 bytes, then "`" and "end".
inline std::vector<std::string> GatewayEncode(std::string_view item) {
  std::vector<std::string> lines{"begin 644 12345678.$$$"};
  auto enc = [](int v) { return static_cast<char>(32 + (v & 63)); };
  for (size_t at = 0; at < item.size(); at += 45) {
    std::string chunk(item.substr(at, 45));
    while (chunk.size() % 3) chunk += '\0';
    std::string line(1, enc(static_cast<int>(chunk.size())));
    for (size_t i = 0; i < chunk.size(); i += 3) {
      auto b1 = static_cast<uint8_t>(chunk[i]), b2 = static_cast<uint8_t>(chunk[i + 1]),
           b3 = static_cast<uint8_t>(chunk[i + 2]);
      line += enc(b1 >> 2);
      line += enc((b1 & 3) << 4 | b2 >> 4);
      line += enc((b2 & 15) << 2 | b3 >> 6);
      line += enc(b3);
    }
    lines.push_back(line);
  }
  if (item.size() % 45 == 0) lines.push_back(" ");
  lines.push_back("`");
  lines.push_back("end");
  return lines;
}

// A gateway message body: the "+" lines, an empty line and a tear line,
// every line ended by separator.
inline std::string Body(const std::vector<std::string>& encoded, std::string_view separator = "\r\n") {
  std::string text;
  for (const auto& line : encoded) text += "+" + line + std::string(separator);
  text += std::string(separator) + "--- Via test" + std::string(separator);
  return text;
}

inline std::string CrLfLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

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
  return Message().Subject(std::move(subject)).Text(Body(GatewayEncode(CrLfLines(lines))));
}

}  // namespace gate::rx::testing
