/*
 * Compares node.conf with GATE.CFG, crashmail's settings and binkd's configuration, and then looks
 * at the programs, folders and time limits a run depends on. CheckNode drives it: each check
 * appends its findings to one shared list, one line per thing to change, and an empty list means
 * the run may start. Missing settings or unreadable addresses end it early, because the later
 * checks compare against those values. FolderRefusal words the findings about folders and can also
 * be called on its own.
 */
#include "nodetool/node_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "nodetool/binkd_config.h"
#include "nodetool/config_words.h"
#include "nodetool/crashmail_prefs.h"
#include "common/fidonet_address.h"
#include "common/folder_of.h"

namespace gate::node {
namespace {

using Lines = std::vector<std::string>;

// Built by appending: g++ 12 at -O2 warns falsely (-Wrestrict) on a
// one-character literal put before a temporary string.
std::string Quoted(std::string_view text) {
  std::string quoted(1, '"');
  quoted.append(text);
  quoted += '"';
  return quoted;
}

// The shared folder keeps its owner and gets the user's group, with write access and the set-group
// bit; other folders go to the user outright. For user and group ftn and the folder /x that is
// "chgrp ftn /x && chmod 2775 /x" or "chown ftn:ftn /x".
std::string FixCommand(const std::string& path, const NodeUser& user, bool shared) {
  if (shared) return "chgrp " + user.groupName + " " + path + " && chmod 2775 " + path;
  return "chown " + user.name + ":" + user.groupName + " " + path;
}

// GATE.CFG has no names, only positions: line n of the file is lines[n - 1] here. A file that
// cannot be read or is too short gives one line and ends the check; otherwise each setting that
// disagrees gets a line of its own.
void CheckGateCfg(const NodeConf& conf, Lines& out) {
  const std::string path = conf.Folder() + "/GATE.CFG";
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    out.push_back(path + " cannot be read: echogate-node --setup writes it");
    return;
  }
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    // The file may have DOS line ends and is read in binary, so the CR is still there; left on,
    // "1\r" would never equal the BOARD value "1".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  // Below, the indexes go up to lines[9], so fewer than ten lines must not get past here.
  if (lines.size() < 10) {
    out.push_back(path + " has " + std::to_string(lines.size()) +
                  " lines of the ten: sysop first and last name, zone, net, node, message path, board, "
                  "delete base Y/N, delete data files Y/N, incoming ArcMail path");
    return;
  }
  const std::string address = lines[2] + ":" + lines[3] + "/" + lines[4];
  const std::string node = conf["ADDRESS"].substr(0, conf["ADDRESS"].find('.'));
  if (address != node) {
    out.push_back(path + " lines 3 to 5 (zone, net, node) are " + address + ", " + conf.path +
                  " has ADDRESS=" + conf["ADDRESS"] + ": make them agree");
  }
  if (!SamePath(lines[5], conf["BASE"])) {
    out.push_back(path + " line 6 (message path) is " + lines[5] + ", " + conf.path + " has BASE=" +
                  conf["BASE"] + ": make them agree");
  }
  // Compared as text, not as a number or a path: the two must be written alike.
  if (lines[6] != conf["BOARD"]) {
    out.push_back(path + " line 7 (board) is " + lines[6] + ", " + conf.path + " has BOARD=" +
                  conf["BOARD"] + ": make them agree");
  }
  // rxgate reads the bundles where the run put them: the node's own folder.
  if (!SamePath(lines[9], conf[kBundlesSetting])) {
    out.push_back(path + " line 10 (incoming ArcMail path) is " + lines[9] + ", " + conf.path + " has " +
                  std::string(kBundlesSetting) + "=" + conf[kBundlesSetting] + ": make them agree");
  }
}

// Looks for the uplink among the area's EXPORT entries; the first that matches decides. writeOnly
// is set only when this returns true, so a caller must give it a value beforehand. The entries
// keep their marks, which is why the first character can tell an @ entry from the others.
bool Exports(const CrashmailArea& area, std::string_view uplink, bool& writeOnly) {
  for (const std::string& node : area.exports) {
    if (SameAddress(node, uplink)) {
      writeOnly = node[0] == '@';
      return true;
    }
  }
  return false;
}

// Goes through the parsed settings once and notes in hasAka, hasArea, hasBad and hasNode what it
// came across; what was never seen is reported after its loop. Apart from an unreadable file
// nothing ends it early, so the sysop gets all its findings in one go.
void CheckCrashmailPrefs(const NodeConf& conf, Lines& out) {
  const std::string path = conf["CRASHMAIL_PREFS"];
  CrashmailPrefs prefs;
  if (!ReadCrashmailPrefs(path, prefs)) {
    out.push_back("crashmail's settings " + path +
                  " cannot be read: echogate-node --setup writes them (an example is in "
                  "/usr/share/doc/echogate/examples/crashmail.prefs)");
    return;
  }
  const std::string address = conf["ADDRESS"], uplink = conf["UPLINK"], areaTag = conf["AREA"];
  // crashmail tosses and removes the run's set, never what binkd is
  // receiving meanwhile.
  if (!SamePath(prefs.inbound, conf[kBundlesSetting])) {
    out.push_back(path + " has INBOUND " + Quoted(prefs.inbound) + ", " + conf.path + " has " +
                  std::string(kBundlesSetting) + "=" + conf[kBundlesSetting] + ": make them agree");
  }
  if (!SamePath(prefs.outbound, conf["OUTBOUND"])) {
    out.push_back(path + " has OUTBOUND " + Quoted(prefs.outbound) + ", " + conf.path + " has OUTBOUND=" +
                  conf["OUTBOUND"] + ": make them agree");
  }
  bool hasAka = false;
  // One AKA that matches is enough, wherever it stands among the AKA lines.
  for (const std::string& aka : prefs.akas) hasAka = hasAka || SameAddress(aka, address);
  if (!hasAka) {
    out.push_back(path + " has no AKA " + address + " (the ADDRESS of " + conf.path + "): set its AKA line to " +
                  address);
  }
  // crashmail refuses every run ("Unknown AKA") over an area whose address
  // is none of its AKAs.
  bool hasArea = false, hasBad = false;
  for (const CrashmailArea& area : prefs.areas) {
    const std::string kind = area.netmail ? "NETMAIL " : "AREA ";
    bool known = false;
    for (const std::string& aka : prefs.akas) known = known || SameAddress(aka, area.aka);
    // The two findings exclude each other: an area with an unknown address gets the first alone.
    // The second is for the gateway's own AREA, which must carry ADDRESS itself; other areas may
    // use any AKA of the file.
    if (!known) {
      out.push_back(path + " line " + std::to_string(area.line) + ": " + kind + Quoted(area.tag) + " names " +
                    (area.aka.empty() ? std::string("no address") : area.aka) +
                    ", none of its AKAs (crashmail stops on \"Unknown AKA\"): give it " + address);
    } else if (!area.netmail && area.tag == areaTag && !SameAddress(area.aka, address)) {
      out.push_back(path + " line " + std::to_string(area.line) + ": AREA " + Quoted(area.tag) + " names " +
                    area.aka + ", not the node's ADDRESS " + address + ": give it " + address);
    }
    // A NETMAIL line is checked for its address alone: it cannot count as the BAD area or as the
    // gateway's AREA, even with the same tag.
    if (area.netmail) continue;
    // Must come before the test for areaTag, which skips the other areas and so would skip BAD
    // too.
    hasBad = hasBad || area.tag == "BAD";
    if (area.tag != areaTag) continue;
    hasArea = true;
    bool writeOnly = false;
    // Not being named at all and being named with @ have different remedies, hence two messages.
    if (!Exports(area, uplink, writeOnly)) {
      out.push_back(path + ": the EXPORT line of AREA " + Quoted(areaTag) + " does not name the uplink " + uplink +
                    ": add " + uplink + " to it, so the uplink gets the board's gateway messages");
    } else if (writeOnly) {
      out.push_back(path + ": the EXPORT line of AREA " + Quoted(areaTag) + " marks the uplink @" + uplink +
                    " (write only), so it gets nothing of the area: drop the @");
    }
  }
  bool hasNode = false;
  for (const CrashmailNode& node : prefs.nodes) {
    if (!SameAddress(node.address, uplink)) continue;
    hasNode = true;
    // Having no packet password here is accepted. One that is set must have its counterpart in
    // node.conf, since rxgate learns it from there.
    if (!node.password.empty() && !conf.Has("UPLINK_PACKET_PASSWORD")) {
      out.push_back(path + " gives the uplink " + uplink +
                    " a packet password: name a file holding it in UPLINK_PACKET_PASSWORD of " + conf.path +
                    ", so rxgate checks it too");
    }
  }
  if (!hasNode) {
    out.push_back(path + " has no NODE line for the uplink " + uplink + ": add NODE " + uplink + " \"ZIP\" \"\"");
  }
  if (!hasArea) {
    out.push_back(path + " has no AREA " + Quoted(areaTag) + ": add AREA " + Quoted(areaTag) + " " + address +
                  " and EXPORT %" + uplink + " below it");
  }
  if (!hasBad) {
    out.push_back(path + " has no AREA \"BAD\": crashmail would drop the messages of unknown areas; add AREA \"BAD\" " +
                  address + " JAM and a folder");
  }
}

void CheckBinkdConfig(const NodeConf& conf, Lines& out) {
  const std::string path = conf["BINKD_CFG"];
  const BinkdConfig binkd = ReadBinkdConfig(path);
  if (!binkd.unreadable.empty()) {
    // With one file unread the parsed configuration may lack lines, and the checks below would
    // then report things as missing that are there. So only the unreadable files are named.
    for (const std::string& file : binkd.unreadable) {
      out.push_back("binkd's configuration " + file +
                    " cannot be read: run the check as root or as binkd's user ftn, or echogate-node --setup");
    }
    return;
  }
  const std::string address = conf["ADDRESS"], uplink = conf["UPLINK"];
  // The empty test comes first because front() on an empty vector is undefined.
  if (binkd.addresses.empty() || !SameAddress(binkd.addresses.front(), address)) {
    out.push_back(path + " has address " + (binkd.addresses.empty() ? std::string("(none)") : binkd.addresses.front()) +
                  ", " + conf.path + " has ADDRESS=" + address + ": set binkd's address line to " + address +
                  "@fidonet (its first address is the one the uplink sees)");
  }
  // Points into binkd.nodes, which stays unchanged for the rest of the function. If several node
  // lines match the uplink, the last one is used.
  const BinkdNode* node = nullptr;
  for (const BinkdNode& n : binkd.nodes) {
    if (SameAddress(n.address, uplink)) node = &n;
  }
  if (!node) {
    std::string others;
    // Lists the nodes that are there, which makes a mistyped address easy to spot: with two nodes
    // the text is " (it has 2:5020/1, 2:5020/2)", with none it stays empty.
    for (const BinkdNode& n : binkd.nodes) others += (others.empty() ? " (it has " : ", ") + n.address;
    if (!others.empty()) others += ")";
    out.push_back(path + " has no node line for the uplink " + uplink + others + ": add node " + uplink +
                  "@fidonet HOST PASSWORD to /etc/binkd/binkd.inc");
  } else if (node->password.empty()) {
    // Names node->file rather than path, since the node line may stand in an included file.
    out.push_back(node->file + ": the node line of the uplink " + uplink +
                  " has no session password, so its bundles land in inbound-nonsecure: give it the password "
                  "the uplink set for this node");
  }
  if (!SamePath(binkd.inbound, conf["INBOUND"])) {
    out.push_back(path + " has inbound " + (binkd.inbound.empty() ? "(none)" : binkd.inbound) + ", " + conf.path +
                  " has INBOUND=" + conf["INBOUND"] + ": make them agree");
  }
  // An inbound-nonsecure that is not set is reported just like one that equals INBOUND.
  if (binkd.inboundNonsecure.empty() || SamePath(binkd.inboundNonsecure, conf["INBOUND"])) {
    out.push_back(path + " puts what a caller without a password sends into " + conf["INBOUND"] +
                  ", where rxgate takes bundles: give inbound-nonsecure a folder of its own (/var/spool/ftn/insecure)");
  }
  // BUNDLES the same as INBOUND has a line of its own.
  if (!SamePath(conf["INBOUND"], conf[kBundlesSetting]) &&
      (SamePath(binkd.inboundNonsecure, conf[kBundlesSetting]) || SamePath(binkd.tempInbound, conf[kBundlesSetting]) ||
       SamePath(binkd.inbound, conf[kBundlesSetting]))) {
    // One line is enough, whichever of binkd's three receiving folders is the same as BUNDLES: the
    // remedy does not differ.
    out.push_back(path + " writes into " + conf[kBundlesSetting] +
                  ", the node's own bundle folder (BUNDLES): binkd must not write there; give BUNDLES a folder "
                  "of its own");
  }
  if (!SamePath(binkd.outbound, conf["OUTBOUND"])) {
    out.push_back(path + " has the outbound " + (binkd.outbound.empty() ? "(none)" : binkd.outbound) +
                  " on its domain line, " + conf.path + " has OUTBOUND=" + conf["OUTBOUND"] + ": make them agree");
  }
}

// Asks input.installed instead of searching PATH itself, so the caller decides what counts as
// installed. Each pair is a program and the package it comes in; three of the programs share one
// package, so that apt line can appear three times.
void CheckInstalled(const CheckInput& input, Lines& out) {
  static constexpr std::pair<std::string_view, std::string_view> kPrograms[] = {
      {"binkd", "binkd"}, {"crashmail", "crashmail"}, {"rxgate", "echogate"},
      {"txgate", "echogate"}, {"gatescan", "echogate"}};
  for (const auto& [program, package] : kPrograms) {
    if (!input.installed(program)) {
      out.push_back(std::string(program) + " is not installed: apt install " + std::string(package));
    }
  }
  const NodeConf& conf = input.conf;
  // The setting is optional: left out, there is no file to look for.
  if (conf.Has("UPLINK_PACKET_PASSWORD") && access(conf["UPLINK_PACKET_PASSWORD"].c_str(), R_OK) != 0) {
    out.push_back("the uplink's packet password " + conf["UPLINK_PACKET_PASSWORD"] +
                  " (UPLINK_PACKET_PASSWORD) cannot be read: make it a file of " + input.user.name +
                  ", mode 0600, or unset UPLINK_PACKET_PASSWORD");
  }
}

// The run's set moves from binkd's inbound by a rename, so that no bundle
// is ever half copied, and what binkd receives meanwhile stays apart.
void CheckBundlesApart(const NodeConf& conf, Lines& out) {
  // Stops here when the two are one folder, as the comparison of file systems below would have
  // nothing to tell. The folder proposed lies beside the inbound: /var/spool/ftn/inbound gives
  // /var/spool/ftn/echogate.
  if (SamePath(conf["INBOUND"], conf[kBundlesSetting])) {
    out.push_back(conf.path + " has BUNDLES=" + conf[kBundlesSetting] +
                  ", binkd's inbound: the node's bundle folder is a folder of its own, where binkd does not "
                  "receive; set BUNDLES=" + FolderOf(conf["INBOUND"]) + "/echogate");
    return;
  }
  struct stat a, b;
  // A folder that cannot be looked at is left to the folder checks in CheckNode, which have a line
  // for it already.
  if (stat(conf["INBOUND"].c_str(), &a) != 0 || stat(conf[kBundlesSetting].c_str(), &b) != 0) return;
  // rename(2) cannot cross file systems (EXDEV); different device numbers mean the move would
  // fail.
  if (a.st_dev != b.st_dev) {
    out.push_back("the node's bundle folder " + conf[kBundlesSetting] + " (BUNDLES) is on another file system than "
                  "binkd's inbound " + conf["INBOUND"] + ": a bundle moves there by a rename; put it beside the "
                  "inbound (/var/spool/ftn/echogate)");
  }
}

// timeout(1) takes a limit of 0 (00 too) for none at all, and a suffix
// (15m) the shell's arithmetic does not: a whole number of seconds above 0.
void CheckTimeLimits(const NodeConf& conf, Lines& out) {
  for (const TimeLimit& limit : kTimeLimits) {
    if (!conf.Has(limit.setting)) continue;  // the run takes the default
    const std::string value = conf[limit.setting];
    // The value is not empty here, as Has saw to that, so "no other character found" means digits
    // throughout.
    const bool digits = value.find_first_not_of("0123456789") == std::string::npos;
    // "15m" fails the first test and "00" the second, which finds nothing but zeros; "900" passes
    // both.
    if (!digits || value.find_first_not_of('0') == std::string::npos) {
      out.push_back(std::string(limit.setting) + "=" + value + " in " + conf.path +
                    " is not a whole number of seconds above 0: set it so (" + std::string(limit.setting) + "=" +
                    std::string(limit.seconds) + "), or leave it out for that");
    }
  }
}

}  // namespace

