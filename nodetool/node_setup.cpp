#include "node_setup.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "config_words.h"
#include "crashmail_prefs.h"
#include "fidonet_address.h"
#include "node_check.h"
#include "node_templates.h"
#include "node_user.h"
#include "program_options.h"

namespace gate::node {
namespace {

std::string Dirname(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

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
  return (!word.empty() && (word[0] == '!' || word[0] == '@' || word[0] == '%')) ? word.substr(0, 1) + address
                                                                                   : address;
}

std::string Folder(const std::string& file) { return Dirname(file); }

// A file the set-up reads or replaces: its folder opened without following
// a last link (some of the node's folders are ftn's, and root must not be
// led elsewhere by a link ftn put there), the file itself likewise.
struct PlainFile {
  bool exists = false;
  std::string text;
  struct stat st {};
  std::string why;  // set when it is there but cannot be read as a file
};

int OpenFolder(const std::string& file) {
  return open(Dirname(file).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

std::string BaseName(const std::string& file) {
  const size_t slash = file.rfind('/');
  return slash == std::string::npos ? file : file.substr(slash + 1);
}

PlainFile ReadPlainFile(const std::string& path) {
  PlainFile file;
  const int dir = OpenFolder(path);
  const int fd = dir < 0 ? -1 : openat(dir, BaseName(path).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  const int err = errno;
  if (dir >= 0) close(dir);
  if (fd < 0) {
    if (err != ENOENT) {
      file.exists = true;
      file.why = err == ELOOP ? "a symbolic link, not followed" : std::strerror(err);
    }
    return file;
  }
  file.exists = true;
  if (fstat(fd, &file.st) != 0 || !S_ISREG(file.st.st_mode)) {
    file.why = "no regular file";
  } else {
    char buffer[65536];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) file.text.append(buffer, static_cast<size_t>(n));
    if (n < 0) file.why = std::strerror(errno);
  }
  close(fd);
  return file;
}

struct Owner {
  uid_t uid;
  gid_t gid;
};

std::string ModeText(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
  return text;
}

class Setup {
 public:
  Setup(NodeConf conf, const SetupAnswers& answers, CommandRunner& runner)
      : conf_(std::move(conf)), answers_(answers), runner_(runner) {}

  SetupReport Run(std::string_view oldAddress, std::string_view oldUplink);

 private:
  bool Command(const std::vector<std::string>& argv, const std::string& what);
  bool Users();
  void MakeFolder(const std::string& path, Owner owner, mode_t mode);
  bool WriteFile(const std::string& path, const std::string& text, mode_t mode, std::optional<Owner> owner);
  bool KeepBackup(const std::string& path, const std::string& backup);
  void Fail(const std::string& line) { report_.failed.push_back(line); }
  void Done(const std::string& line) { report_.done.push_back(line); }

  NodeConf conf_;
  const SetupAnswers& answers_;
  CommandRunner& runner_;
  SetupReport report_;
  NodeUser node_;
  Owner board_{};
};

bool Setup::Command(const std::vector<std::string>& argv, const std::string& what) {
  std::string output;
  const CommandResult result = runner_.Run({.argv = argv, .workingDirectory = "/", .output = OutputMode::kShow},
                                           [&](std::string_view line) { output = line; });
  if (result.Succeeded()) {
    Done(what);
    return true;
  }
  std::string command;
  for (const std::string& word : argv) command += (command.empty() ? "" : " ") + word;
  Fail(what + " failed: " + command + " " + DescribeResult(result) + (output.empty() ? "" : " (" + output + ")"));
  return false;
}

bool Setup::Users() {
  if (!LookUpUser(answers_.nodeUser)) {
    // As binkd's package makes its user.
    Command({"adduser", "--system", "--home", Dirname(conf_["INBOUND"]), "--group", "--disabled-password",
             "--gecos", "Fidonet", answers_.nodeUser},
            "made the node's user " + answers_.nodeUser);
  }
  const auto node = LookUpUser(answers_.nodeUser);
  if (!node) {
    Fail("there is no user " + answers_.nodeUser + ": run the set-up as root (su -c, or sudo), which makes it");
    return false;
  }
  node_ = *node;
  if (!LookUpUser(answers_.boardUser)) {
    Command({"adduser", "--disabled-password", "--gecos", "", answers_.boardUser},
            "made the board's user " + answers_.boardUser);
  }
  auto board = LookUpUser(answers_.boardUser);
  if (!board) {
    Fail("there is no user " + answers_.boardUser + ": run the set-up as root (su -c, or sudo), which makes it");
    return false;
  }
  if (std::find(board->groups.begin(), board->groups.end(), node_.gid) == board->groups.end()) {
    if (Command({"adduser", answers_.boardUser, node_.groupName},
                "added the board's user " + answers_.boardUser + " to the group " + node_.groupName)) {
      board = LookUpUser(answers_.boardUser);
    }
  }
  board_ = {board->uid, node_.gid};
  return true;
}

// Gives the folder its owner and mode through a descriptor opened without
// following a last symbolic link: a link another user put in its place
// never hands root's chown to what it points at.
void Setup::MakeFolder(const std::string& path, Owner owner, mode_t mode) {
  std::error_code error;
  struct stat st;
  const bool existed = lstat(path.c_str(), &st) == 0;
  if (!existed) {
    std::filesystem::create_directories(path, error);
    if (error) {
      Fail("folder " + path + " not made: " + error.message() + "; run the set-up as root");
      return;
    }
  }
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 || fstat(fd, &st) != 0) {
    const int err = errno;
    if (fd >= 0) close(fd);
    Fail(path + (err == ELOOP || err == ENOTDIR ? std::string(" is a symbolic link or no folder: not followed; "
                                                              "make it a folder of its own")
                                                : " cannot be opened: " + std::string(std::strerror(err))));
    return;
  }
  std::string changed;
  if (st.st_uid != owner.uid || st.st_gid != owner.gid) {
    if (fchown(fd, owner.uid, owner.gid) != 0) {
      Fail("folder " + path + " not given to " + UserName(owner.uid) + ":" + GroupName(owner.gid) + ": " +
           std::strerror(errno) + "; run the set-up as root");
      close(fd);
      return;
    }
    changed = "owner " + UserName(owner.uid) + ":" + GroupName(owner.gid);
  }
  // The mode after the owner: a chown may clear the set-group bit.
  if ((st.st_mode & 07777) != mode || !changed.empty()) {
    if (fchmod(fd, mode) != 0) {
      Fail("folder " + path + " not given mode " + ModeText(mode) + ": " + std::strerror(errno));
      close(fd);
      return;
    }
    if ((st.st_mode & 07777) != mode) changed += (changed.empty() ? "" : ", ") + std::string("mode ") + ModeText(mode);
  }
  close(fd);
  if (!existed) {
    Done("made " + path + " (" + UserName(owner.uid) + ":" + GroupName(owner.gid) + ", mode " + ModeText(mode) + ")");
  } else if (!changed.empty()) {
    Done("gave " + path + " " + changed);
  }
}

// Writes the file by a rename, so a reader never sees half of it, made
// with its mode from the start: a password is never readable by others,
// not even for a moment. Nothing is done when it holds that already.
bool Setup::WriteFile(const std::string& path, const std::string& text, mode_t mode, std::optional<Owner> owner) {
  const PlainFile old = ReadPlainFile(path);
  if (!old.why.empty()) {
    Fail(path + " not written: it is " + old.why);
    return false;
  }
  if (old.exists) {
    if (old.text == text && (old.st.st_mode & 07777) == mode &&
        (!owner || (old.st.st_uid == owner->uid && old.st.st_gid == owner->gid))) {
      return true;
    }
    if (!owner) owner = Owner{old.st.st_uid, old.st.st_gid};
  }
  const int dir = OpenFolder(path);
  if (dir < 0) {
    Fail(path + " not written: its folder " + Dirname(path) + " cannot be opened (" + std::strerror(errno) + ")");
    return false;
  }
  // A new name of the folder's, made by this call alone.
  std::string temp;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temp = "." + BaseName(path) + ".setup-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
    fd = openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    Fail(path + " not written: " + std::strerror(errno) + "; run the set-up as root");
    close(dir);
    return false;
  }
  bool ok = true;
  if (owner) ok = fchown(fd, owner->uid, owner->gid) == 0 || (owner->uid == geteuid() && owner->gid == getegid());
  ok = ok && fchmod(fd, mode) == 0;
  size_t written = 0;
  while (ok && written < text.size()) {
    const ssize_t n = write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) written += static_cast<size_t>(n);
  }
  ok = ok && fsync(fd) == 0;
  int err = errno;
  ok = close(fd) == 0 && ok;
  if (ok && renameat(dir, temp.c_str(), dir, BaseName(path).c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    unlinkat(dir, temp.c_str(), 0);
    close(dir);
    Fail(path + " not written: " + std::strerror(err));
    return false;
  }
  fsync(dir);
  close(dir);
  Done("wrote " + path);
  return true;
}

// Keeps the file as it was before the first set-up, once, with its mode
// and owner (binkd.inc holds a password).
bool Setup::KeepBackup(const std::string& path, const std::string& backup) {
  const PlainFile file = ReadPlainFile(path);
  if (!file.exists || !file.why.empty() || ReadPlainFile(backup).exists) return true;
  if (file.text.find(kSetupMarker) != std::string::npos) return true;
  return WriteFile(backup, file.text, file.st.st_mode & 07777, Owner{file.st.st_uid, file.st.st_gid});
}

SetupReport Setup::Run(std::string_view oldAddress, std::string_view oldUplink) {
  if (!Users()) return report_;
  const Owner node{node_.uid, node_.gid};
  const group* adm = getgrnam("adm");
  const Owner logs{node_.uid, adm && geteuid() == 0 ? adm->gr_gid : node_.gid};
  MakeFolder(conf_["INBOUND"], node, 0755);
  if (conf_.Has(kBundlesSetting)) MakeFolder(conf_[kBundlesSetting], node, 0755);
  MakeFolder(Dirname(conf_["INBOUND"]) + "/insecure", node, 0755);
  MakeFolder(conf_["OUTBOUND"], node, 0755);
  const std::string crashmail = Folder(conf_["CRASHMAIL_PREFS"]);
  MakeFolder(crashmail, node, 0755);
  MakeFolder(crashmail + "/tmp", node, 0755);
  MakeFolder(crashmail + "/pkt", node, 0755);
  MakeFolder(conf_["LOGS"], logs, 0750);
  MakeFolder(conf_["DOOR"], board_, 02775);
  MakeFolder(conf_["BASE"], node, 0755);

  const std::string settings = conf_.Folder();
  WriteFile(settings + "/GATE.CFG", GateCfgText(conf_, answers_, ReadPlainFile(settings + "/GATE.CFG").text), 0644,
            std::nullopt);

  const std::string binkd = conf_["BINKD_CFG"];
  const std::string include = BinkdIncPath(conf_);
  KeepBackup(binkd, BinkdBackupPath(conf_));
  KeepBackup(include, include + ".before-echogate");
  const size_t before = report_.done.size();
  WriteFile(binkd, BinkdCfgText(conf_, answers_, ReadPlainFile(binkd).text), 0644, std::nullopt);
  WriteFile(include, BinkdIncText(answers_), 0600, node);

  const std::string prefs = conf_["CRASHMAIL_PREFS"];
  // crashmail's folder is ftn's: what lies there is read only as a file.
  const PlainFile prefsOld = ReadPlainFile(prefs);
  std::string prefsText;
  if (prefsOld.exists) {
    prefsText = CrashmailPrefsText(prefsOld.text, conf_, oldAddress, oldUplink, answers_);
  } else {
    prefsText = CrashmailPrefsText(kCrashmailTemplate, conf_, kExampleAddress, kExampleUplink, answers_);
  }
  WriteFile(prefs, prefsText, 0644, node);

  // A binkd daemon reads its configuration when it starts.
  const bool binkdChanged = report_.done.size() > before;
  struct stat st;
  if (binkdChanged && geteuid() == 0 && stat("/run/systemd/system", &st) == 0) {
    Command({"systemctl", "try-restart", "binkd.service"}, "restarted binkd, if it ran, for its new configuration");
  }
  return report_;
}

bool OneWord(const std::string& text) {
  return !text.empty() && std::none_of(text.begin(), text.end(), [](char c) {
    return static_cast<unsigned char>(c) <= ' ' || c == '"' || c == 0x7f || c == '#' || c == ';';
  });
}

std::string ReadPassword(const std::string& uplink) {
  termios saved{};
  const bool terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
  if (terminal) {
    termios quiet = saved;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    std::fprintf(stderr, "The session password the uplink %s gave this node: ", uplink.c_str());
  }
  std::string password;
  std::getline(std::cin, password);
  if (terminal) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::fprintf(stderr, "\n");
  }
  if (!password.empty() && password.back() == '\r') password.pop_back();
  return password;
}

}  // namespace

