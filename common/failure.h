// Failure numbers and texts. A failed file or command operation becomes a
// GateFailure carrying the number shown on screen ("Error nr  53 occurred.")
// and the standard text txgate names in its error report.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace gate {

enum FailureNumber : int {
  kCommandNotStarted = 5,
  kOutOfMemory = 7,
  kFileNotFound = 53,
  kDeviceIoError = 57,
  kDiskFull = 61,
  kInputPastEnd = 62,
  kBadFileName = 64,
  kTooManyFiles = 67,
  kPermissionDenied = 70,
  kDiskNotReady = 71,
  kDiskMediaError = 72,
  kPathFileAccessError = 75,
  kPathNotFound = 76,
};

// Maps an errno value to the failure number shown on screen. ENOENT is
// "path not found" when the directory part of path does not exist.
int FailureNumberForErrno(int err, std::string_view path = {});
std::string_view FailureText(int number);

class GateFailure : public std::runtime_error {
 public:
  // operation: what was being done ("open", "read", "write", ...); hint,
  // when given: what the sysop can do about it, said after the report.
  GateFailure(int number, std::string operation, std::string file, std::string hint = {});
  // The failure of a system call: its errno's text follows the report.
  static GateFailure FromErrno(int err, std::string operation, std::string file, std::string hint = {});

  // The same failure told with another operation (and hint).
  GateFailure Reworded(std::string operation, std::string hint = {}) const {
    return GateFailure(number_, std::move(operation), file_, std::move(hint), err_);
  }

  int number() const { return number_; }
  int err() const { return err_; }  // 0 unless made from an errno
  const std::string& operation() const { return operation_; }
  const std::string& file() const { return file_; }
  const std::string& hint() const { return hint_; }

 private:
  GateFailure(int number, std::string operation, std::string file, std::string hint, int err);

  int number_;
  std::string operation_;
  std::string file_;
  std::string hint_;
  int err_ = 0;
};

}  // namespace gate
