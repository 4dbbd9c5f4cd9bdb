// A packet of arbitrary bytes read and tossed into the door's files.
//
// The board holds one member in "post.dat" and a "profile.dat" of one and
// a half records, so appends land after the last whole record. After the
// packet: it is kept, unchanged, as the packet or as ".BAD" (the latter
// exactly when something was not handled); the door files hold only whole
// records and the whole record they held before; no temporary file is
// left; the only new files are net messages (staged until the end of the
// packet phase gives them their ".PEP" names), rxgate's dupe store with
// its appending list, and the folder of messages whose MSGIDs came before
// with another text.
#include <cstdint>
#include <string>

#include "common/door_records.h"
#include "inbound/once/dupe_store_format.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_runner.h"
#include "inbound/packets/process_packet.h"
#include "inbound/once/reused_msgid.h"
#include "common/screen.h"

namespace {

using namespace gate;

constexpr std::string_view kPacket = "0000FUZZ.PKT";
constexpr std::string_view kKept = "0000FUZZ.BAD";
constexpr size_t kProfileLength = 990;
constexpr size_t kClassifiedLength = 480;

std::string PostDat() {
  std::string record(63, ' ');
  record.replace(0, 9, "SMITH JOE");
  record.replace(30, 7, "MEMBERS");
  return record;
}

std::string OldProfiles() {
  std::string bytes(kProfileLength + kProfileLength / 2, 'p');
  bytes[kProfileLength] = 'h';  // the half record
  return bytes;
}

bool IsNetMessageName(const std::string& name) {
  if (name.size() != 12 || name.substr(8) != ".PEP") return false;
  for (size_t i = 0; i < 8; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::EnterEmptyScratch();
  const std::string packet(fuzz::AsText(data, size));
  fuzz::WriteFile(std::string(kPacket), packet);
  fuzz::WriteFile("post.dat", PostDat());
  const std::string oldProfiles = OldProfiles();
  fuzz::WriteFile("profile.dat", oldProfiles);

  Screen screen;
  testing::FakeClock clock(fuzz::kInputTime);
  testing::NoPrograms programs;  // no input may reach a real program
  rx::RxRun run{screen, clock, programs, {}};
  rx::PacketPhase phase;
  rx::ProcessPacket(run, phase, std::string(kPacket));

  // Kept whole, under one name, and set aside exactly when not handled
  // (a message kept for the sysop since its MSGID came before with another
  // text is not handled either, and its packet goes).
  auto left = fuzz::ReadFile(std::string(kPacket));
  auto kept = fuzz::ReadFile(std::string(kKept));
  FUZZ_CHECK(left.has_value() != kept.has_value());
  FUZZ_CHECK((left ? *left : *kept) == packet);
  FUZZ_CHECK(kept.has_value() == (run.somethingNotHandled && phase.reusedMsgids == 0) ||
             (kept.has_value() && phase.reusedMsgids > 0));

  // The whole record stays; the half record is either untouched or
  // replaced by whole records.
  auto profiles = fuzz::ReadFile("profile.dat");
  FUZZ_CHECK(profiles.has_value());
  FUZZ_CHECK(profiles->compare(0, kProfileLength, oldProfiles, 0, kProfileLength) == 0);
  FUZZ_CHECK(*profiles == oldProfiles ||
             (profiles->size() > oldProfiles.size() && profiles->size() % kProfileLength == 0));
  if (auto ads = fuzz::ReadFile("match.ad")) {
    FUZZ_CHECK(!ads->empty() && ads->size() % kClassifiedLength == 0);
  }
  FUZZ_CHECK(fuzz::ReadFile("post.dat") == PostDat());

  for (const std::string& name : fuzz::ListWorkingDirectory()) {
    const bool expected = name == kPacket || name == kKept || name == "post.dat" ||
                          name == "profile.dat" || name == "match.ad" || IsNetMessageName(name) ||
                          rx::dupes::IsStagedNetMessageName(name) || name == rx::dupes::kFileName ||
                          name == rx::dupes::kAppendingFileName || name == rx::kReusedFolder;
    if (!expected) std::fprintf(stderr, "left behind: %s\n", name.c_str());
    FUZZ_CHECK(expected);
  }
  return 0;
}
