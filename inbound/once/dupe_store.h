// What rxgate knows of the gateway messages it has tossed, kept in the door
// directory (dupe_store_format.h) so that a message that comes back (the
// same bundle again, a .BAD fed again, the same message through another
// link) is passed by instead of being tossed a second time.
//
// Never the reason an item is lost: an identity goes into the store only
// once what its message became (a record, a .PEP) is on disk, and the
// records a run that did not end had appended are recognised by their
// bytes (ClaimStanding) rather than trusted or cut back.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "inbound/once/dupe_store_format.h"
#include "inbound/once/identity_set.h"
#include "common/item_kind.h"
#include "common/status.h"
#include "inbound/rx_run.h"
#include "common/unique_fd.h"
#include "inbound/packets/work_directory.h"

namespace gate::rx {

class DupeStore {
 public:
  // Reads the store's header and settles what a run that did not end
  // left: the net messages it was giving their names, its staged files.
  // Once per run; every other call opens the store first.
  void Open(RxRun& run);

  // The seed of every identity the store holds, the store opened first
  // (which may settle and write it).
  uint64_t OpenAndGetKey(RxRun& run);

  // Whether the message of this identity was tossed before, by an earlier
  // run or earlier in this one: its item then (the hash of its "+" lines;
  // 0 when not known, or not asked for: withText false), or nothing when
  // it was not tossed. Opens the store first, and reads its entries the
  // first time (a damaged store is said and its header written anew).
  std::optional<uint64_t> OpenAndLookUp(RxRun& run, uint64_t id, bool withText = true);
  // This run tossed it, text being what its sender wrote (0 when its
  // identity holds that already); Withdraw when its item did not reach its
  // door file after all.
  void Note(uint64_t id, uint64_t text) { tossed_.Insert(id, text); }
  void Withdraw(uint64_t id) { tossed_.Erase(id); }

  // A record of the door file of kind with the same bytes as record,
  // appended after the file's committed length by a run that did not end
  // (one the store listed before it was appended) and not claimed yet in
  // this run: claims it. First called before this run appends to the file.
  bool ClaimStanding(RxRun& run, WorkDirectory& directory, ItemKind kind, std::span<const uint8_t> record);

  // No record a run that did not end appended waits to be claimed in this
  // run (the store opened first): the door files' committed lengths may
  // then move past this run's records before its packets are read to
  // their end.
  bool LeftNothingToClaim(RxRun& run);

  // The value (dupes::RecordValue) of a record about to be appended (the
  // store opened first).
  uint64_t ValueOf(RxRun& run, std::span<const uint8_t> record);
  // Lists values of records about to be appended to the door files, and
  // syncs the store, before they are appended. A failure is said.
  Status WillAppend(RxRun& run, std::span<const uint64_t> values);

  // Adds entries (identities of messages whose items are on disk, with
  // what their senders wrote: texts, one each) and lists pending (at most
  // kMostPending net messages about to be given their .PEP names), then
  // syncs the store; a failure is said. When advanceLengths, the door files'
  // committed lengths become their lengths now, except those notOnDisk and
  // those this run did not read.
  Status Write(RxRun& run, std::span<const uint64_t> entries, std::span<const uint64_t> texts,
              std::span<const uint64_t> pending, bool advanceLengths,
              const std::map<std::string, std::string>& notOnDisk = {});

 private:
  struct Standing {
    bool read = false;
    std::string path;
    std::vector<uint64_t> records;  // their values, sorted
    std::vector<bool> claimed;
    size_t unclaimed = 0;
  };

  // A base laid and synced, for the header to name.
  struct LaidBase {
    uint32_t which = 0;
    uint32_t count = 0;
    uint64_t check = 0;
  };

  struct Change {
    std::span<const uint64_t> entries = {};
    std::span<const uint64_t> texts = {};
    std::span<const uint64_t> pending = {};
    bool advanceLengths = false;
    const std::map<std::string, std::string>* notOnDisk = nullptr;
    const LaidBase* base = nullptr;  // with no entries
  };

