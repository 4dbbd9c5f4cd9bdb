#include "scanner/echomail.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "scanner/msgid_serial.h"
#include "common/packet_format.h"
#include "common/program_options.h"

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

bool IsTearLine(std::string_view line) {
  return line.substr(0, 3) == "---" && (line.size() == 3 || line[3] == ' ');
}

// The end of the line that starts at at: where its line end (CR LF, CR or
// LF) starts, and where the next line starts.
size_t LineEnd(std::string_view text, size_t at, size_t& next) {
  size_t end = text.find_first_of("\r\n", at);
  if (end == std::string_view::npos) {
    next = end = text.size();
  } else {
    next = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
  }
  return end;
}

bool StartsWith(std::string_view line, std::string_view start) { return line.substr(0, start.size()) == start; }

// Whether a line among the kludges at the head of a text stays a kludge: a
// route line is the scanners' own, never the text's.
bool IsOwnKludge(std::string_view line) { return !line.empty() && line[0] == '\x01' && !StartsWith(line, "\x01PATH"); }

// Appends a line of the text made harmless (see echomail.h).
void AppendHarmless(std::string& text, std::string_view line) {
  if (!line.empty() && line[0] == '\x01') {
    text += '@';
    line.remove_prefix(1);
  } else if (StartsWith(line, "SEEN-BY:")) {
    text += "SEEN+BY:";
    line.remove_prefix(8);
  } else if (StartsWith(line, "AREA:")) {
    text += "AREA+";
    line.remove_prefix(5);
  } else if (StartsWith(line, " * Origin:")) {
    text += " + Origin:";
    line.remove_prefix(10);
  } else if (IsTearLine(line)) {
    text += "-+-";
    line.remove_prefix(3);
  }
  text.append(line);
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

EchoLines::EchoLines(const EchoContext& echo) {
  const std::string version(gate::kVersion);
  area.append("AREA:").append(echo.area).append("\r");
  msgid.append("\x01MSGID: ").append(ToText(echo.self)).append(" ");
  pid.append("\x01PID: gatescan ").append(version).append("\r");
  tear.append("--- gatescan ").append(version).append("\r");
  tail.append(OriginLine(echo.origin, echo.self)).append("\r");
  const std::string seenBy = SeenByLine(echo.self, echo.uplink);
  if (seenBy != "SEEN-BY:") tail.append(seenBy).append("\r");
  if (echo.self.point == 0) {
    tail.append("\x01PATH: ").append(std::to_string(echo.self.net)).append("/");
    tail.append(std::to_string(echo.self.node)).append("\r");
  }
}

std::string OwnMsgid(std::string_view hudsonText) {
  for (size_t at = 0, next = 0; at < hudsonText.size(); at = next) {
    const std::string_view line = hudsonText.substr(at, LineEnd(hudsonText, at, next) - at);
    if (!IsOwnKludge(line)) break;
    if (StartsWith(line, "\x01MSGID:")) {
      std::string_view value = line.substr(7);
      value.remove_prefix(std::min(value.find_first_not_of(' '), value.size()));
      return std::string(value);
    }
  }
  return "";
}

std::string EchomailText(const EchoLines& lines, std::string_view hudsonText,
                         std::optional<uint32_t> serial, size_t& nulBytes) {
  std::string withoutNuls;
  nulBytes = 0;
  if (hudsonText.find('\0') != std::string_view::npos) {
    withoutNuls.reserve(hudsonText.size());
    for (const char c : hudsonText) {
      if (c == '\0') ++nulBytes;
      else withoutNuls += c;
    }
    hudsonText = withoutNuls;
  }
  std::string text;
  text.reserve(lines.area.size() + lines.msgid.size() + 9 + lines.pid.size() + hudsonText.size() +
               lines.tear.size() + lines.tail.size());
  text.append(lines.area);
  if (serial) text.append(lines.msgid).append(SerialText(*serial)).append("\r");
  // Where the last line that holds anything starts: a tear line there is
  // the text's own.
  const size_t lastFilled = hudsonText.find_last_not_of("\r\n");
  const size_t lastStart =
      lastFilled == std::string_view::npos ? hudsonText.size() : hudsonText.find_last_of("\r\n", lastFilled) + 1;
  bool head = true, ownTear = false;
  for (size_t at = 0, next = 0; at < hudsonText.size(); at = next) {
    const std::string_view line = hudsonText.substr(at, LineEnd(hudsonText, at, next) - at);
    // With the scanner's MSGID, a MSGID line of the head that holds none
    // would be a second one.
    if (head && IsOwnKludge(line) && !(serial && StartsWith(line, "\x01MSGID:"))) {
      text.append(line);
    } else if (head && IsOwnKludge(line)) {
      AppendHarmless(text, line);
    } else {
      if (head) {
        // The kludges of the head are done: the scanner's PID unless the
        // text has its own.
        head = false;
        if (text.find("\r\x01PID:") == std::string::npos) text.append(lines.pid);
      }
      if (at == lastStart && IsTearLine(line)) {
        ownTear = true;
        text.append(line);
      } else {
        AppendHarmless(text, line);
      }
    }
    text += '\r';
  }
  if (head && text.find("\r\x01PID:") == std::string::npos) text.append(lines.pid);
  if (!ownTear) text.append(lines.tear);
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
                              std::string_view hudsonText, std::optional<uint32_t> serial,
                              const DateTime& fallback, size_t& nulBytes) {
  PacketMessage m;
  m.attribute = (header.attribute & gate::hudson::kAttrPrivate) ? gate::packet::kAttrPrivate : 0;
  m.cost = header.cost;
  m.written = WrittenAt(header, fallback);
  m.to = header.to;
  m.from = header.from;
  m.subject = header.subject;
  m.text = EchomailText(lines, hudsonText, serial, nulBytes);
  return m;
}

}  // namespace scan