std::string RefuseAnswers(const SetupAnswers& a) {
  const auto address = ParseAddress(a.address);
  if (!address || address->point != 0) return "the node's address " + a.address + " is no zone:net/node";
  const auto uplink = ParseAddress(a.uplink);
  if (!uplink || uplink->point != 0) return "the uplink's address " + a.uplink + " is no zone:net/node";
  if (ToText(*address) == ToText(*uplink)) return "the node and its uplink have one address, " + a.address;
  if (!OneWord(a.host)) return "the uplink's host \"" + a.host + "\" is not one word of letters, digits, . - : [ ]";
  if (!OneWord(a.password) || a.password == "-") {
    return "the session password is empty, or has a blank, a quote, # or ; (binkd takes it as one word)";
  }
  if (a.sysop.empty() || a.sysop.find_first_of("\"\r\n\t") != std::string::npos) {
    return "the sysop's name \"" + a.sysop + "\" is empty or has a quote";
  }
  if (!OneWord(a.boardUser) || !OneWord(a.nodeUser)) return "a user name is not one word";
  return "";
}

std::string BinkdIncPath(const NodeConf& conf) { return Dirname(conf["BINKD_CFG"]) + "/binkd.inc"; }
std::string BinkdBackupPath(const NodeConf& conf) { return conf["BINKD_CFG"] + ".before-echogate"; }

