// A BinkleyTerm-style outbound, as binkd and the tossers keep it. The
// outbound folder itself holds the mail of its own zone; another zone z
// has the folder "OUTBOUND.zzz" beside it (z in 3 hexadecimal digits). A
// node's files are named by its net and node in 4 hexadecimal digits each
// ("00fa0014" for 250/20); a point's lie in "NNNNnnnn.pnt/0000pppp". The
// flow file ".flo" lists the files to send, one path a line; "^path" has
// the mailer delete the file once it is sent, "#path" truncate it. While
// "NAME.bsy" exists the mailer (or a tosser) is working on the node's
// files: nobody else may change them then.
#pragma once

#include <chrono>
#include <ctime>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/disk_commit.h"
#include "scanner/fido_address.h"

namespace scan {

// A zone's folder "OUTBOUND.zzz" has three hexadecimal digits for it.
constexpr int kHighestOutboundZone = 0xFFF;

struct NodeOutbound {
  std::string zoneFolder;  // the outbound itself, or OUTBOUND.zzz
  std::string folder;      // where the node's files and its bundles lie
  std::string stem;    // the node's file name without extension, in folder
  std::string Path(const char* extension) const { return folder + "/" + stem + extension; }
};

NodeOutbound OutboundOf(const std::string& outboundDir, int outboundZone, const FidoAddress& node);

// Makes the node's folders (the zone's, the point's) when missing: 0 or
// the errno.
int MakeNodeFolder(const NodeOutbound& node);

// The age after which a busy flag is stale whoever holds it, as binkd's
// kill-old-bsy in Debian's binkd.cfg has it.
constexpr std::chrono::seconds kOldBusyFlag{12 * 3600};

// The node's busy flag, taken by making the ".bsy" file with this
// process's number in it (never over one that exists; written and synced
// first, then linked to its name, so the flag is never there without the
// number) and given back by removing it. A flag left by a process that is
// gone is stale: one that names a process not running on this machine, or
// one older than kOldBusyFlag, whatever it holds. A stale flag is removed and the flag
// taken; anything but a regular file at its name is never taken for one.
class BusyFlag {
 public:
  BusyFlag() = default;
  BusyFlag(const BusyFlag&) = delete;
  BusyFlag& operator=(const BusyFlag&) = delete;
  ~BusyFlag();
  // 0 when taken; EEXIST when the node is busy; another errno on failure.
  // Each stale flag removed on the way adds its line to removed.
  int Take(const std::string& path, std::time_t now, std::vector<std::string>& removed);

 private:
  std::string path_;
};

// The names (upper case, without their folder) of every file that the
// flow files of folder list, every node's, whatever their flavour (crash,
// hold, direct, immediate or normal) or their lines' marks; nothing when a
// flow file is there but cannot be read whole.
std::optional<std::set<std::string>> ListedInFlowFiles(const std::string& folder);

// Appends line and a line end to the flow file (made when missing), on a
// line of its own, and syncs it and its folder side by side (disk): empty
// when done, or why not. A failed append leaves the file as long as it
// was; the lines already in it are never changed, a last one without its
// line end only gets one.
std::string AppendToFlow(gate::DiskCommit& disk, const std::string& flowPath,
                         const std::string& folder, const std::string& line);

}  // namespace scan
