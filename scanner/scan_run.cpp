#include "scan_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bso.h"
#include "bundle.h"
#include "disk_commit.h"
#include "echomail.h"
#include "fido_packet.h"
#include "hudson_base.h"
#include "msgid_serial.h"

namespace scan {
namespace {

constexpr const char* kStaysUnmoved = "; nothing was sent, the messages stay unmoved";

void Say(ScanRun& run, const std::string& line) {
  std::fprintf(stderr, "gatescan: %s\n", line.c_str());
  run.log.Error(line);
}

// Something left for a later scan or the sysop, not an error of this one.
void Keep(ScanRun& run, const std::string& line) {
  std::fprintf(stderr, "gatescan: %s\n", line.c_str());
  run.log.Warning(line);
}

std::string Errno(int err) { return std::strerror(err); }

bool IsFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The packet and the bundle are made in a hidden folder of their own inside
// the target folder, so nobody takes a half-made file for mail and the
// finished bundle moves into place by a rename on the same file system.
struct Staging {
  std::string dir;
  std::vector<std::string> files;
  ~Staging() {
    for (const std::string& f : files) unlink(f.c_str());
    if (!dir.empty()) rmdir(dir.c_str());
  }
};

// Where the bundle goes: the folder, or the uplink's place in the outbound
// with its flow file and busy flag.
struct Target {
  std::string folder;
  bool outbound = false;
  NodeOutbound node;
};

// Absolute paths: the archiver runs in a folder of its own, and the flow
// file must name the bundle wherever the mailer runs.
std::string Absolute(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::absolute(path, ec);
  return ec ? path : p.lexically_normal().string();
}

Target TargetOf(const Options& o) {
  Target t;
  if (!o.folderDir.empty()) {
    t.folder = Absolute(o.folderDir);
    return t;
  }
  t.outbound = true;
  t.node = OutboundOf(Absolute(o.outboundDir), o.outboundZone, o.uplink);
  t.folder = t.node.folder;
  return t;
}

DateTime LocalDateTime(std::time_t now, int& weekday) {
  std::tm local{};
  localtime_r(&now, &local);
  weekday = local.tm_wday;
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
          local.tm_hour,        local.tm_min,     local.tm_sec};
}

// Gives the staged bundle the first free ArcMail name of the folder without
// ever replacing a file: link() fails when the name was taken meanwhile.
std::optional<std::string> PlaceBundle(const std::string& staged, const std::string& folder,
                                       const std::string& baseName, int weekday, bool lowerCase,
                                       int& err) {
  err = 0;
  for (;;) {
    const auto name = FreeBundleName(folder, baseName, weekday, lowerCase);
    if (!name) return std::nullopt;
    const std::string path = folder + "/" + *name;
    if (link(staged.c_str(), path.c_str()) == 0) return path;
    if (errno != EEXIST) {
      err = errno;
      return std::nullopt;
    }
  }
}

// The waiting messages of the board, in file order; kExitDone with none
// waiting, or another status with its line said, in status.
std::optional<std::vector<HudsonHeader>> CollectWaiting(ScanRun& run, const HudsonBase& base,
                                                        int& status) {
  const Options& o = run.options;
  // Only the messages to send are kept: memory follows their number, not
  // the base's size.
  std::vector<HudsonHeader> waiting;
  uint64_t onBoard = 0, trailing = 0;
  std::string why;
  const bool read = base.ForEachHeader(
      [&](const HudsonBase::RawHeader& h) {
        if (h.board() != o.board) return;
        ++onBoard;
        if ((h.attribute() & kUnmovedEcho) && !(h.attribute() & kDeleted)) {
          waiting.push_back(h.Parse());
        }
      },
      trailing, why);
  status = kExitFailed;
  if (!read) {
    Say(run, why);
    return std::nullopt;
  }
  if (trailing != 0) {
    Keep(run, "MSGHDR.BBS ends in " + std::to_string(trailing) +
                  " bytes of a partial header; ignored");
  }
  if (onBoard == 0) {
    Say(run, "board " + std::to_string(o.board) + " has no messages in " + o.baseDir +
                 " (MSGINFO.BBS counts " + std::to_string(base.BoardCount(o.board)) + ")");
    return std::nullopt;
  }
  if (waiting.empty()) {
    std::printf("gatescan: no unmoved echomail on board %d\n", o.board);
    run.log.Event("no unmoved echomail on board " + std::to_string(o.board));
    status = kExitDone;
    return std::nullopt;
  }
  return waiting;
}

struct Exported {
  const HudsonHeader* header;
  uint32_t serial;
};

// Writes the readable waiting messages into the packet at path, their
// MSGIDs counted from firstSerial: those written, or nothing with the
// line said. skipped tells whether a message could not be read.
std::optional<std::vector<Exported>> WritePacket(ScanRun& run, const HudsonBase& base,
                                                 const std::vector<HudsonHeader>& waiting,
                                                 const std::string& path, uint32_t firstSerial,
                                                 const DateTime& made, bool& skipped) {
  const Options& o = run.options;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    Say(run, "cannot write the packet " + path + ": " + Errno(errno) + kStaysUnmoved);
    return std::nullopt;
  }
  const EchoContext echo{o.area, o.self, o.uplink, o.origin};
  PacketWriter packet(fd, o.self, o.uplink, made, o.password);
  std::vector<Exported> exported;
  int err = 0;
  uint32_t serial = firstSerial;
  for (const HudsonHeader& h : waiting) {
    const auto text = base.Text(h);
    if (!text) {
      Keep(run, "message " + std::to_string(h.number) + " (header " + std::to_string(h.record + 1) +
                    ") skipped: its text blocks " + std::to_string(h.firstBlock) + " to " +
                    std::to_string(uint64_t{h.firstBlock} + h.blockCount) +
                    " lie outside MSGTXT.BBS; it stays unmoved");
      skipped = true;
      continue;
    }
    if ((err = packet.Add(ToPacketMessage(echo, h, *text, serial, made))) != 0) break;
    exported.push_back({&h, serial++});
  }
  // The packet itself is not synced: only the bundle made from it counts,
  // and that is synced before anything is marked moved.
  if (err == 0) err = packet.Finish();
  if (close(fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    Say(run, "cannot write the packet " + path + ": " + Errno(err) + kStaysUnmoved);
    return std::nullopt;
  }
  if (exported.empty()) {
    Say(run, "no message of board " + std::to_string(o.board) + " could be read");
    return std::nullopt;
  }
  return exported;
}

// Packs the packet into a bundle in the staging folder, syncs it and gives
// it its name in the target folder: the bundle's path, or nothing with the
// line said (and nothing left in the target folder).
std::optional<std::string> MakeBundle(ScanRun& run, Staging& staging, const std::string& packetName,
                                      const Target& target, int weekday) {
  const Options& o = run.options;
  const bool lowerCase = target.outbound;
  const std::string baseName = BundleBaseName(o.self, o.uplink, lowerCase);
  const std::string staged =
      staging.dir + "/" + FreeBundleName(staging.dir, baseName, weekday, lowerCase).value_or(baseName);
  staging.files.push_back(staged);
  const std::vector<std::string> command = ArchiverCommand(o.archiver, staged, packetName);
  const gate::CommandResult packed = run.runner.Run(
      {.argv = command, .workingDirectory = staging.dir, .output = gate::OutputMode::kDiscardStdout},
      [](std::string_view line) {
        std::fprintf(stderr, "gatescan: %.*s\n", static_cast<int>(line.size()), line.data());
      });
  if (!packed.Succeeded() || !std::filesystem::is_regular_file(staged)) {
    std::string line = command[0];
    if (packed.Succeeded()) {
      line += " made no bundle";
    } else {
      line += ' ';
      line += gate::DescribeResult(packed);
    }
    line += kStaysUnmoved;
    Say(run, line);
    return std::nullopt;
  }
  int err = gate::SyncFile(staged);
  if (err != 0) {
    Say(run, "cannot sync the bundle " + staged + ": " + Errno(err) + kStaysUnmoved);
    return std::nullopt;
  }
  const auto bundle = PlaceBundle(staged, target.folder, baseName, weekday, lowerCase, err);
  if (!bundle) {
    Say(run, (err ? "cannot put the bundle into " + target.folder + ": " + Errno(err)
                  : "all ten bundle names of today are taken in " + target.folder) +
                 kStaysUnmoved);
    return std::nullopt;
  }
  if ((err = gate::SyncDirectory(target.folder)) != 0) {
    unlink(bundle->c_str());
    Say(run, "cannot sync " + target.folder + ": " + Errno(err) + kStaysUnmoved);
    return std::nullopt;
  }
  return bundle;
}

}  // namespace

