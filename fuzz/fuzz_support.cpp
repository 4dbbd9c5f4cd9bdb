/*
 * Gives a fuzz input an empty folder to work in, and helpers to fill it, inspect it and cut the
 * input into parts. EnterEmptyScratch comes first, since relative paths and the listing resolve
 * against the working directory it sets. Its later calls only empty the same folder.
 */
#include "fuzz/fuzz_support.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace gate::fuzz {

namespace {

std::string g_scratch;
std::string g_startDirectory;

// Leaves the folder before deleting it. A failed FUZZ_CHECK aborts, which skips exit handlers, so
// the folder then stays behind.
void RemoveScratch() {
  std::error_code ignored;
  std::filesystem::current_path(g_startDirectory, ignored);
  std::filesystem::remove_all(g_scratch, ignored);
}

}  // namespace

void EnterEmptyScratch() {
  std::error_code error;
  if (g_scratch.empty()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "gatefuzz-XXXXXX").string();
    FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr);
    g_scratch = pattern;
    g_startDirectory = std::filesystem::current_path().string();
    std::filesystem::current_path(g_scratch);
    std::atexit(RemoveScratch);
  }
  for (const auto& entry : std::filesystem::directory_iterator(g_scratch)) {
    // A folder without owner rights could not be emptied. remove_all resets error, so only a
    // failed removal stops the run.
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, error);
    std::filesystem::remove_all(entry.path(), error);
    FUZZ_CHECK(!error);
  }
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  FUZZ_CHECK(out.good());
}

std::optional<std::string> ReadFile(const std::string& path) {
  std::error_code error;
  // symlink_status does not follow links, so a link to an ordinary file gives nothing too.
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path, error))) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> ListWorkingDirectory() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string_view AsText(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

std::vector<std::string> SplitParts(std::string_view input, size_t count) {
  std::vector<std::string> parts(count);
  for (std::string& part : parts) {
    // A lone last byte cannot hold a length, so the remaining parts stay empty.
    if (input.size() < 2) break;
    // Bytes 05 01 give 5 + 256 = 261.
    size_t length = static_cast<uint8_t>(input[0]) | static_cast<size_t>(static_cast<uint8_t>(input[1])) << 8;
    input.remove_prefix(2);
    length = std::min(length, input.size());
    part.assign(input.substr(0, length));
    input.remove_prefix(length);
  }
  return parts;
}

}  // namespace gate::fuzz
