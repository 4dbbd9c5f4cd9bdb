/*
 * Finds free names for mail bundles, claims them in an outbound folder, keeps the list of names
 * given on a day, and clears away bundles that have served their purpose. FreeIn generates the
 * candidates for both FreeBundleName and PlaceBundle, and IsBundleNameOf recognises that same
 * range of names for SweepBundles. The set from UsedBundleNames can be handed to PlaceBundle as
 * names to avoid; With then gives the text that records the new name, which the caller has to
 * write. Names are compared in upper case, and the case asked for is applied only to the result.
 */
#include "scanner/bundle.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>

#include "common/dos_names.h"
#include "common/fd_io.h"
#include "common/regular_file.h"

namespace scan {
namespace {

// Indexed by weekday from Sunday. Each entry has two letters, because IsBundleNameOf compares two
// and reads the third character as the counter.
constexpr const char* kDays[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};

std::string InCase(std::string text, bool lowerCase) {
  for (char& c : text) {
    c = static_cast<char>(lowerCase ? std::tolower(static_cast<unsigned char>(c))
                                    : std::toupper(static_cast<unsigned char>(c)));
  }
  return text;
}

std::string Hex8(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(value));
  return text;
}

// For an unsigned value from_chars takes neither a sign nor a 0x prefix, so with the length and
// end checks only eight hexadecimal digits pass, in either case.
std::optional<uint32_t> ReadHex8(std::string_view text) {
  uint32_t value = 0;
  if (text.size() != 8) return std::nullopt;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + 8, value, 16);
  if (ec != std::errc() || end != text.data() + 8) return std::nullopt;
  return value;
}

// The entries of dir, in upper case.
std::set<std::string> NamesIn(const std::string& dir) {
  std::set<std::string> names;
  // A folder that cannot be opened gives an empty set, just as one without entries.
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* entry = readdir(d)) names.insert(gate::ToUpperAscii(entry->d_name));
    closedir(d);
  }
  return names;
}

// Expects taken in upper case: the candidates are built in upper case and looked up before InCase
// changes them.
std::optional<std::string> FreeIn(const std::set<std::string>& taken, const std::string& base,
                                  int weekday, bool lowerCase) {
  const std::optional<uint32_t> first = ReadHex8(base);
  if (!first) return std::nullopt;
  // Brings any weekday into 0 to 6, negative ones too: -1 % 7 is -1, plus 7 is 6, so Saturday.
  const std::string day = kDays[((weekday % 7) + 7) % 7];
  for (uint32_t k = 0; k < kBundleBases; ++k) {
    // The sum wraps at 32 bits, so 00000000 follows FFFFFFFF.
    const std::string stem = Hex8(*first + k) + "." + day;
    for (const char counter : kBundleCounters) {
      const std::string name = stem + counter;
      if (!taken.count(name)) return InCase(name, lowerCase);
    }
  }
  return std::nullopt;
}

// Compares calendar days in local time, not a span of 24 hours: 23:59 and 00:01 two minutes later
// are different days.
bool SameDay(std::time_t a, std::time_t b) {
  std::tm x{}, y{};
  localtime_r(&a, &x);
  localtime_r(&b, &y);
  return x.tm_year == y.tm_year && x.tm_yday == y.tm_yday;
}

}  // namespace

std::optional<Archiver> ParseArchiver(std::string_view word) {
  if (word == "zip") return Archiver::kZip;
  if (word == "arj") return Archiver::kArj;
  if (word == "arc") return Archiver::kArc;
  return std::nullopt;
}

std::string_view DebianPackageOf(Archiver archiver) {
  switch (archiver) {
    case Archiver::kZip: return "zip";
    case Archiver::kArj: return "arj";
    case Archiver::kArc: return "arc";
  }
  return {};
}

std::string BundleBaseName(FidoAddress origin, FidoAddress destination, bool lowerCase) {
  const uint32_t net = static_cast<uint16_t>(origin.net - destination.net);
  // The cut to 16 bits keeps a negative difference out of the net's half: 10 - 20 becomes FFF6,
  // where FFFFFFF6 would overwrite the upper four digits.
  const uint32_t node = static_cast<uint16_t>(origin.node - destination.node);
  return InCase(Hex8(net << 16 | node), lowerCase);
}

std::optional<std::string> FreeBundleName(const std::string& dir, const std::string& base,
                                          int weekday, bool lowerCase) {
  return FreeIn(NamesIn(dir), base, weekday, lowerCase);
}

bool IsBundleNameOf(std::string_view name, const std::string& base) {
  const std::optional<uint32_t> first = ReadHex8(base);
  if (!first || name.size() != 12 || name[8] != '.') return false;
  const std::optional<uint32_t> stem = ReadHex8(name.substr(0, 8));
  // The unsigned subtraction checks both ends at once. From base 0000FFF6, 000100F5 is 255 away
  // and passes, 000100F6 is 256 away and fails, and 0000FFF5 wraps to FFFFFFFF and fails.
  if (!stem || *stem - *first >= kBundleBases) return false;
  const std::string extension = gate::ToUpperAscii(name.substr(9));
  bool day = false;
  for (const char* d : kDays) day = day || extension.compare(0, 2, d) == 0;
  return day && kBundleCounters.find(extension[2]) != std::string_view::npos;
}

