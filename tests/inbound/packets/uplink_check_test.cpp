// Packets from the uplink only: the header's origin address and password
// read from bytes built by hand (type 2 and type 2+), and the options that
// name the uplink.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/le_bytes.h"
#include "tests/support/temp_dir.h"
#include "inbound/packets/uplink_check.h"

namespace gate::rx {
namespace {

using gate::testing::Le16;

// A 58-byte header from zone:net/node with password; twoPlus adds the
// capability word, its swapped copy, the zone again and the point.
struct Origin {
  unsigned zone = 0, net = 0, node = 0, point = 0;
  std::string password = {};
  bool twoPlus = false;
  // Written at offset 38 when twoPlus is set, ignored otherwise. The case of a point puts 0xFFFF
  // in net, and the net is then read from here: auxNet 250 gives 2:250/1.5.
  unsigned auxNet = 0;
};

// Starts from 58 zero bytes, so a field that is not put reads as zero. Each put replaces as many
// bytes as it is given, which keeps the length at 58 as long as the value ends inside the buffer.
std::string Header(const Origin& o) {
  std::string h(58, '\0');
  auto put = [&](size_t at, std::string bytes) { h.replace(at, bytes.size(), bytes); };
  put(0, Le16(o.node));
  put(2, Le16(10));   // destination node
  put(18, Le16(2));   // packet type
  put(20, Le16(o.net));
  put(22, Le16(250));
  // The password has offsets 26 to 33. A shorter one is padded by the zeros already there; one of
  // eight fills the field with no zero after it, and the zone at 34 follows directly.
  put(26, o.password);
  put(34, Le16(o.twoPlus ? 0 : o.zone));  // 2+ writers may leave it to 46
  if (o.twoPlus) {
    put(38, Le16(o.auxNet));
    // Byte swaps of each other: 0x0100 here, 0x0001 at 44. The pair marks a type 2+ header, since
    // the packet type at 18 is 2 in both forms.
    put(40, Le16(0x0100));
    put(44, Le16(0x0001));
    put(46, Le16(o.zone));
    put(50, Le16(o.point));
  }
  return h;
}

// The span is a view of the string's own bytes and takes its length, so the header cut to 57 bytes
// arrives as short. An empty answer means that nothing speaks against the packet.
std::string Why(const Uplink& uplink, const std::string& header) {
  return WhyNotFromUplink(uplink, std::span(reinterpret_cast<const uint8_t*>(header.data()), header.size()));
}

// A zone of 0 is taken as the uplink's, so 0:250/1 passes for 2:250/1 while zone 1 does not. The
// password is compared when the uplink has one, and without regard to case: SECRET passes for
// Secret, Secre does not.
TEST(WhyNotFromUplink, TheOriginAndThePasswordAsANodeLineChecksThem) {
  const Uplink node{{2, 250, 1, 0}, std::nullopt};
  const Uplink withPassword{{2, 250, 1, 0}, "Secret"};
  struct Case {
    const char* name;
    Uplink uplink;
    std::string header;
    std::string why;
  } cases[] = {
      {"the uplink", node, Header({.zone = 2, .net = 250, .node = 1}), ""},
      {"another node", node, Header({.zone = 2, .net = 250, .node = 99}), "it is from 2:250/99, not from the uplink 2:250/1"},
      {"another net", node, Header({.zone = 2, .net = 251, .node = 1}), "it is from 2:251/1, not from the uplink 2:250/1"},
      {"another zone", node, Header({.zone = 1, .net = 250, .node = 1}), "it is from 1:250/1, not from the uplink 2:250/1"},
      {"no zone: the uplink's", node, Header({.zone = 0, .net = 250, .node = 1}), ""},
      {"type 2+ with its zone at 46", node, Header({.zone = 2, .net = 250, .node = 1, .point = 0, .password = "", .twoPlus = true}), ""},
      {"type 2+ from a point of the uplink", node, Header({.zone = 2, .net = 0xFFFF, .node = 1, .point = 5, .password = "", .twoPlus = true, .auxNet = 250}),
       "it is from 2:250/1.5, not from the uplink 2:250/1"},
      {"no password asked: any", node, Header({.zone = 2, .net = 250, .node = 1, .point = 0, .password = "OTHER"}), ""},
      {"the password in another case", withPassword, Header({.zone = 2, .net = 250, .node = 1, .point = 0, .password = "SECRET"}), ""},
      {"a password of eight", Uplink{{2, 250, 1, 0}, "12345678"}, Header({.zone = 2, .net = 250, .node = 1, .point = 0, .password = "12345678"}), ""},
      {"a wrong password", withPassword, Header({.zone = 2, .net = 250, .node = 1, .point = 0, .password = "Secre"}), "its password is not the uplink's"},
      {"no password", withPassword, Header({.zone = 2, .net = 250, .node = 1}), "its password is not the uplink's"},
      {"a header cut short", node, Header({.zone = 2, .net = 250, .node = 1}).substr(0, 57), "its header is cut short"},
  };
  for (const Case& c : cases) EXPECT_EQ(Why(c.uplink, c.header), c.why) << c.name;
}

TEST(TakeUplinkOptions, AnAddressAndAPasswordFromAFile) {
  gate::testing::TempDir dir;
  // The first line ends before the CR, so neither line-end byte may get into the password.
  dir.Write("pw", "Secret\r\nthe rest is not read");
  dir.Write("long", "123456789\n");
  dir.Write("empty", "\n");
  struct Case {
    std::vector<std::string> args;
    std::string address;  // "" when none is taken
    std::string password;
    std::string why;
  } cases[] = {
      {{"gate.cfg"}, "", "", ""},
      {{"--uplink", "2:250/1", "gate.cfg"}, "2:250/1", "", ""},
      {{"gate.cfg", "--uplink=1:100/5", "--uplink-password", dir / "pw"}, "1:100/5", "Secret", ""},
      {{"--uplink", "2:250", "gate.cfg"}, "", "", "--uplink 2:250 is not an address (zone:net/node, as 2:250/1)"},
      {{"--uplink", "gate.cfg"}, "", "", "--uplink gate.cfg is not an address (zone:net/node, as 2:250/1)"},
      {{"--uplink"}, "", "", "--uplink needs an address"},
      {{"--uplink=2:250/1", "--uplink=2:250/2"}, "", "", "--uplink is given twice"},
      {{"--uplink-password", dir / "pw", "gate.cfg"}, "", "", "--uplink-password needs --uplink"},
      {{"--uplink=2:250/1", "--uplink-password", dir / "long"},
       "",
       "",
       "the password in " + dir / "long" + " is longer than 8 characters, the most a packet holds"},
      {{"--uplink=2:250/1", "--uplink-password", dir / "empty"},
       "",
       "",
       "--uplink-password " + dir / "empty" + " holds no password on its first line"},
      {{"--uplink=2:250/1", "--uplink-password", dir / "none"},
       "",
       "",
       "--uplink-password " + dir / "none" + " cannot be read: No such file or directory"},
  };
  for (const Case& c : cases) {
    // TakeUplinkOptions removes what it takes from the vector it is given, so it gets a copy and
    // c.args stays whole for the messages.
    std::vector<std::string> args = c.args;
    std::string why;
    // No uplink comes back both when the option is absent and when it is wrong; why tells the two
    // apart, as it stays empty for a plain gate.cfg.
    const std::optional<Uplink> uplink = TakeUplinkOptions(args, why);
    EXPECT_EQ(why, c.why) << ::testing::PrintToString(c.args);
    EXPECT_EQ(uplink ? ToText(uplink->address) : "", c.address) << ::testing::PrintToString(c.args);
    EXPECT_EQ(uplink && uplink->password ? *uplink->password : "", c.password);
    if (c.why.empty()) {
      EXPECT_EQ(args, std::vector<std::string>{"gate.cfg"}) << "the options are taken out";
    }
  }
}

}  // namespace
}  // namespace gate::rx