int RunScan(ScanRun& run) {
  const Options& o = run.options;
  std::string why;
  auto base = HudsonBase::Open(o.baseDir, why);
  if (!base) {
    Say(run, why);
    return kExitFailed;
  }
  int status = kExitFailed;
  const auto waiting = CollectWaiting(run, *base, status);
  if (!waiting) return status;

  const Target target = TargetOf(o);
  if (!IsFolder(target.outbound ? o.outboundDir : target.folder)) {
    Say(run, std::string(target.outbound ? "the outbound " : "the folder ") +
                 (target.outbound ? o.outboundDir : target.folder) + " is not a folder" +
                 kStaysUnmoved);
    return kExitFailed;
  }
  BusyFlag busy;
  if (target.outbound) {
    if (const int err = MakeNodeFolder(target.node)) {
      Say(run, "cannot make " + target.folder + ": " + Errno(err) + kStaysUnmoved);
      return kExitFailed;
    }
    if (const int err = busy.Take(target.node.Path(".bsy"))) {
      if (err == EEXIST) {
        Keep(run, ToText(o.uplink) + " is busy (" + target.node.Path(".bsy") +
                      "): nothing was sent, the messages stay unmoved for the next scan");
        return kExitBusy;
      }
      Say(run, "cannot write into " + target.folder + ": " + Errno(err) + kStaysUnmoved);
      return kExitFailed;
    }
  }

  Staging staging;
  std::string stagingTemplate = target.folder + "/.gatescan.XXXXXX";
  if (!mkdtemp(stagingTemplate.data())) {
    Say(run, "cannot write into " + target.folder + ": " + Errno(errno) + kStaysUnmoved);
    return kExitFailed;
  }
  staging.dir = stagingTemplate;

  // Reserved before the packet exists, so no packet can ever carry a serial
  // that a later scan gives out again.
  const auto firstSerial =
      ReserveSerials(o.baseDir, static_cast<uint32_t>(waiting->size()), run.now, why);
  if (!firstSerial) {
    Say(run, why + kStaysUnmoved);
    return kExitFailed;
  }

  int weekday = 0;
  const DateTime made = LocalDateTime(run.now, weekday);
  char packetName[16];
  std::snprintf(packetName, sizeof packetName, "%08x.pkt", static_cast<unsigned>(*firstSerial));
  const std::string packetPath = staging.dir + "/" + packetName;
  staging.files.push_back(packetPath);
  bool skipped = false;
  const auto exported =
      WritePacket(run, *base, *waiting, packetPath, *firstSerial, made, skipped);
  if (!exported) return kExitFailed;
  const auto bundle = MakeBundle(run, staging, packetName, target, weekday);
  if (!bundle) return kExitFailed;
  int err = 0;
  if (target.outbound) {
    if ((err = AppendToFlow(target.node.Path(".flo"), target.folder, "^" + *bundle)) != 0) {
      unlink(bundle->c_str());
      gate::SyncDirectory(target.folder);
      Say(run, "cannot list the bundle in " + target.node.Path(".flo") + ": " + Errno(err) +
                   kStaysUnmoved);
      return kExitFailed;
    }
  }
  run.log.Event("bundle " + *bundle + " made for " + ToText(o.uplink) + ": " +
                std::to_string(exported->size()) + " message" +
                (exported->size() == 1 ? "" : "s") + " of board " + std::to_string(o.board) +
                (target.outbound ? ", listed in " + target.node.Path(".flo") : ""));

  std::vector<uint64_t> records;
  for (const Exported& e : *exported) records.push_back(e.header->record);
  err = base->ClearUnmoved(records);
  if (err == 0) err = base->Sync();
  if (err != 0) {
    Say(run, "bundle " + *bundle + " made, but the messages could not all be marked moved (" +
                 Errno(err) + "): a later scan sends them again");
    return kExitFailed;
  }
  for (const Exported& e : *exported) {
    if (!run.log.enabled()) break;
    char msgid[16];
    std::snprintf(msgid, sizeof msgid, "%08x", static_cast<unsigned>(e.serial));
    run.log.Event("message " + std::to_string(e.header->number) + " (" + e.header->subject +
                  ") exported, MSGID " + ToText(o.self) + " " + msgid);
  }
  std::printf("gatescan: %zu message%s of board %d packed into %s\n", exported->size(),
              exported->size() == 1 ? "" : "s", o.board, bundle->c_str());
  return skipped ? kExitSomeStayed : kExitDone;
}

}  // namespace scan