std::optional<std::string> PlaceBundle(const std::string& staged, const std::string& folder,
                                       const std::string& base, int weekday, bool lowerCase,
                                       const std::set<std::string>& used, int& err) {
  err = 0;
  // This listing is only a snapshot; the link below is what claims a name. The staged file keeps
  // its own name as well, so removing that is left to the caller.
  std::set<std::string> taken = NamesIn(folder);
  taken.insert(used.begin(), used.end());
  for (;;) {
    const auto name = FreeIn(taken, base, weekday, lowerCase);
    if (!name) return std::nullopt;
    const std::string path = folder + "/" + *name;
    if (link(staged.c_str(), path.c_str()) == 0) return path;
    if (errno != EEXIST) {
      err = errno;
      return std::nullopt;
    }
    // Without this FreeIn would offer the same name again and the loop would not end.
    taken.insert(gate::ToUpperAscii(*name));
  }
}

UsedBundleNames UsedBundleNames::Read(const std::string& folder, const std::string& day) {
  // Far more than the 9,216 names of a day.
  constexpr size_t kMostRead = 1 << 20;
  UsedBundleNames used;
  // Path and day are set before any early return, so path() and With() also work when there is no
  // file yet.
  used.path_ = folder + "/" + kUsedNamesFile;
  used.day_ = day;
  const gate::OpenedFile opened = gate::OpenRegularFile(used.path_, O_RDONLY | O_NOFOLLOW);
  struct stat st {};
  if (!opened.ok() || fstat(opened.fd.get(), &st) != 0) return used;
  std::string text(std::min<size_t>(static_cast<size_t>(st.st_size), kMostRead), '\0');
  size_t got = 0;
  if (gate::ReadFull(opened.fd.get(), text.data(), text.size(), got) != 0) return used;
  text.resize(got);
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string_view line(text.data() + at, end - at);
    at = end + 1;
    // The 13 is the space and a name of 12 characters: a day of 10 characters needs a line of 23.
    // A cut or longer line is skipped.
    if (line.size() == day.size() + 13 && line.substr(0, day.size()) == day && line[day.size()] == ' ') {
      const std::string name(line.substr(day.size() + 1));
      if (used.upper_.insert(gate::ToUpperAscii(name)).second) used.lines_.push_back(name);
    }
  }
  return used;
}

// Leaves the object unchanged, so a second call does not include the name given to the first.
std::string UsedBundleNames::With(const std::string& name) const {
  std::string text;
  for (const std::string& line : lines_) text.append(day_).append(" ").append(line).append("\n");
  return text.append(day_).append(" ").append(name).append("\n");
}

std::vector<std::string> SweepBundles(const std::string& folder, const std::string& base,
                                      const std::set<std::string>& listed, std::time_t now) {
  std::vector<std::string> removed;
  DIR* d = opendir(folder.c_str());
  if (d == nullptr) return removed;
  std::vector<std::string> names;
  while (const dirent* entry = readdir(d)) {
    if (IsBundleNameOf(entry->d_name, base)) names.emplace_back(entry->d_name);
  }
  closedir(d);
  // Directory order is arbitrary; sorting makes the removals and their report lines come in a
  // fixed order.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string path = folder + "/" + name;
    struct stat st {};
    // lstat does not follow a symbolic link, so a link with a bundle's name is left alone.
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    std::string why;
    // Tested first, so a listed bundle stays whatever its size or age.
    if (listed.count(gate::ToUpperAscii(name))) {
      continue;
    } else if (st.st_size == 0) {
      // Emptied once sent: its name is taken for the rest of its day only.
      if (SameDay(st.st_mtime, now)) continue;
      why = "sent on an earlier day";
    } else if (now - st.st_mtime > kLeftoverBundleAge) {
      // Exactly 3600 seconds old still stays, 3601 goes; a file time in the future gives a
      // negative age and stays.
      why = "no flow file lists it: a scan that did not end left it, and sends its messages again";
    } else {
      continue;
    }
    // A file that cannot be removed gets no line and is met again by the next sweep.
    if (unlink(path.c_str()) == 0) removed.push_back("removed the bundle " + path + ", " + why);
  }
  return removed;
}

std::vector<std::string> ArchiverCommand(Archiver archiver, const std::string& bundlePath,
                                         const std::string& packetName) {
  switch (archiver) {
    case Archiver::kZip: return {"zip", "-j", "-q", bundlePath, packetName};
    case Archiver::kArj: return {"arj", "a", "-y", bundlePath, packetName};
    case Archiver::kArc: return {"arc", "a", bundlePath, packetName};
  }
  return {};
}

}  // namespace scan
