// The packet as the scanner writes it, compared with bytes laid out here
// by hand from FTS-0001 and FSC-0048: the type 2+ header (a point's too),
// a message whose fields pass their limits or hold NUL bytes, a text
// longer than the writer's buffer, the closing word; and a write that
// fails is reported.
#include "scanner/fido_packet.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "tests/support/temp_dir.h"

namespace scan {
namespace {

using gate::testing::TempDir;

std::string U16(unsigned v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }

TEST(PacketWriter, LaysOutTheHeaderAndTheMessagesFieldByField) {
  TempDir dir;
  const int fd = open((dir / "p.pkt").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(fd, 0);
  const FidoAddress self{2, 250, 10, 0}, uplink{1, 100, 5, 0};
  PacketWriter writer(fd, self, uplink, DateTime{2026, 12, 21, 1, 58, 38}, "NINECHARS");
  PacketMessage cut;
  cut.attribute = 1;
  cut.cost = 7;
  cut.written = DateTime{1994, 3, 14, 7, 5, 0};
  cut.to = std::string(40, 'T');
  cut.from = std::string("RO\0BIN", 6);
  cut.subject = std::string(80, 'S');
  cut.text = std::string("Hello\r\0World\r", 13);
  PacketMessage big;
  big.written = DateTime{1999, 12, 31, 23, 59, 59};
  big.to = "KIM";
  big.from = "ROBIN";
  big.subject = "Hi";
  big.text = std::string(100 * 1024, 'x') + "\r";
  ASSERT_EQ(writer.Add(cut), 0);
  ASSERT_EQ(writer.Add(big), 0);
  ASSERT_EQ(writer.Finish(), 0);
  ASSERT_EQ(close(fd), 0);

  // Header: nodes, the date (month from 0), baud, type 2, nets, product
  // code 0xFE, serial 0, the password cut to 8, zones; then type 2+: no
  // auxiliary net, the capability word swapped, product code high and
  // minor revision 0, the capability word 0x0001, the zones again, the
  // points, 4 bytes of product data.
  std::string expected = U16(10) + U16(5) + U16(2026) + U16(11) + U16(21) + U16(1) + U16(58) +
                         U16(38) + U16(0) + U16(2) + U16(250) + U16(100) + "\xFE" + '\0' +
                         "NINECHAR" + U16(2) + U16(1) + U16(0) + U16(0x0100) + '\0' + '\0' +
                         U16(0x0001) + U16(2) + U16(1) + U16(0) + U16(0) + std::string(4, '\0');
  ASSERT_EQ(expected.size(), 58u);
  auto head = [](unsigned attribute, unsigned cost, const std::string& date) {
    return U16(2) + U16(10) + U16(5) + U16(250) + U16(100) + U16(attribute) + U16(cost) + date +
           '\0';
  };
  expected += head(1, 7, "14 Mar 94  07:05:00") + std::string(35, 'T') + '\0' + "ROBIN" + '\0' +
              std::string(71, 'S') + '\0' + "Hello\rWorld\r" + '\0';
  expected += head(0, 0, "31 Dec 99  23:59:59") + "KIM" + '\0' + "ROBIN" + '\0' + "Hi" + '\0' +
              big.text + '\0';
  expected += U16(0);
  EXPECT_EQ(dir.Read("p.pkt"), expected);
}

// A point's packet names the point and its boss's net and node, so the
// boss sees the point as the sender.
TEST(PacketWriter, NamesThePointsInTheHeader) {
  TempDir dir;
  const int fd = open((dir / "p.pkt").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(fd, 0);
  PacketWriter writer(fd, {2, 250, 10, 5}, {2, 250, 20, 3}, DateTime{2026, 12, 21, 1, 58, 38}, "");
  ASSERT_EQ(writer.Finish(), 0);
  ASSERT_EQ(close(fd), 0);
  const std::string packet = dir.Read("p.pkt");
  ASSERT_EQ(packet.size(), 58u + 2u);
  EXPECT_EQ(packet.substr(0, 4), U16(10) + U16(20));
  EXPECT_EQ(packet.substr(20, 4), U16(250) + U16(250));
  EXPECT_EQ(packet.substr(34, 24), U16(2) + U16(2) + U16(0) + U16(0x0100) + '\0' + '\0' +
                                       U16(0x0001) + U16(2) + U16(2) + U16(5) + U16(3) +
                                       std::string(4, '\0'));
}

TEST(PacketWriter, ReportsAWriteTheFileRefuses) {
  TempDir dir;
  dir.Write("p.pkt", "");
  const int fd = open((dir / "p.pkt").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  PacketWriter writer(fd, {2, 250, 10, 0}, {2, 250, 20, 0}, DateTime{}, "");
  PacketMessage m;
  m.text = "Hello\r";
  EXPECT_EQ(writer.Add(m), 0);  // still in the buffer
  EXPECT_EQ(writer.Finish(), EBADF);
  close(fd);
}

}  // namespace
}  // namespace scan
