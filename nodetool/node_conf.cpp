/*
 * Reads and rewrites the settings file as text, without running a shell. Reading splits the text
 * into lines, takes those that start with an assignment and strips the quoting from their values.
 * Rewriting uses the same test for an assignment line, so what SetAssignments replaces is what
 * ParseAssignments would have read. Lines that are no assignment are skipped by the one and copied
 * by the other.
 */
#include "nodetool/node_conf.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "common/folder_of.h"

namespace gate::node {
namespace {

// A digit is allowed from the second character on, as in shell names.
bool IsNameChar(char c, bool first) {
  return c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (!first && c >= '0' && c <= '9');
}

// The name of an assignment line ("NAME=..." after blanks), or "".
std::string_view AssignedName(std::string_view line) {
  size_t i = line.find_first_not_of(" \t");
  if (i == std::string_view::npos || !IsNameChar(line[i], true)) return {};
  const size_t start = i;
  while (i < line.size() && IsNameChar(line[i], false)) ++i;
  // The = must follow the name directly: "NAME =x" and "export NAME=x" are no assignments here.
  if (i >= line.size() || line[i] != '=') return {};
  return line.substr(start, i - start);
}

// Joins quoted and bare pieces until a blank or a # outside quotes: a"b c"d # note gives ab cd. A
// quote that is never closed runs to the end of the line.
std::string Unquote(std::string_view value) {
  std::string out;
  size_t i = 0;
  while (i < value.size()) {
    const char c = value[i];
    if (c == ' ' || c == '\t' || c == '#') break;
    if (c == '\'' || c == '"') {
      const size_t end = value.find(c, i + 1);
      const size_t stop = end == std::string_view::npos ? value.size() : end;
      out += value.substr(i + 1, stop - i - 1);
      // May end up one past the end of value after an unclosed quote; the loop's < copes with
      // that.
      i = stop + 1;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

std::string_view StripCr(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

std::string NodeConf::Folder() const { return FolderOf(path); }

std::string NodeConf::operator[](std::string_view name) const {
  const auto it = values.find(name);
  return it == values.end() ? std::string() : it->second;
}

bool NodeConf::Has(std::string_view name) const { return !(*this)[name].empty(); }

std::vector<std::string> NodeConf::Missing() const {
  std::vector<std::string> missing;
  for (std::string_view name : kNeededSettings) {
    if (!Has(name)) missing.emplace_back(name);
  }
  return missing;
}

std::map<std::string, std::string, std::less<>> ParseAssignments(std::string_view text) {
  std::map<std::string, std::string, std::less<>> values;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = StripCr(text.substr(pos, end - pos));
    pos = end + 1;
    const std::string_view name = AssignedName(line);
    if (name.empty()) continue;
    // The name holds no =, so the first one found is the assignment's own, and any later ones
    // belong to the value. A name set twice keeps its last value.
    values[std::string(name)] = Unquote(line.substr(line.find('=') + 1));
  }
  return values;
}

std::optional<NodeConf> ReadNodeConf(const std::string& path, std::string& why) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    why = std::strerror(errno);
    return std::nullopt;
  }
  std::ostringstream text;
  text << in.rdbuf();
  NodeConf conf;
  conf.path = path;
  conf.values = ParseAssignments(text.str());
  return conf;
}

std::string SetAssignments(std::string_view text, const std::vector<std::pair<std::string, std::string>>& values) {
  std::vector<bool> done(values.size(), false);
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    const std::string_view name = AssignedName(line);
    for (size_t i = 0; i < values.size() && !name.empty(); ++i) {
      if (values[i].first != name) continue;
      // Each line that sets the name is replaced, not just the first, so a later duplicate cannot
      // bring the old value back.
      out += values[i].first + "=" + values[i].second;
      done[i] = true;
      line = {};
      break;
    }
    out += line;
    // Gives a last line without a line end one too, so the names added below start on a line of
    // their own.
    out += '\n';
  }
  for (size_t i = 0; i < values.size(); ++i) {
    if (!done[i]) out += values[i].first + "=" + values[i].second + "\n";
  }
  return out;
}

}  // namespace gate::node
