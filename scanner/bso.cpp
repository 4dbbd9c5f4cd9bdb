#include "scanner/bso.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <future>
#include <optional>

#include "common/disk_commit.h"
#include "common/dos_names.h"
#include "scanner/durable_file.h"
#include "common/fd_io.h"
#include "common/folder_of.h"
#include "common/regular_file.h"
#include "common/unique_fd.h"

namespace scan {
namespace {

int MakeFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) return 0;
  return errno;
}

}  // namespace

NodeOutbound OutboundOf(const std::string& outboundDir, int outboundZone, const FidoAddress& node) {
  std::string base = outboundDir;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  char text[32];
  NodeOutbound out;
  out.folder = base;
  if (node.zone != outboundZone) {
    std::snprintf(text, sizeof text, ".%03x", static_cast<unsigned>(node.zone));
    out.folder += text;
  }
  out.zoneFolder = out.folder;
  std::snprintf(text, sizeof text, "%04x%04x", static_cast<unsigned>(node.net),
                static_cast<unsigned>(node.node));
  out.stem = text;
  if (node.point != 0) {
    out.folder += "/" + out.stem + ".pnt";
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(node.point));
    out.stem = text;
  }
  return out;
}

int MakeNodeFolder(const NodeOutbound& node) {
  if (const int err = MakeFolder(node.zoneFolder)) return err;
  return MakeFolder(node.folder);
}

BusyFlag::~BusyFlag() {
  if (!path_.empty()) unlink(path_.c_str());
}

namespace {

// Why the flag at path no longer stands for a process at work, or nothing
// while it does. Only a regular file is ever taken for stale.
std::optional<std::string> WhyStale(const std::string& path, std::time_t now, struct stat& seen) {
  const gate::OpenedFile opened = gate::OpenRegularFile(path, O_RDONLY | O_NOFOLLOW);
  if (!opened.ok() || fstat(opened.fd.get(), &seen) != 0) return std::nullopt;
  char text[32];
  size_t got = 0;
  (void)gate::ReadFull(opened.fd.get(), text, sizeof text, got);
  std::string_view content(text, got);
  while (!content.empty() && (content.front() == ' ' || content.front() == '\t')) content.remove_prefix(1);
  long pid = 0;
  const auto [end, ec] = std::from_chars(content.data(), content.data() + content.size(), pid);
  const bool namesProcess = ec == std::errc() && end != content.data() && pid > 0 &&
                            (end == content.data() + content.size() || *end == '\n' || *end == '\r' ||
                             *end == ' ');
  if (namesProcess) {
    // Our own process number in a flag we did not make is a reused one.
    if (pid == getpid() || (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)) {
      return "it names process " + std::to_string(pid) + ", which is not running here";
    }
  }
  const std::time_t age = now - seen.st_mtime;
  if (age > kOldBusyFlag.count()) {
    return "it is " + std::to_string(age / 3600) + " hours old, older than the " +
           std::to_string(kOldBusyFlag.count() / 3600) + " hours after which binkd takes a flag for stale";
  }
  return std::nullopt;
}

// Removes the flag at path if it is still the file seen: another process
// may have removed the stale flag meanwhile and made a new one of its own.
bool RemoveIfStillSeen(const std::string& path, const struct stat& seen) {
  const std::string aside = path + "." + std::to_string(getpid()) + ".stale";
  if (rename(path.c_str(), aside.c_str()) != 0) return false;
  struct stat now {};
  const bool same = lstat(aside.c_str(), &now) == 0 && now.st_dev == seen.st_dev && now.st_ino == seen.st_ino;
  // Someone else's new flag: put it back, unless yet another took its place.
  if (!same) (void)!link(aside.c_str(), path.c_str());
  unlink(aside.c_str());
  return same;
}

}  // namespace

namespace {

// Writes content into the open file and syncs it: 0 or the errno.
int WriteSynced(int fd, const std::string& content) {
  const int err = gate::PwriteAll(fd, 0, content.data(), content.size());
  return err != 0 ? err : gate::SyncFd(fd);
}

// Makes the file path holding content, whole, or nothing at all (a kill or
// a power cut at any moment never leaves it empty): the content is written
// and synced in a file without a name in path's folder (or, where the file
// system has none, under a temporary name of this process's), which is
// then linked to path; the link fails when path exists. 0, EEXIST when it
// does, or another errno.
int MakeWhole(const std::string& path, const std::string& content) {
  gate::UniqueFd unnamed(open(gate::FolderOf(path).c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0644));
  if (unnamed) {
    if (const int err = WriteSynced(unnamed.get(), content)) return err;
    const std::string self = "/proc/self/fd/" + std::to_string(unnamed.get());
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno != ENOENT) return errno;  // without /proc: by a name
  } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    return errno;
  }
  // The name holds this process's number: one left by a process that had
  // it before is that process's, long gone.
  const std::string temporary = path + "." + std::to_string(getpid()) + ".new";
  int err = 0;
  {
    gate::UniqueFd named(open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!named) return errno;
    err = WriteSynced(named.get(), content);
  }
  if (err == 0 && link(temporary.c_str(), path.c_str()) != 0) err = errno;
  unlink(temporary.c_str());
  return err;
}

}  // namespace

