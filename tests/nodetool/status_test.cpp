// The node's status from what lies on disk: each thing waiting for a run
// or on the sysop counted where it lies, the last end of each step read
// from the logs, the exit status 2 only when the sysop has something to do,
// and no line wider than 80 columns.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <ctime>
#include <sstream>
#include <string>

#include "tests/support/files.h"
#include "tests/support/hudson_builder.h"
#include "tests/nodetool/node_fixture.h"
#include "nodetool/node_status.h"

namespace gate::node {
namespace {

using testing::NodeFixture;
using testing::WriteFile;

constexpr time_t kNow = 1798945200;  // 03 Jan 2027 01:00 UTC

void FileOfAge(const std::string& path, std::string_view bytes, time_t age) {
  WriteFile(path, bytes);
  const utimbuf times{kNow - age, kNow - age};
  utime(path.c_str(), &times);
}

// A log line as the programs write it, age seconds before kNow.
std::string LogLine(char mark, time_t age, std::string_view program, std::string_view text) {
  const time_t when = kNow - age;
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%d %b %Y %H:%M:%S", std::localtime(&when));
  return std::string(1, mark) + " " + stamp + " " + std::string(program) + "[77] " + std::string(text) + "\n";
}

std::string Render(const NodeFixture& node, int* exitStatus = nullptr) {
  const NodeConf conf = node.Conf();
  const NodeStatus status = GatherStatus(conf, kNow);
  if (exitStatus) *exitStatus = NeedsSysop(status, kNow) ? 2 : 0;
  return RenderStatus(conf, status, kNow);
}

void ExpectNarrow(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) EXPECT_LE(line.size(), 80u) << line;
}

bool Says(const std::string& text, std::string_view line) { return text.find(line) != std::string::npos; }

// Whether a line of the text starts with the mark ("!" for the sysop, " "
// else) and has the label and then the value.
bool HasRow(const std::string& text, char mark, const std::string& label, const std::string& value) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t at = line.find(label + ":");
    if (line.size() > 2 && line[0] == mark && line[1] == ' ' && at != std::string::npos &&
        line.find(value, at + label.size()) != std::string::npos) {
      return true;
    }
  }
  return false;
}

TEST(NodeStatus, AQuietNodeWaitsOnNobody) {
  NodeFixture node;
  // Emptied bundles binkd sent stay listed with "#": nothing waits.
  FileOfAge(node / "var/spool/ftn/outb/00fa0001.mo0", "", 3600);
  WriteFile(node / "var/spool/ftn/outb/00fa0001.flo", "#" + (node / "var/spool/ftn/outb/00fa0001.mo0") + "\n");
  WriteFile(node / "var/log/echogate/node.log",
            LogLine('+', 600, "echogate-node", "binkd (receive, see binkd's log) ended, exit status 0") +
                LogLine('+', 590, "echogate-node", "rxgate ended, exit status 0") +
                LogLine('+', 580, "echogate-node", "echogate-node ended, exit status 0"));
  int exitStatus = -1;
  const std::string text = Render(node, &exitStatus);
  EXPECT_EQ(exitStatus, 0) << text;
  EXPECT_TRUE(HasRow(text, ' ', "for the uplink in the outbound", "none")) << text;
  EXPECT_TRUE(HasRow(text, ' ', "binkd (receive)", ", exit status 0")) << text;
  EXPECT_TRUE(HasRow(text, ' ', "echogate-node", ", exit status 0")) << text;
  EXPECT_TRUE(Says(text, "Nothing waits on the sysop.")) << text;
  ExpectNarrow(text);
}

