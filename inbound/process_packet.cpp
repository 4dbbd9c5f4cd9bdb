// One packet of the working directory, from its name to its last message.
// A packet in which something could not be handled is kept under its base
// name with ".BAD", so nothing that arrived is lost with the packets that
// are removed after the run.
#include <cstdio>
#include <string>
#include <utility>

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

}  // namespace

void ShowPacketNote(RxRun& run, std::string line) {
  if (line.size() < kScreenCols - 1) line.resize(kScreenCols - 1, ' ');
  run.screen.GotoXY(kKeptRow, 1);
  run.screen.SetColour(kLightRed);
  run.screen.WriteLine(line);
}

void KeepPacket(RxRun& run, PacketRead& packet, const std::string& why) {
  std::string upper = ToUpperAscii(packet.read);
  std::string bad = FreeName83("", upper.substr(0, upper.find('.')) + ".BAD");
  std::string line;
  if (!bad.empty() && RenameNoReplace(packet.read, bad) == 0) {
    line = "Kept packet as " + bad + ": " + why;
  } else {
    line = "Packet " + packet.read + " kept under its name: " + why;
  }
  packet.kept = true;
  ShowPacketNote(run, line);
  run.log.Warning(line);
  run.somethingNotHandled = true;
}

void ProcessPacket(RxRun& run, const std::string& foundName) {
  run.packetName = PacketNameFor(foundName);
  PacketRead packet{.found = foundName, .read = foundName};
  std::optional<BufferedFile> file = OpenPacket(run, foundName, packet.read);
  const bool opened = file.has_value();
  // The packet's own door files: what it wrote is gathered apart for the
  // moment, then joins what the run wrote before.
  std::set<std::string> writtenBefore = std::exchange(run.doorFilesWritten, {});
  PacketReader reader(opened ? std::move(*file) : BufferedFile());
  reader.ReadPacketHeader();
  ShowPacketLine(run);

  int itemsNotHandled = 0;
  int64_t messages = 0;
  while (ProcessNextMessage(run, reader, itemsNotHandled)) ++messages;
  packet.doorFiles = run.doorFilesWritten;
  run.doorFilesWritten.merge(writtenBefore);
  if (opened) {
    run.log.Event("packet " + packet.read + " read: " + std::to_string(messages) +
                  (messages == 1 ? " message" : " messages"));
  }

  if (!opened) {
    // The found packet, whatever name the fallback made: it is the file
    // the end of the packet phase would remove.
    packet.read = foundName;
    KeepPacket(run, packet, "it could not be opened");
  } else if (reader.failed()) {
    KeepPacket(run, packet, "it could not be read to its end");
  } else if (reader.endedInsideMessage()) {
    KeepPacket(run, packet, "it ends inside a message");
  } else if (itemsNotHandled > 0) {
    KeepPacket(run, packet, Items(itemsNotHandled) + " could not be handled");
  }
  run.packetsRead.push_back(std::move(packet));
}

}  // namespace gate::rx
