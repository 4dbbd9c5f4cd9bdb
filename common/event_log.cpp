/*
 * Appends escaped, time-stamped lines to a log file without ever letting a log failure reach the
 * caller of Line. Until Open has succeeded, Line returns at once, so callers need not ask whether
 * a log is in use. Trouble with opening through OpenLogOrSay, or with the first failed write, is
 * told on standard error instead.
 */
#include "common/event_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "common/fd_io.h"
#include "common/regular_file.h"

namespace gate {

namespace {

constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

std::string EscapeForLog(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Unsigned, so that bytes from 0x80 up print as two hex digits; the escape is then four
  // characters and its terminator.
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else if (c == '\\') {
      // Doubling the backslash keeps an escape apart from text that looks like one: a newline byte
      // becomes \x0A, the four typed characters become \\x0A.
      out += "\\\\";
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

EventLog& EventLog::Disabled() {
  static EventLog none;
  return none;
}

void OpenLogOrSay(EventLog& log, const std::optional<std::string>& path, std::string_view program,
                  Clock& clock) {
  if (!path) return;
  const Status opened = log.Open(*path, program, clock);
  if (opened.ok()) return;
  std::fprintf(stderr, "%s: log %s not opened: %s; the run goes on without it\n",
               std::string(program).c_str(), EscapeForLog(*path).c_str(), opened.Words().c_str());
}

Status EventLog::Open(const std::string& path, std::string_view program, Clock& clock) {
  OpenedFile opened = OpenRegularFile(path, O_WRONLY | O_APPEND | O_CREAT, 0644);
  // The members change only after a successful open. The clock is kept by pointer and must outlive
  // the log's use.
  if (!opened.ok()) return opened.ToStatus(path);
  fd_ = std::move(opened.fd);
  path_ = path;
  writeFailed_ = false;
  program_ = std::string(program);
  clock_ = &clock;
  return Status();
}

void EventLog::Line(LogMark mark, std::string_view text) {
  if (!fd_) return;
  const LocalTime t = clock_->Now();
  // A month outside 1 to 12 is shown as Jan rather than indexing past the table.
  const int month = t.month >= 1 && t.month <= 12 ? t.month - 1 : 0;
  char head[96];
  std::snprintf(head, sizeof head, "%c %02d %s %04d %02d:%02d:%02d %s[%ld] ",
                static_cast<char>(mark), t.day, kMonths[month], t.year, t.hour, t.minute,
                t.second, program_.c_str(), static_cast<long>(getpid()));
  std::string line = head;
  line += EscapeForLog(text);
  line += '\n';
  const int err = WriteAll(fd_.get(), line.data(), line.size());
  if (err != 0 && !writeFailed_) {
    // Said once: a full disk would otherwise repeat it for every event.
    writeFailed_ = true;
    std::fprintf(stderr, "%s: log %s not written: %s; the run goes on without it\n", program_.c_str(),
                 EscapeForLog(path_).c_str(), std::strerror(err));
  }
}

}  // namespace gate