// CheckWritableFolder finds out what is wrong; this turns its answer into one line with the
// command that mends it. Each case needs its own remedy, so a new Access value needs a case here,
// or it falls through to the end and counts as no refusal.
std::string FolderRefusal(const std::string& path, std::string_view what, std::string_view setting,
                          const NodeUser& user, bool shared) {
  const std::string name = std::string(what) + " " + path + " (" + std::string(setting) + ")";
  const FolderAccess access = CheckWritableFolder(path, user);
  // Only the text for the install command. The modes are those the set-up gives the same folders,
  // except for the log folder, so change them together.
  const std::string mode = shared ? "2775" : "0755";
  switch (access.access) {
    case Access::kWritable:
      return "";
    case Access::kMissing:
      // The door's directory is the board's user's, shared through the group.
      return name + " is missing: make it as root with: install -d " + (shared ? "" : "-o " + user.name + " ") +
             "-g " + user.groupName + " -m " + mode + " " + path + " (echogate-node --setup does)";
    case Access::kNotFolder:
      return name + " is no folder: give " + std::string(setting) + " a folder";
    case Access::kNotWritable:
      return user.name + " cannot write " + name + ", " + access.owner + ": mend it as root with: " +
             FixCommand(path, user, shared);
    case Access::kUnreachable:
      // Here the folder itself is not to blame but one above it, access.blocker, so the command
      // names that one and asks just for the right to pass through.
      return user.name + " cannot reach " + name + ": " + access.blocker + " is " + access.owner +
             ": mend it as root with: chmod o+x " + access.blocker;
    case Access::kReadOnly:
      return name + " is on a file system mounted read-only for this run: for the timer's service, "
             "add ReadWritePaths=" + path + " with: systemctl edit echogate";
  }
  return "";
}