std::string GateCfgText(const NodeConf& conf, const SetupAnswers& answers, std::string_view oldText) {
  std::vector<std::string> old = Lines(oldText);
  for (std::string& line : old) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
  }
  const auto address = ParseAddress(answers.address);
  const size_t blank = answers.sysop.find(' ');
  const std::string first = answers.sysop.substr(0, blank);
  const std::string last = blank == std::string::npos ? "" : answers.sysop.substr(blank + 1);
  const std::string inbound = conf.Has(kBundlesSetting) ? conf[kBundlesSetting] : conf["INBOUND"];
  // Whether the base and the door's files are deleted after a run: the
  // sysop's, kept as they were.
  const std::string deleteBase = old.size() >= 10 ? old[7] : "Y";
  const std::string deleteFiles = old.size() >= 10 ? old[8] : "Y";
  return Joined({first, last, std::to_string(address->zone), std::to_string(address->net),
                 std::to_string(address->node), conf["BASE"], conf["BOARD"], deleteBase, deleteFiles, inbound});
}

std::string BinkdCfgText(const NodeConf& conf, const SetupAnswers& answers, std::string_view oldText) {
  const auto address = ParseAddress(answers.address);
  std::vector<std::pair<std::string, std::string>> set = {
      {"domain", "domain fidonet " + conf["OUTBOUND"] + " " + std::to_string(address->zone)},
      {"address", "address " + answers.address + "@fidonet"},
      {"sysop", "sysop \"" + answers.sysop + "\""},
      {"inbound", "inbound " + conf["INBOUND"]},
      {"inbound-nonsecure", "inbound-nonsecure " + Dirname(conf["INBOUND"]) + "/insecure"},
      {"include", "include " + BinkdIncPath(conf)},
  };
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
  return std::string(kSetupMarker) +
         ": the uplink, with the session password it gave this node\n"
         "# (owner ftn, mode 0600).\n"
         "node " +
         answers.uplink + "@fidonet " + answers.host + " " + answers.password + "\n";
}

