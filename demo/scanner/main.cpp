// hudson_scan: the echomail scanner of the demo boards. Exports the
// messages of one board that are still marked unmoved outgoing echomail
// into one type-2 packet, packs it into an ArcMail bundle in the target
// folder, and only then clears their unmoved flag, so a failure at any
// step leaves every message to be scanned again.
//
// Exit status: 0 done (also when nothing was waiting); 1 nothing exported
// (bad command line, base or archiver failure); 2 the bundle was made but
// some message could not be read and stays unmoved in the base.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "bundle.h"
#include "echomail.h"
#include "fido_packet.h"
#include "hudson_base.h"
#include "options.h"

namespace scan {
namespace {

void Say(const std::string& line) { std::fprintf(stderr, "hudson_scan: %s\n", line.c_str()); }

std::string Errno() { return std::strerror(errno); }

bool WriteDurably(const std::string& path, const std::vector<uint8_t>& bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  const bool ok = done == bytes.size() && fsync(fd) == 0;
  const int saved = errno;
  close(fd);
  errno = saved;
  return ok;
}

bool SyncPath(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

// The packet lives in a private folder beside the bundles until the bundle
// is made, so no half-made file ever looks like mail.
struct Staging {
  std::string dir, packet;
  ~Staging() {
    if (!packet.empty()) unlink(packet.c_str());
    if (!dir.empty()) rmdir(dir.c_str());
  }
};

int Run(const Options& o) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const DateTime made{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                      local.tm_hour,        local.tm_min,     local.tm_sec};

  std::string why;
  auto base = HudsonBase::Open(o.baseDir, why);
  if (!base) {
    Say(why);
    return 1;
  }
  uint64_t trailing = 0;
  const std::vector<HudsonHeader> headers = base->Headers(trailing);
  if (trailing != 0) {
    Say("MSGHDR.BBS ends in " + std::to_string(trailing) + " bytes of a partial header; ignored");
  }

  PacketWriter packet(o.origin, o.destination, made);
  std::vector<const HudsonHeader*> exported;
  bool skipped = false;
  for (const HudsonHeader& h : headers) {
    if (h.board != o.board || !(h.attribute & kUnmovedEcho) || (h.attribute & kDeleted)) continue;
    const auto text = base->Text(h);
    if (!text) {
      Say("message " + std::to_string(h.number) + " (header " + std::to_string(h.record + 1) +
          ") skipped: its text blocks " + std::to_string(h.firstBlock) + " to " +
          std::to_string(uint64_t{h.firstBlock} + h.blockCount) +
          " lie outside MSGTXT.BBS; it stays unmoved");
      skipped = true;
      continue;
    }
    packet.Add(ToPacketMessage(h, *text, o.area, made));
    exported.push_back(&h);
  }
  if (exported.empty()) {
    Say("no unmoved echomail on board " + std::to_string(o.board));
    return skipped ? 2 : 0;
  }

  std::error_code ec;
  const std::string outDir = std::filesystem::absolute(o.outDir, ec).string();
  struct stat st {};
  if (ec || stat(outDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    Say("the target folder " + o.outDir + " does not exist");
    return 1;
  }
  const auto bundleName = FreeBundleName(outDir, BundleBaseName(o.origin, o.destination),
                                         local.tm_wday);
  if (!bundleName) {
    Say("all ten bundle names of today are taken in " + o.outDir);
    return 1;
  }
  const std::string bundlePath = outDir + "/" + *bundleName;

  Staging staging;
  std::string stagingTemplate = outDir + "/.hudson_scan.XXXXXX";
  if (!mkdtemp(stagingTemplate.data())) {
    Say("cannot make a folder in " + o.outDir + ": " + Errno());
    return 1;
  }
  staging.dir = stagingTemplate;
  char packetName[16];
  std::snprintf(packetName, sizeof packetName, "%08X.PKT", static_cast<unsigned>(now));
  staging.packet = staging.dir + "/" + packetName;
  if (!WriteDurably(staging.packet, packet.Finish())) {
    Say("cannot write the packet " + staging.packet + ": " + Errno());
    return 1;
  }

  const std::vector<std::string> command = ArchiverCommand(o.archiver, bundlePath, packetName);
  const std::string failure = RunInDirectory(command, staging.dir);
  if (!failure.empty() || stat(bundlePath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    unlink(bundlePath.c_str());
    Say(command[0] + (failure.empty() ? " made no bundle" : " " + failure) +
        "; the messages stay unmoved");
    return 1;
  }
  if (!SyncPath(bundlePath) || !SyncPath(outDir)) {
    Say("cannot sync the bundle " + bundlePath + ": " + Errno() + "; the messages stay unmoved");
    unlink(bundlePath.c_str());
    return 1;
  }

  for (const HudsonHeader* h : exported) {
    if (!base->ClearUnmoved(*h)) {
      Say("bundle " + bundlePath + " made, but the unmoved flag of message " +
          std::to_string(h->number) + " could not be cleared (" + Errno() +
          "): a later scan sends it again");
      return 1;
    }
  }
  if (!base->Sync()) {
    Say("cannot sync MSGHDR.BBS: " + Errno() + "; a later scan may send the messages again");
    return 1;
  }
  std::printf("hudson_scan: %zu message%s of board %d packed into %s\n", exported.size(),
              exported.size() == 1 ? "" : "s", o.board, bundlePath.c_str());
  return skipped ? 2 : 0;
}

}  // namespace
}  // namespace scan

int main(int argc, char** argv) {
  std::string why;
  const auto options = scan::ParseOptions(std::vector<std::string>(argv + 1, argv + argc), why);
  if (!options) {
    std::fprintf(stderr, "hudson_scan: %s\n%s\n", why.c_str(), scan::kUsage);
    return 1;
  }
  return scan::Run(*options);
}
