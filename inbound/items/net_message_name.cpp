/*
 * Turns a clock time into a file name and steps on second by second until the caller's test finds
 * a name free. The caller keeps resume between calls, so one search goes on where the last ended.
 */
#include "inbound/items/net_message_name.h"

#include <chrono>
#include <tuple>


namespace gate::rx {

namespace {

// The names of one month repeat after a day, so a day of seconds tries
// every name the month has.
constexpr int kSecondsPerDay = 24 * 60 * 60;

bool Earlier(const LocalTime& a, const LocalTime& b) {
  return std::tie(a.year, a.month, a.day, a.hour, a.minute, a.second) <
         std::tie(b.year, b.month, b.day, b.hour, b.minute, b.second);
}

}  // namespace

std::string NetMessageName(const LocalTime& time) {
  std::string name;
  for (int field : {time.second, time.hour, time.minute, time.month}) {
    name += static_cast<char>('0' + field / 10 % 10);
    name += static_cast<char>('0' + field % 10);
  }
  return name + ".PEP";
}

LocalTime NextSecond(const LocalTime& time) {
  using namespace std::chrono;
  // Plain calendar arithmetic on the local fields, with no time zone or daylight-saving shift:
  // 23:59:59 on 31 December becomes 00:00:00 on 1 January of the next year.
  sys_seconds at = sys_days{year{time.year} / time.month / time.day} + hours{time.hour} +
                   minutes{time.minute} + seconds{time.second} + seconds{1};
  auto day = floor<days>(at);
  year_month_day date{day};
  hh_mm_ss clock{at - day};
  LocalTime next;
  next.year = static_cast<int>(date.year());
  next.month = static_cast<int>(static_cast<unsigned>(date.month()));
  next.day = static_cast<int>(static_cast<unsigned>(date.day()));
  next.hour = static_cast<int>(clock.hours().count());
  next.minute = static_cast<int>(clock.minutes().count());
  next.second = static_cast<int>(clock.seconds().count());
  return next;
}

std::string FreeNetMessageName(Clock& clock, std::optional<LocalTime>& resume,
                               const std::function<bool(const std::string&)>& taken) {
  LocalTime time = clock.Now();
  // The later of the two wins, so a clock set back does not restart the search among names already
  // given out.
  if (resume && Earlier(time, *resume)) time = *resume;
  for (int tried = 0; tried < kSecondsPerDay; ++tried) {
    std::string name = NetMessageName(time);
    if (!taken(name)) {
      // Moved on only when a name is given out; a search that finds none leaves resume as it was.
      resume = NextSecond(time);
      return name;
    }
    time = NextSecond(time);
  }
  return {};
}

}  // namespace gate::rx
