/*
 * Builds the set-up's file texts in memory from the answers, node.conf and the older text; nothing
 * here reads or writes a file. RefuseAnswers() has to pass first, because GateCfgText() and
 * BinkdCfgText() dereference the parsed address unchecked and the other texts take the answers in
 * as single words. binkd's configuration and crashmail's settings are edited line by line, so
 * lines that are not concerned keep their wording, while GATE.CFG and binkd.inc are composed
 * whole.
 */
#include "nodetool/setup_texts.h"

#include <algorithm>
#include <string>
#include <vector>

#include "nodetool/config_words.h"
#include "nodetool/crashmail_prefs.h"
#include "common/fidonet_address.h"
#include "common/folder_of.h"
#include "nodetool/node_templates.h"

namespace gate::node {
namespace {

// A line end at the very end opens no further line: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    lines.emplace_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

std::string FirstWord(const std::string& line, char commentMark) {
  const auto words = SplitWords(line, commentMark);
  return words.empty() ? "" : words[0];
}

// The line with its n-th word (from 0) replaced, the rest as written.
std::string ReplaceWord(const std::string& line, size_t n, const std::string& word) {
  size_t i = 0, index = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    size_t end = i;
    if (line[i] == '"') {
      end = line.find('"', i + 1);
      end = end == std::string::npos ? line.size() : end + 1;
    } else {
      while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') ++end;
    }
    if (index == n) {
      const bool quoted = line[i] == '"';
      return line.substr(0, i) + (quoted ? "\"" + word + "\"" : word) + line.substr(end);
    }
    ++index;
    i = end;
  }
  return line;
}

// Crashmail's EXPORT word for the address, its mark kept.
std::string WithMark(const std::string& word, const std::string& address) {
  // With address 2:250/2, "%2:250/1" gives "%2:250/2" and a plain "2:250/1" gives "2:250/2".
  return (!word.empty() && (word[0] == '!' || word[0] == '@' || word[0] == '%')) ? word.substr(0, 1) + address
                                                                                   : address;
}


// Blanks, control characters and quotes would split or end a word, and # and ; are the comment
// marks of the two formats; the cast keeps bytes from 0x80 up from counting as negative, and so as
// controls.
bool OneWord(const std::string& text) {
  return !text.empty() && std::none_of(text.begin(), text.end(), [](char c) {
    return static_cast<unsigned char>(c) <= ' ' || c == '"' || c == 0x7f || c == '#' || c == ';';
  });
}

}  // namespace

std::string RefuseAnswers(const SetupAnswers& a) {
  const auto address = ParseAddress(a.address);
  // A point address such as 2:250/10.1 is refused as well, since the node's and uplink's lines
  // name full nodes.
  if (!address || address->point != 0) return "the node's address " + a.address + " is no zone:net/node";
  const auto uplink = ParseAddress(a.uplink);
  if (!uplink || uplink->point != 0) return "the uplink's address " + a.uplink + " is no zone:net/node";
  if (ToText(*address) == ToText(*uplink)) return "the node and its uplink have one address, " + a.address;
  if (!OneWord(a.host)) return "the uplink's host \"" + a.host + "\" is not one word of letters, digits, . - : [ ]";
  if (!OneWord(a.password) || a.password == "-") {
    return "the session password is empty, or has a blank, a quote, # or ; (binkd takes it as one word)";
  }
  // Blanks are fine here, since binkd's sysop line puts the name in quotes; a quote or line end
  // would cut it short.
  if (a.sysop.empty() || a.sysop.find_first_of("\"\r\n\t") != std::string::npos) {
    return "the sysop's name \"" + a.sysop + "\" is empty or has a quote";
  }
  if (!OneWord(a.boardUser) || !OneWord(a.nodeUser)) return "a user name is not one word";
  return "";
}

std::string BinkdIncPath(const NodeConf& conf) { return FolderOf(conf["BINKD_CFG"]) + "/binkd.inc"; }
std::string BinkdBackupPath(const NodeConf& conf) { return conf["BINKD_CFG"] + ".before-echogate"; }

std::string GateCfgText(const NodeConf& conf, const SetupAnswers& answers, std::string_view oldText) {
  std::vector<std::string> old = Lines(oldText);
  for (std::string& line : old) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
  }
  const auto address = ParseAddress(answers.address);
  // Only the first blank divides the name: "First Middle Last" gives "First" and "Middle Last",
  // and a single word leaves the second line empty.
  const size_t blank = answers.sysop.find(' ');
  const std::string first = answers.sysop.substr(0, blank);
  const std::string last = blank == std::string::npos ? "" : answers.sysop.substr(blank + 1);
  const std::string inbound = conf[kBundlesSetting];
  // Whether the base and the door's files are deleted after a run: the
  // sysop's, kept as they were.
  const std::string deleteBase = old.size() >= 10 ? old[7] : "Y";
  // Both settings are taken by position, the eighth and ninth lines, and only from an old file
  // with all ten lines; a shorter one gives Y for both.
  const std::string deleteFiles = old.size() >= 10 ? old[8] : "Y";
  return Joined({first, last, std::to_string(address->zone), std::to_string(address->net),
                 std::to_string(address->node), conf["BASE"], conf["BOARD"], deleteBase, deleteFiles, inbound});
}

