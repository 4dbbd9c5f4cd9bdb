// The node's real peers for the road tests: Debian's binkd as server and
// as caller, crashmail as a hub, and the archivers that unpack a bundle.
// Every process is started here, waited for within a bounded time, and
// stopped by its own process number (a binkd server's session children
// first), so nothing outlives a test.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace e2e {

using namespace std::chrono_literals;

// A TCP port of 127.0.0.1 that was free a moment ago.
int FreePort();

// Polls until done() holds or the time is up: whether it held.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit);

// Runs argv in cwd with its output appended to outputFile; kills it when it
// has not ended within limit. Its exit status, or -1.
int RunBounded(const std::vector<std::string>& argv, const std::string& cwd,
               const std::string& outputFile, std::chrono::milliseconds limit);

// A program left running in the background until the object goes.
class Daemon {
 public:
  Daemon(const std::vector<std::string>& argv, const std::string& cwd,
         const std::string& outputFile);
  ~Daemon();
  Daemon(const Daemon&) = delete;
  Daemon& operator=(const Daemon&) = delete;
  bool Running();

 private:
  int pid_ = -1;
};

// One node's binkd configuration, in the form the demo's files have.
struct BinkdNode {
  std::string dir;      // the node's folder: outbound, inbound, logs below it
  std::string address;  // "2:250/10"
  int port = 0;
};
void WriteBinkdConfig(const std::string& path, const BinkdNode& self,
                      const std::vector<BinkdNode>& peers, const std::string& password);

// The configuration file with @BOARD@, @PORT@ and @PEER_PORT@ filled in.
void FillBinkdTemplate(const std::string& from, const std::string& to, const std::string& board,
                       int port, int peerPort);

// A crashmail node that tosses the echo DUETLINK into a JAM area, with its
// dupe check by MSGID (a dupe goes to the BAD area), and exports it to its
// downlinks with its own ZIP packer; its folders below dir.
struct CrashmailNode {
  std::string dir;
  std::string aka;                     // "2:250/1"
  std::vector<std::string> downlinks;  // the nodes it knows and exports to
};
// Writes dir/crashmail.prefs and makes its folders: inbound, outbound,
// tmp, pkt, msg.
void WriteCrashmailPrefs(const CrashmailNode& node);

// What one "crashmail TOSS" did, from its log.
struct Tossed {
  int status = -1;
  int imported = 0, bad = 0, dupes = 0;
  std::string log;  // its lines of this toss
};
Tossed CrashmailToss(const CrashmailNode& node);

// binkd as a program to run: found on PATH, or in /usr/sbin, where Debian
// puts it and a user's PATH may not look; empty when it is not installed.
std::string BinkdProgram();

// binkd -s CONF in the background, once it listens (its log says so).
std::unique_ptr<Daemon> StartBinkdServer(const std::string& conf, const std::string& log);

// The packet inside a bundle, unpacked in a scratch folder with the
// archiver its signature names.
std::string PacketOfBundle(const std::string& bundle);

}  // namespace e2e
