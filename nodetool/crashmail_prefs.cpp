/*
 * Turns crashmail's settings text into a CrashmailPrefs. ReadCrashmailPrefs loads the file whole
 * and hands it to ParseCrashmailPrefs, which goes line by line and passes over keywords it does
 * not use.
 */
#include "nodetool/crashmail_prefs.h"

#include <fstream>
#include <sstream>

#include "nodetool/config_words.h"

namespace gate::node {

CrashmailPrefs ParseCrashmailPrefs(const std::string& text) {
  CrashmailPrefs prefs;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  // An EXPORT line belongs to the last AREA or NETMAIL line above it, as
  // crashmail reads it.
  CrashmailArea* area = nullptr;
  while (std::getline(in, line)) {
    ++number;
    const std::vector<std::string> words = SplitWords(line, ';');
    if (words.empty()) continue;
    const std::string& key = words[0];
    // Gives an empty string for a missing word, so a short line still yields an entry with blank
    // fields.
    const auto word = [&](size_t i) { return i < words.size() ? words[i] : std::string(); };
    if (key == "INBOUND") {
      prefs.inbound = word(1);
    } else if (key == "OUTBOUND") {
      prefs.outbound = word(1);
    } else if (key == "AKA") {
      prefs.akas.push_back(word(1));
    } else if (key == "NODE") {
      prefs.nodes.push_back({word(1), word(2), word(3)});
    } else if (key == "AREA" || key == "NETMAIL") {
      prefs.areas.push_back({word(1), word(2), {}, key == "NETMAIL", number});
      // Taken anew after each push_back, which may move the vector's elements and leave an older
      // pointer dangling.
      area = &prefs.areas.back();
    } else if (key == "EXPORT" && area) {
      // Several EXPORT lines add up; one before any area is ignored.
      area->exports.insert(area->exports.end(), words.begin() + 1, words.end());
    }
  }
  return prefs;
}

bool ReadCrashmailPrefs(const std::string& path, CrashmailPrefs& prefs) {
  std::ifstream in(path, std::ios::binary);
  // On failure prefs keeps what it held; otherwise it is replaced whole.
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  prefs = ParseCrashmailPrefs(text.str());
  return true;
}

}  // namespace gate::node