std::string BinkdCfgText(const NodeConf& conf, const SetupAnswers& answers, std::string_view oldText) {
  const auto address = ParseAddress(answers.address);
  // Each key replaces the whole of a line that starts with it. A key without such a line is not
  // added, so the template has to hold one for each.
  std::vector<std::pair<std::string, std::string>> set = {
      {"domain", "domain fidonet " + conf["OUTBOUND"] + " " + std::to_string(address->zone)},
      {"address", "address " + answers.address + "@fidonet"},
      {"sysop", "sysop \"" + answers.sysop + "\""},
      {"inbound", "inbound " + conf["INBOUND"]},
      {"inbound-nonsecure", "inbound-nonsecure " + FolderOf(conf["INBOUND"]) + "/insecure"},
      {"include", "include " + BinkdIncPath(conf)},
  };
  // A text that already starts with the marker is edited again and keeps its marker line; any
  // other text is set aside for the template.
  const bool ours = oldText.starts_with(kSetupMarker);
  std::vector<std::string> lines;
  if (!ours) {
    lines.push_back(std::string(kSetupMarker) + " from " + conf.path + "; binkd's own configuration is kept in " +
                    BinkdBackupPath(conf) + ".");
  }
  for (std::string line : Lines(ours ? oldText : kBinkdTemplate)) {
    const std::string key = FirstWord(line, '#');
    for (const auto& [name, value] : set) {
      if (name == key) line = value;
    }
    lines.push_back(line);
  }
  return Joined(lines);
}

std::string BinkdIncText(const SetupAnswers& answers) {
  // The values stand between blanks without quotes, which is why RefuseAnswers() holds host and
  // password to one word each.
  return std::string(kSetupMarker) +
         ": the uplink, with the session password it gave this node\n"
         "# (owner ftn, mode 0600).\n"
         "node " +
         answers.uplink + "@fidonet " + answers.host + " " + answers.password + "\n";
}

std::string CrashmailPrefsText(std::string_view oldText, const NodeConf& conf, std::string_view oldAddress,
                               std::string_view oldUplink, const SetupAnswers& answers) {
  const std::string folder = FolderOf(conf["CRASHMAIL_PREFS"]);
  std::string text(oldText);
  // Compares the pointers, not the text: the folder is moved only when the caller hands over
  // kCrashmailTemplate itself, so a copy of it would count as the sysop's file.
  if (oldText.data() == kCrashmailTemplate.data() && folder != kExampleCrashmailFolder) {
    // The search goes on behind the inserted folder: a folder such as /var/spool/ftn/crashmail/b
    // holds the example's path, and would otherwise be found again without end.
    for (size_t at = text.find(kExampleCrashmailFolder); at != std::string::npos;
         at = text.find(kExampleCrashmailFolder, at + folder.size())) {
      text.replace(at, kExampleCrashmailFolder.size(), folder);
    }
  }
  const std::string inbound = conf[kBundlesSetting];
  std::vector<std::string> lines = Lines(text);
  for (std::string& line : lines) {
    const std::vector<std::string> words = SplitWords(line, ';');
    if (words.empty()) continue;
    const std::string& key = words[0];
    const auto word = [&](size_t i) { return i < words.size() ? words[i] : std::string(); };
    // Addresses are changed only where they match the old ones, so the sysop's other AKAs, areas
    // and nodes stay as they are.
    if (key == "AKA" && SameAddress(word(1), oldAddress)) {
      line = ReplaceWord(line, 1, answers.address);
    } else if ((key == "AREA" || key == "NETMAIL") && SameAddress(word(2), oldAddress)) {
      line = ReplaceWord(line, 2, answers.address);
    } else if (key == "NODE" && SameAddress(word(1), oldUplink)) {
      line = ReplaceWord(line, 1, answers.uplink);
    } else if (key == "EXPORT") {
      for (size_t i = 1; i < words.size(); ++i) {
        if (SameAddress(words[i], oldUplink)) line = ReplaceWord(line, i, WithMark(words[i], answers.uplink));
      }
    } else if (key == "INBOUND") {
      line = ReplaceWord(line, 1, inbound);
    } else if (key == "OUTBOUND" || key == "PACKETDIR") {
      line = ReplaceWord(line, 1, conf["OUTBOUND"]);
    } else if (key == "SYSOP") {
      line = ReplaceWord(line, 1, answers.sysop);
    } else if (key == "LOGFILE") {
      line = ReplaceWord(line, 1, conf["LOGS"] + "/crashmail.log");
    }
  }
  // What the node needs and the file did not have.
  const CrashmailPrefs prefs = ParseCrashmailPrefs(Joined(lines));
  const auto has = [](const auto& list, auto match) { return std::any_of(list.begin(), list.end(), match); };
  if (!has(prefs.akas, [&](const std::string& aka) { return SameAddress(aka, answers.address); })) {
    lines.push_back("AKA " + answers.address);
  }
  if (!has(prefs.nodes, [&](const CrashmailNode& n) { return SameAddress(n.address, answers.uplink); })) {
    lines.push_back("NODE " + answers.uplink + " \"ZIP\" \"\"");
  }
  if (!has(prefs.areas, [&](const CrashmailArea& a) { return !a.netmail && a.tag == "BAD"; })) {
    lines.push_back("AREA \"BAD\" " + answers.address + " JAM \"" + folder + "/BAD\"");
  }
  const auto area = std::find_if(prefs.areas.begin(), prefs.areas.end(),
                                 [&](const CrashmailArea& a) { return !a.netmail && a.tag == conf["AREA"]; });
  if (area == prefs.areas.end()) {
    // The EXPORT line has to come directly after its AREA line, as it belongs to the area above
    // it.
    lines.push_back("AREA \"" + conf["AREA"] + "\" " + answers.address);
    lines.push_back("EXPORT %" + answers.uplink);
  } else if (!has(area->exports, [&](const std::string& n) { return SameAddress(n, answers.uplink); })) {
    // Lines added since the parse stand at the end, so area->line still fits.
    lines.insert(lines.begin() + area->line, "EXPORT %" + answers.uplink);
  }
  return Joined(lines);
}

}  // namespace gate::node
