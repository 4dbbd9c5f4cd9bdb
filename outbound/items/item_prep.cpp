#include "outbound/items/item_prep.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "outbound/items/clock_name.h"
#include "outbound/disk_sync.h"
#include "outbound/door_journal.h"
#include "common/counted.h"
#include "common/door_records.h"
#include "common/dos_names.h"
#include "common/failure.h"
#include "common/fd_io.h"
#include "common/find_file.h"
#include "common/item_kind.h"
#include "common/regular_file.h"
#include "outbound/items/tx_file.h"
#include "outbound/items/uuencoder.h"

namespace gate::tx {
namespace {

// Every clock name is followed by a full second, so that no two files of
// one run share a name.
constexpr std::chrono::seconds kNameWait{1};

constexpr std::string_view kTextExtension = ".$$$";
constexpr std::string_view kEncodedExtension = ".UUE";

// A record export of the door: the kind's export file, each record to an
// item file of the kind.
struct ExportFile {
  const ItemKindRow& kind;
  bool showProgress;
};

// What an item file holds: its length and the hash of its bytes.
struct ItemContent {
  uint64_t length = 0;
  ContentHash hash;
  void Add(std::string_view bytes) {
    length += bytes.size();
    hash.Add(bytes.data(), bytes.size());
  }
};

// Each line of the encoded file (up to its CR LF) as one item line: "+",
// the line unchanged, CR LF.
void CopyMarked(File& encoded, File& item, ItemContent& content) {
  std::vector<char> chunk(64 * 1024);
  std::string line;
  std::string out;
  auto emit = [&] {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out += '+';
    out += line;
    out += "\r\n";
    line.clear();
  };
  while (size_t got = encoded.Read(chunk.data(), chunk.size())) {
    std::string_view rest(chunk.data(), got);
    for (size_t end; (end = rest.find('\n')) != std::string_view::npos;) {
      line.append(rest.substr(0, end));
      emit();
      rest.remove_prefix(end + 1);
    }
    line.append(rest);
    content.Add(out);
    item.Write(out);
    out.clear();
  }
  if (!line.empty()) emit();
  content.Add(out);
  item.Write(out);
}

// Whether the item file name holds exactly that content: a begun line's
// item, not another item the clock gave its name later.
bool HoldsContent(const std::string& name, uint64_t length, uint64_t hash) {
  OpenedFile opened = OpenRegularFile(name, O_RDONLY | O_NOFOLLOW);
  if (!opened.ok()) return false;
  struct stat st {};
  if (::fstat(opened.fd.get(), &st) != 0 || static_cast<uint64_t>(st.st_size) != length) return false;
  ItemContent content;
  std::vector<char> chunk(64 * 1024);
  for (;;) {
    size_t got = 0;
    if (ReadFull(opened.fd.get(), chunk.data(), chunk.size(), got) != 0) return false;
    content.Add(std::string_view(chunk.data(), got));
    if (got < chunk.size()) break;
  }
  return content.length == length && content.hash.value() == hash;
}

// The hash of the first length bytes of a door's file.
uint64_t PrefixHash(const File& file, uint64_t length) {
  ContentHash hash;
  std::vector<uint8_t> chunk(64 * 1024);
  for (uint64_t at = 0; at < length;) {
    const size_t size = static_cast<size_t>(std::min<uint64_t>(chunk.size(), length - at));
    file.ReadAt(at, chunk.data(), size);
    hash.Add(chunk.data(), size);
    at += size;
  }
  return hash.value();
}

// A unit of a door's file (a record, or a whole net message) on its way to
// an item file.
struct Unit {
  FileIdentity file;
  uint64_t number = 0;
  uint64_t hashedLength = 0;  // what was read of the file up to and with it
  uint64_t hash = 0;
  std::string source;
};

// How many units of the door's file the journal has made into item files:
// the last of its unit lines whose hash the file's bytes still give. A
// unit begun whose item got its name counts (and is noted as made now);
// one whose item did not leaves only its part file, which goes.
uint64_t UnitsDone(TxRun& run, const File& file, const FileIdentity& identity, uint64_t length) {
  if (!run.journal) return 0;
  const std::vector<UnitLine> lines = run.journal->UnitsOf(identity);
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    if (line->hashedLength > length || PrefixHash(file, line->hashedLength) != line->hash) continue;
    if (line->made) return line->unit;
    struct stat st {};
    const bool there = line->itemKnown ? HoldsContent(line->item, line->itemLength, line->itemHash)
                                       : ::lstat(line->item.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    if (there) {
      UnitLine made = *line;
      made.made = true;
      run.journal->Note(made);
      return line->unit;
    }
    ::unlink((line->item + "~").c_str());
    return line->unit - 1;
  }
  return 0;
}

// The names the journal's lines hold, which no new item file takes.
std::function<bool(const std::string&)> HeldByJournal(const TxRun& run) {
  if (!run.journal) return {};
  const DoorJournal* journal = run.journal;
  return [journal](const std::string& name) { return journal->HoldsItemName(name); };
}

// Writes the item file of an encoded file under a new clock name with the
// extension and returns its name; made holds its part file until it has
// its name. It is written under a name no search matches (the item's name
// and "~"), synced, noted in the journal as begun (synced), and only then
// given its name, so that a run cut short at any moment (killed, or the
// power gone) never leaves half an item that a later run would post, nor
// an item that a later run would make again. The caller syncs the
// directory.
std::string WriteItemFile(TxRun& run, const std::string& encodedName, std::string_view extension, const Unit& unit,
                          const std::string& from, MadeFiles& made) {
  File encoded = File::OpenForReading(encodedName);
  const std::string itemName = TakeFreeClockName(run.clock, {extension}, HeldByJournal(run)) + std::string(extension);
  const std::string partName = itemName + "~";
  ::unlink(partName.c_str());  // what a run cut short left under that name
  File item = File::CreateNew(partName);
  made.Add(partName);
  run.clock.Sleep(kNameWait);
  ItemContent content;
  CopyMarked(encoded, item, content);
  if (const Status failed = run.disk.SyncFd(item.descriptor(), partName); !failed.ok()) throw failed.ToFailure();
  item.Close();
  encoded.Close();
  UnitLine line{.file = unit.file,
                .unit = unit.number,
                .hashedLength = unit.hashedLength,
                .hash = unit.hash,
                .made = false,
                .itemKnown = true,
                .itemLength = content.length,
                .itemHash = content.hash.value(),
                .item = itemName,
                .source = unit.source};
  if (run.journal) run.journal->Note(line);
  if (const Status renamed = RenameNoReplace(partName, itemName); !renamed.ok()) throw renamed.ToFailure();
  if (run.journal) {
    line.made = true;
    run.journal->Note(line);
  }
  run.log.Event("item file " + itemName + " made from " + from);
  return itemName;
}

// Removes the door's file once what was read of it is in item files on
// disk, only while it is still that file with that length: what the door
// added meanwhile stays for the next run. True when removed.
bool SyncNamesThenRemoveIfUnchanged(TxRun& run, const std::string& name, const File& file, uint64_t length) {
  SyncOrThrow(run.disk, {}, "");  // the item files' names
  struct stat there {};
  const struct stat read = file.Status();
  if (::lstat(name.c_str(), &there) != 0 || there.st_dev != read.st_dev || there.st_ino != read.st_ino ||
      static_cast<uint64_t>(read.st_size) != length) {
    return false;
  }
  if (const Status failed = run.disk.RemoveFile(name); !failed.ok()) throw failed.ToFailure();
  return true;
}

// One record's item file: its item text under a new clock name, that
// text encoded, the item written from the encoding; the two files between
// are removed, also when a step fails.
void MakeRecordItem(TxRun& run, const ExportFile& exportFile, const std::vector<uint8_t>& record, const Unit& unit) {
  MadeFiles temporaries;
  const std::string clockName = TakeFreeClockName(run.clock, {kTextExtension, kEncodedExtension});
  run.clock.Sleep(kNameWait);
  const std::string textName = clockName + std::string(kTextExtension);
  File text = File::CreateNew(textName);
  temporaries.Add(textName);
  text.Write(ItemTextFromRecord(*exportFile.kind.record, record));
  text.Close();

  const std::string encodedName = UuencodeFile(run.screen, textName);
  temporaries.Add(encodedName);
  RemoveFile(textName);
  WriteItemFile(run, encodedName, exportFile.kind.itemExtension(), unit,
                unit.source + " record " + std::to_string(unit.number), temporaries);
  RemoveFile(encodedName);
  temporaries.Release();
}

// One export file, under the name the directory holds it by: every record
// not yet made into an item file (by this run or one before it) as an
// item file, and the file removed once they are all on disk. A file
// without a whole record is left for the removals after the searches.
void ExportOneFile(TxRun& run, ExportPhase& phase, const ExportFile& exportFile, const std::string& name) {
  File records = File::OpenForReading(name);
  const RecordLayout& layout = *exportFile.kind.record;
  const size_t recordLength = layout.length;
  const uint64_t length = records.Length();
  const FileIdentity identity = IdentityOf(records.descriptor());
  const uint64_t count = RoundedRecordCount(length, recordLength);
  const uint64_t done = std::min(UnitsDone(run, records, identity, length), count);
  std::string read = "export file " + name + " read, " + Counted(count, "record");
  if (done > 0) read += ", " + std::to_string(done) + " of them made into item files before";
  run.log.Detail(read);
  if (count < 1) {
    phase.withoutRecords.push_back(name);
    return;
  }

  if (exportFile.showProgress && done < count) {
    run.screen.Clear();
    run.screen.WriteLine("Checking Outgoing Profiles...");
  }
  ContentHash hash;
  std::vector<uint8_t> record(recordLength);
  for (uint64_t i = 1; i <= count; ++i) {
    const uint64_t at = (i - 1) * recordLength;
    const size_t inFile = static_cast<size_t>(std::min<uint64_t>(recordLength, length - std::min(at, length)));
    std::fill(record.begin(), record.end(), uint8_t{0});
    records.ReadAt(at, record.data(), inFile);
    hash.Add(record.data(), inFile);
    if (i <= done) continue;
    if (exportFile.showProgress) {
      run.screen.Clear();
      run.screen.WriteLine("Getting Profile # : " + FormatInteger(static_cast<int64_t>(i)));
    }

    MakeRecordItem(run, exportFile, record, {identity, i, at + inFile, hash.value(), name});
  }
  if (SyncNamesThenRemoveIfUnchanged(run, name, records, length)) {
    run.log.Event("export file " + name + " removed, " +
                  (count == 1 ? "its item file is" : "its " + std::to_string(count) + " item files are") + " on disk");
  } else {
    run.log.Detail("export file " + name + " changed while it was exported: kept, the next run exports what the door " +
                   "added");
  }
}

// The names in the working directory that are the export file's in another
// form than a file (a folder, a FIFO, a symbolic link): named for what they
// are, and not read.
void SayNotAFile(TxRun& run, ExportPhase& phase, std::string_view exported) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(".", ec)) {
    const std::string name = entry.path().filename().string();
    struct stat st {};
    if (!EqualsIgnoreCase(name, exported) || ::lstat(name.c_str(), &st) != 0 || S_ISREG(st.st_mode)) continue;
    const std::string line = "export file " + name + " is " + std::string(KindOfNonRegular(st.st_mode)) +
                             ", not a file the door wrote: not read; the door's exports must be plain files here";
    run.log.Warning(line);
    run.screen.SetColour(kLightRed);
    run.screen.WriteLine(line);
    run.screen.SetColour(kCyan);
    phase.notAFileLeft = true;
  }
}