TEST(NodeStatus, WhatWasKeptIsCountedWhereItLies) {
  NodeFixture node;
  const std::string door = node / "srv/bbs/duetlink";
  FileOfAge(node / "var/spool/ftn/inb/0000fff6.mo0", "PK", 300);
  FileOfAge(node / "var/spool/ftn/inb/0000fff6.tu1", "PK", 120);
  FileOfAge(node / "var/spool/ftn/inb/notes.txt", "no bundle", 120);
  FileOfAge(node / "var/spool/ftn/inb/0000fff5.fr0.bad", "junk", 600);
  mkdir((door + "/.rxgate.unread").c_str(), 0755);
  FileOfAge(door + "/.rxgate.unread/0000fff7.we0", "junk", 7200);
  // rxgate's own record of the runs that tried, and a half-made copy of a
  // killed run: no bundles.
  FileOfAge(door + "/.rxgate.unread/.tries", "0000fff7.we0 3 20000\n", 4 * 86400);
  FileOfAge(door + "/.rxgate.unread/.copy-Ab12Cd", "jun", 4 * 86400);
  // The run's set in the node's folder, one of them set aside by crashmail.
  FileOfAge(node / "var/spool/ftn/echogate/0000fff8.th0", "PK", 180);
  FileOfAge(node / "var/spool/ftn/echogate/0000fff4.sa0.bad", "junk", 900);
  FileOfAge(door + "/0000ABCD.BAD", "packet", 60);
  FileOfAge(door + "/12345678.PRO.too-big", "item", 60);
  // A kept base: two unmoved messages on the board, one exported, one
  // unmoved on another board.
  using testing::Hdr;
  const std::vector<Hdr> headers = {{1, 0, 1, 0x60, 1, "DUETLINK", "DUETLINK", "PROFILE", "01-03-27", "00:50"},
                                    {2, 1, 1, 0x40, 1, "DUETLINK", "DUETLINK", "PROFILE", "01-03-27", "00:50"},
                                    {3, 2, 1, 0x60, 1, "DUETLINK", "DUETLINK", "MESSAGE", "01-03-27", "00:50"},
                                    {4, 3, 1, 0x60, 2, "DUETLINK", "DUETLINK", "PROFILE", "01-03-27", "00:50"}};
  WriteFile(node / "srv/bbs/duetlink/msgbase/MSGINFO.BBS", testing::MsgInfo(headers));
  WriteFile(node / "srv/bbs/duetlink/msgbase/MSGHDR.BBS", testing::Headers(headers));
  // The uplink's outbound: a bundle waiting two days, one sent (emptied),
  // one skipped, and a bare packet.
  const std::string outb = node / "var/spool/ftn/outb";
  FileOfAge(outb + "/00fa0001.su0", "PK", 2 * 86400);
  FileOfAge(outb + "/00fa0001.mo0", "", 86400);
  FileOfAge(outb + "/00fa0001.tu0", "PK", 60);
  WriteFile(outb + "/00fa0001.flo", "^" + outb + "/00fa0001.su0\n#" + outb + "/00fa0001.mo0\n~" + outb +
                                        "/00fa0001.tu0\n");
  FileOfAge(outb + "/00fa0001.out", "packet", 60);
  WriteFile(node / "var/log/echogate/node.log",
            LogLine('+', 4000, "echogate-node", "rxgate ended, exit status 0") +
                LogLine('?', 1000, "echogate-node", "rxgate ended, exit status 2: something was kept for the sysop") +
                LogLine('+', 990, "echogate-node", "crashmail ended, exit status 0"));
  WriteFile(node / "var/log/echogate/gatescan.log", LogLine('!', 995, "gatescan", "gatescan ended, exit status 1"));
  WriteFile(node / "var/log/echogate/rxgate.log",
            LogLine('-', 2 * 86400, "rxgate", "Profile passed by as a duplicate: tossed before (x)") +
                LogLine('-', 3600, "rxgate", "Profile passed by as a duplicate: tossed before (y)") +
                LogLine('-', 60, "rxgate", "Classified ad passed by as a duplicate: tossed before (z)"));
  int exitStatus = -1;
  const std::string text = Render(node, &exitStatus);
  EXPECT_EQ(exitStatus, 2);
  struct Expected {
    char mark;
    const char* label;
    const char* value;
  };
  for (const Expected& row : {Expected{' ', "bundles in binkd's inbound", "2 bundles, oldest 5 min"},
                              Expected{'!', "for the uplink in the outbound", "2 files, oldest 2 days"},
                              Expected{'!', "bundles in .rxgate.unread", "1 bundle, oldest 2 h"},
                              Expected{'!', ".BAD packets in the door", "1 packet, oldest 60 s"},
                              Expected{'!', ".too-big items in the door", "1 item, oldest 60 s"},
                              Expected{' ', "bundles in the node's folder", "1 bundle, oldest 3 min"},
                              Expected{'!', "bundles crashmail set aside", "2 bundles, oldest 15 min (.bad)"},
                              Expected{'!', "message base", "kept, 2 unmoved messages"},
                              Expected{'!', "rxgate", ", exit status 2"},
                              Expected{' ', "crashmail", ", exit status 0"},
                              Expected{'!', "gatescan", ", exit status 1"}}) {
    EXPECT_TRUE(HasRow(text, row.mark, row.label, row.value)) << row.label << " " << row.value << " in\n" << text;
  }
  EXPECT_TRUE(Says(text, "\nDuplicates passed by, last day: 2\n")) << text;
  // The steps in the order they last ended, whichever log has them.
  EXPECT_LT(text.find("\n! rxgate:"), text.find("\n! gatescan:"));
  EXPECT_LT(text.find("\n! gatescan:"), text.find("\n  crashmail:"));
  EXPECT_TRUE(Says(text, "\nThe lines marked ! wait on the sysop.\n")) << text;
  ExpectNarrow(text);
}

TEST(NodeStatus, LongLinesAreWrappedAndLoseNothing) {
  const std::string path = "/srv/bbs/a/folder/name/long/enough/to/pass/the/width/of/any/screen/for/sure/duetlink";
  const std::string text = "Last runs (" + path + "):\nshort\n";
  const std::string wrapped = WrapLines(text, 40);
  ExpectNarrow(wrapped);
  std::istringstream lines(wrapped);
  std::string line, joined;
  while (std::getline(lines, line)) {
    if (line.starts_with("      ")) {
      line.erase(0, 6);  // a blank where it was cut went with the cut
    } else if (!joined.empty()) {
      joined += "\n";
    }
    joined += line;
  }
  EXPECT_NE(wrapped, text);
  EXPECT_EQ(joined, "Last runs(" + path + "):\nshort");
}

}  // namespace
}  // namespace gate::node
