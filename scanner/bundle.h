// ArcMail bundles: the packet packed by a real archiver into a file named
// by the two nodes (the origin's net and node minus the destination's, as
// four hexadecimal digits each) and the weekday of the clock, ".MO0" to
// ".SU9", the digit counting bundles of the same day. A DOS board's folder
// gets the names in upper case; a BinkleyTerm-style outbound, as its
// mailers and tossers write it, in lower case.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fido_address.h"

namespace scan {

enum class Archiver { kZip, kArj, kArc };

std::optional<Archiver> ParseArchiver(std::string_view word);

// "0000FFF6" for 2:250/10 to 2:250/20 ("0000fff6" in lower case).
std::string BundleBaseName(FidoAddress origin, FidoAddress destination, bool lowerCase);

// The first of base.XX0 to base.XX9 (XX the weekday, counted from Sunday
// = 0) that no entry of dir holds, letters compared without regard to case,
// so a bundle not yet sent is never overwritten; nothing when all ten are
// taken.
std::optional<std::string> FreeBundleName(const std::string& dir, const std::string& base,
                                          int weekday, bool lowerCase);

// Gives the staged bundle (a file on the folder's file system) the name
// FreeBundleName finds in folder, by a hard link, so a file of that name is
// never replaced: when another takes the name meanwhile, the next free one.
// The bundle's path; nothing when the day's names are all taken (err 0) or
// the link fails (err its errno).
std::optional<std::string> PlaceBundle(const std::string& staged, const std::string& folder,
                                       const std::string& base, int weekday, bool lowerCase,
                                       int& err);

// The archiver's command line that packs the packet (a name in the working
// directory of the archiver) into the bundle, keeping no directory part.
std::vector<std::string> ArchiverCommand(Archiver archiver, const std::string& bundlePath,
                                         const std::string& packetName);

}  // namespace scan
