#include "scanner/msgid_serial.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "common/fd_io.h"
#include "common/regular_file.h"

namespace scan {
namespace {

constexpr std::chrono::milliseconds kLockStep{100};

// The file's serial; nothing for a file that holds nothing (empty, blanks
// or the zeros a power cut can leave); why set for one that holds
// something else.
std::optional<uint64_t> ReadSerial(int fd, const std::string& path, std::string& why) {
  // Larger than the 9 bytes of a good file, so extra content shows up as a wrong length and is not
  // cut off unseen.
  char text[32];
  size_t got = 0;
  if (const int err = gate::ReadFull(fd, text, sizeof text, got)) {
    why = "cannot read " + path + ": " + std::strerror(err);
    return std::nullopt;
  }
  const std::string_view content(text, got);
  // The explicit length 5 keeps the zero byte in the set; a plain literal would end before it.
  if (content.find_first_not_of(std::string_view(" \t\r\n\0", 5)) == std::string_view::npos) {
    return std::nullopt;
  }
  std::string_view line = content;
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  uint32_t value = 0;
  const auto [ptr, ec] = std::from_chars(line.data(), line.data() + line.size(), value, 16);
  // from_chars also takes shorter numbers and stops quietly at a bad digit, hence the checks of
  // length and end.
  if (line.size() != 8 || ec != std::errc() || ptr != line.data() + line.size()) {
    why = path + " does not hold a serial (8 hexadecimal digits); it is left as it is";
    return std::nullopt;
  }
  return value;
}

// The file at path, opened and locked: the one the name holds once the
// lock is had (another scan may have replaced it meanwhile).
gate::UniqueFd Lock(const std::string& path, gate::Clock& clock, std::chrono::milliseconds wait,
                    bool& heldElsewhere, std::string& why) {
  heldElsewhere = false;
  for (std::chrono::milliseconds waited{0};;) {
    gate::OpenedFile opened = gate::OpenRegularFile(path, O_RDWR | O_CREAT | O_NOFOLLOW);
    if (!opened.ok()) {
      why = "cannot open " + path + ": " + opened.Why();
      return gate::UniqueFd();
    }
    while (flock(opened.fd.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK) {
        why = "cannot lock " + path + ": " + std::strerror(errno);
        return gate::UniqueFd();
      }
      if (waited >= wait) {
        heldElsewhere = true;
        why = "another scan still holds " + path + " after " +
              std::to_string(std::chrono::duration_cast<std::chrono::seconds>(wait).count()) + " s";
        return gate::UniqueFd();
      }
      clock.Sleep(kLockStep);
      waited += kLockStep;
    }
    struct stat held {}, named {};
    if (fstat(opened.fd.get(), &held) == 0 && stat(path.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      return std::move(opened.fd);
    }
  }
}

}  // namespace

std::string SerialText(uint32_t serial) {
  std::string text(8, '0');
  for (int i = 7; i >= 0; --i, serial >>= 4) text[static_cast<size_t>(i)] = "0123456789abcdef"[serial & 0xF];
  return text;
}

std::optional<SerialCounter> SerialCounter::Take(const std::string& path, std::time_t now,
                                                 uint64_t atLeast, gate::Clock& clock,
                                                 std::chrono::milliseconds wait,
                                                 bool& heldElsewhere, std::string& why) {
  gate::UniqueFd lock = Lock(path, clock, wait, heldElsewhere, why);
  if (!lock) return std::nullopt;
  why.clear();
  const std::optional<uint64_t> stored = ReadSerial(lock.get(), path, why);
  if (!why.empty()) return std::nullopt;
  const uint64_t clockSeconds = now > 0 ? static_cast<uint64_t>(now) : 0;
  // With the clock at 1000 and atLeast 1, a missing file gives 66536 and a stored 500 gives 1000.
  // atLeast itself may be given, so callers pass one past the highest used.
  const uint64_t first =
      std::max({stored.value_or(clockSeconds + kSerialLead), clockSeconds, atLeast});
  return SerialCounter(std::move(lock), path, first, !stored);
}

std::optional<uint32_t> SerialCounter::Give() {
  // The highest 32-bit value is not given: the file keeps the one after
  // the last given, in 8 digits.
  if (next_ >= UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(next_++);
}

gate::Status SerialCounter::Commit(gate::DiskCommit& disk) const {
  // Nine bytes in place, in the first sector: a power cut leaves the old
  // serial or the new one (or, in a new file, nothing, which goes on past
  // the lead), and the sync is of the data alone.
  const std::string text = SerialText(static_cast<uint32_t>(next_)) + "\n";
  gate::Status written = disk.WriteAt(lock_.get(), path_, 0, text.data(), text.size());
  if (written.ok()) written = disk.SyncFdData(lock_.get(), path_);
  return written.ok() ? written : gate::Status::FromErrno(written.err(), "cannot write", path_);
}

}  // namespace scan
