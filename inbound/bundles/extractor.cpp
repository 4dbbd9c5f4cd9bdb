#include "inbound/bundles/extractor.h"

#include <cstdlib>

#include "common/command.h"
#include "common/program_options.h"

namespace gate::rx {

namespace {

// A command word, the arguments that come before the bundle's path, and
// the Debian package that has the program (none for the DOS words).
struct Candidate {
  Archiver archiver;
  const char* word;
  const char* args[2];
  const char* package;
};

// Per archiver, in order of preference. The Linux programs keep the
// members' folders (arj's "x", not "e", which junks them), so a member in a
// folder stays in one in the staging folder and is left out there, rather
// than passing for a packet of the bundle's top level; each drops a "../"
// or a leading "/" of a member's path, or turns it into a name of its own.
// The lower-case "lha" and "arj" are the Linux programs themselves, so
// they get the arguments that keep them from prompting; unar reads ARC with PAK's own methods as well as ZOO;
// nomarch extracts ARC too; no Linux program reads SQZ.
constexpr Candidate kCandidates[] = {
    {Archiver::kPak, "PAK", {"E"}, nullptr},
    {Archiver::kPak, "pak", {"E"}, nullptr},
    {Archiver::kPak, "unar", {"-f", "-D"}, "unar"},
    {Archiver::kPak, "arc", {"e"}, "arc"},
    {Archiver::kPak, "nomarch", {}, "nomarch"},
    {Archiver::kPkunzip, "PKUNZIP", {}, nullptr},
    {Archiver::kPkunzip, "pkunzip", {}, nullptr},
    {Archiver::kPkunzip, "unzip", {"-o"}, "unzip"},
    {Archiver::kLha, "LHA", {"E"}, nullptr},
    // Debian's lha is not always a program that extracts: lhasa is named.
    {Archiver::kLha, "lha", {"e"}, nullptr},
    {Archiver::kLha, "lhasa", {"e"}, "lhasa"},
    {Archiver::kZoo, "ZOO", {"E"}, nullptr},
    {Archiver::kZoo, "zoo", {"E"}, nullptr},
    {Archiver::kZoo, "unar", {"-f", "-D"}, "unar"},
    {Archiver::kArj, "ARJ", {"E"}, nullptr},
    {Archiver::kArj, "arj", {"x", "-y"}, "arj"},
    {Archiver::kSqz, "SQZ", {"E"}, nullptr},
    {Archiver::kSqz, "sqz", {"E"}, nullptr},
};

}  // namespace

std::optional<Extractor> ChooseExtractor(Archiver archiver, const std::string& bundlePath) {
  for (const Candidate& candidate : kCandidates) {
    if (candidate.archiver != archiver) continue;
    std::optional<std::string> path = FindOnPath(candidate.word);
    if (!path) continue;
    Extractor extractor{candidate.word, {*path}};
    for (const char* arg : candidate.args) {
      if (arg != nullptr) extractor.argv.emplace_back(arg);
    }
    extractor.argv.push_back(bundlePath);
    return extractor;
  }
  return std::nullopt;
}

std::optional<std::chrono::seconds> TakeArchiverTimeLimit(std::vector<std::string>& args, std::string& why) {
  const std::optional<std::string> value = TakeOption(args, "--archiver-time-limit", "a number of seconds", why);
  if (!why.empty()) return std::nullopt;
  if (!value) return kArchiverTimeLimit;
  char* end = nullptr;
  const long seconds = std::strtol(value->c_str(), &end, 10);
  if (value->empty() || *end != '\0' || seconds < 1 || seconds > 86400) {
    why = "--archiver-time-limit " + *value + " is not a number of seconds from 1 to 86400";
    return std::nullopt;
  }
  return std::chrono::seconds(seconds);
}

std::string WhatToInstall(Archiver archiver) {
  std::vector<std::string> packages;
  for (const Candidate& candidate : kCandidates) {
    if (candidate.archiver == archiver && candidate.package != nullptr) packages.emplace_back(candidate.package);
  }
  if (packages.empty()) return "no Debian package has one";
  if (packages.size() == 1) return "install the Debian package " + packages[0];
  std::string text = "install one of the Debian packages " + packages[0];
  for (size_t i = 1; i < packages.size(); ++i) text += (i + 1 == packages.size() ? " or " : ", ") + packages[i];
  return text;
}

}  // namespace gate::rx
