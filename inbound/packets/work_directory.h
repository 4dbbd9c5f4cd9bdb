// The names in the working directory while packets are tossed. Nothing but
// rxgate changes the directory in the packet phase, so it is read once and
// then kept current with the names rxgate gives out: reading it again for
// every item made a run grow with the square of the net messages it kept.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace gate::rx {

class WorkDirectory {
 public:
  // The door file of that literal name as it is on disk ("PROFILE.DAT" for
  // "profile.dat"), or the name itself for a new file; a file found is
  // remembered for the rest of the run.
  std::string DoorFilePath(std::string_view name);

  // True when an entry of the working directory has this name without
  // regard to case, or rxgate gave the name out in this run.
  bool NameTaken(std::string_view name);
  // A name rxgate gives out.
  void NoteName(std::string_view name);

 private:
  void LoadNames();

  // Door files as found on disk, by the literal name the toss uses.
  std::map<std::string, std::string, std::less<>> doorPaths_;
  // The directory's names in upper case, read when first asked for.
  std::optional<std::unordered_set<std::string>> names_;
};

}  // namespace gate::rx
