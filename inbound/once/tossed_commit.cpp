#include "inbound/once/tossed_commit.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "common/dos_names.h"
#include "inbound/items/net_message_name.h"

namespace gate::rx {

namespace {

struct Placing {
  PacketRead* packet;
  const StagedNetMessage* message;
};

// Renames the staged file to its .PEP name, or to the next free one when
// something took that name meanwhile (name): 0, or the errno.
int GiveName(RxRun& run, PacketPhase& phase, PacketRead& packet, const StagedNetMessage& message,
             std::string& name) {
  name = message.name;
  int err = 0;
  while ((err = run.disk.Rename(message.staged, name).err()) == EEXIST) {
    name = FreeNetMessageName(run.clock, phase.netMessageResume,
                              [&](const std::string& candidate) { return phase.workDirectory.NameTaken(candidate); });
    if (name.empty()) return EEXIST;
    phase.workDirectory.NoteName(name);
  }
  if (err != 0) return err;
  if (name != message.name) {
    run.log.Event("net message for " + message.member + " kept as " + name + " (" + message.name + " was taken)");
  }
  packet.doorFiles.erase(message.staged);
  packet.doorFiles.insert(name);
  return 0;
}

// Gives the net messages of batch their names and syncs the directory; the
// identities of those that have them go into ids, what their senders wrote
// into texts.
void GiveNames(RxRun& run, PacketPhase& phase, std::span<const Placing> batch,
               std::map<std::string, std::string>& notOnDisk, std::vector<uint64_t>& ids,
               std::vector<uint64_t>& texts) {
  std::vector<std::pair<const Placing*, std::string>> named;
  for (const Placing& placing : batch) {
    std::string name;
    if (int err = GiveName(run, phase, *placing.packet, *placing.message, name)) {
      const std::string why = std::string("its .PEP name could not be given (") + std::strerror(err) + ")";
      run.log.Warning("net message for " + placing.message->member + " not kept: " + why);
      notOnDisk.emplace(placing.message->staged, why);
      unlink(placing.message->staged.c_str());
    } else {
      named.emplace_back(&placing, name);
    }
  }
  if (named.empty()) return;
  if (const Status synced = run.disk.SyncDirectory("."); !synced.ok()) {
    // Their names may not last: their packets stay.
    for (const auto& [placing, name] : named) {
      notOnDisk.emplace(name, "the door directory not synced (" + synced.Words() + ")");
    }
    return;
  }
  for (const auto& [placing, name] : named) {
    ids.push_back(placing->message->id);
    texts.push_back(placing->message->text);
  }
}

}  // namespace

void CommitTossed(RxRun& run, PacketPhase& phase, std::span<PacketRead> packets,
                  std::map<std::string, std::string>& notOnDisk, std::span<const TossedItem> reading) {
  std::vector<uint64_t> entries;
  std::vector<uint64_t> texts;
  std::vector<Placing> placings;
  auto take = [&](std::span<const TossedItem> tossed) {
    for (const TossedItem& item : tossed) {
      if (notOnDisk.count(item.doorFile) == 0) {
        entries.push_back(item.id);
        texts.push_back(item.text);
      }
    }
  };
  for (PacketRead& packet : packets) {
    if (packet.committed) continue;
    packet.committed = true;
    take(packet.tossed);
    for (const StagedNetMessage& message : packet.netMessages) {
      if (notOnDisk.count(message.staged) == 0) {
        placings.push_back({&packet, &message});
      } else {
        unlink(message.staged.c_str());  // its packet is kept
      }
    }
  }
  take(reading);
  if (entries.empty() && placings.empty()) return;
  // The store lists each batch before its first rename, then holds the
  // batch's identities once the renames are on disk.
  std::span<const Placing> left = placings;
  for (;;) {
    const std::span<const Placing> batch = left.first(std::min(left.size(), dupes::kMostPending));
    std::vector<uint64_t> pending;
    for (const Placing& placing : batch) pending.push_back(placing.message->id);
    // Should the store fail, the net messages get their names all the
    // same: a message must not wait on the store (it says so).
    (void)phase.dupes.Write(run, entries, texts, pending, true, notOnDisk);
    if (batch.empty()) return;
    entries.clear();
    texts.clear();
    GiveNames(run, phase, batch, notOnDisk, entries, texts);
    left = left.subspan(batch.size());
  }
}

}  // namespace gate::rx
