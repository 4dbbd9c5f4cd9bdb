// The door directory's journal, ".txgate.journal": what txgate has made of
// the door's files and which item files are in the message base, so that a
// run that did not end (killed, the power gone, a disk full) is followed by
// one that goes on where it stopped: no record of an export file becomes
// two item files, and no item file two messages, also when the item files
// stay (DeleteDataFiles not yes).
//
// A version line, then one line per fact, appended, fields apart by one
// blank, a file name last:
//
//   txgate-journal 1
//     the version of the lines after it. A journal of a version this
//     txgate does not know (a later one wrote it) is refused and left as it
//     is; one without the line (written before there was one) reads as
//     version 1 and gets it when it is compacted.
//   U DEV INO BIRTH UNIT LENGTH HASH STATE ITEM SOURCE
//     unit UNIT (a record, or the whole of a net message) of the door's
//     file SOURCE, whose first LENGTH bytes hash to HASH, goes to the item
//     file ITEM. STATE "C ITEMLENGTH ITEMHASH": begun, written before the
//     item gets its name (synced), with the length and the hash of what
//     the item file holds, so that only that content under that name is
//     taken for the item made (the clock can give the name to another item
//     later); M: made, ITEM has its name. (B: begun, as an older txgate
//     wrote it, without the item's content.)
//   P TOKEN DEV INO SIZE MTIME ITEM
//     the item file ITEM, as it was then, is in the base; appended once the
//     base counts it, by the batch of postings TOKEN.
//
// DEV, INO, BIRTH (nanoseconds; 0 where the file system keeps none) tell
// one file from another one that later takes its name or its inode; the
// hash of what was read tells a file that grew from one that was replaced.
// Numbers are decimal, HASH and TOKEN hexadecimal. A line without its line
// end, or one that does not read, is taken as not written; the next append
// ends such a cut line first, so the lines after it read. Hidden (a
// leading "."), so no search of the program ever finds it.
//
// Compaction: a unit line counts while its door's file is there as the
// same file, a P line while its item file is there as posted. Once at
// least 16 lines no longer count, and no fewer than those that still do,
// the journal is written anew with the version line and the lines that
// count, beside it (".txgate.journal~"), synced and renamed into its place,
// when a run has taken the base's lock (no other run appends then).
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/disk_commit.h"
#include "common/unique_fd.h"

namespace gate::tx {

constexpr std::string_view kJournalName = ".txgate.journal";

// Which file it is, whatever it holds now.
struct FileIdentity {
  uint64_t dev = 0;
  uint64_t ino = 0;
  uint64_t birth = 0;
  bool operator==(const FileIdentity&) const = default;
};

// An item file as it was posted.
struct ItemIdentity {
  uint64_t dev = 0;
  uint64_t ino = 0;
  uint64_t size = 0;
  uint64_t mtime = 0;  // nanoseconds
  std::string name;
  bool operator==(const ItemIdentity&) const = default;
};

// The identities of the open file fd (named name, for an item).
FileIdentity IdentityOf(int fd);
ItemIdentity ItemIdentityOf(const struct stat& st, std::string name);
// Whether the item file is still there as it was (not replaced, not changed).
bool ItemIsThere(const ItemIdentity& item);

// FNV-1a, 64 bits: the hash of what was read of a door's file.
class ContentHash {
 public:
  void Add(const void* data, size_t size);
  uint64_t value() const { return hash_; }

 private:
  uint64_t hash_ = 0xcbf29ce484222325ULL;
};

struct UnitLine {
  FileIdentity file;
  uint64_t unit = 0;
  uint64_t hashedLength = 0;
  uint64_t hash = 0;
  bool made = false;  // M; else begun
  // For a begun line: what the item file holds (C), when the line says.
  bool itemKnown = false;
  uint64_t itemLength = 0;
  uint64_t itemHash = 0;
  std::string item;
  std::string source;
};

struct PostedLine {
  uint64_t token = 0;
  ItemIdentity item;
};

class DoorJournal {
 public:
  // The journal of the working directory; nothing is read or made yet.
  explicit DoorJournal(DiskCommit& disk);
  DoorJournal(const DoorJournal&) = delete;
  DoorJournal& operator=(const DoorJournal&) = delete;

  // Its absolute path, for a batch record that another run may settle.
  const std::string& path() const { return path_; }

  // Reads the journal again (another run may have appended to it). A
  // missing journal is empty. Throws GateFailure, also for a journal of a
  // version this txgate does not know.
  void Load();

  // The unit lines of the door's file with this identity, in the order
  // written.
  std::vector<UnitLine> UnitsOf(const FileIdentity& file) const;
  // Appends a unit line; a begun line is synced before it returns, so that
  // the item's name is never on disk without it. Throws GateFailure.
  void Note(const UnitLine& line);

  // Whether a line names the item file (in any letter case): a name the
  // clock gives again is not taken while one does.
  bool HoldsItemName(std::string_view name) const;

  // Whether the item file, as it is now, is in the base.
  bool IsPosted(const ItemIdentity& item) const;
  // Every item file the journal has in the base.
  std::vector<ItemIdentity> PostedItems() const;
  // The line that says the item is in the base, for the batch's record.
  static std::string PostedText(uint64_t token, const ItemIdentity& item);
  // Appends such lines, once the base counts their items, and syncs them.
  // Throws GateFailure.
  void NotePosted(std::string_view lines);

  // Leaves out the lines whose files are gone (or are other files now),
  // when they are many: written anew beside it, synced, and put in its
  // place. Only while no other run may append (the base's lock held).
  // Throws GateFailure.
  void Compact();

 private:
  void Append(std::string_view text, bool sync);
  void OpenForAppending();

  DiskCommit& disk_;
  std::string path_;
  UniqueFd fd_;
  std::vector<UnitLine> units_;
  std::vector<PostedLine> posted_;
  size_t lines_ = 0;  // every line read or written, whether it counts still
};

// For a batch that another run left: appends the batch's lines to the
// journal at path unless lines of its token are there already, and syncs
// it. Throws GateFailure.
void CompleteJournal(DiskCommit& disk, const std::string& path, uint64_t token, std::string_view lines);

}  // namespace gate::tx
