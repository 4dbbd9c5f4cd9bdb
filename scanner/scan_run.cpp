#include "scanner/scan_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <set>
#include <string>
#include <vector>

#include "scanner/bso.h"
#include "scanner/bundle.h"
#include "common/counted.h"
#include "common/disk_commit.h"
#include "common/dos_names.h"
#include "common/folder_of.h"
#include "scanner/durable_file.h"
#include "scanner/echomail.h"
#include "scanner/exit_status.h"
#include "scanner/fido_packet.h"
#include "scanner/hudson_base.h"
#include "scanner/msgid_record.h"
#include "scanner/msgid_serial.h"
#include "common/msginfo_lock.h"
#include "common/run_lock.h"
#include "common/staging.h"
#include "common/unique_fd.h"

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
  std::string msgid;  // the scanner's, or the one the text carries
  bool again;         // sent before, under the same serial
};

// Writes the readable waiting messages into the packet at path, each with
// the serial the record holds for it or a new one of counter's, noted in
// the record: those written, or nothing with the line said. skipped tells
// whether a message could not be read.
std::optional<std::vector<Exported>> WritePacket(ScanRun& run, const HudsonBase& base,
                                                 const std::vector<HudsonHeader>& waiting,
                                                 const std::string& path, MsgidRecord& record,
                                                 SerialCounter& counter, const DateTime& made,
                                                 bool& skipped) {
  const Options& o = run.options;
  gate::UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (!fd) {
    Say(run, "cannot write the packet " + path + ": " + Errno(errno) + kStaysUnmoved);
    return std::nullopt;
  }
  const EchoLines echo(EchoContext{o.area, o.self, o.uplink, o.origin});
  PacketWriter packet(fd.get(), o.self, o.uplink, made, o.password);
  std::vector<Exported> exported;
  int err = 0;
  for (const HudsonHeader& h : waiting) {
    const auto text = base.Text(h);
    if (!text) {
      SayLeft(run, "message " + std::to_string(h.number) + " (header " + std::to_string(h.record + 1) +
                       ") skipped: its text blocks " + std::to_string(h.firstBlock) + " to " +
                       std::to_string(uint64_t{h.firstBlock} + h.blockCount - 1) +
                       " lie outside MSGTXT.BBS; it stays unmoved");
      skipped = true;
      continue;
    }
    // A text that carries its own MSGID goes under it, the same each time
    // it is sent: it needs no serial, nor a line in the record.
    std::string msgid = OwnMsgid(*text);
    std::optional<uint32_t> before, serial;
    if (msgid.empty()) {
      const MessageKey key = KeyOf(h, *text);
      before = record.Find(key);
      serial = before ? before : counter.Give();
      if (!serial) {
        Say(run, "the MSGID serials of " + counter.path() + " are used up" + kStaysUnmoved);
        return std::nullopt;
      }
      record.Give(key, *serial, !before);
      msgid = MsgidOf(o.self, *serial);
    }
    size_t nulBytes = 0;
    if ((err = packet.Add(ToPacketMessage(echo, h, *text, serial, made, nulBytes))) != 0) break;
    if (nulBytes != 0) {
      SayLeft(run, "message " + std::to_string(h.number) + " (header " + std::to_string(h.record + 1) +
                       "): its text holds " + gate::Counted(nulBytes, "NUL byte") +
                       ", left out of the packet");
    }
    exported.push_back({&h, std::move(msgid), before.has_value()});
  }
  // The packet itself is not synced: only the bundle made from it counts,
  // and that is synced before it is named.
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

// A bundle that never left: the lines of the serials its scan gave go.
void ForgetNew(ScanRun& run, MsgidRecord& record) {
  if (const gate::Status forgot = record.ForgetNew(run.disk); !forgot.ok()) SayLeft(run, forgot.ToString());
}

// Packs the packet into a bundle in the staging folder: the bundle's path
// there, or nothing with the line said.
std::optional<std::string> RunArchiver(ScanRun& run, const gate::StagingFolder& staging,
                                       const std::string& packetName, const std::string& baseName,
                                       int weekday, bool lowerCase) {
  const Options& o = run.options;
  const std::string staged =
      staging.path() + "/" +
      FreeBundleName(staging.path(), baseName, weekday, lowerCase).value_or(baseName);
  const std::vector<std::string> command = ArchiverCommand(o.archiver, staged, packetName);
  const gate::CommandResult packed = run.runner.Run(
      {.argv = command,
       .workingDirectory = staging.path(),
       .output = gate::OutputMode::kDiscardStdout,
       .timeLimit = run.archiverTimeLimit},
      [](std::string_view line) {
        std::fprintf(stderr, "gatescan: %.*s\n", static_cast<int>(line.size()), line.data());
      });
  std::error_code ec;
  if (packed.Succeeded() && std::filesystem::is_regular_file(staged, ec)) return staged;
  std::string line = command[0];
  if (packed.Succeeded()) {
    line += " made no bundle";
  } else {
    line += ' ';
    line += gate::DescribeResult(packed);
  }
  if (!packed.started && packed.startErrno == ENOENT) {
    const std::string package(DebianPackageOf(o.archiver));
    line += "; it comes with the Debian package " + package + " (apt-get install " + package + ")";
  }
  line += kStaysUnmoved;
  Say(run, line);
  return std::nullopt;
}

// Makes the scan's serials and the record of the serials its messages go
// with durable, and before the record drops the lines of the last scan's
// messages, the marks that scan made: side by side, then the folders that
// hold them.
gate::Status CommitState(gate::DiskCommit& disk, const SerialCounter& counter,
                        const MsgidRecord& record, const std::string& headerPath) {
  std::future<gate::Status> marks;
  if (record.DropsLines()) {
    marks = std::async(std::launch::async, [&] { return disk.SyncFileData(headerPath); });
  }
  auto recorded =
      std::async(std::launch::async, [&] { return WriteBeside(&disk, record.path(), record.Content()); });
  const gate::Status serials = counter.Commit(disk);
  gate::Status recordStatus = recorded.get();
  if (marks.valid()) {
    if (const gate::Status synced = marks.get(); !synced.ok() && recordStatus.ok()) {
      unlink((record.path() + ".new").c_str());
      recordStatus = gate::Status::FromErrno(synced.err(), "cannot sync", headerPath);
    }
  }
  if (recordStatus.ok()) recordStatus = TakePlace(record.path());
  if (!serials.ok()) return serials;
  if (!recordStatus.ok()) return recordStatus;
  std::set<std::string> folders{gate::FolderOf(record.path())};
  if (counter.restarted()) folders.insert(gate::FolderOf(counter.path()));
  for (const std::string& folder : folders) {
    if (const gate::Status synced = disk.SyncDirectory(folder); !synced.ok()) {
      return gate::Status::FromErrno(synced.err(), "cannot sync", folder);
    }
  }
  return gate::Status();
}

// The steps of a scan, in their order.

// The waiting messages of the board, in file order; kExitDone with none
// waiting (kExitSomeStayed when MSGHDR.BBS ends in a partial header), or
// another status with its line said, in status. damaged tells whether
// MSGHDR.BBS ends in a partial header.
std::optional<std::vector<HudsonHeader>> CollectWaiting(ScanRun& run, const HudsonBase& base,
                                                        int& status, bool& damaged) {
  const Options& o = run.options;
  // Only the messages to send are kept: memory follows their number, not
  // the base's size.
  std::vector<HudsonHeader> waiting;
  uint64_t onBoard = 0, trailing = 0;
  const gate::Status read = base.ForEachHeader(
      [&](const HudsonBase::RawHeader& h) {
        if (h.board() != o.board) return;
        ++onBoard;
        if ((h.attribute() & gate::hudson::kAttrUnmovedEcho) && !(h.attribute() & gate::hudson::kAttrDeleted)) {
          waiting.push_back(h.Parse());
        }
      },
      trailing);
  status = kExitFailed;
  if (!read.ok()) {
    Say(run, read.ToString());
    return std::nullopt;
  }
  // A header cut short is a damaged base: the whole headers before it are
  // scanned, and the scan ends saying so.
  damaged = trailing != 0;
  if (damaged) {
    SayLeft(run, "MSGHDR.BBS ends in " + gate::Counted(trailing, "byte") +
                  " of a partial header: the base is damaged; the whole headers before it are scanned");
  }
  if (onBoard == 0) {
    Say(run, "board " + std::to_string(o.board) + " has no messages in " + o.baseDir +
                 " (MSGINFO.BBS counts " + std::to_string(base.BoardCount(o.board)) + ")");
    return std::nullopt;
  }
  if (waiting.empty()) {
    std::printf("gatescan: no unmoved echomail on board %d\n", o.board);
    run.log.Event("no unmoved echomail on board " + std::to_string(o.board));
    status = damaged ? kExitSomeStayed : kExitDone;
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
  if (const auto listed = ListedInFlowFiles(target.folder)) {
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
  std::optional<MsgidRecord> record;
  std::optional<UsedBundleNames> usedNames;  // in an outbound
};

// "2027-01-03": the day whose bundle names a scan at now counts.
std::string DayOf(std::time_t now) {
  std::tm local{};
  localtime_r(&now, &local);
  char day[16];
  std::strftime(day, sizeof day, "%Y-%m-%d", &local);
  return day;
}

// The record of the MSGIDs the board's messages went with: nothing, with
// the line said, when it cannot be read.
std::optional<MsgidRecord> ReadRecord(ScanRun& run) {
  const Options& o = run.options;
  std::optional<MsgidRecord> record;
  if (const gate::Status read = MsgidRecord::Read(o.baseDir, o.board, record); !read.ok()) {
    Say(run, read.ToString() + kStaysUnmoved);
    return record;
  }
  if (const size_t damaged = record->damaged(); damaged != 0) {
    SayLeft(run, gate::Counted(damaged, "line") + " of " + record->path() +
                     (damaged == 1 ? " does" : " do") +
                     " not read, left out: a message named there goes under a new MSGID");
  }
  return record;
}

// The serial counter, locked for the scan: nothing, with the line said and
// the status in status, when it cannot be had or is used up.
std::optional<SerialCounter> TakeCounter(ScanRun& run, const MsgidRecord& record, int& status) {
  const Options& o = run.options;
  std::string why;
  bool heldElsewhere = false;
  auto counter = SerialCounter::Take(o.serialFile, run.now, uint64_t{record.Highest().value_or(0)} + 1,
                                     run.clock, gate::kBaseLockWait, heldElsewhere, why);
  if (!counter) {
    status = heldElsewhere ? kExitRunning : kExitFailed;
    (heldElsewhere ? SayLeft : Say)(run, why + kStaysUnmoved);
    return std::nullopt;
  }
  if (counter->restarted()) {
    run.log.Detail(counter->path() + " was missing or empty: the MSGID serials go on from the "
                   "clock's seconds plus " + std::to_string(kSerialLead));
  }
  // The packet is named by the first serial this scan gives: no two
  // packets of this address share a name.
  if (counter->first() >= UINT32_MAX) {
    Say(run, "the MSGID serials of " + counter->path() + " are used up" + kStaysUnmoved);
    return std::nullopt;
  }
  return counter;
}

// Packs the packet into a bundle, makes the serials and the record durable
// meanwhile (committed), syncs the bundle and names it in the target
// folder: its path there, or nothing with the line said (and the new
// serials' lines of the record gone, when the record was written).
std::optional<std::string> MakeBundle(ScanRun& run, const gate::StagingFolder& staging,
                                      const std::string& packetName, const Target& target,
                                      int weekday, const std::set<std::string>& usedNames,
                                      std::future<gate::Status>& committed, MsgidRecord& record) {
  const Options& o = run.options;
  const bool lowerCase = target.outbound;
  const std::string baseName = BundleBaseName(o.self, o.uplink, lowerCase);
  const auto staged = RunArchiver(run, staging, packetName, baseName, weekday, lowerCase);
  const gate::Status synced = staged ? run.disk.SyncFile(*staged) : gate::Status();
  const gate::Status state = committed.get();
  std::optional<std::string> bundle;
  if (!state.ok()) {
    Say(run, state.ToString() + kStaysUnmoved);
  } else if (staged && !synced.ok()) {
    Say(run, "cannot sync the bundle " + *staged + ": " + synced.Words() + kStaysUnmoved);
  } else if (staged) {
    int err = 0;
    bundle = PlaceBundle(*staged, target.folder, baseName, weekday, lowerCase, usedNames, err);
    if (!bundle) {
      Say(run, (err ? "cannot put the bundle into " + target.folder + ": " + Errno(err)
                    : "all " + std::to_string(kBundleBases * kBundleCounters.size()) +
                          " bundle names of today are taken in " + target.folder) +
                   kStaysUnmoved);
    }
  }
  // Nothing left the node: the new serials need no keeping.
  if (!bundle && state.ok()) ForgetNew(run, record);
  return bundle;
}

// The waiting messages as one packet, made in a staging folder of the
// target's, each under the serial it was sent with before or a new one,
// packed into a bundle; the serials and the record of them made durable
// meanwhile; the bundle synced and named in the target folder. Nothing,
// with the line said and the status in status, when a step fails: the
// target then holds nothing new.
std::optional<Packed> Pack(ScanRun& run, const HudsonBase& base,
                           const std::vector<HudsonHeader>& waiting, const Target& target,
                           int& status) {
  status = kExitFailed;
  gate::Status notMade;
  const auto staging = gate::StagingFolder::Make(target.folder, kStagingPrefix, notMade);
  if (!staging) {
    Say(run, "cannot write into " + target.folder + ": " + notMade.Words() + kStaysUnmoved);
    return std::nullopt;
  }
  Packed packed;
  packed.record = ReadRecord(run);
  if (!packed.record) return std::nullopt;
  MsgidRecord& record = *packed.record;
  auto counter = TakeCounter(run, record, status);
  if (!counter) return std::nullopt;

  int weekday = 0;
  const DateTime made = LocalDateTime(run.now, weekday);
  const std::string packetName = SerialText(static_cast<uint32_t>(counter->first())) + ".pkt";
  auto exported = WritePacket(run, base, waiting, staging->path() + "/" + packetName, record,
                              *counter, made, packed.skipped);
  if (!exported) return std::nullopt;
  // Every message went again under its old serial: one for the name.
  if (counter->given() == 0 && !counter->Give()) {
    Say(run, "the MSGID serials of " + counter->path() + " are used up" + kStaysUnmoved);
    return std::nullopt;
  }
  packed.exported = std::move(*exported);

  // The serials and the record must be on disk before the bundle can
  // leave; they are written while the archiver packs.
  auto committed = std::async(std::launch::async, [&] {
    return CommitState(run.disk, *counter, record, base.headerPath());
  });
  // Under the busy flag: the names the day's scans gave.
  if (target.outbound) packed.usedNames = UsedBundleNames::Read(target.folder, DayOf(run.now));
  auto bundle = MakeBundle(run, *staging, packetName, target, weekday,
                           packed.usedNames ? packed.usedNames->names() : std::set<std::string>{},
                           committed, record);
  if (!bundle) return std::nullopt;
  packed.bundle = std::move(*bundle);
  return packed;
}

// Makes the bundle's name durable and, for an outbound, lists it in the
// uplink's flow file, so the mailer sends it. False, with the bundle taken
// back and the line said, when it cannot be.
bool ListBundle(ScanRun& run, const Target& target, Packed& packed) {
  const Options& o = run.options;
  const std::string flow = target.node.Path(".flo");
  // Truncated once sent, not deleted: the name stays taken for the day.
  // The flow file's folder is the bundle's: one sync makes both names
  // durable.
  std::string why;
  if (target.outbound) {
    // The name stays given for the day even when the emptied bundle is
    // removed. The record is replaced without a sync of its own: the flow
    // file's folder sync makes its name durable with the bundle's, and a
    // record a power cut took costs at most a name given twice that day,
    // which the uplink's mailer takes under another name.
    const UsedBundleNames& used = *packed.usedNames;
    const gate::Status named =
        ReplaceFile(nullptr, used.path(), used.With(packed.bundle.substr(target.folder.size() + 1)));
    if (!named.ok()) {
      why = named.ToString();
    } else if (why = AppendToFlow(run.disk, flow, target.folder, "#" + packed.bundle); !why.empty()) {
      why = "cannot list the bundle in " + flow + ": " + why;
    }
  } else if (const gate::Status synced = run.disk.SyncDirectory(target.folder); !synced.ok()) {
    why = "cannot sync " + target.folder + ": " + synced.Words();
  }
  if (!why.empty()) {
    unlink(packed.bundle.c_str());
    (void)run.disk.SyncDirectory(target.folder);
    Say(run, why + kStaysUnmoved);
    ForgetNew(run, *packed.record);
    return false;
  }
  const size_t count = packed.exported.size();
  run.log.Event("bundle " + packed.bundle + " made for " + ToText(o.uplink) + ": " +
                gate::Counted(count, "message") + " of board " +
                std::to_string(o.board) +
                (target.outbound ? ", listed in " + flow : ""));
  const auto again = static_cast<size_t>(std::count_if(
      packed.exported.begin(), packed.exported.end(), [](const Exported& e) { return e.again; }));
  if (again != 0) {
    run.log.Detail(gate::Counted(again, "message") + (again == 1 ? " goes" : " go") +
                   " again under the MSGID first sent with: a scan listed " +
                   (again == 1 ? "it" : "them") + " before and did not mark " +
                   (again == 1 ? "it" : "them") + " moved");
  }
  return true;
}

// Marks the messages in the bundle moved and logs each with its MSGID.
// The marks are not synced here: a power cut that takes them sends the
// messages again under the MSGIDs the record keeps for them, which the
// uplink's dupe check removes, and the next scan syncs them before the
// record lets those MSGIDs go. False, with the line said, when the marks
// cannot all be made: the messages are put back to be sent again.
bool MarkMoved(ScanRun& run, HudsonBase& base, Packed& packed) {
  std::vector<uint64_t> records;
  for (const Exported& e : packed.exported) records.push_back(e.header->record);
  // Under byte 406 of MSGINFO.BBS, as every writer of the base changes
  // its headers (a BBS marking a message read).
  gate::hudson::MsgInfoLock infoLock;
  if (const auto info = gate::FindIgnoringCase(run.options.baseDir, gate::hudson::kInfoFile)) {
    const auto taken = infoLock.TakeWithin(*info, gate::kBaseLockWait, run.clock);
    if (taken == gate::hudson::MsgInfoLock::Result::kHeldElsewhere ||
        taken == gate::hudson::MsgInfoLock::Result::kFailed) {
      Say(run, "bundle " + packed.bundle + " made, but byte 406 of " + *info +
                   (taken == gate::hudson::MsgInfoLock::Result::kFailed
                        ? " could not be locked (" + infoLock.failure().Words() + ")"
                        : " stayed locked by another program (a BBS posting) for " +
                              std::to_string(gate::kBaseLockWait.count()) + " s") +
                   ": the messages are not marked moved; a later scan sends them again, under the same MSGIDs");
      return false;
    }
  }
  if (const int err = base.MarkMoved(records)) {
    (void)base.MarkMoved(records, false);
    Say(run, "bundle " + packed.bundle + " made, but the messages could not all be marked moved (" +
                 Errno(err) + "): a later scan sends them again, under the same MSGIDs");
    return false;
  }
  if (!run.log.enabled()) return true;
  for (const Exported& e : packed.exported) {
    run.log.Event("message " + std::to_string(e.header->number) + " (" + e.header->subject +
                  ") exported, MSGID " + e.msgid);
  }
  return true;
}

}  // namespace

int RunScan(ScanRun& run) {
  const Options& o = run.options;
  std::optional<HudsonBase> base;
  if (const gate::Status opened = HudsonBase::Open(o.baseDir, base); !opened.ok()) {
    Say(run, opened.ToString());
    return kExitFailed;
  }
  // Under the base's lock a batch record means a txgate that did not end:
  // its postings may yet be undone and posted again, so sending them now
  // would send them twice.
  if (gate::NameTaken(o.baseDir, gate::hudson::kUndoFile)) {
    Say(run, "the base holds postings of a txgate run that did not end (" + std::string(gate::hudson::kUndoFile) +
                 "): nothing scanned; txgate's next run settles them");
    return kExitFailed;
  }
  const Target target = TargetOf(o);
  // Under the base's lock no other scan of this base is at work; one of
  // another base in the same folder holds its folder locked and keeps it.
  for (const std::string& name : gate::RemoveLeftoverFolders(target.folder, kStagingPrefix)) {
    run.log.Detail("removed " + target.folder + "/" + name + ", left by a scan that did not end");
  }
  int status = kExitFailed;
  bool damaged = false;
  const auto waiting = CollectWaiting(run, *base, status, damaged);
  if (!waiting) return status;

  BusyFlag busy;
  if (const auto refused = ClaimTarget(run, target, busy)) return *refused;
  auto packed = Pack(run, *base, *waiting, target, status);
  if (!packed) return status;
  if (!ListBundle(run, target, *packed) || !MarkMoved(run, *base, *packed)) return kExitFailed;
  const size_t count = packed->exported.size();
  std::printf("gatescan: %s of board %d packed into %s\n", gate::Counted(count, "message").c_str(),
              o.board, packed->bundle.c_str());
  return packed->skipped || damaged ? kExitSomeStayed : kExitDone;
}

}  // namespace scan
