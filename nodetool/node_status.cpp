/*
 * Takes stock of the node from its folders and logs without changing either, then prints the
 * result as text and an exit status. GatherStatus fills a NodeStatus by counting files, reading
 * the message base's headers and parsing the logs' lines. NeedsSysop and RenderStatus work from
 * that struct alone, apart from the settings RenderStatus quotes. ShowStatus runs the three in
 * turn with one value of now, so ages, marks and exit status agree. Missing folders and logs count
 * as empty, while other failures to open them are collected in unreadable and themselves call for
 * the sysop.
 */
#include "nodetool/node_status.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string_view>

#include "nodetool/config_words.h"
#include "common/counted.h"
#include "common/fidonet_address.h"
#include "common/hudson_format.h"

namespace gate::node {
namespace {

// Serves both as the age past which waiting mail needs the sysop and as the window for counting
// duplicates.
constexpr time_t kDay = 24 * 60 * 60;

std::string Lower(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char matters: tolower is undefined for negative values, which bytes above
  // 127 can be where char is signed.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool EndsWith(std::string_view text, std::string_view end) {
  // The size is tested first, since a longer end would make the subtraction wrap and substr throw.
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// An ArcMail bundle's name: its extension a weekday ("mo" to "su") and
// one more character.
bool IsBundleName(std::string_view name) {
  const size_t dot = name.rfind('.');
  // The dot and three characters make 4: in "0000ffff.mo0" the dot is at 8 and the size 12. A name
  // without a dot fails too.
  if (dot == std::string_view::npos || name.size() - dot != 4) return false;
  const std::string day = Lower(name.substr(dot + 1, 2));
  static constexpr std::string_view kDays[] = {"mo", "tu", "we", "th", "fr", "sa", "su"};
  return std::find(std::begin(kDays), std::end(kDays), day) != std::end(kDays);
}

void Count(Waiting& waiting, time_t mtime) {
  // The first file has to set oldest whatever its time, because the initial 0 would otherwise stay
  // the minimum.
  if (waiting.count == 0 || mtime < waiting.oldest) waiting.oldest = mtime;
  ++waiting.count;
}

// The regular files of dir that match, counted; nothing for a missing
// folder, a line in unreadable for one that cannot be read.
template <typename Match>
Waiting CountFiles(const std::string& dir, Match match, std::vector<std::string>& unreadable,
                   bool emptyToo = false) {
  Waiting waiting;
  DIR* d = opendir(dir.c_str());
  if (!d) {
    if (errno != ENOENT) unreadable.push_back(dir + " (" + std::strerror(errno) + ")");
    return waiting;
  }
  while (const dirent* entry = readdir(d)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == ".." || !match(name)) continue;
    struct stat st;
    // A symbolic link is looked at itself, not its target, so a dangling one still counts, with
    // its own time. An entry that vanished since readdir is passed over.
    if (fstatat(dirfd(d), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) continue;
    // Only regular files are dropped for being empty; a link's size says nothing about its target.
    // With emptyToo an empty file counts as well, as the callers ask for files kept for the sysop.
    if (!emptyToo && S_ISREG(st.st_mode) && st.st_size == 0) continue;
    Count(waiting, st.st_mtime);
  }
  closedir(d);
  return waiting;
}

// A false ok means the file did not open, which tells that case from an empty file; the caller
// then looks at errno for the reason.
std::string ReadAll(const std::string& path, bool& ok) {
  std::ifstream in(path, std::ios::binary);
  ok = static_cast<bool>(in);
  std::ostringstream text;
  if (ok) text << in.rdbuf();
  return text.str();
}

// The uplink's files in the outbound: what its flow files list and its
// packets, still holding mail (binkd empties or removes what it sent).
Waiting CountOutbound(const NodeConf& conf, std::vector<std::string>& unreadable) {
  Waiting waiting;
  const auto uplink = ParseAddress(conf["UPLINK"]);
  // An uplink that cannot be parsed gives a count of zero, with no line in unreadable.
  if (!uplink) return waiting;
  char base[16];
  // Net and node as four hex digits each: 5020/1042 gives "139c0412", the stem of the flow files
  // and packets below.
  std::snprintf(base, sizeof base, "%04x%04x", uplink->net, uplink->node);
  std::string dir = conf["OUTBOUND"];
  // Another zone than the outbound's own has a folder "outbound.zzz".
  char zoned[8];
  std::snprintf(zoned, sizeof zoned, ".%03x", uplink->zone);
  struct stat st;
  // Zone 2 looks for "outbound.002"; where no such folder exists the plain outbound is used.
  if (stat((dir + zoned).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) dir += zoned;
  // The letters complete "lo" here and "ut" further down. The normal flavour differs between the
  // two, "flo" against "out", hence two lists.
  for (const char* flavour : {"f", "c", "d", "h", "i"}) {
    const std::string flow = dir + "/" + base + "." + flavour + "lo";
    bool ok = false;
    const std::string text = ReadAll(flow, ok);
    if (!ok) {
      if (errno != ENOENT) unreadable.push_back(flow + " (" + std::strerror(errno) + ")");
      continue;
    }
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // A line starting with '~' is an entry already dealt with. '^' and '#' tell the mailer what
      // to do with the file after sending and are not part of its path.
      if (line.empty() || line[0] == '~') continue;
      if (line[0] == '^' || line[0] == '#') line.erase(0, 1);
      // A listed file that is gone or empty holds no mail any more. Each line counts by itself, so
      // a file listed twice counts twice.
      if (stat(line.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) Count(waiting, st.st_mtime);
    }
  }
  for (const char* flavour : {"o", "c", "d", "h", "i"}) {
    const std::string packet = dir + "/" + base + "." + flavour + "ut";
    if (stat(packet.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) Count(waiting, st.st_mtime);
  }
  return waiting;
}

// The messages on the board that the scanner has not exported yet.
std::optional<int> UnmovedMessages(const std::string& baseDir, int board) {
  std::ifstream in(baseDir + "/" + std::string(hudson::kHeaderFile), std::ios::binary);
  // No value means there is no base to open, which differs from a base with 0 unmoved messages;
  // GatherStatus sets baseKept by it.
  if (!in) return std::nullopt;
  int unmoved = 0;
  uint8_t record[hudson::kHeaderLength];
  // Reads whole records only: a shorter rest at the end fails the read and ends the loop.
  while (in.read(reinterpret_cast<char*>(record), sizeof record)) {
    const uint8_t attr = record[hudson::kHdrMsgAttr];
    if (record[hudson::kHdrBoard] == board && (attr & hudson::kAttrUnmovedEcho) && !(attr & hudson::kAttrDeleted)) {
      ++unmoved;
    }
  }
  return unmoved;
}

// A log line: "+ 03 Jan 2027 01:58:38 program[pid] text".
struct LogLine {
  std::string when;
  time_t time = 0;
  std::string_view text;
};

std::optional<LogLine> ParseLogLine(std::string_view line) {
  // The date fills columns 2 to 21 and the program starts at 23, so 24 characters are the least
  // that make the substr and the search below valid.
  if (line.size() < 24 || line[1] != ' ') return std::nullopt;
  LogLine parsed;
  parsed.when = line.substr(2, 20);
  std::tm tm{};
  const char* end = strptime(parsed.when.c_str(), "%d %b %Y %H:%M:%S", &tm);
  // The whole twenty characters must be a date; anything left over rejects the line.
  if (!end || *end) return std::nullopt;
  // The log's times are local, and -1 lets mktime work out whether summer time applied.
  tm.tm_isdst = -1;
  parsed.time = std::mktime(&tm);
  const size_t text = line.find("] ", 23);
  if (text == std::string_view::npos) return std::nullopt;
  // A view into the caller's line, so it must be used before that line is read over.
  parsed.text = line.substr(text + 2);
  return parsed;
}

// "binkd (receive, see binkd's log)" as "binkd (receive)".
std::string StepName(std::string_view text) {
  const size_t open = text.find(" (");
  if (open == std::string_view::npos) return std::string(text);
  // Cuts at the comma or the closing bracket, whichever comes first, so "binkd (receive)" and its
  // longer form count as one step.
  const size_t stop = text.find_first_of(",)", open);
  return std::string(text.substr(0, stop)) + ")";
}

// Adds to steps and order, so several logs can be gathered by calling it in turn. For each step
// the last line read replaces the earlier ones; order holds each name once, as first met. since
// limits the duplicates only, and a null duplicates skips counting them.
void ReadSteps(const std::string& log, std::map<std::string, StepEnd>& steps, std::vector<std::string>& order,
               std::vector<std::string>& unreadable, int* duplicates, time_t since) {
  std::ifstream in(log, std::ios::binary);
  if (!in) {
    if (errno != ENOENT) unreadable.push_back(log + " (" + std::strerror(errno) + ")");
    return;
  }
  static constexpr std::string_view kEnded = " ended, exit status ";
  std::string line;
  while (std::getline(in, line)) {
    const auto parsed = ParseLogLine(line);
    if (!parsed) continue;
    if (duplicates && parsed->time >= since && parsed->text.find(" passed by as a duplicate") != std::string_view::npos) {
      ++*duplicates;
    }
    const size_t ended = parsed->text.find(kEnded);
    if (ended == std::string_view::npos) continue;
    const std::string step = StepName(parsed->text.substr(0, ended));
    if (!steps.count(step)) order.push_back(step);
    StepEnd& end = steps[step];
    end.step = step;
    end.when = parsed->when;
    end.time = parsed->time;
    // data() is good for atoi here because the view runs to the end of line, whose terminating
    // null follows.
    end.status = std::atoi(parsed->text.substr(ended + kEnded.size()).data());
  }
}

std::string Age(time_t seconds) {
  // A file time ahead of now shows as "0 s".
  if (seconds < 0) seconds = 0;
  // Each unit starts at two of it, so no singular is needed: 119 gives "119 s", 120 "2 min", 7200
  // "2 h" and 172800 "2 days".
  if (seconds < 120) return std::to_string(seconds) + " s";
  if (seconds < 2 * 60 * 60) return std::to_string(seconds / 60) + " min";
  if (seconds < 2 * kDay) return std::to_string(seconds / 3600) + " h";
  return std::to_string(seconds / kDay) + " days";
}

// "3 bundles, oldest 5 min", or "none".
std::string WaitingText(const Waiting& w, std::string_view one, std::string_view many, time_t now) {
  if (w.count == 0) return "none";
  return Counted(w.count, one, many) + ", oldest " + Age(now - w.oldest);
}

// "  label:   value", marked "!" in front when it waits on the sysop.
std::string Row(std::string_view label, const std::string& value, bool attention) {
  std::string row = (attention ? "! " : "  ") + std::string(label) + ":";
  // Values line up at column 34; a label too long for that still gets one blank after it.
  row.resize(std::max<size_t>(row.size() + 1, 34), ' ');
  return row + value + "\n";
}

}  // namespace

NodeStatus GatherStatus(const NodeConf& conf, time_t now) {
  NodeStatus status;
  auto& unreadable = status.unreadable;
  status.inbound = CountFiles(conf["INBOUND"], IsBundleName, unreadable);
  if (conf.Has(kBundlesSetting)) status.bundles = CountFiles(conf[kBundlesSetting], IsBundleName, unreadable);
  const std::string door = conf["DOOR"];
  // rxgate's own files there (its count of the runs that tried, a copy a
  // killed run left half made) have names that start with a dot.
  status.unread = CountFiles(door + "/.rxgate.unread", [](std::string_view n) { return !n.starts_with('.'); },
                             unreadable, true);
  status.bad = CountFiles(door, [](std::string_view n) { return EndsWith(Lower(n), ".bad"); }, unreadable, true);
  // crashmail renames a bundle it cannot toss to NAME.bad where it lies.
  const auto setAside = [](std::string_view n) { return EndsWith(Lower(n), ".bad"); };
  // No file is counted both here and as a waiting bundle, since "ba" is not a weekday in
  // IsBundleName.
  status.setAside = CountFiles(conf["INBOUND"], setAside, unreadable, true);
  if (conf.Has(kBundlesSetting)) {
    const Waiting more = CountFiles(conf[kBundlesSetting], setAside, unreadable, true);
    if (more.count > 0) {
      // The merged oldest is the lower of the two, but with an empty first count its 0 is no time
      // and must not win.
      if (status.setAside.count == 0 || more.oldest < status.setAside.oldest) status.setAside.oldest = more.oldest;
      status.setAside.count += more.count;
    }
  }
  status.tooBig = CountFiles(door, [](std::string_view n) { return EndsWith(n, ".too-big"); }, unreadable, true);
  status.outbound = CountOutbound(conf, unreadable);
  if (const auto unmoved = UnmovedMessages(conf["BASE"], std::atoi(conf["BOARD"].c_str()))) {
    status.baseKept = true;
    status.unmoved = *unmoved;
  }
  std::map<std::string, StepEnd> steps;
  std::vector<std::string> order;
  const std::string logs = conf["LOGS"];
  ReadSteps(logs + "/node.log", steps, order, unreadable, nullptr, 0);
  ReadSteps(logs + "/gatescan.log", steps, order, unreadable, nullptr, 0);
  std::map<std::string, StepEnd> ignored;
  std::vector<std::string> ignoredOrder;
  // Only the duplicates of the last 24 hours are wanted from this log; its steps go into throwaway
  // containers.
  ReadSteps(logs + "/rxgate.log", ignored, ignoredOrder, unreadable, &status.duplicates, now - kDay);
  // In the order they last ended; gatescan's log holds the scan txgate ran.
  for (const std::string& step : order) status.steps.push_back(steps[step]);
  // Steps that ended in the same second keep the order in which the logs named them.
  std::stable_sort(status.steps.begin(), status.steps.end(),
                   [](const StepEnd& a, const StepEnd& b) { return a.time < b.time; });
  return status;
}

// Kept items count from the first one, mail under way only once its oldest file is more than a day
// old. Duplicates never count. RenderStatus marks its rows by the same conditions, so a change
// here has to be made there too, or the closing line will disagree with the marks.
bool NeedsSysop(const NodeStatus& s, time_t now) {
  const auto old = [&](const Waiting& w) { return w.count > 0 && now - w.oldest > kDay; };
  bool failed = false;
  for (const StepEnd& step : s.steps) failed = failed || step.status != 0;
  return s.unread.count > 0 || s.bad.count > 0 || s.setAside.count > 0 || s.tooBig.count > 0 || s.unmoved > 0 || failed ||
         old(s.inbound) || old(s.bundles) || old(s.outbound) || !s.unreadable.empty();
}

std::string RenderStatus(const NodeConf& conf, const NodeStatus& s, time_t now) {
  const auto old = [&](const Waiting& w) { return w.count > 0 && now - w.oldest > kDay; };
  std::string text = "Node " + conf["ADDRESS"] + ", uplink " + conf["UPLINK"] + ", area " + conf["AREA"] + "\n";
  text += "Mail on its way:\n";
  text += Row("bundles in binkd's inbound", WaitingText(s.inbound, "bundle", "bundles", now), old(s.inbound));
  if (conf.Has(kBundlesSetting)) {
    text += Row("bundles in the node's folder", WaitingText(s.bundles, "bundle", "bundles", now), old(s.bundles));
  }
  text += Row("for the uplink in the outbound", WaitingText(s.outbound, "file", "files", now), old(s.outbound));
  text += "Kept for the sysop:\n";
  text += Row("bundles in .rxgate.unread", WaitingText(s.unread, "bundle", "bundles", now), s.unread.count > 0);
  text += Row(".BAD packets in the door", WaitingText(s.bad, "packet", "packets", now), s.bad.count > 0);
  text += Row("bundles crashmail set aside", WaitingText(s.setAside, "bundle", "bundles", now) +
                  (s.setAside.count > 0 ? " (.bad)" : ""), s.setAside.count > 0);
  text += Row(".too-big items in the door", WaitingText(s.tooBig, "item", "items", now), s.tooBig.count > 0);
  std::string base = "none";
  // A kept base with nothing unmoved is shown but not marked.
  if (s.baseKept) base = "kept, " + Counted(s.unmoved, "unmoved message");
  text += Row("message base", base, s.unmoved > 0);
  text += "Last runs (" + conf["LOGS"] + "):\n";
  if (s.steps.empty()) text += "  none logged yet\n";
  for (const StepEnd& step : s.steps) {
    text += Row(step.step, step.when + ", exit status " + std::to_string(step.status), step.status != 0);
  }
  // Dropping the two marker columns puts this line at the margin, as it belongs to no section.
  text += Row("Duplicates passed by, last day", std::to_string(s.duplicates), false).substr(2);
  for (const std::string& path : s.unreadable) text += "! not readable: " + path + "\n";
  text += NeedsSysop(s, now) ? "The lines marked ! wait on the sysop.\n" : "Nothing waits on the sysop.\n";
  return WrapLines(text, 80);
}

int ShowStatus(const NodeConf& conf, time_t now, FILE* out) {
  const NodeStatus status = GatherStatus(conf, now);
  const std::string text = RenderStatus(conf, status, now);
  std::fwrite(text.data(), 1, text.size(), out);
  std::fflush(out);
  return NeedsSysop(status, now) ? 2 : 0;
}

// Works in bytes, and width must be greater than the indent's 6, or a long line would never get
// shorter.
std::string WrapLines(const std::string& text, size_t width) {
  std::string out;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const std::string indent = "      ";
    while (line.size() > width) {
      // A blank at index width itself still qualifies, as the piece before it is exactly width
      // long.
      size_t cut = line.rfind(' ', width);
      // Without a usable blank the line is cut hard: 100 characters at width 80 give 80, then the
      // indent and the other 20. A blank inside the indent must not be taken, since cutting there
      // would leave the same line again and loop forever.
      if (cut == std::string::npos || cut <= indent.size()) cut = width;
      out += line.substr(0, cut) + "\n";
      line = indent + line.substr(line[cut] == ' ' ? cut + 1 : cut);
    }
    out += line + "\n";
  }
  return out;
}

}  // namespace gate::node
