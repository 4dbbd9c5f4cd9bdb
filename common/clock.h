// Clock and waits behind an interface, so tests run with a fixed clock and
// without waiting.
#pragma once

#include <chrono>

namespace gate {

struct LocalTime {
  int year = 1970;   // four digits
  int month = 1;     // 1..12
  int day = 1;       // 1..31
  int hour = 0;      // 0..23
  int minute = 0;
  int second = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalTime Now() = 0;
  virtual void Sleep(std::chrono::milliseconds duration) = 0;
};

class SystemClock : public Clock {
 public:
  LocalTime Now() override;
  void Sleep(std::chrono::milliseconds duration) override;
};

}  // namespace gate
