#include "inbound/packets/process_packet.h"

#include <cstdio>
#include <string>
#include <utility>

#include "common/dos_names.h"
#include "common/gateway.h"
#include "inbound/packets/message_intake.h"
#include "inbound/packets/packet_commit.h"
#include "inbound/packets/packet_read.h"
#include "common/packet_format.h"
#include "inbound/packets/packet_reader.h"
#include "inbound/screen_layout.h"

namespace gate::rx {

namespace {

// The upper-case found name, or for an 8-character base name the same base
// with ".OUT": a file of that name beside the packet is read in its place.
std::string PacketNameFor(const std::string& foundName) {
  std::string name = ToUpperAscii(foundName);
  if (name.substr(0, 8).find('.') == std::string::npos) name = name.substr(0, 8) + ".OUT";
  if (name.size() < kPacketNameWidth) name.resize(kPacketNameWidth, ' ');
  return name;
}

// Opens packet.name as it lies on disk, else the name with "PKT" in
// characters 10 to 12. The packet found is opened under its own name, not
// another file that differs from it only in case. Never creates a file: a
// packet that opens under neither name reads as empty. packet.read is what
// was opened, or tried last.
std::optional<BufferedFile> OpenPacket(PacketRead& packet) {
  auto open = [&] {
    std::string_view name = TrimTrailingBlanks(packet.name);
    packet.read = EqualsIgnoreCase(name, packet.found) ? packet.found : ResolveName("", name);
    return BufferedFile::Open(packet.read);
  };
  auto file = open();
  if (!file) {
    packet.name.replace(9, 3, "PKT");
    file = open();
  }
  return file;
}

void ShowPacketLine(Screen& screen, const std::string& name) {
  MoveTo(screen, kPacketLineAt);
  screen.SetColour(kWhite);
  screen.Write("Processing File: ");
  screen.SetColour(kLightRed);
  screen.WriteLine(name);
}

// The items a packet did toss are known before it goes under another name.
// It is the last of the packets read.
void SetAsideAfterCommit(RxRun& run, PacketPhase& phase, const std::string& why) {
  PacketRead& packet = phase.packetsRead.back();
  CommitPacket(run, phase, packet);
  SetAsideAsBad(run, packet, why);
}

// The found file as it is read: the one opened when it is read under its
// own name, else (a .OUT read in its place) what stands at its name now.
std::optional<FileIdentity> FoundAsRead(const PacketRead& packet, const BufferedFile& file) {
  struct stat st {};
  if (packet.read == packet.found) return file.Stat(st) ? std::optional(FileIdentity::Of(st)) : std::nullopt;
  return IdentityAt(packet.found);
}

// Why a packet is not taken when the node names its uplink: from another
// address, or without the uplink's password. Empty when it is taken.
std::string NotFromUplink(const RxRun& run, BufferedFile& file) {
  if (!run.uplink) return {};
  uint8_t header[packet::kHeaderLength];
  const size_t got = file.Read(header);
  file.Seek(0);
  return WhyNotFromUplink(*run.uplink, std::span(header, got));
}

std::string Items(int count) {
  return std::to_string(count) + (count == 1 ? " item" : " items");
}

}  // namespace

void ProcessPacket(RxRun& run, PacketPhase& phase, const std::string& foundName) {
  PacketRead packet{.found = foundName, .read = foundName, .name = PacketNameFor(foundName)};
  std::optional<BufferedFile> file = OpenPacket(packet);
  const bool opened = file.has_value();
  if (opened) packet.foundAs = FoundAsRead(packet, *file);
  if (const std::string why = opened ? NotFromUplink(run, *file) : ""; !why.empty()) {
    ShowPacketLine(run.screen, packet.name);
    SetAsideAsBad(run, packet, why);
    phase.packetsRead.push_back(std::move(packet));
    return;
  }
  PacketReader reader(opened ? std::move(*file) : BufferedFile());
  reader.ReadPacketHeader();
  ShowPacketLine(run.screen, packet.name);

  PacketItems items{.pendingRecords = PendingRecords(run.recordWriteSize)};
  int64_t messages = 0;
  while (ProcessNextMessage(run, phase, items, reader)) ++messages;
  packet.doorFiles = std::move(items.doorFiles);
  packet.tossed = std::move(items.tossed);
  packet.netMessages = std::move(items.netMessages);
  if (opened) {
    run.log.Event("packet " + packet.read + " read: " + std::to_string(messages) +
                  (messages == 1 ? " message" : " messages"));
  }

  if (!opened) {
    // The found packet, whatever name the fallback made: it is the file
    // the end of the packet phase would remove.
    packet.read = foundName;
    SetAsideAsBad(run, packet, "it could not be opened");
  }
  phase.packetsRead.push_back(std::move(packet));
  if (!opened) return;
  if (reader.failed()) {
    SetAsideAfterCommit(run, phase, "it could not be read to its end");
  } else if (reader.endedInsideMessage()) {
    SetAsideAfterCommit(run, phase, "it ends inside a message");
  } else if (items.notHandled > 0) {
    SetAsideAfterCommit(run, phase, Items(items.notHandled) + " could not be handled");
  }
}

}  // namespace gate::rx
