/*
 * Sets up the node from the sysop's answers: SetupMain reads the options and the password,
 * SetUpNode rewrites node.conf, and Setup makes the users and folders and then the files of the
 * gateway, binkd and crashmail. The users come first because the folders and files are given to
 * them. Steps add to a report of what was done and what failed, and most failures do not stop the
 * rest. What is right already is left alone and not reported, so the set-up can be run again after
 * a failure. At the end SetupMain runs the same check a run starts with.
 */
#include "nodetool/node_setup.h"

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

#include "nodetool/config_words.h"
#include "common/folder_of.h"
#include "nodetool/node_check.h"
#include "nodetool/node_templates.h"
#include "nodetool/node_user.h"
#include "common/program_options.h"

namespace gate::node {
namespace {

// A file the set-up reads or replaces: its folder opened without following
// a last link (some of the node's folders are ftn's, and root must not be
// led elsewhere by a link ftn put there), the file itself likewise.
struct PlainFile {
  // Also true when something other than "no such file" kept it from being opened. Text and st may
  // be relied on only while why is empty.
  bool exists = false;
  std::string text;
  struct stat st {};
  std::string why;  // set when it is there but cannot be read as a file
};

// O_NOFOLLOW covers just the last part of the folder's path. The caller closes the descriptor; on
// failure it is -1 and errno tells why.
int OpenFolder(const std::string& file) {
  return open(FolderOf(file).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

std::string BaseName(const std::string& file) {
  const size_t slash = file.rfind('/');
  return slash == std::string::npos ? file : file.substr(slash + 1);
}

// Tells three outcomes apart: no such file (exists is false), a file that was read, and something
// there that must not be taken for a file (why is set). WriteFile refuses to replace the third
// kind.
PlainFile ReadPlainFile(const std::string& path) {
  PlainFile file;
  const int dir = OpenFolder(path);
  // O_NONBLOCK keeps the open from hanging on a FIFO; the test for a regular file below then turns
  // it away.
  const int fd = dir < 0 ? -1 : openat(dir, BaseName(path).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  // Saved before close, which may change errno. It holds the error of whichever open failed, the
  // folder's or the file's.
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
  // Asks the open descriptor, not the path, so the file that is tested is the one that is read.
  if (fstat(fd, &file.st) != 0 || !S_ISREG(file.st.st_mode)) {
    file.why = "no regular file";
  } else {
    char buffer[65536];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) file.text.append(buffer, static_cast<size_t>(n));
    // The text may be cut short here, and why is what marks it as unusable.
    if (n < 0) file.why = std::strerror(errno);
  }
  close(fd);
  return file;
}

struct Owner {
  uid_t uid;
  gid_t gid;
};

// Four octal digits at least: 0755 gives "0755" and 02775 gives "2775".
std::string ModeText(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
  return text;
}

// One run of the set-up. Users must succeed first, since it fills node_ and board_, the owners the
// folders are given to. The steps write their outcome into report_, which Run returns.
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
  // Only references: the answers and the runner must outlive this object, whereas conf_ is its
  // own.
  const SetupAnswers& answers_;
  CommandRunner& runner_;
  SetupReport report_;
  NodeUser node_;
  // The board's user with the node's group, so that both can write the door's directory.
  Owner board_{};
};

// Runs one command and files the outcome under what, which has to read well both as a thing done
// and before " failed".
bool Setup::Command(const std::vector<std::string>& argv, const std::string& what) {
  std::string output;
  // Each line of output replaces the one before, so a failure quotes the last line, where a
  // program usually says why it stopped.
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

// False only when one of the two users does not exist in the end. Whether adduser worked is not
// asked directly: the look-up after it decides.
bool Setup::Users() {
  if (!LookUpUser(answers_.nodeUser)) {
    // As binkd's package makes its user.
    Command({"adduser", "--system", "--home", FolderOf(conf_["INBOUND"]), "--group", "--disabled-password",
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
  // The board's user needs the node's group for the shared door directory. If adding it fails,
  // Command has reported that and the set-up goes on.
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
  // lstat, so that a link counts as something already there, even one that points nowhere. It is
  // then refused by the open below, not created through.
  const bool existed = lstat(path.c_str(), &st) == 0;
  if (!existed) {
    // Makes missing parent folders too; those keep the default owner and mode, as only the last
    // folder is adjusted below.
    std::filesystem::create_directories(path, error);
    if (error) {
      Fail("folder " + path + " not made: " + error.message() + "; run the set-up as root");
      return;
    }
  }
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // Fills st anew from the descriptor: for a folder just made, lstat had left nothing in it.
  if (fd < 0 || fstat(fd, &st) != 0) {
    const int err = errno;
    if (fd >= 0) close(fd);
    Fail(path + (err == ELOOP || err == ENOTDIR ? std::string(" is a symbolic link or no folder: not followed; "
                                                              "make it a folder of its own")
                                                : " cannot be opened: " + std::string(std::strerror(err))));
    return;
  }
  std::string changed;
  // Changes only what differs, so a second set-up needs no chown and reports nothing for this
  // folder.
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
    // A mode that was right before the chown is set again but not reported.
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
  // Read first for three things: to refuse what is no plain file, to see whether anything would
  // change, and to learn the owner to keep.
  const PlainFile old = ReadPlainFile(path);
  if (!old.why.empty()) {
    Fail(path + " not written: it is " + old.why);
    return false;
  }
  if (old.exists) {
    // Text, mode and, where one is asked for, owner must all agree. Returning without a Done line
    // is what lets SetupMain say that nothing changed.
    if (old.text == text && (old.st.st_mode & 07777) == mode &&
        (!owner || (old.st.st_uid == owner->uid && old.st.st_gid == owner->gid))) {
      return true;
    }
    // With no owner asked for, the new file takes the old one's; otherwise the rename would hand
    // it to whoever runs the set-up. A file that did not exist stays with that user.
    if (!owner) owner = Owner{old.st.st_uid, old.st.st_gid};
  }
  const int dir = OpenFolder(path);
  if (dir < 0) {
    Fail(path + " not written: its folder " + FolderOf(path) + " cannot be opened (" + std::strerror(errno) + ")");
    return false;
  }
  // A new name of the folder's, made by this call alone.
  std::string temp;
  int fd = -1;
  // Only a name already taken is worth another attempt; any other error would come back. The names
  // look like .GATE.CFG.setup-1234-0, then -1, up to -99.
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    // Appended: g++ 12 warns falsely (-Wrestrict) on "." + a temporary.
    temp.assign(1, '.');
    temp += BaseName(path) + ".setup-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
    // O_EXCL makes sure the file is a new one, and 0600 keeps it closed to others until owner and
    // mode are set.
    fd = openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    Fail(path + " not written: " + std::strerror(errno) + "; run the set-up as root");
    close(dir);
    return false;
  }
  bool ok = true;
  // A chown that fails is accepted when the wanted owner and group are the ones this process
  // creates files with.
  if (owner) ok = fchown(fd, owner->uid, owner->gid) == 0 || (owner->uid == geteuid() && owner->gid == getegid());
  ok = ok && fchmod(fd, mode) == 0;
  size_t written = 0;
  while (ok && written < text.size()) {
    // A write may take just part of the text, so the loop goes on from what was written. An
    // interrupted call is repeated; a count of 0 is a failure, or the loop might never end.
    const ssize_t n = write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) written += static_cast<size_t>(n);
  }
  // The contents go to disk before the rename, so a crash cannot leave the final name on an empty
  // or partial file.
  ok = ok && fsync(fd) == 0;
  int err = errno;
  // close stands first so that it runs even after a failure. err was taken before it and keeps the
  // earlier cause.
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
  // Makes the rename itself last through a crash; the file's own fsync does not cover the folder's
  // entry.
  fsync(dir);
  close(dir);
  Done("wrote " + path);
  return true;
}

// Keeps the file as it was before the first set-up, once, with its mode
// and owner (binkd.inc holds a password).
bool Setup::KeepBackup(const std::string& path, const std::string& backup) {
  const PlainFile file = ReadPlainFile(path);
  // No file, one that cannot be read, or a backup already there: nothing to keep, and no failure.
  // An existing backup is never overwritten, or a second set-up would replace the original with
  // its own output.
  if (!file.exists || !file.why.empty() || ReadPlainFile(backup).exists) return true;
  // A file with the marker was written by a set-up, so it is no longer the sysop's original.
  if (file.text.find(kSetupMarker) != std::string::npos) return true;
  return WriteFile(backup, file.text, file.st.st_mode & 07777, Owner{file.st.st_uid, file.st.st_gid});
}

SetupReport Setup::Run(std::string_view oldAddress, std::string_view oldUplink) {
  if (!Users()) return report_;
  const Owner node{node_.uid, node_.gid};
  const group* adm = getgrnam("adm");
  // Only root may give the logs to the group adm; otherwise, or where there is no such group, they
  // get the node's.
  const Owner logs{node_.uid, adm && geteuid() == 0 ? adm->gr_gid : node_.gid};
  MakeFolder(conf_["INBOUND"], node, 0755);
  MakeFolder(conf_[kBundlesSetting], node, 0755);
  // Beside the inbound, for what callers without a password send: CheckBinkdConfig wants that kept
  // out of INBOUND.
  MakeFolder(FolderOf(conf_["INBOUND"]) + "/insecure", node, 0755);
  MakeFolder(conf_["OUTBOUND"], node, 0755);
  const std::string crashmail = FolderOf(conf_["CRASHMAIL_PREFS"]);
  MakeFolder(crashmail, node, 0755);
  MakeFolder(crashmail + "/tmp", node, 0755);
  MakeFolder(crashmail + "/pkt", node, 0755);
  MakeFolder(conf_["LOGS"], logs, 0750);
  // The set-group bit gives files made in here the node's group, whichever of the two users makes
  // them.
  MakeFolder(conf_["DOOR"], board_, 02775);
  MakeFolder(conf_["BASE"], node, 0755);

  const std::string settings = conf_.Folder();
  // The present text is passed in, so GateCfgText can take account of what the file says now; it
  // is empty when there is no such file.
  WriteFile(settings + "/GATE.CFG", GateCfgText(conf_, answers_, ReadPlainFile(settings + "/GATE.CFG").text), 0644,
            std::nullopt);

  const std::string binkd = conf_["BINKD_CFG"];
  const std::string include = BinkdIncPath(conf_);
  // Both backups come before the writes below, which replace the originals.
  KeepBackup(binkd, BinkdBackupPath(conf_));
  KeepBackup(include, include + ".before-echogate");
  // Counted after the backups, so that their own "wrote" lines do not lead to a restart.
  const size_t before = report_.done.size();
  WriteFile(binkd, BinkdCfgText(conf_, answers_, ReadPlainFile(binkd).text), 0644, std::nullopt);
  // Holds the session password: readable by the node's user alone, which binkd runs as.
  WriteFile(include, BinkdIncText(answers_), 0600, node);

  const std::string prefs = conf_["CRASHMAIL_PREFS"];
  // crashmail's folder is ftn's: what lies there is read only as a file.
  const PlainFile prefsOld = ReadPlainFile(prefs);
  std::string prefsText;
  // Settings that are there are moved from the old addresses to the new ones, while the template
  // is moved from its example addresses. If the old file could not be read as one, its text is
  // empty here, but WriteFile then refuses to replace it.
  if (prefsOld.exists) {
    prefsText = CrashmailPrefsText(prefsOld.text, conf_, oldAddress, oldUplink, answers_);
  } else {
    prefsText = CrashmailPrefsText(kCrashmailTemplate, conf_, kExampleAddress, kExampleUplink, answers_);
  }
  WriteFile(prefs, prefsText, 0644, node);

  // A binkd daemon reads its configuration when it starts.
  const bool binkdChanged = report_.done.size() > before;
  struct stat st;
  // The folder /run/systemd/system exists only where systemd is the running init. try-restart
  // leaves a stopped service stopped.
  if (binkdChanged && geteuid() == 0 && stat("/run/systemd/system", &st) == 0) {
    Command({"systemctl", "try-restart", "binkd.service"}, "restarted binkd, if it ran, for its new configuration");
  }
  return report_;
}

// Asks and hides the typing only at a terminal; from a pipe it reads the first line without a
// prompt. The prompt goes to stderr, which keeps stdout for the report. At the end of input the
// password is empty.
std::string ReadPassword(const std::string& uplink) {
  termios saved{};
  const bool terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
  if (terminal) {
    termios quiet = saved;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    // TCSAFLUSH also drops what was typed before the prompt, so it cannot end up in the password.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    std::fprintf(stderr, "The session password the uplink %s gave this node: ", uplink.c_str());
  }
  std::string password;
  std::getline(std::cin, password);
  if (terminal) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    // The Enter key was not echoed either, so the line is ended here.
    std::fprintf(stderr, "\n");
  }
  if (!password.empty() && password.back() == '\r') password.pop_back();
  return password;
}

}  // namespace

// Brings node.conf up to date, then has Setup do the rest with the new values. The old addresses
// must be taken before the change, because the other files still name them.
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
    // These three may be missing: the answers supply the addresses, and BUNDLES gets a value
    // below. INBOUND may not, as that value is derived from it.
    if (name != "ADDRESS" && name != "UPLINK" && name != kBundlesSetting) {
      report.failed.push_back(settingsPath + " lacks " + name + ": set it (echogate-node(8) lists them)");
    }
  }
  if (!report.failed.empty()) return report;
  // The addresses the other files name now: node.conf's, before it changes.
  const std::string oldAddress = conf->Has("ADDRESS") ? (*conf)["ADDRESS"] : std::string(kExampleAddress);
  const std::string oldUplink = conf->Has("UPLINK") ? (*conf)["UPLINK"] : std::string(kExampleUplink);
  std::ifstream in(settingsPath, std::ios::binary);
  std::ostringstream text;
  // Read again as raw text: the parsed values have lost the comments and the order of the lines,
  // which SetAssignments keeps.
  text << in.rdbuf();
  // A node.conf of an older release gets the node's folder of bundles and
  // the time limits the run would take; what the sysop set stays.
  std::vector<std::pair<std::string, std::string>> values = {{"ADDRESS", answers.address},
                                                             {"UPLINK", answers.uplink}};
  // Beside the inbound, where a rename can usually reach it: INBOUND=/var/spool/ftn/inbound gives
  // /var/spool/ftn/echogate.
  if (!conf->Has(kBundlesSetting)) values.emplace_back(kBundlesSetting, FolderOf((*conf)["INBOUND"]) + "/echogate");
  for (const TimeLimit& limit : kTimeLimits) {
    if (!conf->Has(limit.setting)) values.emplace_back(limit.setting, limit.seconds);
  }
  const std::string newText = SetAssignments(text.str(), values);
  // Parsed from the new text, so Setup works with just what a later run will read from the file.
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
      // Made in the same folder as node.conf, because rename can replace a file only within one
      // file system.
      std::string temp = settingsPath + ".setup-XXXXXX";
      const int fd = mkstemp(temp.data());
      // mkstemp makes the file with mode 0600; without the fchmod, other users who could read
      // node.conf before no longer could.
      bool ok = fd >= 0 && fchmod(fd, st.st_mode & 07777) == 0 &&
                write(fd, newText.data(), newText.size()) == static_cast<ssize_t>(newText.size()) && fsync(fd) == 0;
      if (fd >= 0) ok = close(fd) == 0 && ok;
      if (!ok || rename(temp.c_str(), settingsPath.c_str()) != 0) {
        if (fd >= 0) unlink(temp.c_str());
        result.failed.push_back(settingsPath + " not written: " + std::strerror(errno) + "; run the set-up as root");
        // Ends before Setup has run, so the other files still agree with the unchanged node.conf.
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

// Reads the command line, then the password, and refuses bad answers before anything is changed.
// The exit status is 0 only when the set-up had no failure and the check after it finds nothing
// left to do.
int SetupMain(std::vector<std::string> args, const std::string& defaultSettings) {
  SetupAnswers answers;
  std::string why;
  struct Want {
    const char* word;
    const char* what;
    std::string* value;
    bool needed;
  };
  // Each row ties an option to the answer it fills. The two user names may be left out and then
  // keep the values SetupAnswers starts with.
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
  // The loop has taken out the known options with their values, so one word without a dash may
  // remain: the settings file.
  if (args.size() > 1 || (args.size() == 1 && args[0].starts_with("-"))) {
    std::fprintf(stderr, "echogate-nodetool: --setup takes its options and one settings file, not %s\n",
                 args.back().c_str());
    return 1;
  }
  const std::string settings = args.empty() ? defaultSettings : args[0];
  // Asked for after the command line has passed, so a mistake there does not cost the sysop a
  // typed password.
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
  // A set-up that failed in part would fail the check for the same reasons, so it is not run.
  if (!report.failed.empty()) return 1;
  // What a run needs, checked for the node's user.
  std::string readWhy;
  // Read from disk again: SetUpNode changed the file, and the check should see what a run will
  // see.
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
