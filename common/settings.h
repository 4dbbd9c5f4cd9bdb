// The gateway configuration file both programs read: ten lines, one
// setting each, taken whole (blanks included) without the line end.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gate {

struct Settings {
  std::string sysopFirstName;     // line 1
  std::string sysopLastName;      // line 2
  std::string zone;               // line 3
  std::string net;                // line 4
  std::string node;               // line 5
  std::string messagePath;        // line 6: directory of the Hudson base
  std::string boardNumber;        // line 7
  std::string deleteMessageBase;  // line 8
  std::string deleteDataFiles;    // line 9
  std::string arcMailPath;        // line 10: directory of incoming bundles
};

// The settings file's name as a command line of rxgate or txgate gives it:
// its one argument once the options are taken out. Nothing when there is
// none (or an empty one) or more than one, with why in words that follow
// "open the configuration file: ".
std::optional<std::string> SettingsFileArgument(const std::vector<std::string>& args, std::string& why);

// Reads the settings file name. A name of another letter case than the
// file's is taken as the file, as on the system the settings were first
// written for. Lines end with CR LF as written on DOS, or LF alone as a
// Linux editor writes them; a last line without a line end still counts.
// Throws GateFailure: 53 for a missing file, 62 for fewer than ten lines,
// and the number of any other failure to read it.
Settings ReadSettings(const std::string& name);

// "Y" after trailing blanks are removed, in either case.
bool IsYes(std::string_view value);

}  // namespace gate
