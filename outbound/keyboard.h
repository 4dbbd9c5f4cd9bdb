// The console keyboard, read only to cut the settings pause short. Behind an
// interface so tests neither wait for real nor need a terminal.
#pragma once

#include <chrono>
#include <memory>

#include "common/clock.h"

namespace gate::tx {

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // Waits up to limit; a key press ends the wait at once (the key is read
  // and dropped).
  virtual void WaitForKey(std::chrono::milliseconds limit) = 0;
};

// On a terminal in the foreground: the key is read without echo and the
// terminal's settings are put back afterwards. Otherwise (cron, a pipe, a
// background job) there is no key to read and the pause runs out on clock.
std::unique_ptr<Keyboard> MakeConsoleKeyboard(Clock& clock);

}  // namespace gate::tx
