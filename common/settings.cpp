/*
 * Turns a ten-line text file into a Settings, and picks that file's name out of the command-line
 * arguments. ReadSettings resolves the name, has ReadLines split the bytes, and moves the lines
 * into the fields purely by position, so the order of kSettingLines and of those assignments must
 * stay the same. The values are stored as text, unchecked. Reading problems leave as GateFailure,
 * while a bad argument list comes back as words in why.
 */
#include "common/settings.h"

#include <fcntl.h>

#include <array>
#include <cerrno>
#include <vector>

#include "common/counted.h"
#include "common/dos_names.h"
#include "common/failure.h"
#include "common/fd_io.h"
#include "common/gateway.h"
#include "common/regular_file.h"
#include "common/unique_fd.h"

namespace gate {

namespace {

// What each line holds, in order, for the sysop whose file is short.
constexpr std::array<std::string_view, 10> kSettingLines = {
    "sysop's first name", "sysop's last name", "zone", "net", "node",
    "message base folder", "board number", "delete the message base (Y/N)",
    "delete the item files (Y/N)", "folder of incoming ArcMail"};
constexpr char kDosEndOfFile = 0x1A;  // a DOS editor may leave it at the end

// Reads up to count lines; a line ends at CR LF, LF or CR.
std::vector<std::string> ReadLines(const std::string& path, size_t count) {
  OpenedFile opened = OpenRegularFile(path, O_RDONLY);
  if (!opened.notRegular.empty()) {
    throw GateFailure(kPathFileAccessError, "open", path, opened.Why() + ", not a settings file");
  }
  if (!opened.ok()) throw GateFailure::FromErrno(opened.err, "open", path);
  const UniqueFd file = std::move(opened.fd);
  std::vector<std::string> lines;
  std::string line;
  bool lineStarted = false;
  // Kept across buffers, so a CR LF pair split between two reads still ends one line, not two.
  bool afterCr = false;
  bool ended = false;  // the file's end, or its DOS end-of-file mark
  std::array<char, 4096> buffer;
  while (lines.size() < count && !ended) {
    size_t got = 0;
    if (int err = ReadFull(file.get(), buffer.data(), buffer.size(), got)) {
      throw GateFailure::FromErrno(err, "read", path);
    }
    // A file of exactly 4096 bytes fills the buffer, so a second pass that gets 0 bytes ends it.
    ended = got < buffer.size();
    for (size_t i = 0; i < got && lines.size() < count; ++i) {
      const char c = buffer[i];
      if (c == '\n' && afterCr) {
        afterCr = false;
        continue;
      }
      afterCr = false;
      if (c == kDosEndOfFile) {
        ended = true;
        break;
      }
      if (c == '\r' || c == '\n') {
        lines.push_back(std::move(line));
        line.clear();
        lineStarted = false;
        afterCr = c == '\r';
        continue;
      }
      line += c;
      lineStarted = true;
    }
  }
  // Text cut off by the end or by the 0x1A mark still counts, but nothing is added after a final
  // line end: nine ended lines stay nine.
  if (lines.size() < count && lineStarted) lines.push_back(std::move(line));
  return lines;
}

// Names all ten lines, not just the absent ones, so the sysop can see which one was skipped.
std::string ShortFileHint(size_t lines) {
  std::string hint = "it has " + Counted(lines, "line") + " of the " + std::to_string(kSettingLines.size()) + ":";
  for (size_t i = 0; i < kSettingLines.size(); ++i) {
    hint += (i == 0 ? " " : ", ") + std::to_string(i + 1) + " " + std::string(kSettingLines[i]);
  }
  return hint;
}

}  // namespace

std::optional<std::string> SettingsFileArgument(const std::vector<std::string>& args, std::string& why) {
  why.clear();
  // An empty first argument counts as no name, even when others follow.
  if (args.empty() || args.front().empty()) {
    why = "no name given on the command line";
    return std::nullopt;
  }
  if (args.size() > 1) {
    why = "one name expected, got " + args.front();
    for (size_t i = 1; i < args.size(); ++i) why += " " + args[i];
    return std::nullopt;
  }
  return args.front();
}

Settings ReadSettings(const std::string& name) {
  const size_t slash = name.rfind('/');
  // The folder part keeps its slash, so "/gate.cfg" splits into "/" and "gate.cfg" rather than an
  // empty folder.
  const std::string path = slash == std::string::npos
                               ? ResolveName("", name)
                               : ResolveName(name.substr(0, slash + 1), name.substr(slash + 1));
  std::vector<std::string> lines = ReadLines(path, kSettingLines.size());
  // Guards the indexing below, which needs all ten entries; lines past the tenth are ignored.
  if (lines.size() < kSettingLines.size()) throw GateFailure(kInputPastEnd, "read", path, ShortFileHint(lines.size()));
  Settings s;
  s.sysopFirstName = std::move(lines[0]);
  s.sysopLastName = std::move(lines[1]);
  s.zone = std::move(lines[2]);
  s.net = std::move(lines[3]);
  s.node = std::move(lines[4]);
  s.messagePath = std::move(lines[5]);
  s.boardNumber = std::move(lines[6]);
  s.deleteMessageBase = std::move(lines[7]);
  s.deleteDataFiles = std::move(lines[8]);
  s.arcMailPath = std::move(lines[9]);
  return s;
}

// A leading blank, "Yes" or an empty value all count as no.
bool IsYes(std::string_view value) {
  std::string_view trimmed = TrimTrailingBlanks(value);
  return trimmed == "Y" || trimmed == "y";
}

}  // namespace gate
