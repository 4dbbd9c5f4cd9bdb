#include "extractor.h"

#include "command.h"

namespace gate::rx {

namespace {

// A command word and the arguments that come before the bundle's path.
struct Candidate {
  Archiver archiver;
  const char* word;
  const char* args[2];
};

// Per archiver, in order of preference. unzip keeps the members' folders
// inside the staging folder, which flattens them afterwards: with its paths
// junked, two members of the same name in different folders would become
// one file without a word. The lower-case "lha" and "arj" are
// the Linux programs themselves, so they get the arguments that keep them
// from prompting; unar reads ARC with PAK's own methods as well as ZOO; no
// Linux program reads SQZ.
constexpr Candidate kCandidates[] = {
    {Archiver::kPak, "PAK", {"E"}},
    {Archiver::kPak, "pak", {"E"}},
    {Archiver::kPak, "unar", {"-f", "-D"}},
    {Archiver::kPak, "arc", {"e"}},
    {Archiver::kPkunzip, "PKUNZIP", {}},
    {Archiver::kPkunzip, "pkunzip", {}},
    {Archiver::kPkunzip, "unzip", {"-o"}},
    {Archiver::kLha, "LHA", {"E"}},
    {Archiver::kLha, "lha", {"e"}},
    {Archiver::kLha, "lhasa", {"e"}},
    {Archiver::kZoo, "ZOO", {"E"}},
    {Archiver::kZoo, "zoo", {"E"}},
    {Archiver::kZoo, "unar", {"-f", "-D"}},
    {Archiver::kArj, "ARJ", {"E"}},
    {Archiver::kArj, "arj", {"e", "-y"}},
    {Archiver::kSqz, "SQZ", {"E"}},
    {Archiver::kSqz, "sqz", {"E"}},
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

}  // namespace gate::rx
