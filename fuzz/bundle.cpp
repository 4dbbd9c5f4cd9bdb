// Bundle recognition and unpacking on arbitrary bytes.
//
// The first 30 bytes are the bundle's head: the signature found must be
// the first row of the table that holds. When it names an archiver, a fake
// one "extracts" what the rest of the input describes into the staging
// folder: one member a line, "f" a file, "d" a folder, "l" a link to the
// door's "profile.dat", "p" a fifo, then its path; the archiver's exit
// status is the input's last byte. After the unpacking: the bundle, the
// door file and the packet already there are unchanged; no staging folder
// is left; only file members at the top level with packet names are now
// ordinary files of the working directory, each once; every other member
// is not there and the run says something was not handled; nothing else
// new is there.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "inbound/bundles/bundle_signature.h"
#include "common/find_file.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_runner.h"
#include "inbound/bundles/unpack_bundle.h"
#include "common/screen.h"

namespace {

using namespace gate;
using rx::Archiver;

constexpr size_t kMostMembers = 24;

std::optional<Archiver> Table(const rx::BundleHead& h) {
  auto at = [&](size_t offset, std::string_view bytes) {
    return std::equal(bytes.begin(), bytes.end(), h.begin() + static_cast<std::ptrdiff_t>(offset),
                      [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; });
  };
  if (h[0] == 0x1A || h[0] == 0xFE) return Archiver::kPak;
  if (at(0, "PK\x03\x04")) return Archiver::kPkunzip;
  if (at(2, "-lh")) return Archiver::kLha;
  if (at(0, "ZOO")) return Archiver::kZoo;
  if (at(0, "\x60\xEA")) return Archiver::kArj;
  if (at(0, "HLSQZ")) return Archiver::kSqz;
  return std::nullopt;
}

struct Member {
  char type;
  std::string path;
};

// Paths stay inside the staging folder: what an archiver that junks paths
// or keeps them could leave there, not where a broken one might write.
bool Inside(const std::string& path) {
  if (path.empty() || path.size() > 200 || path.front() == '/' || path.back() == '/') return false;
  size_t start = 0;
  for (;;) {
    size_t end = path.find('/', start);
    std::string part = path.substr(start, end - start);
    if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string::npos) return false;
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

// The archiver's work: the members made in the staging folder (the
// working directory it is given); written gets the file members that
// reached it, by path.
void MakeMembers(const CommandSpec& spec, const std::vector<Member>& members,
                 std::map<std::string, std::string>& written) {
  for (const Member& m : members) {
    const std::string path = spec.workingDirectory + "/" + m.path;
    for (size_t slash = path.find('/', spec.workingDirectory.size() + 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
      mkdir(path.substr(0, slash).c_str(), 0777);
    }
    if (m.type == 'f') {
      if (access(path.c_str(), F_OK) == 0) continue;
      std::ofstream out(path, std::ios::binary);
      out << "member " << m.path;
      out.close();
      if (out) written[m.path] = "member " + m.path;
    } else if (m.type == 'd') {
      mkdir(path.c_str(), 0777);
    } else if (m.type == 'l') {
      // A member the fake archiver cannot make is one fewer to leave out.
      [[maybe_unused]] const int linked = symlink("../profile.dat", path.c_str());
    } else if (m.type == 'p') {
      mkfifo(path.c_str(), 0666);
    }
  }
}

std::vector<Member> Members(std::string_view rest) {
  std::vector<Member> members;
  while (!rest.empty() && members.size() < kMostMembers) {
    size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (line.size() >= 2 && Inside(std::string(line.substr(1)))) {
      members.push_back({line[0], std::string(line.substr(1))});
    }
  }
  return members;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = fuzz::AsText(data, size);
  rx::BundleHead head;
  head.fill(0);
  std::copy_n(data, std::min(size, head.size()), head.begin());
  const std::optional<Archiver> archiver = rx::RecogniseBundle(head);
  FUZZ_CHECK(archiver == Table(head));
  if (!archiver) return 0;

  fuzz::EnterEmptyScratch();
  const std::string bundle(input.substr(0, head.size()));
  FUZZ_CHECK(mkdir("in", 0777) == 0 && mkdir("bin", 0777) == 0);
  fuzz::WriteFile("in/0000ABCD.MO0", bundle);
  fuzz::WriteFile("profile.dat", "door data");
  fuzz::WriteFile("0000ABCD.PKT", "an earlier packet");
  // The archiver's own word must be found on PATH for the fake to be run.
  const std::string word(rx::ArchiverWord(*archiver));
  fuzz::WriteFile("bin/" + word, "");
  chmod(("bin/" + word).c_str(), 0755);
  const std::string bin = std::filesystem::absolute("bin").string();
  setenv("PATH", bin.c_str(), 1);

  const std::vector<std::string> before = fuzz::ListWorkingDirectory();
  const int status = size > head.size() ? static_cast<uint8_t>(input.back()) : 0;
  const std::vector<Member> members = Members(input.substr(std::min(size, head.size())));
  std::map<std::string, std::string> written;
  testing::FakeRunner fake;
  fake.onRun = [&](const CommandSpec& spec) { MakeMembers(spec, members, written); };
  fake.result.exitStatus = status;
  Screen screen;
  testing::FakeClock clock(fuzz::kInputTime);
  rx::RxRun run{screen, clock, fake, {}};
  run.settings.arcMailPath = "in";
  rx::KeptBundles kept(run.disk);
  rx::UnpackBundle(run, kept, {"in/0000ABCD.MO0", false});

  FUZZ_CHECK(fuzz::ReadFile("in/0000ABCD.MO0") == bundle);
  FUZZ_CHECK(fuzz::ReadFile("profile.dat") == "door data");
  FUZZ_CHECK(fuzz::ReadFile("0000ABCD.PKT") == "an earlier packet");
  std::map<std::string, int> unpacked;  // content of each new file, counted
  // A bundle not unpacked whole is kept, byte for byte.
  const bool keptIt = fuzz::ReadFile(std::string(rx::kKeptBundleFolder) + "/0000ABCD.MO0") == bundle;
  if (status != 0) FUZZ_CHECK(keptIt);
  for (const std::string& name : fuzz::ListWorkingDirectory()) {
    if (std::find(before.begin(), before.end(), name) != before.end()) continue;
    if (name == rx::kKeptBundleFolder) {
      FUZZ_CHECK(keptIt);
      continue;
    }
    auto content = fuzz::ReadFile(name);
    if (!content) std::fprintf(stderr, "not an ordinary file: %s\n", name.c_str());
    FUZZ_CHECK(content.has_value());
    ++unpacked[*content];
  }
  size_t arrived = 0;
  for (const auto& [path, content] : written) {
    const int count = unpacked.count(content) ? unpacked[content] : 0;
    FUZZ_CHECK(count <= 1);
    if (path.find('/') != std::string::npos || !Matches83(path, "*.PKT")) FUZZ_CHECK(count == 0);
    if (count == 0) FUZZ_CHECK(run.somethingNotHandled);
    arrived += static_cast<size_t>(count);
  }
  FUZZ_CHECK(arrived == unpacked.size());
  if (status != 0) FUZZ_CHECK(run.somethingNotHandled);
  return 0;
}
