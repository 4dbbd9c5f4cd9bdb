#include "process_packet.h"

#include <cstdio>
#include <string>
#include <utility>

#include "dos_names.h"
#include "gateway.h"
#include "message_intake.h"
#include "packet_reader.h"
#include "screen_layout.h"

namespace gate::rx {

namespace {

constexpr size_t kPacketNameWidth = 12;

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
  MoveTo(run.screen, kPacketLineAt);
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
  MoveTo(run.screen, kPacketNoteAt);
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
  run.log.Kept(line);
  run.somethingNotHandled = true;
}

void ProcessPacket(RxRun& run, const std::string& foundName) {
  run.packetName = PacketNameFor(foundName);
  PacketRead packet{.found = foundName, .read = foundName};
  std::optional<BufferedFile> file = OpenPacket(run, foundName, packet.read);
  const bool opened = file.has_value();
  PacketReader reader(opened ? std::move(*file) : BufferedFile());
  reader.ReadPacketHeader();
  ShowPacketLine(run);

  PacketItems items;
  int64_t messages = 0;
  while (ProcessNextMessage(run, items, reader)) ++messages;
  packet.doorFiles = std::move(items.doorFiles);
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
  } else if (items.notHandled > 0) {
    KeepPacket(run, packet, Items(items.notHandled) + " could not be handled");
  }
  run.packetsRead.push_back(std::move(packet));
}

}  // namespace gate::rx
