/*
 * Turns one stored message into the form that goes into a packet. ToPacketMessage is the entry: it
 * copies names, subject and cost, and leaves the date to WrittenAt and the text to EchomailText.
 * An unreadable date is no error but yields the caller's fallback.
 */
#include "echomail.h"

#include <cctype>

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

}  // namespace

std::string EchomailText(std::string_view area, std::string_view hudsonText) {
  std::string text = "AREA:";
  text += area;
  text += '\r';
  for (size_t i = 0; i < hudsonText.size(); ++i) {
    // Only an LF right after a CR is dropped: "a\r\nb" becomes "a\rb", while a lone LF stays.
    if (hudsonText[i] == '\n' && i > 0 && hudsonText[i - 1] == '\r') continue;
    text += hudsonText[i];
  }
  return text;
}

DateTime WrittenAt(const HudsonHeader& header, const DateTime& fallback) {
  const std::string_view date = header.date, time = header.time;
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
  // The -1 that TwoDigits gives for non-digits lies outside all these ranges, so it is caught
  // here.
  if (when.month < 1 || when.month > 12 || when.day < 1 || when.day > 31 || year < 0 ||
      when.hour < 0 || when.hour > 23 || when.minute < 0 || when.minute > 59) {
    return fallback;
  }
  // 79 becomes 2079 and 80 becomes 1980.
  when.year = year < 80 ? 2000 + year : 1900 + year;
  return when;
}

PacketMessage ToPacketMessage(const HudsonHeader& header, std::string_view hudsonText,
                              std::string_view area, const DateTime& fallback) {
  PacketMessage m;
  // Only the private bit crosses over; other bits, such as the unmoved flag, stay out of the
  // packet.
  m.attribute = (header.attribute & kPrivate) ? kFidoPrivate : 0;
  m.cost = header.cost;
  m.written = WrittenAt(header, fallback);
  m.to = header.to;
  m.from = header.from;
  m.subject = header.subject;
  m.text = EchomailText(area, hudsonText);
  return m;
}

}  // namespace scan