std::string CrashmailPrefsText(std::string_view oldText, const NodeConf& conf, std::string_view oldAddress,
                               std::string_view oldUplink, const SetupAnswers& answers) {
  const std::string folder = Folder(conf["CRASHMAIL_PREFS"]);
  std::string text(oldText);
  if (oldText.data() == kCrashmailTemplate.data() && folder != kExampleCrashmailFolder) {
    for (size_t at = text.find(kExampleCrashmailFolder); at != std::string::npos;
         at = text.find(kExampleCrashmailFolder, at + folder.size())) {
      text.replace(at, kExampleCrashmailFolder.size(), folder);
    }
  }
  const std::string inbound = conf.Has(kBundlesSetting) ? conf[kBundlesSetting] : conf["INBOUND"];
  std::vector<std::string> lines = Lines(text);
  for (std::string& line : lines) {
    const std::vector<std::string> words = SplitWords(line, ';');
    if (words.empty()) continue;
    const std::string& key = words[0];
    const auto word = [&](size_t i) { return i < words.size() ? words[i] : std::string(); };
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
    lines.push_back("AREA \"" + conf["AREA"] + "\" " + answers.address);
    lines.push_back("EXPORT %" + answers.uplink);
  } else if (!has(area->exports, [&](const std::string& n) { return SameAddress(n, answers.uplink); })) {
    lines.insert(lines.begin() + area->line, "EXPORT %" + answers.uplink);
  }
  return Joined(lines);
}