// Every file whose name is the export file's in any letter case is
// exported in turn: each one is the door's, and none may go unread.
void ExportRecords(TxRun& run, ExportPhase& phase, const ExportFile& exportFile) {
  std::vector<std::string> names;
  FindFile search;
  for (std::string name = search.First(exportFile.kind.exported); !name.empty(); name = search.Next()) {
    names.push_back(name);
  }
  SayNotAFile(run, phase, exportFile.kind.exported);
  for (const std::string& name : names) ExportOneFile(run, phase, exportFile, name);
}

}  // namespace

void ExportProfiles(TxRun& run, ExportPhase& phase) {
  ExportRecords(run, phase, {RowOf(ItemKind::kProfile), true});
}

void ExportClassifieds(TxRun& run, ExportPhase& phase) {
  ExportRecords(run, phase, {RowOf(ItemKind::kClassified), false});
}

void MakeItemAndRemoveNetMessage(TxRun& run, const std::string& name) {
  File message = File::OpenForReading(name);
  const uint64_t length = message.Length();
  const FileIdentity identity = IdentityOf(message.descriptor());
  // The whole file is its one unit.
  const bool done = UnitsDone(run, message, identity, length) == 1;
  std::string itemName;
  if (done) {
    run.screen.Clear();
    run.log.Detail("net message " + name + " was made into an item file before");
  } else {
    MadeFiles made;
    const std::string encodedName = UuencodeFile(run.screen, name);
    made.Add(encodedName);
    const Unit unit{identity, 1, length, PrefixHash(message, length), name};
    itemName = WriteItemFile(run, encodedName, RowOf(ItemKind::kNetMessage).itemExtension(), unit, name, made);
    RemoveFile(encodedName);
    made.Release();
  }
  // The door's file goes only once its item is on disk, so a failure or a
  // power cut leaves the net message to a later run instead of losing it.
  if (SyncNamesThenRemoveIfUnchanged(run, name, message, length)) {
    run.log.Event("net message " + name + " removed, " +
                  (itemName.empty() ? std::string("its item file is") : "its item file " + itemName + " is") +
                  " on disk");
  } else {
    run.log.Detail("net message " + name + " changed while it was read: kept for the next run");
  }
}

}  // namespace gate::tx