  void ReadHeader(RxRun& run);
  // A store of an earlier version gets a header of this one: its entries
  // counted for the held sum (the first version's; the second's checked),
  // the oldest beyond kMostLive let go, and its base laid.
  void Convert(RxRun& run);
  // Lays the base of every entry that counts into the one the header does
  // not name, syncs it, and writes a header naming it. A failure is said.
  Status LayNewBase(RxRun& run);
  // Lays a new base first when adding entries would leave more than
  // kMostTail outside it.
  Status LayBaseFor(RxRun& run, size_t adding);
  // The base the header names, into base_; one that does not hold is said
  // and laid anew.
  void ReadBase(RxRun& run);
  std::span<const uint8_t> Base() const { return {base_.get(), baseLength_}; }
  // The number of the counted entry id is, found through the base.
  std::optional<uint64_t> BaseNumberOf(uint64_t id);
  // Whether what the header says it wrote with it is all on disk; its
  // pending list then goes into pending_.
  bool Whole(const dupes::Header& header);
  void SettlePending(RxRun& run);
  void RemoveStagedLeftovers(RxRun& run);
  void ReadEntries(RxRun& run);
  void ReadStanding(RxRun& run, WorkDirectory& directory, ItemKind kind);
  // The appending list, once: what it held before this run appended.
  void ReadAppending();
  // Opens the appending list (made, emptied, when create): ok; the open's
  // ENOENT, not said, when there is none to open; or the failure (said).
  Status OpenAppending(RxRun& run, bool create);
  // Entries numbered first.., handed to take a slice at a time.
  Status ReadEntrySlices(uint64_t first, uint64_t count, const FixedIdentities::Slices& take);
  // The same of the ring of 8-byte values at base (the entries, the texts).
  Status ReadRingSlices(uint64_t base, uint64_t first, uint64_t count, const FixedIdentities::Slices& take);
  // The held sum of the entries numbered first...
  Status HeldSum(uint64_t first, uint64_t count, uint64_t& sum);
  // Values at offset.., read whole: false when the file does not hold them.
  bool ReadValues(uint64_t offset, size_t count, std::vector<uint64_t>& values);
  // One header, with what it adds; a failure is said. In steps: a new
  // store made under its other name, the entries that no longer count let
  // go of, what the header adds written and counted, the door files'
  // lengths moved on, the header written and synced.
  Status Commit(RxRun& run, const Change& change);
  Status MakeNewStore(RxRun& run);
  Status LetUncountedGo(RxRun& run, dupes::Header& next, size_t adding);
  // The values into the ring of 8-byte values at offsetOf (the entries',
  // the texts'), the first numbered first.
  Status WriteRing(RxRun& run, const std::string& path, uint64_t first, std::span<const uint64_t> values,
                   uint64_t (*offsetOf)(uint64_t));
  Status WriteAdded(RxRun& run, const std::string& path, const dupes::Header& next, const Change& change);
  void CountAdded(dupes::Header& next, const Change& change);
  // Whether every record listed now lies below a length (a new epoch).
  bool AdvanceLengths(dupes::Header& next, const std::map<std::string, std::string>& notOnDisk);
  Status WriteHeader(RxRun& run, const std::string& path, const dupes::Header& next, bool created);
  // Says once, on the screen and in the log, what the store came to ("not
  // written") and why: the words of the step that failed, after what it
  // was about when that is not the store itself (the appending list).
  void SayFailed(RxRun& run, const std::string& what, const Status& failed, const std::string& about = {});
  // Says, on the screen and in the log, that the store lost what it held.
  void SayDamaged(RxRun& run, const std::string& what);

  bool opened_ = false;
  UniqueFd fd_;
  bool exists_ = false;   // the file is there (new entries go into it)
  bool broken_ = false;   // it cannot be opened or made: tossing goes on without it
  bool saidFailed_ = false;
  bool saidDamaged_ = false;
  dupes::Header header_;
  std::vector<uint64_t> pending_;  // the current header's pending list
  // The records appended beyond the committed lengths that the appending
  // list held before this run appended (a store of the first version
  // listed none: any such record may be claimed), and where the run's own
  // go on.
  bool appendingRead_ = false;
  std::vector<uint64_t> listedAtOpen_;
  uint64_t appendingNext_ = 0;
  UniqueFd appendingFd_;
  bool claimAnyStanding_ = false;
  bool entriesRead_ = false;
  // The entries of earlier runs: the base as it lay when read, and the
  // entries after it (the tail), numbered from tailFirst_.
  std::unique_ptr<uint8_t[]> base_;
  size_t baseLength_ = 0;
  uint32_t baseCount_ = 0;
  FixedIdentities tail_;
  uint64_t tailFirst_ = 0;
  IdentitySet tossed_;    // this run's
  // This run's entries written since the last base was laid: once a base
  // holds them they are found through it and leave tossed_, so what the
  // run holds does not grow with what it tosses.
  std::vector<uint64_t> writtenOutsideBase_;
  Standing standing_[2];  // profile.dat, match.ad
};

}  // namespace gate::rx