SetupReport SetUpNode(const std::string& settingsPath, const SetupAnswers& answers, CommandRunner& runner) {
  SetupReport report;
  std::string why;
  auto conf = ReadNodeConf(settingsPath, why);
  if (!conf) {
    report.failed.push_back("settings " + settingsPath + " cannot be read: " + why);
    return report;
  }
  const std::vector<std::string> missing = conf->Missing();
  for (const std::string& name : missing) {
    if (name != "ADDRESS" && name != "UPLINK") {
      report.failed.push_back(settingsPath + " lacks " + name + ": set it (echogate-node(8) lists them)");
    }
  }
  if (!report.failed.empty()) return report;
  // The addresses the other files name now: node.conf's, before it changes.
  const std::string oldAddress = conf->Has("ADDRESS") ? (*conf)["ADDRESS"] : std::string(kExampleAddress);
  const std::string oldUplink = conf->Has("UPLINK") ? (*conf)["UPLINK"] : std::string(kExampleUplink);
  std::ifstream in(settingsPath, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  const std::string newText = SetAssignments(text.str(), {{"ADDRESS", answers.address}, {"UPLINK", answers.uplink}});
  conf->values = ParseAssignments(newText);
  Setup setup(*conf, answers, runner);
  // node.conf first: a set-up cut short leaves it naming the new addresses,
  // and the next set-up moves the other files from them as well as from
  // the old ones.
  SetupReport result;
  {
    struct stat st;
    stat(settingsPath.c_str(), &st);
    if (newText != text.str()) {
      std::string temp = settingsPath + ".setup-XXXXXX";
      const int fd = mkstemp(temp.data());
      bool ok = fd >= 0 && fchmod(fd, st.st_mode & 07777) == 0 &&
                write(fd, newText.data(), newText.size()) == static_cast<ssize_t>(newText.size()) && fsync(fd) == 0;
      if (fd >= 0) ok = close(fd) == 0 && ok;
      if (!ok || rename(temp.c_str(), settingsPath.c_str()) != 0) {
        if (fd >= 0) unlink(temp.c_str());
        result.failed.push_back(settingsPath + " not written: " + std::strerror(errno) + "; run the set-up as root");
        return result;
      }
      result.done.push_back("wrote " + settingsPath);
    }
  }
  SetupReport rest = setup.Run(oldAddress, oldUplink);
  result.done.insert(result.done.end(), rest.done.begin(), rest.done.end());
  result.failed.insert(result.failed.end(), rest.failed.begin(), rest.failed.end());
  return result;
}

int SetupMain(std::vector<std::string> args, const std::string& defaultSettings) {
  SetupAnswers answers;
  std::string why;
  struct Want {
    const char* word;
    const char* what;
    std::string* value;
    bool needed;
  };
  const Want wants[] = {{"--address", "the node's address", &answers.address, true},
                        {"--uplink", "the uplink's address", &answers.uplink, true},
                        {"--host", "the uplink's host", &answers.host, true},
                        {"--sysop", "the sysop's name", &answers.sysop, true},
                        {"--board-user", "a user name", &answers.boardUser, false},
                        {"--node-user", "a user name", &answers.nodeUser, false}};
  for (const Want& want : wants) {
    const auto value = TakeOption(args, want.word, want.what, why);
    if (!why.empty()) {
      std::fprintf(stderr, "echogate-nodetool: %s\n", why.c_str());
      return 1;
    }
    if (value) {
      *want.value = *value;
    } else if (want.needed) {
      std::fprintf(stderr, "echogate-nodetool: --setup needs %s %s\n", want.word, want.what);
      return 1;
    }
  }
  if (args.size() > 1 || (args.size() == 1 && args[0].starts_with("-"))) {
    std::fprintf(stderr, "echogate-nodetool: --setup takes its options and one settings file, not %s\n",
                 args.back().c_str());
    return 1;
  }
  const std::string settings = args.empty() ? defaultSettings : args[0];
  answers.password = ReadPassword(answers.uplink);
  if (const std::string refused = RefuseAnswers(answers); !refused.empty()) {
    std::printf("nothing set up: %s\n", refused.c_str());
    return 1;
  }
  PosixCommandRunner runner;
  const SetupReport report = SetUpNode(settings, answers, runner);
  for (const std::string& line : report.done) std::printf("%s\n", line.c_str());
  if (report.done.empty() && report.failed.empty()) std::printf("the node was set up so already: nothing changed\n");
  for (const std::string& line : report.failed) std::printf("not done: %s\n", line.c_str());
  if (!report.failed.empty()) return 1;
  // What a run needs, checked for the node's user.
  std::string readWhy;
  const auto conf = ReadNodeConf(settings, readWhy);
  const auto user = LookUpUser(answers.nodeUser);
  if (!conf || !user) return 1;
  const std::vector<std::string> lines =
      CheckNode({*conf, *user, [](std::string_view program) { return FindOnPath(program).has_value(); }});
  for (const std::string& line : lines) std::printf("still to do: %s\n", line.c_str());
  if (lines.empty()) std::printf("the settings agree: enable the timer (systemctl enable --now echogate.timer)\n");
  std::fflush(stdout);
  return lines.empty() ? 0 : 1;
}

}  // namespace gate::node
