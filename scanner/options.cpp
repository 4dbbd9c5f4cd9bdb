#include "scanner/options.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <string_view>
#include <utility>

#include "scanner/bso.h"
#include "common/hudson_format.h"
#include "scanner/msgid_serial.h"
#include "common/packet_format.h"
#include "common/program_options.h"

namespace scan {
namespace {

bool ReadWhole(std::string_view text, int& value) {
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && ptr == text.data() + text.size();
}

// A value that goes into a line of the message text must stay one line.
bool OneLine(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool Folder(std::string_view value, std::string& folder, std::string& why) {
  if (value.empty()) {
    why = "a folder name is empty";
    return false;
  }
  folder = value;
  return true;
}

// Zones run from 1; an outbound names another zone's folder in three
// hexadecimal digits, so none lies past 4095.
bool Address(std::string_view value, FidoAddress& address, std::string& why) {
  const auto parsed = ParseAddress(value);
  if (!parsed) {
    why = "addresses are written ZONE:NET/NODE or ZONE:NET/NODE.POINT, as 2:250/10";
    return false;
  }
  if (parsed->zone == 0 || parsed->zone > kHighestOutboundZone) {
    why = "the zone of " + std::string(value) + " is not one of 1 to " +
          std::to_string(kHighestOutboundZone);
    return false;
  }
  address = *parsed;
  return true;
}

// Where an option stands in the usage line.
enum class Shown {
  kRequired,  // as it is: it must be given
  kOneOf,     // in "( | )" with the others shown so: exactly one of them is given
  kOptional,  // in brackets
  kListOnly,  // in --help's list alone
};

// Reads an option's value into o: false, with why set, when it does not read.
using Take = bool (*)(std::string_view value, Options& o, std::string& why);

struct Option {
  std::string_view name;
  std::string_view value;  // what the usage shows for the value
  Shown shown;
  std::string_view purpose;  // its line in --help
  // Nothing for the words taken before the table is read: --log (by
  // gate::TakeLogOption), --help and --version (answered alone).
  Take take;
};

constexpr Option kOptions[] = {
    {"--log", "FILE", Shown::kOptional, "append a line for every event to FILE", nullptr},
    {"--base", "DIR", Shown::kRequired, "the folder of the Hudson base",
     [](std::string_view v, Options& o, std::string& why) { return Folder(v, o.baseDir, why); }},
    {"--board", "N", Shown::kRequired, "the board whose unmoved echomail is sent",
     [](std::string_view v, Options& o, std::string& why) {
       if (ReadWhole(v, o.board) && gate::hudson::IsBoard(o.board)) return true;
       why = "the board must be a whole number from 1 to " + std::to_string(gate::hudson::kBoards) +
             ", not " + std::string(v);
       return false;
     }},
    {"--area", "TAG", Shown::kRequired, "the echo area's tag, one word",
     [](std::string_view v, Options& o, std::string& why) {
       if (v.empty() || v.find_first_of(std::string_view("\r\n\0 ", 4)) != std::string_view::npos) {
         why = "the area tag must be one word";
         return false;
       }
       o.area = v;
       return true;
     }},
    {"--address", "Z:N/F[.P]", Shown::kRequired, "this node's address",
     [](std::string_view v, Options& o, std::string& why) { return Address(v, o.self, why); }},
    {"--uplink", "Z:N/F[.P]", Shown::kRequired, "the node that gets the bundle",
     [](std::string_view v, Options& o, std::string& why) { return Address(v, o.uplink, why); }},
    {"--outbound", "DIR", Shown::kOneOf, "binkd's outbound, the bundle listed in the uplink's flow file",
     [](std::string_view v, Options& o, std::string& why) { return Folder(v, o.outboundDir, why); }},
    {"--folder", "DIR", Shown::kOneOf, "a folder that takes the bundle as it is, instead",
     [](std::string_view v, Options& o, std::string& why) { return Folder(v, o.folderDir, why); }},
    {"--archiver", "zip|arj|arc", Shown::kOptional, "the archiver that packs the bundle",
     [](std::string_view v, Options& o, std::string& why) {
       const auto archiver = ParseArchiver(v);
       if (!archiver) {
         why = "the archiver is zip, arj or arc, not " + std::string(v);
         return false;
       }
       o.archiver = *archiver;
       return true;
     }},
    {"--outbound-zone", "Z", Shown::kListOnly, "the zone whose mail lies in the outbound itself",
     [](std::string_view v, Options& o, std::string& why) {
       if (ReadWhole(v, o.outboundZone) && o.outboundZone >= 1 &&
           o.outboundZone <= kHighestOutboundZone) {
         return true;
       }
       why = "the outbound's zone must be a whole number from 1 to " +
             std::to_string(kHighestOutboundZone) + ", not " + std::string(v);
       return false;
     }},
    {"--origin", "TEXT", Shown::kListOnly, "the origin line's text before the address",
     [](std::string_view v, Options& o, std::string& why) {
       if (!OneLine(v)) {
         why = "the origin text must be one line";
         return false;
       }
       o.origin = v;
       return true;
     }},
    {"--password", "WORD", Shown::kListOnly, "the packet password",
     [](std::string_view v, Options& o, std::string& why) {
       if (v.size() > gate::packet::kPasswordLength || !OneLine(v)) {
         why = "the packet password has at most " + std::to_string(gate::packet::kPasswordLength) +
               " characters";
         return false;
       }
       o.password = v;
       return true;
     }},
    {"--serial-file", "FILE", Shown::kListOnly,
     "the file of the next MSGID serial (default gatescan.serial in the outbound or folder)",
     [](std::string_view v, Options& o, std::string& why) {
       if (v.empty()) {
         why = "the serial file's name is empty";
         return false;
       }
       o.serialFile = v;
       return true;
     }},
    {"--help", "", Shown::kListOnly, "this list", nullptr},
    {"--version", "", Shown::kListOnly, "the version", nullptr},
};

// An option of the table that takes a value on the command line, or nothing.
const Option* Find(std::string_view name) {
  for (const Option& option : kOptions) {
    if (option.name == name && option.take) return &option;
  }
  return nullptr;
}

std::string Shape(const Option& option) {
  std::string shape(option.name);
  if (!option.value.empty()) {
    shape += ' ';
    shape += option.value;
  }
  return shape;
}

// "--outbound DIR or --folder DIR", or with another separator.
std::string OneOfShapes(std::string_view separator) {
  std::string shapes;
  for (const Option& option : kOptions) {
    if (option.shown != Shown::kOneOf) continue;
    if (!shapes.empty()) shapes += separator;
    shapes += Shape(option);
  }
  return shapes;
}

}  // namespace

std::optional<Options> ParseOptions(std::vector<std::string> args, std::string& why) {
  Options o;
  o.logPath = gate::TakeLogOption(args, why);
  if (!why.empty()) return std::nullopt;

  // First the shape of the line: known names, each with a value, once.
  std::map<std::string_view, std::string_view> given;
  for (size_t i = 0; i < args.size(); i += 2) {
    const Option* option = Find(args[i]);
    if (!option) {
      why = "unknown argument " + args[i];
      return std::nullopt;
    }
    if (i + 1 == args.size()) {
      why = args[i] + " needs a value";
      return std::nullopt;
    }
    if (!given.emplace(option->name, args[i + 1]).second) {
      why = args[i] + " is given twice";
      return std::nullopt;
    }
  }
  int oneOfGiven = 0;
  for (const Option& option : kOptions) {
    const bool isGiven = given.count(option.name) != 0;
    if (option.shown == Shown::kRequired && !isGiven) {
      why = "missing " + std::string(option.name);
      return std::nullopt;
    }
    if (option.shown == Shown::kOneOf && isGiven) ++oneOfGiven;
  }
  if (oneOfGiven != 1) {
    why = "give either " + OneOfShapes(" or ");
    return std::nullopt;
  }

  // Then each value, in the table's order.
  for (const Option& option : kOptions) {
    const auto value = given.find(option.name);
    if (value != given.end() && !option.take(value->second, o, why)) return std::nullopt;
  }
  if (o.uplink.zone == o.self.zone && o.uplink.net == o.self.net && o.uplink.node == o.self.node &&
      o.uplink.point == o.self.point) {
    why = "the uplink " + ToText(o.uplink) + " is this node itself";
    return std::nullopt;
  }
  // As binkd's domain line gives it: the outbound itself is the node's own zone.
  if (!given.count("--outbound-zone")) o.outboundZone = o.self.zone;
  // Where every base of the node that sends there finds it: two bases
  // under one address then never give the same MSGID.
  if (o.serialFile.empty()) {
    o.serialFile = (o.outboundDir.empty() ? o.folderDir : o.outboundDir) + "/" + kSerialFile;
  }
  return o;
}

std::string Synopsis() {
  std::string synopsis;
  bool oneOfShown = false;
  for (const Option& option : kOptions) {
    if (option.shown == Shown::kListOnly) continue;
    if (option.shown == Shown::kOneOf && std::exchange(oneOfShown, true)) continue;
    if (!synopsis.empty()) synopsis += ' ';
    switch (option.shown) {
      case Shown::kRequired: synopsis += Shape(option); break;
      // Appended piece by piece: g++ -O3 takes "(" + text for an overlapping
      // copy (a false -Wrestrict).
      case Shown::kOneOf: synopsis.append("(").append(OneOfShapes(" | ")).append(")"); break;
      case Shown::kOptional: synopsis.append("[").append(Shape(option)).append("]"); break;
      case Shown::kListOnly: break;
    }
  }
  return synopsis;
}

std::string OptionList() {
  size_t width = 0;
  for (const Option& option : kOptions) width = std::max(width, Shape(option).size());
  std::string list;
  for (const Option& option : kOptions) {
    std::string shape = Shape(option);
    shape.resize(width, ' ');
    list += "  " + shape + "  " + std::string(option.purpose) + "\n";
  }
  return list;
}

}  // namespace scan
