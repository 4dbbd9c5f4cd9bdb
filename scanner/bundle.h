// ArcMail bundles: the packet packed by a real archiver into a file named
// by the two nodes (the origin's net and node minus the destination's, as
// four hexadecimal digits each) and the weekday of the clock, ".MO0" to
// ".SUZ", the last character counting the bundles of the same day: 0 to 9,
// then A to Z. A DOS board's folder gets the names in upper case; a
// BinkleyTerm-style outbound, as its mailers and tossers write it, in
// lower case.
//
// In an outbound a bundle is listed for the mailer to truncate once sent,
// so its name stays taken that day (the uplink may still hold a bundle of
// that name) and the next scan takes the next name; the emptied bundles of
// earlier days are removed. When a day's 36 names are taken, the eight
// digits count on (0000FFF7 after 0000FFF6), so no day ever runs out.
#pragma once

#include <chrono>
#include <ctime>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "scanner/fido_address.h"

namespace scan {

enum class Archiver { kZip, kArj, kArc };

std::optional<Archiver> ParseArchiver(std::string_view word);

// The Debian package that installs the archiver's command.
std::string_view DebianPackageOf(Archiver archiver);

// What follows the weekday in a day's bundle names, in the order given.
constexpr std::string_view kBundleCounters = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
// The eight digits a day's names count through: the nodes' own and the
// ones after it, 9,216 names a day in all.
constexpr unsigned kBundleBases = 256;

// "0000FFF6" for 2:250/10 to 2:250/20 ("0000fff6" in lower case).
std::string BundleBaseName(FidoAddress origin, FidoAddress destination, bool lowerCase);

// The first name of the day (weekday counted from Sunday = 0) in the order
// base.XX0 to base.XXZ, then the next base, that no entry of dir holds,
// letters compared without regard to case, so a bundle not yet sent is
// never overwritten; nothing when every name of the day is taken.
std::optional<std::string> FreeBundleName(const std::string& dir, const std::string& base,
                                          int weekday, bool lowerCase);

// Whether name is one of the names FreeBundleName gives for base, on any
// weekday, in either case.
bool IsBundleNameOf(std::string_view name, const std::string& base);

// Gives the staged bundle (a file on the folder's file system) the name
// FreeBundleName finds in folder, by a hard link, so a file of that name is
// never replaced: when another takes the name meanwhile, the next free one.
// The names used (upper case) are taken as well, though no file holds them.
// The bundle's path; nothing when the day's names are all taken (err 0) or
// the link fails (err its errno).
std::optional<std::string> PlaceBundle(const std::string& staged, const std::string& folder,
                                       const std::string& base, int weekday, bool lowerCase,
                                       const std::set<std::string>& used, int& err);

constexpr const char* kUsedNamesFile = "gatescan.bundles";

// The bundle names a scan gave on a day, in "gatescan.bundles" in the
// uplink's folder of the outbound, one line a name, after the day:
//
//   2027-01-03 0000fff6.su0
//
// binkd empties a sent bundle and a tosser at the node (crashmail's TOSS)
// may remove the emptied file, while the uplink may still hold a bundle of
// that name: a name given on a day is not given again that day, whatever
// the outbound still holds. Read and written under the uplink's busy
// flag; a line of another day goes when the file is written anew.
class UsedBundleNames {
 public:
  // The names given on day ("2027-01-03") that the file in folder holds;
  // none when it is missing or cannot be read.
  static UsedBundleNames Read(const std::string& folder, const std::string& day);
  // Upper case, as PlaceBundle takes them.
  const std::set<std::string>& names() const { return upper_; }
  // The file's content with name added: the day's names alone.
  std::string With(const std::string& name) const;
  const std::string& path() const { return path_; }

 private:
  std::string path_, day_;
  std::vector<std::string> lines_;  // the day's names as written
  std::set<std::string> upper_;
};

// A bundle that no flow file lists is a leftover once it is this old: a
// scan at work lists its bundle within a moment of naming it.
constexpr std::time_t kLeftoverBundleAge = 3600;

// Removes the bundles of base in folder that nobody needs any more: those
// the mailer emptied after sending on an earlier day than now's, and those
// that no flow file of the folder lists (listed: their names, upper case)
// and are older than kLeftoverBundleAge, which a scan that did not end
// left behind before it listed them, and whose messages it never marked
// moved. What was removed, a line each.
std::vector<std::string> SweepBundles(const std::string& folder, const std::string& base,
                                      const std::set<std::string>& listed, std::time_t now);

// The archiver's command line that packs the packet (a name in the working
// directory of the archiver) into the bundle, keeping no directory part.
std::vector<std::string> ArchiverCommand(Archiver archiver, const std::string& bundlePath,
                                         const std::string& packetName);
// How long the archiver may pack: far more than a packet of a base's
// waiting messages takes, and a hung archiver (a disk that stopped
// answering, a wrapper script waiting on a terminal) does not hold the
// base and the uplink's busy flag for ever.
constexpr std::chrono::seconds kArchiverTimeLimit{300};

}  // namespace scan
