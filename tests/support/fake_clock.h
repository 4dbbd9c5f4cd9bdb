// A clock that reads the time a test set and never waits. Each wait is
// noted and runs onSleep; with waitsPass it also moves the time on by its
// length (within the day: the date stays), for runs whose names follow
// the clock through their pauses.
#pragma once

#include <chrono>
#include <functional>
#include <vector>

#include "common/clock.h"

namespace gate::testing {

class FakeClock : public Clock {
 public:
  explicit FakeClock(LocalTime start, bool waitsPass = false) : now(start), waitsPass_(waitsPass) {}

  LocalTime now;
  std::vector<std::chrono::milliseconds> sleeps;
  std::function<void()> onSleep;  // runs inside each wait

  LocalTime Now() override { return now; }
  void Sleep(std::chrono::milliseconds duration) override {
    sleeps.push_back(duration);
    if (waitsPass_) {
      int seconds = now.hour * 3600 + now.minute * 60 + now.second + static_cast<int>(duration.count() / 1000);
      seconds %= 24 * 3600;
      now.hour = seconds / 3600;
      now.minute = seconds / 60 % 60;
      now.second = seconds % 60;
    }
    if (onSleep) onSleep();
  }

 private:
  bool waitsPass_;
};

}  // namespace gate::testing
