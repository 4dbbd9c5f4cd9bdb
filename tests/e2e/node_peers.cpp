/*
 * Runs external programs as child processes with their output appended to a file, and prepares the
 * folders and settings that binkd and crashmail need. Spawning hands back a process number, which
 * is then either waited for with a time limit or kept in an object whose destructor stops the
 * process. Waiting is done by polling a condition, and the same polling loop serves process ends,
 * log lines and shutdown. Settings have to be written before the matching program starts. What a
 * run did is then read from files: its log, its captured output or the files it unpacked.
 */
#include "tests/e2e/node_peers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace e2e {
namespace {

// Appending lets several runs in one folder share an output file without wiping what earlier ones
// wrote. The parent closes its own descriptor once the program is started. Throws when the file
// cannot be opened, before anything is started.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& cwd,
            const std::string& outputFile) {
  const int out = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (out < 0) throw std::runtime_error("cannot open " + outputFile);
  const pid_t pid = StartProgram(argv, cwd, out);
  close(out);
  return pid;
}

// The children of pid, from /proc.
std::vector<pid_t> ChildrenOf(pid_t pid) {
  std::vector<pid_t> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    // A process can end between the listing and this read; its stat then gives no line and it is
    // skipped.
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...: comm may hold blanks, so read after ')'.
    std::istringstream rest(line.substr(line.rfind(')') + 1));
    std::string state;
    pid_t parent = 0;
    // The first two fields after the ')' are state and parent: "812 (my prog) S 640 ..." leaves "
    // S 640 ...", so 812 is collected when pid is 640.
    if (rest >> state >> parent && parent == pid) children.push_back(std::stoi(name));
  }
  return children;
}

// Returns the exit code of a normal exit. A timeout and death by a signal both give -1, so a
// caller cannot tell them apart. The process is reaped on either path, and its number must not be
// used afterwards.
int WaitBounded(pid_t pid, std::chrono::milliseconds limit) {
  int status = 0;
  // With WNOHANG waitpid returns 0 while the child still runs and its number once it has ended,
  // filling status in that same call.
  const bool ended = WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limit);
  if (!ended) {
    kill(pid, SIGKILL);
    // SIGKILL cannot be caught, so this blocking wait is short; it collects the child, which would
    // otherwise remain as a zombie.
    waitpid(pid, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port is still zero here, which makes the kernel choose an unused one; getsockname then
  // reads the choice back in network byte order.
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("no free port");
  }
  close(fd);
  return ntohs(address.sin_port);
}

// The condition is tested before the clock, so it runs at least once even with a zero limit, and
// once more after the last sleep. The limit does not interrupt a call to done(), which therefore
// should not block. The steady clock keeps changes of the system time from altering the wait.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(20ms);
  }
}

int RunBounded(const std::vector<std::string>& argv, const std::string& cwd,
               const std::string& outputFile, std::chrono::milliseconds limit) {
  return WaitBounded(Spawn(argv, cwd, outputFile), limit);
}

Daemon::Daemon(const std::vector<std::string>& argv, const std::string& cwd,
               const std::string& outputFile)
    : pid_(Spawn(argv, cwd, outputFile)) {}

// Asking also reaps: when the process has ended, its number is collected and pid_ becomes -1, so
// the destructor never signals a number the system may have given to another process.
bool Daemon::Running() {
  int status = 0;
  if (pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_) pid_ = -1;
  return pid_ > 0;
}

Daemon::~Daemon() {
  // The children are looked up while the daemon still runs, because once it ends they get another
  // parent and ChildrenOf(pid_) no longer finds them.
  if (!Running()) return;
  // A session child first, so it cannot be left behind by its parent.
  for (const pid_t child : ChildrenOf(pid_)) {
    kill(child, SIGTERM);
    // A grandchild cannot be waited for with waitpid, so signal 0 probes whether it still exists.
    // The probe succeeds until the daemon has reaped the child, one more reason to stop the daemon
    // last.
    if (!WaitFor([&] { return kill(child, 0) != 0; }, 10s)) kill(child, SIGKILL);
  }
  kill(pid_, SIGTERM);
  WaitBounded(pid_, 10s);
}