// The order of the calls is the order of the lines the sysop reads. From CheckGateCfg on, the
// checks do not depend on each other's findings and all of them run.
std::vector<std::string> CheckNode(const CheckInput& input) {
  const NodeConf& conf = input.conf;
  Lines out;
  // The names go into one line, and nothing else is checked: with a setting empty, the comparisons
  // below would blame the other files for it.
  const std::vector<std::string> missing = conf.Missing();
  if (!missing.empty()) {
    std::string names;
    for (const std::string& name : missing) names += " " + name;
    out.push_back(conf.path + " lacks" + names + ": set them (echogate-node(8) lists them)");
    return out;
  }
  // Both addresses are tried before returning, so two mistakes show up in one run.
  for (const std::string& bad : {std::string("ADDRESS"), std::string("UPLINK")}) {
    if (!ParseAddress(conf[bad])) {
      out.push_back(conf.path + " has " + bad + "=" + conf[bad] + ", no address: write it as zone:net/node");
    }
  }
  if (!out.empty()) return out;
  CheckGateCfg(conf, out);
  CheckCrashmailPrefs(conf, out);
  CheckBinkdConfig(conf, out);
  CheckInstalled(input, out);
  struct Folder {
    std::string_view what, setting;
    bool shared;
  };
  // Each entry pairs a setting with the words for its folder. DOOR is the one that is shared with
  // the board's user through the group, which changes the command FolderRefusal gives.
  static constexpr Folder kFolders[] = {
      {"binkd's inbound", "INBOUND", false}, {"the node's bundle folder", kBundlesSetting, false},
      {"the door directory", "DOOR", true},  {"the message base folder", "BASE", false},
      {"binkd's outbound", "OUTBOUND", false}, {"the log folder", "LOGS", false}};
  for (const Folder& folder : kFolders) {
    std::string line = FolderRefusal(conf[folder.setting], folder.what, folder.setting, input.user, folder.shared);
    if (!line.empty()) out.push_back(std::move(line));
  }
  // crashmail keeps its lock file beside its settings.
  const std::string prefs = conf["CRASHMAIL_PREFS"];
  // CRASHMAIL_PREFS names a file, so its folder is tested here, apart from the table above.
  std::string line = FolderRefusal(FolderOf(prefs), "crashmail's folder", "CRASHMAIL_PREFS", input.user);
  if (!line.empty()) out.push_back(std::move(line));
  CheckBundlesApart(conf, out);
  CheckTimeLimits(conf, out);
  return out;
}

}  // namespace gate::node
