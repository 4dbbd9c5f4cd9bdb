#include "item_prep.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string_view>
#include <vector>

#include "clock_name.h"
#include "disk_sync.h"
#include "door_records.h"
#include "dos_names.h"
#include "failure.h"
#include "find_file.h"
#include "item_kind.h"
#include "tx_file.h"
#include "uuencoder.h"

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

// Each line of the encoded file (up to its CR LF) as one item line: "+",
// the line unchanged, CR LF.
void CopyMarked(File& encoded, File& item) {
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
    item.Write(out);
    out.clear();
  }
  if (!line.empty()) emit();
  item.Write(out);
}

// Writes the item file of an encoded file under a new clock name with the
// extension and returns its name; made holds it until the caller is done.
// It is written under a name no search matches (the item's name and "~"),
// synced, and only then given its name, so that a run cut short at any
// moment (killed, or the power gone) never leaves half an item that a later
// run would post. The caller syncs the directory.
std::string WriteItemFile(TxRun& run, const std::string& encodedName, std::string_view extension,
                          const std::string& from, MadeFiles& made) {
  File encoded = File::OpenForReading(encodedName);
  const std::string itemName = TakeFreeClockName(run.clock, {extension}) + std::string(extension);
  const std::string partName = itemName + "~";
  ::unlink(partName.c_str());  // what a run cut short left under that name
  File item = File::CreateNew(partName);
  made.Add(partName);
  run.clock.Sleep(kNameWait);
  CopyMarked(encoded, item);
  item.Close();
  encoded.Close();
  if (int err = run.disk.SyncFile(partName)) throw GateFailure::FromErrno(err, "sync", partName);
  if (int err = RenameNoReplace(partName, itemName)) throw GateFailure::FromErrno(err, "rename", partName);
  made.Add(itemName);
  run.log.Event("item file " + itemName + " made from " + from);
  return itemName;
}

// One export file, under the name the directory holds it by: every record
// as an item file, and the file removed once they are all on disk. A file
// without a whole record is left for the removals after the searches.
void ExportOneFile(TxRun& run, const ExportFile& exportFile, const std::string& name) {
  File records = File::OpenForReading(name);
  const RecordLayout& layout = *exportFile.kind.record;
  const size_t length = layout.length;
  const uint64_t count = RoundedRecordCount(records.Length(), length);
  run.log.Event("export file " + name + " read, " + std::to_string(count) + " records");
  if (count < 1) {
    run.exportsLeft.push_back(name);
    return;
  }

  if (exportFile.showProgress) {
    run.screen.Clear();
    run.screen.WriteLine("Checking Outgoing Profiles...");
  }
  // All items of the file or none: after a failure the export file is still
  // there and a later run exports every record again.
  MadeFiles items;
  std::vector<uint8_t> record(length);
  for (uint64_t i = 1; i <= count; ++i) {
    std::fill(record.begin(), record.end(), uint8_t{0});
    records.ReadAt((i - 1) * length, record.data(), length);
    if (exportFile.showProgress) {
      run.screen.Clear();
      run.screen.WriteLine("Getting Profile # : " + FormatInteger(static_cast<int64_t>(i)));
    }

    MadeFiles temporaries;
    const std::string clockName = TakeFreeClockName(run.clock, {kTextExtension, kEncodedExtension});
    run.clock.Sleep(kNameWait);
    const std::string textName = clockName + std::string(kTextExtension);
    File text = File::CreateNew(textName);
    temporaries.Add(textName);
    text.Write(ItemTextFromRecord(layout, record));
    text.Close();

    const std::string encodedName = UuencodeFile(run.screen, textName);
    temporaries.Add(encodedName);
    RemoveFile(textName);
    WriteItemFile(run, encodedName, exportFile.kind.itemExtension(), name + " record " + std::to_string(i), items);
    RemoveFile(encodedName);
    temporaries.Release();
  }
  records.Close();
  SyncOrThrow(run.disk, {}, "");  // the item files' names
  RemoveFile(name);
  items.Release();
  run.log.Event("export file " + name + " removed, its " + std::to_string(count) + " item files are on disk");
}

// Every file whose name is the export file's in any letter case is
// exported in turn: each one is the door's, and none may go unread.
void ExportRecords(TxRun& run, const ExportFile& exportFile) {
  std::vector<std::string> names;
  FindFile search;
  for (std::string name = search.First(exportFile.kind.exported); !name.empty(); name = search.Next()) {
    names.push_back(name);
  }
  if (names.empty()) {
    // As the door's own reading would: the empty file goes at the end of the run.
    const std::string name(exportFile.kind.exported);
    File::CreateNew(name).Close();
    run.exportsLeft.push_back(name);
    return;
  }
  for (const std::string& name : names) ExportOneFile(run, exportFile, name);
}

}  // namespace

void ExportProfiles(TxRun& run) {
  ExportRecords(run, {RowOf(ItemKind::kProfile), true});
}

void ExportClassifieds(TxRun& run) {
  ExportRecords(run, {RowOf(ItemKind::kClassified), false});
}

void PrepareNetMessage(TxRun& run, const std::string& name) {
  MadeFiles made;
  const std::string encodedName = UuencodeFile(run.screen, name);
  made.Add(encodedName);
  const std::string itemName =
      WriteItemFile(run, encodedName, RowOf(ItemKind::kNetMessage).itemExtension(), name, made);
  RemoveFile(encodedName);
  // The door's file goes only once its item is on disk, so a failure or a
  // power cut leaves the net message to a later run instead of losing it.
  SyncOrThrow(run.disk, {}, "");  // the item file's name
  RemoveFile(name);
  made.Release();
  run.log.Event("net message " + name + " removed, its item file " + itemName + " is on disk");
}

}  // namespace gate::tx
