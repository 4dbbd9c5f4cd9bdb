// A real 80x25 terminal for screen tests: a tmux server of its own (its
// socket in the test's temp dir, so parallel tests never meet) whose pane
// is read back with capture-pane.
#pragma once

#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/text_lines.h"

namespace gate::testing {

// Runs a shell command line (test code only) and returns its output.
inline std::string Shell(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  std::array<char, 4096> buffer;
  for (size_t n; (n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) out.append(buffer.data(), n);
  pclose(pipe);
  return out;
}

inline bool TmuxAvailable() { return !Shell("command -v tmux").empty(); }

class TmuxServer {
 public:
  explicit TmuxServer(std::string socketPath)
      : socket_(std::move(socketPath)),
        tmux_("env LC_ALL=C.UTF-8 TERM=xterm tmux -u -f /dev/null -S '" + socket_ + "'") {}
  ~TmuxServer() {
    Shell(tmux_ + " kill-server 2>/dev/null");
    std::remove(socket_.c_str());
  }
  TmuxServer(const TmuxServer&) = delete;
  TmuxServer& operator=(const TmuxServer&) = delete;

  // The tmux command line for this server, to build session commands with.
  const std::string& tmux() const { return tmux_; }

  // Starts an 80x25 session running shellCommand; when it ends, the
  // channel done is signalled and the pane stays open to be read.
  void Start(const std::string& shellCommand, const std::string& done) const {
    Shell(tmux_ + " new-session -d -x 80 -y 25 \"" + shellCommand + "; " + tmux_ +
          " wait-for -S " + done + "; sleep 30\" 2>&1");
  }
  void WaitFor(const std::string& done) const { Shell("timeout 20 " + tmux_ + " wait-for " + done); }

  // The pane's 25 rows (with SGR codes when escapes is set).
  std::vector<std::string> Capture(bool escapes = false) const {
    std::vector<std::string> rows = SplitLines(Shell(tmux_ + " capture-pane -p" + (escapes ? " -e" : "")));
    rows.resize(25);
    return rows;
  }

  // Captures until ready holds (tmux may still be taking in the last
  // output) or a few seconds have passed; returns the last capture.
  std::vector<std::string> CaptureWhen(const std::function<bool(const std::vector<std::string>&)>& ready) const {
    std::vector<std::string> rows;
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
      rows = Capture();
      if (ready(rows)) break;
    }
    return rows;
  }

 private:
  std::string socket_;
  std::string tmux_;
};

}  // namespace gate::testing