// The log is written to binkd.log in the node's own folder, the path StartBinkdServer has to be
// given to see the server come up.
void WriteBinkdConfig(const std::string& path, const BinkdNode& self,
                      const std::vector<BinkdNode>& peers, const std::string& password) {
  for (const char* sub : {"outbound", "inbound", "insecure", "binkd-temp"}) {
    std::filesystem::create_directories(self.dir + "/" + sub);
  }
  std::string conf = "domain fidonet " + self.dir + "/outbound 2\n" + "address " + self.address +
                     "@fidonet\n" + "sysname \"" + self.address + "\"\nsysop \"Sysop\"\nlocation \"Test\"\n" +
                     "nodeinfo 115200,TCP,BINKP\n" +
                     "iport " + std::to_string(self.port) + "\nlisten 127.0.0.1\n" +
                     "bindaddr 127.0.0.1\n" + "inbound " + self.dir + "/inbound\n" +
                     "inbound-nonsecure " + self.dir + "/insecure\n" + "temp-inbound " + self.dir +
                     "/binkd-temp\n" + "pid-file " + self.dir + "/binkd.pid\n" + "log " +
                     self.dir + "/binkd.log\n" +
                     "loglevel 4\nconlog 0\nremove-try-files\ntry 3\nrescan-delay 1\n"
                     "call-delay 1\ntimeout 20\nconnect-timeout 5\n";
  for (const BinkdNode& peer : peers) {
    conf += "node " + peer.address + "@fidonet 127.0.0.1:" + std::to_string(peer.port) + " " +
            password + "\n";
  }
  WriteFile(path, conf);
}

void FillBinkdTemplate(const std::string& from, const std::string& to, const std::string& board,
                       int port, int peerPort) {
  for (const char* sub : {"outbound", "inbound", "insecure", "binkd-temp"}) {
    std::filesystem::create_directories(board + "/" + sub);
  }
  std::string text = ReadFile(from);
  text = std::regex_replace(text, std::regex("@BOARD@"), board);
  // @PORT@ does not match inside @PEER_PORT@, where an underscore stands before PORT, so the order
  // of these two replacements does not matter.
  text = std::regex_replace(text, std::regex("@PEER_PORT@"), std::to_string(peerPort));
  text = std::regex_replace(text, std::regex("@PORT@"), std::to_string(port));
  WriteFile(to, text);
}

// The inbound and outbound folders have the same names as in WriteBinkdConfig, so with the same
// dir crashmail tosses what binkd received and binkd sends what crashmail packed.
void WriteCrashmailPrefs(const CrashmailNode& node) {
  const std::string& d = node.dir;
  for (const char* sub : {"inbound", "outbound", "tmp", "pkt", "msg"}) {
    std::filesystem::create_directories(d + "/" + sub);
  }
  std::string prefs = "SYSOP \"Sysop\"\nLOGFILE \"" + d + "/crashmail.log\"\nLOGLEVEL 5\n"
                      "DUPEFILE \"" + d + "/dupes\" 1000\nDUPEMODE BAD\nDEFAULTZONE 2\n"
                      "INBOUND \"" + d + "/inbound\"\nOUTBOUND \"" + d + "/outbound\"\n"
                      "TEMPDIR \"" + d + "/tmp\"\nCREATEPKTDIR \"" + d + "/pkt\"\n"
                      "PACKETDIR \"" + d + "/outbound\"\nSTATSFILE \"" + d + "/stats\"\n"
                      "WEEKDAYNAMING\n"
                      "PACKER \"ZIP\" \"/usr/bin/zip -j %a %f\" \"/usr/bin/unzip -j %a\" \"PK\"\n"
                      "AKA " + node.aka + "\nDOMAIN \"FidoNet\"\n";
  std::string exports;
  for (const std::string& downlink : node.downlinks) {
    prefs += "NODE " + downlink + " \"ZIP\" \"\"\n";
    // Each address brings its own leading blank: 2:250/10 and 2:250/20 end up as "EXPORT 2:250/10
    // 2:250/20" under the DUETLINK area.
    exports += " " + downlink;
  }
  prefs += "AREA \"BAD\" " + node.aka + " JAM \"" + d + "/msg/BAD\"\n"
           "AREA \"DUETLINK\" " + node.aka + " JAM \"" + d + "/msg/DUETLINK\"\n"
           "EXPORT" + exports + "\n";
  WriteFile(d + "/crashmail.prefs", prefs);
}

