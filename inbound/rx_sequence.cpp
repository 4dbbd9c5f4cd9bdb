#include "inbound/rx_sequence.h"

#include <new>
#include <string>

#include "inbound/bundles/bundle_phase.h"
#include "common/door_records.h"
#include "common/dos_names.h"
#include "common/failure.h"
#include "common/find_file.h"
#include "inbound/packets/packet_commit.h"
#include "inbound/packets/packet_phase.h"
#include "inbound/packets/packet_read.h"
#include "inbound/packets/packet_search.h"
#include "inbound/packets/process_packet.h"
#include "inbound/screen_layout.h"

namespace gate::rx {

namespace {

constexpr std::string_view kBanner = "Orrindale's DUETLINK EchoMail TO Data Version 1.0";

void StartUp(RxRun& run, const std::string& settingsFile) {
  Screen& screen = run.screen;
  screen.DrawFrame(kBanner);
  MoveTo(screen, kReadingSettingsAt);
  screen.WriteLine("Reading " + ToUpperAscii(settingsFile) + " For Information...");
  run.settings = ReadSettings(settingsFile);
  screen.SetColour(kLightCyan);
  MoveTo(screen, kArcMailPathAt);
  screen.WriteLine("Path to Incoming ArcMail: " + run.settings.arcMailPath);
  MoveTo(screen, kSysopAt);
  screen.WriteLine("Sysop: " + run.settings.sysopFirstName + " " + run.settings.sysopLastName);
  screen.SetColour(kLightRed);
  MoveTo(screen, kCheckingArcMailAt);
  screen.WriteLine("Checking incoming ArcMail...");
}

// Packets are read in the working directory, then removed by the names
// they were found under; what arrives meanwhile waits for the next run.
// True when what they held is on disk.
bool ProcessAndRemoveAllPackets(RxRun& run) {
  Screen& screen = run.screen;
  screen.DrawFrame(kBanner);
  screen.SetWindow(kWindowTop, kWindowBottom);
  FindFile search;
  std::string name = search.First("*.PKT");
  screen.SetColour(kCyan);
  SayPacketNamesNotRead(run);
  PacketPhase phase;
  // Whatever a run that did not end left is settled before the first packet.
  phase.dupes.Open(run);
  for (; !name.empty(); name = search.Next()) ProcessPacket(run, phase, name);
  return CommitAndRemovePackets(run, phase);
}

void ReportError(RxRun& run, int number, const std::string& detail) {
  Screen& screen = run.screen;
  screen.WriteLine("Error nr " + FormatInteger(number) + " " + " occurred. ");
  if (number == kFileNotFound) {
    // Only the start-up and the bundle phase end on a missing file (the
    // packet phase goes on past its failures): no packet is named yet.
    screen.WriteLine("File: " + std::string(kPacketNameWidth, ' ') + " not found...");
  }
  screen.SetColour(kLightGrey, kBlack);
  run.log.Error("Error nr " + std::to_string(number) + " (" + std::string(FailureText(number)) +
                ")" + detail + ": the run ends");
}

}  // namespace

int RunRxgate(RxRun& run, std::string_view settingsFile) {
  size_t start = settingsFile.find_first_not_of(' ');
  std::string name(start == std::string_view::npos ? "" : settingsFile.substr(start));
  int number = 0;
  std::string detail;
  try {
    StartUp(run, name);
    run.setAside.Load();
    KeptBundles keptBundles = UnpackAllBundles(run);
    RemoveUnpackedKeptBundlesAndWriteTries(run, keptBundles, ProcessAndRemoveAllPackets(run));
    // After the .BAD files it names are on disk.
    if (const Status saved = run.setAside.Save(run.disk); !saved.ok()) {
      run.log.Warning("the record of packets set aside was not written (" + saved.path() + ": " + saved.Words() +
                      "): a later run may set the same packet aside again");
    }
  } catch (const GateFailure& failure) {
    number = failure.number();
    detail = " on " + failure.operation() + " " + failure.file();
    if (!failure.hint().empty()) detail += "; " + failure.hint();
  } catch (const std::bad_alloc&) {
    number = kOutOfMemory;
  }
  if (number != 0) ReportError(run, number, detail);
  run.screen.Finish();
  if (number != 0) return kExitErrorReport;
  return run.somethingNotHandled ? kExitNotHandled : kExitHandled;
}

}  // namespace gate::rx
