/*
 * Turns a message of the Hudson base into an echomail packet message. EchoLines prepares the parts
 * that stay the same for an echo; EchomailText then joins them around each message's serial and
 * body, and ToPacketMessage adds the header fields and the date from WrittenAt. The order of the
 * text is fixed: area, MSGID, PID, body, tear line, origin, SEEN-BY, PATH, each line ended by a
 * CR.
 */
#include "echomail.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "msgid_serial.h"
#include "packet_format.h"
#include "program_options.h"

namespace scan {
namespace {

// Two digits at text[at], or -1.
int TwoDigits(std::string_view text, size_t at) {
  if (at + 2 > text.size()) return -1;
  const unsigned char a = static_cast<unsigned char>(text[at]);
  const unsigned char b = static_cast<unsigned char>(text[at + 1]);
  if (!std::isdigit(a) || !std::isdigit(b)) return -1;
  return (a - '0') * 10 + (b - '0');
}

// True when the last line of text that holds anything is a tear line.
bool EndsWithTearLine(std::string_view text) {
  // Drops the empty lines at the end. For text of nothing but CRs, npos + 1 wraps to 0 and rest is
  // empty.
  const std::string_view rest = text.substr(0, text.find_last_not_of('\r') + 1);
  const size_t cut = rest.rfind('\r');
  const std::string_view last = cut == std::string_view::npos ? rest : rest.substr(cut + 1);
  // Three dashes count only alone or before a space, so a ruler such as "-----" is no tear line.
  return last.substr(0, 3) == "---" && (last.size() == 3 || last[3] == ' ');
}

// Net/node of the two nodes in net order, the second net written only when
// it changes: "SEEN-BY: 250/10 20". A point is not named: two-dimensional
// SEEN-BY and PATH entries cannot hold it, and its boss adds itself.
std::string SeenByLine(const FidoAddress& self, const FidoAddress& uplink) {
  std::vector<std::pair<uint16_t, uint16_t>> nodes;
  if (self.point == 0) nodes.emplace_back(self.net, self.node);
  if (uplink.point == 0) nodes.emplace_back(uplink.net, uplink.node);
  std::sort(nodes.begin(), nodes.end());
  // Sorting has put equal pairs side by side, so a node that is both self and uplink is named
  // once.
  nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
  std::string line = "SEEN-BY:";
  // No 16-bit net equals -1, so the first node always gets its net written.
  int lastNet = -1;
  for (const auto& [net, node] : nodes) {
    line += ' ';
    if (net != lastNet) line += std::to_string(net) + "/";
    line += std::to_string(node);
    lastNet = net;
  }
  return line;
}

}  // namespace

std::string OriginLine(std::string_view origin, const FidoAddress& self) {
  constexpr std::string_view kStart = " * Origin: ";
  const std::string address = " (" + ToText(self) + ")";
  // The address is kept whole and the origin text gives way: it gets what the limit leaves after
  // the start and the address.
  const size_t room = kOriginLineLimit - kStart.size() - address.size();
  std::string_view text = origin.substr(0, room);
  // Only a shortened text is trimmed, as the cut may fall just after a space; a text that fits
  // keeps its own trailing spaces.
  if (text.size() < origin.size()) text = text.substr(0, text.find_last_not_of(' ') + 1);
  std::string line(kStart);
  line += text;
  line += address;
  return line;
}

std::string MsgidOf(const FidoAddress& self, uint32_t serial) {
  return ToText(self) + " " + SerialText(serial);
}

// head stops just before the serial and pid starts with the CR that ends the MSGID line, so
// EchomailText only has to put the serial between them.
EchoLines::EchoLines(const EchoContext& echo) {
  const std::string version(gate::kVersion);
  head.append("AREA:").append(echo.area).append("\r\x01MSGID: ").append(ToText(echo.self)).append(" ");
  pid.append("\r\x01PID: gatescan ").append(version).append("\r");
  tear.append("--- gatescan ").append(version).append("\r");
  tail.append(OriginLine(echo.origin, echo.self)).append("\r");
  const std::string seenBy = SeenByLine(echo.self, echo.uplink);
  // When both ends are points the line names nobody, and it is left out.
  if (seenBy != "SEEN-BY:") tail.append(seenBy).append("\r");
  if (echo.self.point == 0) {
    tail.append("\x01PATH: ").append(std::to_string(echo.self.net)).append("/");
    tail.append(std::to_string(echo.self.node)).append("\r");
  }
}

std::string EchomailText(const EchoLines& lines, std::string_view hudsonText, uint32_t serial) {
  std::string text;
  text.reserve(lines.head.size() + 8 + lines.pid.size() + hudsonText.size() + 1 + lines.tear.size() +
               lines.tail.size());
  text.append(lines.head).append(SerialText(serial)).append(lines.pid);
  // CR LF becomes the CR that ends a line in a packet, a run at a time.
  for (size_t at = 0; at < hudsonText.size();) {
    size_t lf = hudsonText.find('\n', at);
    if (lf == std::string_view::npos) lf = hudsonText.size();
    text.append(hudsonText.substr(at, lf - at));
    // An LF after a CR is dropped, as the CR is already copied with the run; a lone LF is kept.
    // "a\r\nb\nc" becomes "a\rb\nc".
    if (lf < hudsonText.size() && (lf == 0 || hudsonText[lf - 1] != '\r')) text += '\n';
    at = lf + 1;
  }
  // pid ends in a CR, so text is never empty here and an empty body adds no blank line.
  if (text.back() != '\r') text += '\r';
  // A body that brings its own tear line keeps it and gets no second one.
  if (!EndsWithTearLine(text)) text.append(lines.tear);
  text.append(lines.tail);
  return text;
}

DateTime WrittenAt(const HudsonHeader& header, const DateTime& fallback) {
  const std::string_view date = header.date, time = header.time;
  // Expects "MM-DD-YY" and "HH:MM"; anything of another shape, an empty field included, gets the
  // fallback.
  if (date.size() != 8 || date[2] != '-' || date[5] != '-' || time.size() != 5 || time[2] != ':') {
    return fallback;
  }
  DateTime when;
  when.month = TwoDigits(date, 0);
  when.day = TwoDigits(date, 3);
  const int year = TwoDigits(date, 6);
  when.hour = TwoDigits(time, 0);
  when.minute = TwoDigits(time, 3);
  when.second = 0;
  // TwoDigits gives -1 for anything but two digits, which fails the lower bound of its field here.
  if (when.month < 1 || when.month > 12 || when.day < 1 || when.day > 31 || year < 0 ||
      when.hour < 0 || when.hour > 23 || when.minute < 0 || when.minute > 59) {
    return fallback;
  }
  // Two-digit years turn at 80: "79" is read as 2079 and "80" as 1980.
  when.year = year < 80 ? 2000 + year : 1900 + year;
  return when;
}

PacketMessage ToPacketMessage(const EchoLines& lines, const HudsonHeader& header,
                              std::string_view hudsonText, uint32_t serial,
                              const DateTime& fallback) {
  PacketMessage m;
  // Only the private bit crosses over, translated from one format's constant to the other's; the
  // remaining Hudson bits are dropped.
  m.attribute = (header.attribute & gate::hudson::kAttrPrivate) ? gate::packet::kAttrPrivate : 0;
  m.cost = header.cost;
  m.written = WrittenAt(header, fallback);
  m.to = header.to;
  m.from = header.from;
  m.subject = header.subject;
  m.text = EchomailText(lines, hudsonText, serial);
  return m;
}

}  // namespace scan
