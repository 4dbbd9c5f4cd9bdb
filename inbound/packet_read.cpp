/*
 * Renames a packet to a free .BAD name, or leaves it where it is, and records the outcome in the
 * packet, on the screen and in the log.
 */
#include "packet_read.h"

#include "dos_names.h"
#include "screen_layout.h"

namespace gate::rx {

void ShowPacketNote(RxRun& run, std::string line) {
  if (line.size() < kScreenCols - 1) line.resize(kScreenCols - 1, ' ');
  MoveTo(run.screen, kPacketNoteAt);
  run.screen.SetColour(kLightRed);
  run.screen.WriteLine(line);
}

void SetAsideAsBad(RxRun& run, PacketRead& packet, const std::string& why) {
  std::string upper = ToUpperAscii(packet.read);
  // With mail1.out read, MAIL1.BAD is asked for; a name without a dot is taken whole as the base.
  std::string bad = FreeName83("", upper.substr(0, upper.find('.')) + ".BAD");
  std::string line;
  if (!bad.empty() && run.disk.Rename(packet.read, bad) == 0) {
    line = "Kept packet as " + bad + ": " + why;
    packet.keptAs = bad;
  } else {
    line = "Packet " + packet.read + " kept under its name: " + why;
    packet.keptAs = packet.read;
  }
  packet.setAside = true;
  ShowPacketNote(run, line);
  run.log.Warning(line);
  run.somethingNotHandled = true;
}

}  // namespace gate::rx
