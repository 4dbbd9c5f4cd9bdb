// One packet of the working directory, from its name to its last message.
// A packet in which something could not be handled is kept under its base
// name with ".BAD", so nothing that arrived is lost with the packets that
// are removed after the run.
#include <cstdio>
#include <string>

#include "dos_names.h"
#include "gateway.h"
#include "message_intake.h"
#include "packet_reader.h"
#include "rx_run.h"

namespace gate::rx {

namespace {

constexpr size_t kPacketNameWidth = 12;
constexpr int kPacketRow = 14;
constexpr int kKeptRow = 19;

// The upper-case found name, or for an 8-character base name the same base
// with ".OUT": a file of that name beside the packet is read in its place.
std::string PacketNameFor(const std::string& foundName) {
  std::string name = ToUpperAscii(foundName);
  if (name.substr(0, 8).find('.') == std::string::npos) name = name.substr(0, 8) + ".OUT";
  if (name.size() < kPacketNameWidth) name.resize(kPacketNameWidth, ' ');
  return name;
}

// Opens run.packetName as it lies on disk, else the name with "PKT" in
// characters 10 to 12. The packet found is opened under its own name, not
// another file that differs from it only in case. Never creates a file: a
// packet that opens under neither name reads as empty. path is what was
// opened, or tried last.
std::optional<BufferedFile> OpenPacket(RxRun& run, const std::string& foundName, std::string& path) {
  auto open = [&] {
    std::string_view name = TrimTrailingBlanks(run.packetName);
    path = EqualsIgnoreCase(name, foundName) ? foundName : ResolveName("", name);
    return BufferedFile::Open(path);
  };
  auto file = open();
  if (!file) {
    run.packetName.replace(9, 3, "PKT");
    file = open();
  }
  return file;
}

void ShowPacketLine(RxRun& run) {
  run.screen.GotoXY(kPacketRow, 1);
  run.screen.SetColour(kWhite);
  run.screen.Write("Processing File: ");
  run.screen.SetColour(kLightRed);
  run.screen.WriteLine(run.packetName);
}

std::string Items(int count) {
  return std::to_string(count) + (count == 1 ? " item" : " items");
}

// Renames the packet to its base name with ".BAD" (a free name if that is
// taken) and says so.
void KeepPacket(RxRun& run, const std::string& path, const std::string& why) {
  std::string upper = ToUpperAscii(path);
  std::string bad = FreeName83("", upper.substr(0, upper.find('.')) + ".BAD");
  std::string line;
  if (!bad.empty() && RenameNoReplace(path, bad) == 0) {
    line = "Kept packet as " + bad + ": " + why;
  } else {
    run.packetsKeptInPlace.insert(path);
    line = "Packet " + path + " kept under its name: " + why;
  }
  // Padded so that no rest of an earlier packet's line stays beside it.
  if (line.size() < kScreenCols - 1) line.resize(kScreenCols - 1, ' ');
  run.screen.GotoXY(kKeptRow, 1);
  run.screen.SetColour(kLightRed);
  run.screen.WriteLine(line);
  run.somethingNotHandled = true;
}

}  // namespace

void ProcessPacket(RxRun& run, const std::string& foundName) {
  run.packetName = PacketNameFor(foundName);
  std::string path;
  std::optional<BufferedFile> file = OpenPacket(run, foundName, path);
  const bool opened = file.has_value();
  PacketReader reader(opened ? std::move(*file) : BufferedFile());
  reader.ReadPacketHeader();
  ShowPacketLine(run);

  int itemsNotHandled = 0;
  while (ProcessNextMessage(run, reader, itemsNotHandled)) {
  }

  if (!opened) {
    // The found packet, whatever name the fallback made: it is the file
    // the end of the packet phase would remove.
    KeepPacket(run, foundName, "it could not be opened");
  } else if (reader.failed()) {
    KeepPacket(run, path, "it could not be read to its end");
  } else if (reader.endedInsideMessage()) {
    KeepPacket(run, path, "it ends inside a message");
  } else if (itemsNotHandled > 0) {
    KeepPacket(run, path, Items(itemsNotHandled) + " could not be handled");
  }
}

}  // namespace gate::rx
