// Opening a file a run reads or writes without ever waiting on what stands
// at its name. A FIFO, a terminal or a device opened the ordinary way can
// hold the run for good (and with it the run's lock); opened without
// blocking it opens at once, is seen for what it is, and is refused. Only a
// regular file is handed back, in blocking mode again for the ordinary
// reads and writes.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "common/status.h"
#include "common/unique_fd.h"

namespace gate {

struct OpenedFile {
  UniqueFd fd;
  int err = 0;  // the errno of an open or fstat that failed
  // What stood at the name instead of a regular file ("a FIFO", "a
  // folder", ...), for the line that says so; empty otherwise.
  std::string_view notRegular;
  // Why a symbolic link at the name was not followed (door_file.h); empty
  // otherwise.
  std::string linkRefusal;

  bool ok() const { return fd.valid(); }
  // "No such file or directory", "it is a FIFO", the link's refusal: why
  // it was not opened.
  std::string Why() const;
  // The same as what the open of path came to: ok, or the step "open",
  // path, the errno and Why() as its words.
  Status ToStatus(const std::string& path) const;
};

// Opens path with flags (O_RDONLY, O_RDWR | O_CREAT, ...; O_CLOEXEC and
// O_NOCTTY are added) and mode for a file it creates. A symbolic link is
// followed unless flags hold O_NOFOLLOW, which then refuses it as "a
// symbolic link".
OpenedFile OpenRegularFile(const std::string& path, int flags, mode_t mode = 0644);

// "a folder", "a FIFO", "a character device", "a block device", "a socket",
// "a symbolic link"; empty for a regular file.
std::string_view KindOfNonRegular(mode_t mode);

}  // namespace gate
