#include "bundle.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>

#include "dos_names.h"

namespace scan {
namespace {

std::string InCase(std::string text, bool lowerCase) {
  for (char& c : text) {
    c = static_cast<char>(lowerCase ? std::tolower(static_cast<unsigned char>(c))
                                    : std::toupper(static_cast<unsigned char>(c)));
  }
  return text;
}

}  // namespace

std::optional<Archiver> ParseArchiver(std::string_view word) {
  if (word == "zip") return Archiver::kZip;
  if (word == "arj") return Archiver::kArj;
  if (word == "arc") return Archiver::kArc;
  return std::nullopt;
}

std::string BundleBaseName(FidoAddress origin, FidoAddress destination, bool lowerCase) {
  char name[16];
  std::snprintf(name, sizeof name, "%04X%04X",
                static_cast<unsigned>(static_cast<uint16_t>(origin.net - destination.net)),
                static_cast<unsigned>(static_cast<uint16_t>(origin.node - destination.node)));
  return InCase(name, lowerCase);
}

std::optional<std::string> FreeBundleName(const std::string& dir, const std::string& base,
                                          int weekday, bool lowerCase) {
  static const char* const kDays[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};
  const std::string day = InCase(kDays[((weekday % 7) + 7) % 7], lowerCase);
  for (char digit = '0'; digit <= '9'; ++digit) {
    const std::string name = base + "." + day + digit;
    if (!gate::NameTaken(dir, name)) return name;
  }
  return std::nullopt;
}

std::optional<std::string> PlaceBundle(const std::string& staged, const std::string& folder,
                                       const std::string& base, int weekday, bool lowerCase,
                                       int& err) {
  err = 0;
  for (;;) {
    const auto name = FreeBundleName(folder, base, weekday, lowerCase);
    if (!name) return std::nullopt;
    const std::string path = folder + "/" + *name;
    if (link(staged.c_str(), path.c_str()) == 0) return path;
    if (errno != EEXIST) {
      err = errno;
      return std::nullopt;
    }
  }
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
