#include "msgid_serial.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "disk_commit.h"
#include "fd_io.h"
#include "regular_file.h"
#include "unique_fd.h"

namespace scan {
namespace {

// The stored next serial: 0 when the file does not exist yet.
std::optional<uint64_t> ReadStored(const std::string& path, std::string& why) {
  const gate::OpenedFile opened = gate::OpenRegularFile(path, O_RDONLY);
  if (!opened.ok()) {
    if (opened.err == ENOENT) return 0;
    why = "cannot read " + path + ": " + opened.Why();
    return std::nullopt;
  }
  const gate::UniqueFd& fd = opened.fd;
  char text[32];
  size_t got = 0;
  (void)gate::ReadFull(fd.get(), text, sizeof text, got);  // what could be read is all there is to go on
  std::string_view line(text, got);
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  uint32_t value = 0;
  const auto [ptr, ec] = std::from_chars(line.data(), line.data() + line.size(), value, 16);
  if (line.size() != 8 || ec != std::errc() || ptr != line.data() + line.size()) {
    why = path + " does not hold a serial (8 hexadecimal digits); it is left as it is";
    return std::nullopt;
  }
  return value;
}

bool WriteDurably(const std::string& baseDir, const std::string& path, uint64_t next,
                  std::string& why) {
  const std::string temporary = path + ".new";
  char line[16];
  std::snprintf(line, sizeof line, "%08llx\n", static_cast<unsigned long long>(next));
  gate::UniqueFd fd(open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  int err = !fd ? errno : gate::WriteAll(fd.get(), line, std::strlen(line));
  if (err == 0) err = gate::SyncFd(fd.get());
  fd.reset();
  if (err == 0 && rename(temporary.c_str(), path.c_str()) != 0) err = errno;
  if (err == 0) err = gate::SyncDirectory(baseDir);
  if (err != 0) {
    unlink(temporary.c_str());
    why = "cannot keep the next MSGID serial in " + path + ": " + std::strerror(err);
    return false;
  }
  return true;
}

}  // namespace

std::string SerialText(uint32_t serial) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(serial));
  return text;
}

std::optional<uint32_t> ReserveSerials(const std::string& baseDir, uint32_t count,
                                       std::time_t now, std::string& why) {
  const std::string path = baseDir + "/" + kSerialFile;
  const std::optional<uint64_t> stored = ReadStored(path, why);
  if (!stored) return std::nullopt;
  const uint64_t first = std::max<uint64_t>(*stored, now > 0 ? static_cast<uint64_t>(now) : 0);
  const uint64_t next = first + count;
  if (next > UINT32_MAX) {
    why = "the MSGID serials of " + path + " are used up";
    return std::nullopt;
  }
  if (!WriteDurably(baseDir, path, next, why)) return std::nullopt;
  return static_cast<uint32_t>(first);
}

}  // namespace scan
