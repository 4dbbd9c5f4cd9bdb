// The Status of a file the scan could not open, in the words of its line:
// the system's errno, or what stood at the name instead of a regular file
// ("it is a FIFO", "it is a symbolic link").
#pragma once

#include <string>
#include <utility>

#include "common/failure.h"
#include "common/regular_file.h"
#include "common/status.h"

namespace scan {

inline gate::Status NotOpened(const gate::OpenedFile& opened, std::string step, std::string path) {
  if (opened.err != 0 && opened.notRegular.empty() && opened.linkRefusal.empty()) {
    return gate::Status::FromErrno(opened.err, std::move(step), std::move(path));
  }
  return gate::Status::Failed(gate::kPathFileAccessError, std::move(step), std::move(path), opened.Why());
}

}  // namespace scan
