/*
 * Builds an eight-digit name from a clock time and moves it on, second by second, until no file or
 * held name stands in its way. TakeFreeClockName reads the clock once and computes the later
 * seconds itself. The name it returns is not reserved, so the caller must still create its file
 * exclusively.
 */
#include "outbound/items/clock_name.h"

#include <cstdio>

#include "common/dos_names.h"
#include "common/failure.h"

namespace gate::tx {
namespace {

constexpr int kSecondsPerDay = 24 * 60 * 60;

bool Free(const std::string& name, std::initializer_list<std::string_view> extensions,
          const std::function<bool(const std::string&)>& held) {
  for (std::string_view ext : extensions) {
    const std::string file = name + std::string(ext);
    // The name with "~" counts too, because an item is written under it before it gets its own.
    if (NameTaken("", file) || NameTaken("", file + "~") || (held && held(file))) return false;
  }
  return true;
}

}  // namespace

std::string ClockName(const LocalTime& time) {
  char name[16];
  std::snprintf(name, sizeof name, "%02d%02d%02d%02d", time.hour % 100, time.minute % 100,
                time.second % 100, time.month % 100);
  return name;
}

std::string TakeFreeClockName(Clock& clock, std::initializer_list<std::string_view> extensions,
                              const std::function<bool(const std::string&)>& held) {
  LocalTime time = clock.Now();
  const int start = time.hour * 3600 + time.minute * 60 + time.second;
  for (int step = 0; step < kSecondsPerDay; ++step) {
    // The search wraps at midnight: after 23:59:59 it tries 00:00:00, with the month unchanged.
    const int second = (start + step) % kSecondsPerDay;
    time.hour = second / 3600;
    time.minute = second / 60 % 60;
    time.second = second % 60;
    std::string name = ClockName(time);
    if (Free(name, extensions, held)) return name;
  }
  // Every second of the day is taken in this month: the directory is full
  // of item files that were never posted and removed.
  throw GateFailure(kTooManyFiles, "name a new file", ClockName(time) + std::string(*extensions.begin()));
}

}  // namespace gate::tx
