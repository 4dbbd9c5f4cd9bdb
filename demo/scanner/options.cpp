/*
 * Turns the argument list into checked Options. A first pass pairs names with values in a map, a
 * second looks for missing names, and then the values are checked and converted, the two folders
 * being taken as given. The first problem found ends the parse with a message in why. Only the
 * archiver may be left out, which keeps the default from Options.
 */
#include "options.h"

#include <charconv>
#include <map>

namespace scan {

const char* const kUsage =
    "usage: hudson_scan --base DIR --board N --area NAME --from ZONE:NET/NODE "
    "--to ZONE:NET/NODE --out DIR [--archiver zip|arj|arc]";

std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& why) {
  static const char* const kNames[] = {"--base", "--board", "--area",    "--from",
                                       "--to",   "--out",   "--archiver"};
  std::map<std::string, std::string> values;
  // Arguments go in pairs, so a value is taken as it stands even when it looks like an option
  // name.
  for (size_t i = 0; i < args.size(); i += 2) {
    bool known = false;
    for (const char* name : kNames) known = known || args[i] == name;
    if (!known) {
      why = "unknown argument " + args[i];
      return std::nullopt;
    }
    if (i + 1 == args.size()) {
      why = args[i] + " needs a value";
      return std::nullopt;
    }
    // A repeated option replaces its earlier value.
    values[args[i]] = args[i + 1];
  }
  for (const char* name : kNames) {
    if (!values.count(name) && std::string(name) != "--archiver") {
      why = std::string("missing ") + name;
      return std::nullopt;
    }
  }

  Options o;
  o.baseDir = values["--base"];
  o.outDir = values["--out"];
  o.area = values["--area"];
  // The explicit length 4 keeps the NUL and the space behind it in the set; without it the string
  // would end at the NUL.
  if (o.area.empty() || o.area.find_first_of(std::string("\r\n\0 ", 4)) != std::string::npos) {
    why = "the area name must be one word";
    return std::nullopt;
  }
  const std::string& board = values["--board"];
  const auto [ptr, ec] = std::from_chars(board.data(), board.data() + board.size(), o.board);
  // The ptr check refuses trailing characters, as in "12x"; a number too large for int shows in
  // ec.
  if (ec != std::errc() || ptr != board.data() + board.size() || o.board < 1 || o.board > 200) {
    why = "the board must be a whole number from 1 to 200, not " + board;
    return std::nullopt;
  }
  const auto origin = ParseAddress(values["--from"]);
  const auto destination = ParseAddress(values["--to"]);
  if (!origin || !destination) {
    why = "addresses are written ZONE:NET/NODE, as 2:250/10";
    return std::nullopt;
  }
  o.origin = *origin;
  o.destination = *destination;
  if (values.count("--archiver")) {
    const auto archiver = ParseArchiver(values["--archiver"]);
    if (!archiver) {
      why = "the archiver is zip, arj or arc, not " + values["--archiver"];
      return std::nullopt;
    }
    o.archiver = *archiver;
  }
  return o;
}

}  // namespace scan