int BusyFlag::Take(const std::string& path, std::time_t now, std::vector<std::string>& removed) {
  // A stale flag is removed and the flag taken anew; one made again at
  // once by someone else wins.
  for (int attempt = 0; attempt < 2; ++attempt) {
    // The process number, as the mailers write it, so another program can
    // tell whether the holder still runs: the flag is never there without
    // it, or every later scan and the mailer would wait 12 hours.
    const int err = MakeWhole(path, std::to_string(getpid()) + "\n");
    if (err == 0) {
      path_ = path;
      return 0;
    }
    if (err != EEXIST) return err;
    struct stat seen {};
    const std::optional<std::string> stale = WhyStale(path, now, seen);
    if (!stale || !RemoveIfStillSeen(path, seen)) return EEXIST;
    removed.push_back("removed the stale busy flag " + path + ": " + *stale);
  }
  return EEXIST;
}

namespace {

// A flow file's name: eight hexadecimal digits, then a flavour of ".flo".
bool IsFlowFileName(std::string_view name) {
  if (name.size() != 12 || name[8] != '.' || name.find_first_not_of("0123456789abcdefABCDEF") < 8) {
    return false;
  }
  const std::string extension = gate::ToUpperAscii(name.substr(9));
  return extension.size() == 3 && std::string_view("FCHDI").find(extension[0]) != std::string_view::npos &&
         extension.compare(1, 2, "LO") == 0;
}

}  // namespace

std::optional<std::set<std::string>> ListedInFlowFiles(const std::string& folder) {
  constexpr size_t kMostRead = 1 << 20;
  std::vector<std::string> flows;
  if (DIR* d = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(d)) {
      if (IsFlowFileName(entry->d_name)) flows.emplace_back(entry->d_name);
    }
    closedir(d);
  } else {
    return std::nullopt;
  }
  std::set<std::string> listed;
  for (const std::string& flow : flows) {
    const gate::OpenedFile opened = gate::OpenRegularFile(folder + "/" + flow, O_RDONLY);
    if (!opened.ok()) {
      if (opened.err == ENOENT) continue;  // sent and removed meanwhile
      return std::nullopt;
    }
    std::string text(kMostRead, '\0');
    size_t got = 0;
    if (gate::ReadFull(opened.fd.get(), text.data(), text.size(), got) != 0 || got == kMostRead) {
      return std::nullopt;
    }
    text.resize(got);
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      std::string_view line(text.data() + at, end - at);
      at = end + 1;
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (!line.empty() && std::string_view("^#~!@-").find(line.front()) != std::string_view::npos) {
        line.remove_prefix(1);
      }
      const size_t slash = line.find_last_of("/\\");
      if (slash != std::string_view::npos) line.remove_prefix(slash + 1);
      if (!line.empty()) listed.insert(gate::ToUpperAscii(line));
    }
  }
  return listed;
}

std::string AppendToFlow(gate::DiskCommit& disk, const std::string& flowPath,
                         const std::string& folder, const std::string& line) {
  gate::OpenedFile opened = gate::OpenRegularFile(flowPath, O_RDWR | O_CREAT | O_APPEND);
  if (!opened.ok()) return opened.Why();
  const int fd = opened.fd.get();
  struct stat st {};
  int err = fstat(fd, &st) == 0 ? 0 : errno;
  // A last line without its end (an editor's, another program's) would
  // swallow the new one: the mailer would read one path that names nothing.
  char last = '\n';
  size_t got = 0;
  if (err == 0 && st.st_size > 0) err = gate::PreadFull(fd, static_cast<uint64_t>(st.st_size - 1), &last, 1, got);
  std::string text = last == '\n' ? "" : "\n";
  text += line;
  text += '\n';
  if (err == 0) err = gate::WriteAll(fd, text.data(), text.size());
  // The file and its folder (the flow file may be new; the bundle's name
  // is there too) side by side.
  if (err == 0) {
    auto folderSynced = std::async(std::launch::async, [&] { return disk.SyncDirectory(folder); });
    err = disk.SyncFd(fd, flowPath).err();
    const int folderErr = folderSynced.get().err();
    if (err == 0) err = folderErr;
  }
  if (err != 0 && st.st_size >= 0) (void)!ftruncate(fd, st.st_size);
  return err == 0 ? "" : std::strerror(err);
}

}  // namespace scan
