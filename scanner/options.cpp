#include "options.h"

#include <charconv>
#include <map>
#include <string_view>

namespace scan {
namespace {

constexpr std::string_view kRequired[] = {"--base", "--board", "--area", "--address", "--uplink"};
constexpr std::string_view kOptional[] = {"--outbound", "--folder",   "--archiver",
                                          "--outbound-zone", "--origin", "--password"};

bool Known(std::string_view name) {
  for (std::string_view n : kRequired) if (n == name) return true;
  for (std::string_view n : kOptional) if (n == name) return true;
  return false;
}

bool ReadWhole(const std::string& text, int& value) {
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && ptr == text.data() + text.size();
}

// A value that goes into a line of the message text must stay one line.
bool OneLine(const std::string& text) {
  return text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

}  // namespace

const char* const kUsage =
    "Usage: gatescan [--log FILE] --base DIR --board N --area TAG --address Z:N/F[.P] "
    "--uplink Z:N/F[.P] (--outbound DIR | --folder DIR) [--archiver zip|arj|arc]";

std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& why) {
  std::map<std::string, std::string, std::less<>> values;
  for (size_t i = 0; i < args.size(); i += 2) {
    if (!Known(args[i])) {
      why = "unknown argument " + args[i];
      return std::nullopt;
    }
    if (i + 1 == args.size()) {
      why = args[i] + " needs a value";
      return std::nullopt;
    }
    if (!values.emplace(args[i], args[i + 1]).second) {
      why = args[i] + " is given twice";
      return std::nullopt;
    }
  }
  for (std::string_view name : kRequired) {
    if (!values.count(name)) {
      why = "missing " + std::string(name);
      return std::nullopt;
    }
  }
  if (values.count("--outbound") == values.count("--folder")) {
    why = "give either --outbound DIR or --folder DIR";
    return std::nullopt;
  }

  Options o;
  o.baseDir = values["--base"];
  o.outboundDir = values["--outbound"];
  o.folderDir = values["--folder"];
  if (o.baseDir.empty() || (o.outboundDir.empty() && o.folderDir.empty())) {
    why = "a folder name is empty";
    return std::nullopt;
  }
  o.area = values["--area"];
  if (o.area.empty() || o.area.find_first_of(std::string("\r\n\0 ", 4)) != std::string::npos) {
    why = "the area tag must be one word";
    return std::nullopt;
  }
  const std::string& board = values["--board"];
  if (!ReadWhole(board, o.board) || o.board < 1 || o.board > 200) {
    why = "the board must be a whole number from 1 to 200, not " + board;
    return std::nullopt;
  }
  const auto self = ParseAddress(values["--address"]);
  const auto uplink = ParseAddress(values["--uplink"]);
  if (!self || !uplink) {
    why = "addresses are written ZONE:NET/NODE or ZONE:NET/NODE.POINT, as 2:250/10";
    return std::nullopt;
  }
  o.self = *self;
  o.uplink = *uplink;
  o.outboundZone = o.uplink.zone;
  if (values.count("--outbound-zone")) {
    const std::string& zone = values["--outbound-zone"];
    if (!ReadWhole(zone, o.outboundZone) || o.outboundZone < 1 || o.outboundZone > 4095) {
      why = "the outbound's zone must be a whole number from 1 to 4095, not " + zone;
      return std::nullopt;
    }
  }
  if (values.count("--archiver")) {
    const auto archiver = ParseArchiver(values["--archiver"]);
    if (!archiver) {
      why = "the archiver is zip, arj or arc, not " + values["--archiver"];
      return std::nullopt;
    }
    o.archiver = *archiver;
  }
  if (values.count("--origin")) o.origin = values["--origin"];
  if (!OneLine(o.origin)) {
    why = "the origin text must be one line";
    return std::nullopt;
  }
  if (values.count("--password")) o.password = values["--password"];
  if (o.password.size() > 8 || !OneLine(o.password)) {
    why = "the packet password has at most 8 characters";
    return std::nullopt;
  }
  return o;
}

}  // namespace scan
