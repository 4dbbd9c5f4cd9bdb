// What a step came to: ok, or what failed: the step ("open", "read",
// "sync"...), the path it worked on, and the errno the system gave, or the
// failure number and words of a fault that is not the system's (a record
// cut short, a format a reader does not know). Returned by the platform
// calls, the formats' readers and writers and the run steps; the program
// that reports it decides the words of the report.
//
// An ok Status holds nothing, so returning one costs a null pointer; a
// failure is copied by sharing its one description.
#pragma once

#include <memory>
#include <string>

#include "common/failure.h"

namespace gate {

class [[nodiscard]] Status {
 public:
  Status() = default;  // ok

  // The one place an errno becomes a failure; err 0 is ok. The failure
  // number is taken now, while the path's folders are as the call saw them.
  static Status FromErrno(int err, std::string step, std::string path = {});
  // A failure the system did not give: its failure number and what it is.
  static Status Failed(int number, std::string step, std::string path = {}, std::string detail = {});

  bool ok() const { return state_ == nullptr; }

  const std::string& step() const;
  const std::string& path() const;
  int err() const;     // 0 when ok or not from an errno
  int number() const;  // the failure number shown on screen; 0 when ok
  // The system's words for err, or the detail of a failure of its own.
  std::string Words() const;
  // "step path: words", for a log line; "ok" when ok.
  std::string ToString() const;

  // The same failure with another step, as a caller names what it was doing.
  Status WithStep(std::string step) const;
  // The failure as txgate's error report throws it (hint: what to do).
  GateFailure ToFailure(std::string hint = {}) const;

 private:
  struct State {
    int number;
    int err;
    std::string step;
    std::string path;
    std::string detail;
  };
  explicit Status(State state) : state_(std::make_shared<const State>(std::move(state))) {}

  std::shared_ptr<const State> state_;
};

}  // namespace gate
