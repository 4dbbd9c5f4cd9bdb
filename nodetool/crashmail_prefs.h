// What a run needs of crashmail's settings: the folders, the AKAs, the
// NODE lines, and each AREA and NETMAIL line with the AKA it names and the
// nodes of the EXPORT lines that follow it.
#pragma once

#include <string>
#include <vector>

namespace gate::node {

struct CrashmailNode {
  std::string address;
  std::string packer;
  std::string password;  // the packet password, "" for none
};

struct CrashmailArea {
  std::string tag;
  std::string aka;                   // the area's own address, as written
  std::vector<std::string> exports;  // as written, with their marks
  bool netmail = false;
  int line = 0;
};

struct CrashmailPrefs {
  std::string inbound, outbound;
  std::vector<std::string> akas;
  std::vector<CrashmailNode> nodes;
  std::vector<CrashmailArea> areas;
};

// False when the file cannot be read.
bool ReadCrashmailPrefs(const std::string& path, CrashmailPrefs& prefs);
CrashmailPrefs ParseCrashmailPrefs(const std::string& text);

}  // namespace gate::node
