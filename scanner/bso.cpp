#include "bso.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "disk_commit.h"
#include "fd_io.h"
#include "regular_file.h"
#include "unique_fd.h"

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

int BusyFlag::Take(const std::string& path) {
  gate::UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (!fd) return errno;
  // The process number, as the mailers write it, so a sysop can tell who
  // holds the flag.
  const std::string pid = std::to_string(getpid()) + "\n";
  (void)gate::WriteAll(fd.get(), pid.data(), pid.size());
  path_ = path;
  return 0;
}

std::string AppendToFlow(const std::string& flowPath, const std::string& folder,
                         const std::string& line) {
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
  if (err == 0) err = gate::SyncFd(fd);
  if (err != 0 && st.st_size >= 0) (void)!ftruncate(fd, st.st_size);
  opened.fd.reset();
  if (err == 0) err = gate::SyncDirectory(folder);
  return err == 0 ? "" : std::strerror(err);
}

}  // namespace scan
