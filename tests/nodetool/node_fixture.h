// A node laid out below a scratch folder as the package ships it:
// node.conf, GATE.CFG, binkd's configuration with its include and
// crashmail's settings, every path they name moved below the folder, and
// the folders of the run made. The run's user is one of the test's own
// (uid 4242) that owns nothing: a folder is its to write when its mode
// lets anyone write it, so the rows do not depend on who runs the tests.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <string>

#include "tests/support/files.h"
#include "nodetool/node_conf.h"
#include "nodetool/node_user.h"
#include "tests/support/temp_dir.h"

namespace gate::testing {

class NodeFixture {
 public:
  NodeFixture() {
    chmod(dir_.path().c_str(), 0755);
    root_ = dir_ / "root";
    for (const char* folder : {"etc/echogate", "etc/binkd", "var/spool/ftn/crashmail", "var/spool/ftn/inb",
                               "var/spool/ftn/echogate", "var/spool/ftn/outb", "var/spool/ftn/insecure", "var/log/echogate",
                               "srv/bbs/duetlink/msgbase"}) {
      std::filesystem::create_directories(root_ + "/" + folder);
    }
    Ship("node/node.conf", "etc/echogate/node.conf");
    Ship("node/GATE.CFG", "etc/echogate/GATE.CFG");
    Ship("node/binkd.cfg", "etc/binkd/binkd.cfg");
    Ship("node/binkd.inc", "etc/binkd/binkd.inc");
    Ship("node/crashmail.prefs", "var/spool/ftn/crashmail/crashmail.prefs");
    for (const char* folder : {"var/spool/ftn/crashmail", "var/spool/ftn/inb", "var/spool/ftn/echogate",
                               "var/spool/ftn/outb",
                               "var/log/echogate", "srv/bbs/duetlink", "srv/bbs/duetlink/msgbase"}) {
      chmod((root_ + "/" + folder).c_str(), 0777);
    }
    user_.name = "nodeuser";
    user_.uid = 4242;
    user_.gid = 4242;
    user_.groupName = "nodegroup";
    user_.groups = {4242};
  }

  // A shipped file, its paths moved below the root.
  void Ship(const std::string& from, const std::string& to) const {
    WriteFile(root_ + "/" + to, Moved(ReadFile(std::string(GATE_SOURCE_DIR) + "/" + from)));
  }
  std::string Moved(const std::string& text) const {
    static const std::regex kPaths(R"(([ "=]|^)(/srv/|/var/|/etc/binkd/|/etc/echogate/|/run/))",
                                   std::regex::multiline);
    return std::regex_replace(text, kPaths, "$1" + root_ + "$2");
  }

  // Replaces what the pattern matches in the file (below the root).
  void Edit(const std::string& file, const std::string& pattern, const std::string& with) const {
    const std::string path = root_ + "/" + file;
    WriteFile(path, std::regex_replace(ReadFile(path), std::regex(pattern, std::regex::multiline), with));
  }

  node::NodeConf Conf() const {
    std::string why;
    return *node::ReadNodeConf(SettingsPath(), why);
  }
  std::string SettingsPath() const { return root_ + "/etc/echogate/node.conf"; }
  const std::string& root() const { return root_; }
  std::string operator/(const std::string& name) const { return root_ + "/" + name; }
  const node::NodeUser& user() const { return user_; }

 private:
  TempDir dir_;
  std::string root_;
  node::NodeUser user_;
};

}  // namespace gate::testing
