#include "item_prep.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string_view>
#include <vector>

#include "clock_name.h"
#include "del_command.h"
#include "door_records.h"
#include "dos_names.h"
#include "tx_file.h"
#include "uuencoder.h"

namespace gate::tx {
namespace {

// Every clock name is followed by a full second, so that no two files of
// one run share a name.
constexpr std::chrono::seconds kNameWait{1};

constexpr std::string_view kTextExtension = ".$$$";
constexpr std::string_view kEncodedExtension = ".UUE";

struct ExportFile {
  std::string_view name;     // as the door writes it
  std::string_view pattern;  // what the DEL command after reading names
  const RecordLayout& layout;
  std::string_view itemExtension;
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
std::string WriteItemFile(TxRun& run, const std::string& encodedName, std::string_view extension,
                          MadeFiles& made) {
  File encoded = File::OpenForReading(encodedName);
  const std::string itemName = TakeFreeClockName(run.clock, {extension}) + std::string(extension);
  File item = File::CreateNew(itemName);
  made.Add(itemName);
  run.clock.Sleep(kNameWait);
  CopyMarked(encoded, item);
  item.Close();
  encoded.Close();
  return itemName;
}

void ExportRecords(TxRun& run, const ExportFile& exportFile) {
  const std::string name(exportFile.name);
  if (!NameTaken("", name)) {
    // As the door's own reading would: the empty file goes at the end of the run.
    File::CreateNew(name).Close();
    return;
  }
  File records = File::OpenForReading(ResolveName("", name));
  const size_t length = exportFile.layout.length;
  const uint64_t count = RoundedRecordCount(records.Length(), length);
  if (count < 1) return;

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
    text.Write(ItemTextFromRecord(exportFile.layout, record));
    text.Close();

    const std::string encodedName = UuencodeFile(run.screen, textName);
    temporaries.Add(encodedName);
    RemoveFile(textName);
    WriteItemFile(run, encodedName, exportFile.itemExtension, items);
    RemoveFile(encodedName);
    temporaries.Keep();
  }
  records.Close();
  DelCommand(run.screen, exportFile.pattern);
  items.Keep();
}

}  // namespace

void ExportProfiles(TxRun& run) {
  ExportRecords(run, {"profile.3pr", "PROFILE.3PR", ProfileLayout(), ".PRO", true});
}

void ExportClassifieds(TxRun& run) {
  ExportRecords(run, {"match.3cl", "MATCH.3CL", ClassifiedLayout(), ".CLA", false});
}

void PrepareNetMessage(TxRun& run, const std::string& name) {
  MadeFiles made;
  const std::string encodedName = UuencodeFile(run.screen, name);
  made.Add(encodedName);
  WriteItemFile(run, encodedName, ".3JS", made);
  RemoveFile(encodedName);
  // The door's file goes only once its item is complete, so a failure
  // leaves the net message to a later run instead of losing it.
  RemoveFile(name);
  made.Keep();
}

}  // namespace gate::tx