// Needs the prefs file from WriteCrashmailPrefs. The log's size before the run marks where this
// toss begins, which relies on the log only growing; if it were shorter afterwards, substr would
// throw.
Tossed CrashmailToss(const CrashmailNode& node) {
  const std::string logPath = node.dir + "/crashmail.log";
  const size_t before = std::filesystem::exists(logPath) ? ReadFile(logPath).size() : 0;
  Tossed tossed;
  tossed.status = RunBounded({"crashmail", "SETTINGS", node.dir + "/crashmail.prefs", "TOSS", "NOSECURITY"},
                             node.dir, node.dir + "/crashmail.out", std::chrono::seconds(60));
  tossed.log = std::filesystem::exists(logPath) ? ReadFile(logPath).substr(before) : "";
  // crashmail says after each packet what it did: "Imported messages:  3",
  // "Bad messages:  0   Duplicate messages:  1".
  auto sum = [&](const char* what) {
    int total = 0;
    // Counts are added up over the packets, so 3 and 2 imported give 5. A label that never appears
    // also gives 0, so zero bad messages mean little unless status is checked too.
    const std::regex count(std::string(what) + ": +([0-9]+)");
    for (auto it = std::sregex_iterator(tossed.log.begin(), tossed.log.end(), count);
         it != std::sregex_iterator(); ++it) {
      total += std::stoi((*it)[1]);
    }
    return total;
  };
  tossed.imported = sum("Imported messages");
  tossed.bad = sum("Bad messages");
  tossed.dupes = sum("Duplicate messages");
  return tossed;
}

std::string BinkdProgram() {
  if (HaveProgram("binkd")) return "binkd";
  return access("/usr/sbin/binkd", X_OK) == 0 ? "/usr/sbin/binkd" : "";
}

// The whole log is searched on every poll, so it must not already hold the listening line from an
// earlier server. A log that does not exist yet reads as empty.
std::unique_ptr<Daemon> StartBinkdServer(const std::string& conf, const std::string& log) {
  const std::string dir = std::filesystem::path(conf).parent_path().string();
  auto server = std::make_unique<Daemon>(std::vector<std::string>{BinkdProgram(), "-s", conf}, dir,
                                         dir + "/binkd.out");
  const bool listening = WaitFor(
      [&] {
        std::ifstream in(log);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        return text.find("servmgr listen on") != std::string::npos || !server->Running();
      },
      20s);
  // The wait also ends when the server dies, to spare the rest of the 20 seconds, so Running() is
  // asked again to tell the two apart. On the throw the unique_ptr stops a server that is still
  // running.
  if (!listening || !server->Running()) {
    throw std::runtime_error("binkd " + conf + " did not start listening:\n" +
                             ReadFile(dir + "/binkd.out"));
  }
  return server;
}

// The first two bytes choose the archiver, and anything that is neither PK nor 60 EA goes to arc,
// even an empty file. Unpacking a copy leaves the bundle in its inbound folder untouched.
std::string PacketOfBundle(const std::string& bundle) {
  const std::string head = ReadFile(bundle).substr(0, 2);
  gate::testing::TempDir out;
  // The archivers add an extension of their own to a name without one.
  const std::string copy = out / "bundle.mo0";
  std::filesystem::copy_file(bundle, copy);
  std::vector<std::string> argv;
  // The -o and -y switches answer the archivers' questions in advance, so a run does not sit at a
  // prompt until its time limit.
  if (head == "PK") argv = {"unzip", "-o", "-j", "-qq", copy};
  else if (head == "\x60\xEA") argv = {"arj", "e", "-y", copy};
  else argv = {"arc", "e", copy};
  if (RunBounded(argv, out.path(), out / ".unpack.out", 60s) != 0) {
    throw std::runtime_error("cannot unpack " + bundle + ": " + ReadFile(out / ".unpack.out"));
  }
  for (const std::string& name : ListDir(out.path())) {
    // The scratch folder also holds the copy and the captured output, whose leading dot excludes
    // it here. The first other file is taken as the packet.
    if (name != "bundle.mo0" && name[0] != '.') return ReadFile(out / name);
  }
  throw std::runtime_error("no packet in " + bundle);
}

}  // namespace e2e
