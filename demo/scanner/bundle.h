// ArcMail bundles: the packet packed by a real archiver into a file named
// by the two nodes (the origin's net and node minus the destination's, as
// four hexadecimal digits each) and the weekday of the clock, ".MO0" to
// ".SU9", the digit counting bundles of the same day.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fido_packet.h"

namespace scan {

enum class Archiver { kZip, kArj, kArc };

std::optional<Archiver> ParseArchiver(std::string_view word);

// "0000FFF6" for 2:250/10 to 2:250/20.
std::string BundleBaseName(FidoAddress origin, FidoAddress destination);

// "SU", "MO", ... "SA" for a weekday counted from Sunday (0).
std::string_view WeekdayCode(int weekday);

// The first of base.XX0 to base.XX9 that no entry of dir holds, letters
// compared without regard to case; nothing when all ten are taken.
std::optional<std::string> FreeBundleName(const std::string& dir, const std::string& base,
                                          int weekday);

// The archiver's command line that packs the packet (a name in the working
// directory of the archiver) into the bundle, keeping no directory part.
std::vector<std::string> ArchiverCommand(Archiver archiver, const std::string& bundlePath,
                                         const std::string& packetName);

// Runs argv (argv[0] looked up on PATH, no shell) in dir with standard
// input and output on /dev/null, and waits. Empty when it exited with
// status 0, else how it ended.
std::string RunInDirectory(const std::vector<std::string>& argv, const std::string& dir);

}  // namespace scan
