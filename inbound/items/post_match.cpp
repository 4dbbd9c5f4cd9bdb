#include "inbound/items/post_match.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "common/door_records.h"
#include "common/dos_names.h"
#include "common/gateway.h"
#include "inbound/packets/buffered_file.h"

namespace gate::rx {

namespace {

std::string Key(std::string_view text) { return ToUpperAscii(TrimTrailingBlanks(text)); }

// Where a record's names end; what follows is not read.
constexpr size_t kNamesEnd = std::max(kPostLine3Offset, kPostLine4Offset) + kPostTextWidth;
static_assert(kNamesEnd <= kPostRecordLength && 2 * kNamesEnd > kPostRecordLength,
              "a record that holds its names is more than half a record, so the rounded count has it");

}  // namespace

std::optional<bool> PostDatNamesMember(const std::string& postDatPath, std::string_view line3,
                                       std::string_view line4) {
  auto file = BufferedFile::Open(postDatPath);
  if (!file) {
    struct stat st {};
    if (lstat(postDatPath.c_str(), &st) == 0) return std::nullopt;
    return false;
  }
  const std::string want3 = Key(line3), want4 = Key(line4);
  uint8_t record[kPostRecordLength];
  for (;;) {
    // Records are counted by rounding, as every record file is: a last
    // record that lacks only bytes past its two names (which are never
    // read) still names its member. One cut inside its names names nobody.
    if (file->Read(record) < kNamesEnd) {
      if (file->failed()) return std::nullopt;
      return false;
    }
    auto text = [&](size_t offset) {
      return std::string_view(reinterpret_cast<const char*>(record) + offset, kPostTextWidth);
    };
    if (Key(text(kPostLine3Offset)) == want3 && Key(text(kPostLine4Offset)) == want4) return true;
  }
}

}  // namespace gate::rx
