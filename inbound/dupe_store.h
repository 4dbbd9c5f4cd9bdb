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
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dupe_store_format.h"
#include "identity_set.h"
#include "item_kind.h"
#include "rx_run.h"
#include "unique_fd.h"
#include "work_directory.h"

namespace gate::rx {

class DupeStore {
 public:
  // Reads the store's header and settles what a run that did not end
  // left: the net messages it was giving their names, its staged files.
  // Once per run; every other call opens the store first.
  void Open(RxRun& run);

  // The seed of every identity the store holds.
  uint64_t key(RxRun& run);

  // The message of this identity was tossed before, by an earlier run or
  // earlier in this one.
  bool Known(RxRun& run, uint64_t id);
  // This run tossed it; Withdraw when its item did not reach its door file
  // after all.
  void Note(uint64_t id) { tossed_.Insert(id); }
  void Withdraw(uint64_t id) { tossed_.Erase(id); }

  // A record of the door file of kind with the same bytes as record,
  // appended after the file's committed length by a run that did not end
  // and not claimed yet in this run: claims it. First called before this
  // run appends to the file.
  bool ClaimStanding(RxRun& run, WorkDirectory& directory, ItemKind kind, std::span<const uint8_t> record);

  // Adds entries (identities of messages whose items are on disk) and
  // lists pending (at most kMostPending net messages about to be given
  // their .PEP names), then
  // syncs the store: 0, or the errno. When advanceLengths, the door files'
  // committed lengths become their lengths now, except those notOnDisk and
  // those this run did not read.
  int Write(RxRun& run, std::span<const uint64_t> entries, std::span<const uint64_t> pending,
            bool advanceLengths, const std::map<std::string, std::string>& notOnDisk = {});

 private:
  struct Standing {
    bool read = false;
    std::string path;
    std::vector<uint64_t> records;  // their values, sorted
    std::vector<bool> claimed;
    size_t unclaimed = 0;
  };

  void ReadHeader(RxRun& run);
  // Whether what the header says it wrote with it is all on disk; its
  // pending list then goes into pending_.
  bool Whole(const dupes::Header& header);
  void SettlePending(RxRun& run);
  void RemoveStagedLeftovers(RxRun& run);
  void ReadEntries(RxRun& run);
  void ReadStanding(RxRun& run, WorkDirectory& directory, ItemKind kind);
  // Entries numbered first.., handed to take a slice at a time: 0, or
  // the errno.
  int ReadEntrySlices(uint64_t first, uint64_t count, const FixedIdentities::Slices& take);
  // Says once, on the screen and in the log, that the store failed.
  void SayFailed(RxRun& run, const std::string& what);

  bool opened_ = false;
  UniqueFd fd_;
  bool exists_ = false;   // the file is there (new entries go into it)
  bool broken_ = false;   // it cannot be opened or made: tossing goes on without it
  bool saidFailed_ = false;
  dupes::Header header_;
  std::vector<uint64_t> pending_;  // the current header's pending list
  bool entriesRead_ = false;
  FixedIdentities known_;  // the entries of earlier runs
  IdentitySet tossed_;    // this run's
  Standing standing_[2];  // profile.dat, match.ad
};

}  // namespace gate::rx
