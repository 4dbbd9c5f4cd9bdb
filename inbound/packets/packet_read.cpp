#include "inbound/packets/packet_read.h"

#include "common/dos_names.h"
#include "inbound/screen_layout.h"

namespace gate::rx {

void ShowPacketNote(RxRun& run, std::string line) {
  if (line.size() < kScreenCols - 1) line.resize(kScreenCols - 1, ' ');
  MoveTo(run.screen, kPacketNoteAt);
  run.screen.SetColour(kLightRed);
  run.screen.WriteLine(line);
}

void SetAsideAsBad(RxRun& run, PacketRead& packet, const std::string& why) {
  const std::optional<PacketPrint> print = PrintOf(packet.read);
  if (const auto before = print ? run.setAside.NameSetAsideBefore(*print) : std::nullopt) {
    // Its bundle was unpacked again: the .BAD made then holds these bytes,
    // so the packet goes as a handled one does, and the run's status is
    // not spent on what an earlier run said.
    const std::string line = "Packet " + packet.read + " was set aside before as " + *before + ": " + why;
    ShowPacketNote(run, line);
    run.log.Detail(line + "; not kept again");
    return;
  }
  std::string bad = FreeBadName(packet.read);
  std::string line;
  if (!bad.empty() && run.disk.Rename(packet.read, bad).ok()) {
    line = "Kept packet as " + bad + ": " + why;
    packet.setAsideAs = bad;
    if (print) run.setAside.Note(*print, bad);
  } else {
    line = "Packet " + packet.read + " kept under its name: " + why;
    packet.setAsideAs = packet.read;
  }
  packet.setAside = true;
  ShowPacketNote(run, line);
  run.log.Warning(line);
  run.somethingNotHandled = true;
}

}  // namespace gate::rx
