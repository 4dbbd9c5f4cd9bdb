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
#include "exit_status.h"
#include "fido_packet.h"
#include "hudson_base.h"
#include "msgid_serial.h"
#include "staging.h"
#include "unique_fd.h"

namespace scan {
namespace {

constexpr const char* kStaysUnmoved = "; nothing was sent, the messages stay unmoved";
// The hidden folders a scan makes its packet and bundle in, beside the
// bundle's place.
constexpr std::string_view kStagingPrefix = ".gatescan.";

void Say(ScanRun& run, const std::string& line) {
  std::fprintf(stderr, "gatescan: %s\n", line.c_str());
  run.log.Error(line);
}

// Something left for a later scan or the sysop, not an error of this one.
void SayLeft(ScanRun& run, const std::string& line) {
  std::fprintf(stderr, "gatescan: %s\n", line.c_str());
  run.log.Warning(line);
}

std::string Errno(int err) { return std::strerror(err); }

bool IsFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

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
  gate::UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (!fd) {
    Say(run, "cannot write the packet " + path + ": " + Errno(errno) + kStaysUnmoved);
    return std::nullopt;
  }
  const EchoContext echo{o.area, o.self, o.uplink, o.origin};
  PacketWriter packet(fd.get(), o.self, o.uplink, made, o.password);
  std::vector<Exported> exported;
  int err = 0;
  uint32_t serial = firstSerial;
  for (const HudsonHeader& h : waiting) {
    const auto text = base.Text(h);
    if (!text) {
      SayLeft(run, "message " + std::to_string(h.number) + " (header " + std::to_string(h.record + 1) +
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
  const int closed = fd.Close();
  if (err == 0) err = closed;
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
std::optional<std::string> MakeBundle(ScanRun& run, const gate::StagingFolder& staging,
                                      const std::string& packetName, const Target& target,
                                      int weekday) {
  const Options& o = run.options;
  const bool lowerCase = target.outbound;
  const std::string baseName = BundleBaseName(o.self, o.uplink, lowerCase);
  const std::string staged =
      staging.path() + "/" +
      FreeBundleName(staging.path(), baseName, weekday, lowerCase).value_or(baseName);
  const std::vector<std::string> command = ArchiverCommand(o.archiver, staged, packetName);
  const gate::CommandResult packed = run.runner.Run(
      {.argv = command, .workingDirectory = staging.path(), .output = gate::OutputMode::kDiscardStdout},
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
                  : "all " + std::to_string(kBundleBases * kBundleCounters.size()) +
                        " bundle names of today are taken in " + target.folder) +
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

// The steps of a scan, in their order.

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
        if ((h.attribute() & gate::hudson::kAttrUnmovedEcho) && !(h.attribute() & gate::hudson::kAttrDeleted)) {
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
    SayLeft(run, "MSGHDR.BBS ends in " + std::to_string(trailing) +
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

// Makes sure the scan may write where the bundle goes: the target is a
// folder and, in an outbound, the uplink's folders exist, its busy flag is
// taken and its bundles that nobody needs any more are gone. Nothing when
// it may; otherwise the exit status, its line said.
std::optional<int> ClaimTarget(ScanRun& run, const Target& target, BusyFlag& busy) {
  const Options& o = run.options;
  const std::string& folder = target.outbound ? o.outboundDir : target.folder;
  if (!IsFolder(folder)) {
    Say(run, std::string(target.outbound ? "the outbound " : "the folder ") + folder +
                 " is not a folder" + kStaysUnmoved);
    return kExitFailed;
  }
  if (!target.outbound) return std::nullopt;
  if (const int err = MakeNodeFolder(target.node)) {
    Say(run, "cannot make " + target.folder + ": " + Errno(err) + kStaysUnmoved);
    return kExitFailed;
  }
  const std::string flag = target.node.Path(".bsy");
  std::vector<std::string> removed;
  const int err = busy.Take(flag, run.now, removed);
  for (const std::string& line : removed) run.log.Detail(line);
  if (err != 0) {
    if (err == EEXIST) {
      SayLeft(run, ToText(o.uplink) + " is busy (" + flag +
                       "): nothing was sent, the messages stay unmoved for the next scan");
      return kExitBusy;
    }
    Say(run, "cannot write into " + target.folder + ": " + Errno(err) + kStaysUnmoved);
    return kExitFailed;
  }
  // Under the busy flag nobody else lists or sends the uplink's bundles:
  // what no flow file lists is a leftover.
  if (const auto listed = ListedInFlowFiles(target.node)) {
    for (const std::string& line :
         SweepBundles(target.folder, BundleBaseName(o.self, o.uplink, true), *listed, run.now)) {
      run.log.Detail(line);
    }
  }
  return std::nullopt;
}

struct Packed {
  std::string bundle;  // its path in the target folder
  std::vector<Exported> exported;
  bool skipped = false;  // a waiting message could not be read
};

// The waiting messages as one packet, made in a staging folder of the
// target's under serials reserved first, packed into a bundle that is
// synced and named in the target folder. Nothing, with the line said, when
// a step fails: the target then holds nothing new.
std::optional<Packed> Pack(ScanRun& run, const HudsonBase& base,
                           const std::vector<HudsonHeader>& waiting, const Target& target) {
  int err = 0;
  const auto staging = gate::StagingFolder::Make(target.folder, kStagingPrefix, err);
  if (!staging) {
    Say(run, "cannot write into " + target.folder + ": " + Errno(err) + kStaysUnmoved);
    return std::nullopt;
  }
  // Reserved before the packet exists, so no packet can ever carry a serial
  // that a later scan gives out again.
  std::string why;
  const auto firstSerial =
      ReserveSerials(run.options.baseDir, static_cast<uint32_t>(waiting.size()), run.now, why);
  if (!firstSerial) {
    Say(run, why + kStaysUnmoved);
    return std::nullopt;
  }
  int weekday = 0;
  const DateTime made = LocalDateTime(run.now, weekday);
  const std::string packetName = SerialText(*firstSerial) + ".pkt";
  Packed packed;
  auto exported = WritePacket(run, base, waiting, staging->path() + "/" + packetName,
                              *firstSerial, made, packed.skipped);
  if (!exported) return std::nullopt;
  auto bundle = MakeBundle(run, *staging, packetName, target, weekday);
  if (!bundle) return std::nullopt;
  packed.bundle = std::move(*bundle);
  packed.exported = std::move(*exported);
  return packed;
}

// Lists the bundle in the uplink's flow file, for an outbound, so the
// mailer sends it. False, with the bundle taken back and the line said,
// when it cannot be listed.
bool ListBundle(ScanRun& run, const Target& target, const Packed& packed) {
  const Options& o = run.options;
  if (target.outbound) {
    const std::string flow = target.node.Path(".flo");
    // Truncated once sent, not deleted: the name stays taken for the day.
    if (const std::string why = AppendToFlow(flow, target.folder, "#" + packed.bundle);
        !why.empty()) {
      unlink(packed.bundle.c_str());
      gate::SyncDirectory(target.folder);
      Say(run, "cannot list the bundle in " + flow + ": " + why + kStaysUnmoved);
      return false;
    }
  }
  const size_t count = packed.exported.size();
  run.log.Event("bundle " + packed.bundle + " made for " + ToText(o.uplink) + ": " +
                std::to_string(count) + " message" + (count == 1 ? "" : "s") + " of board " +
                std::to_string(o.board) +
                (target.outbound ? ", listed in " + target.node.Path(".flo") : ""));
  return true;
}

// Marks the messages in the bundle moved, durably, and logs each with its
// MSGID. False, with the line said, when the marks cannot all be made.
bool MarkMoved(ScanRun& run, HudsonBase& base, const Packed& packed) {
  const Options& o = run.options;
  std::vector<uint64_t> records;
  for (const Exported& e : packed.exported) records.push_back(e.header->record);
  int err = base.ClearUnmoved(records);
  if (err == 0) err = base.Sync();
  if (err != 0) {
    Say(run, "bundle " + packed.bundle + " made, but the messages could not all be marked moved (" +
                 Errno(err) + "): a later scan sends them again");
    return false;
  }
  if (!run.log.enabled()) return true;
  for (const Exported& e : packed.exported) {
    run.log.Event("message " + std::to_string(e.header->number) + " (" + e.header->subject +
                  ") exported, MSGID " + MsgidOf(o.self, e.serial));
  }
  return true;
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
  const Target target = TargetOf(o);
  // Under the base's lock no other scan of this base is at work; one of
  // another base in the same folder holds its folder locked and keeps it.
  for (const std::string& name : gate::RemoveLeftoverFolders(target.folder, kStagingPrefix)) {
    run.log.Detail("removed " + target.folder + "/" + name + ", left by a scan that did not end");
  }
  int status = kExitFailed;
  const auto waiting = CollectWaiting(run, *base, status);
  if (!waiting) return status;

  BusyFlag busy;
  if (const auto refused = ClaimTarget(run, target, busy)) return *refused;
  const auto packed = Pack(run, *base, *waiting, target);
  if (!packed || !ListBundle(run, target, *packed) || !MarkMoved(run, *base, *packed)) {
    return kExitFailed;
  }
  const size_t count = packed->exported.size();
  std::printf("gatescan: %zu message%s of board %d packed into %s\n", count,
              count == 1 ? "" : "s", o.board, packed->bundle.c_str());
  return packed->skipped ? kExitSomeStayed : kExitDone;
}

}  // namespace scan
