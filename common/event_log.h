// The run's log file, kept the way a node's mailer and tosser keep theirs:
// one line per event, appended, each with a mark, the local time and the
// program's name and process number:
//
//   + 21 Dec 2026 01:58:38 rxgate[4321] packet 0000ABCD.PKT read
//
// Marks: '+' a run's start and end and each file handled (a bundle
// unpacked, a packet read or removed, an item posted); '-' a detail (each
// record tossed, a duplicate passed by); '?' a warning: something left for
// the sysop (a packet renamed to .BAD, a bundle left); '!' an error report.
//
// A line is written with one write() to a file opened for appending, so
// lines of programs that run side by side never interleave. Bytes from the
// network may stand in a line: every byte below 0x20, 0x7F and every byte
// from 0x80 up is written as \xNN, so the log never carries a control
// code to the terminal that shows it. Writing is best effort: a log that
// fails never stops or changes a run; its first failed write is said once
// on standard error. The log is opened anew by every run and only ever
// appended to, so a rotation between two runs loses no line.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/clock.h"
#include "common/status.h"
#include "common/unique_fd.h"

namespace gate {

enum class LogMark : char {
  kEvent = '+',
  kDetail = '-',
  kWarning = '?',
  kError = '!',
};

class EventLog {
 public:
  // A log that writes nothing (no --log given).
  EventLog() = default;
  EventLog(const EventLog&) = delete;
  EventLog& operator=(const EventLog&) = delete;

  // Opens path for appending (created 0644 when missing). A failure when
  // it cannot be opened or is not a regular file (a FIFO would hold the
  // run until someone read it); the log then stays closed.
  Status Open(const std::string& path, std::string_view program, Clock& clock);

  bool enabled() const { return fd_.valid(); }

  // The log of a run started without --log: writes nothing.
  static EventLog& Disabled();

  void Line(LogMark mark, std::string_view text);
  void Event(std::string_view text) { Line(LogMark::kEvent, text); }
  void Detail(std::string_view text) { Line(LogMark::kDetail, text); }
  void Warning(std::string_view text) { Line(LogMark::kWarning, text); }
  void Error(std::string_view text) { Line(LogMark::kError, text); }

 private:
  UniqueFd fd_;
  std::string path_;
  std::string program_;
  Clock* clock_ = nullptr;
  bool writeFailed_ = false;  // said on standard error already
};

// Opens the log the command line asked for, if any. A log that cannot be
// opened is said on standard error ("rxgate: log FILE not opened: ...")
// and the run goes on without it: mail must not wait for a log.
void OpenLogOrSay(EventLog& log, const std::optional<std::string>& path, std::string_view program,
                  Clock& clock);

// The line's text as it is written: unsafe bytes as \xNN.
std::string EscapeForLog(std::string_view text);

}  // namespace gate
