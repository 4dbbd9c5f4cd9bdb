#include "outbound/keyboard.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace gate::tx {
namespace {

class ClockPause : public Keyboard {
 public:
  explicit ClockPause(Clock& clock) : clock_(clock) {}
  void WaitForKey(std::chrono::milliseconds limit) override { clock_.Sleep(limit); }

 private:
  Clock& clock_;
};

// The terminal's settings from before the pause, for a signal that ends the
// program during it: the sysop's shell must not be left without echo.
termios g_savedTerminal;
constexpr std::array<int, 4> kEndingSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void RestoreTerminalAndDie(int sig) {
  tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTerminal);
  signal(sig, SIG_DFL);
  // The signal is blocked while its handler runs, so this one takes effect on return and the
  // parent sees the real cause of death.
  raise(sig);
}

class TerminalKeyboard : public Keyboard {
 public:
  explicit TerminalKeyboard(Clock& clock) : clock_(clock) {}

  void WaitForKey(std::chrono::milliseconds limit) override {
    termios saved {};
    if (tcgetattr(STDIN_FILENO, &saved) != 0) {
      clock_.Sleep(limit);
      return;
    }
    // Filled before the handlers are installed, because they may run at once and read it.
    g_savedTerminal = saved;
    std::array<struct sigaction, kEndingSignals.size()> previous {};
    struct sigaction restore {};
    restore.sa_handler = RestoreTerminalAndDie;
    sigemptyset(&restore.sa_mask);
    for (size_t i = 0; i < kEndingSignals.size(); ++i) {
      sigaction(kEndingSignals[i], &restore, &previous[i]);
    }

    termios quiet = saved;
    quiet.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    // With VMIN and VTIME both 0, read returns at once even when poll woke for a hangup and no
    // bytes are there.
    quiet.c_cc[VMIN] = 0;
    quiet.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0) {
      if (WaitReadable(limit)) {
        // A key may send several bytes (an arrow key's sequence): take all.
        std::array<char, 64> drop;
        (void)!read(STDIN_FILENO, drop.data(), drop.size());
      }
      tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    } else {
      clock_.Sleep(limit);
    }

    // Done after the settings are back, so a signal during the restore still meets the handler.
    for (size_t i = 0; i < kEndingSignals.size(); ++i) {
      sigaction(kEndingSignals[i], &previous[i], nullptr);
    }
  }

 private:
  static bool WaitReadable(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      // Taken anew on each pass, so an interrupted poll waits only for the rest of limit.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd in {STDIN_FILENO, POLLIN, 0};
      const int ready = poll(&in, 1, static_cast<int>(left.count()));
      if (ready > 0) return true;
      if (ready == 0 || errno != EINTR) return false;
    }
  }

  Clock& clock_;
};

}  // namespace

std::unique_ptr<Keyboard> MakeConsoleKeyboard(Clock& clock) {
  // Changing a terminal's settings from the background would stop the job.
  if (isatty(STDIN_FILENO) && tcgetpgrp(STDIN_FILENO) == getpgrp()) {
    return std::make_unique<TerminalKeyboard>(clock);
  }
  return std::make_unique<ClockPause>(clock);
}

}  // namespace gate::tx
