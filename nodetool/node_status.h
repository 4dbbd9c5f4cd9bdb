// The node at a glance, from what lies on disk: what waits for the next
// run, what waits on the sysop, how each step's last run ended (from the
// logs), and the duplicates rxgate passed by in the last day.
#pragma once

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "nodetool/node_conf.h"

namespace gate::node {

struct Waiting {
  int count = 0;
  time_t oldest = 0;  // modification time of the oldest, when count > 0
};

struct StepEnd {
  std::string step;   // "rxgate", "binkd (receive)"
  std::string when;   // as the log writes it: "03 Jan 2027 01:58:38"
  time_t time = 0;
  int status = 0;
};

struct NodeStatus {
  Waiting inbound;     // bundles in binkd's inbound
  Waiting bundles;     // in the node's own bundle folder (BUNDLES), if any
  Waiting unread;      // bundles rxgate could not unpack, in .rxgate.unread
  Waiting bad;         // packets renamed to .BAD in the door directory
  Waiting setAside;    // bundles crashmail renamed to .bad in the inbound
  Waiting tooBig;      // item files no base can hold (.too-big)
  Waiting outbound;    // bundles and packets for the uplink not yet sent
  bool baseKept = false;
  int unmoved = 0;     // the kept base's messages the scanner has not exported
  std::vector<StepEnd> steps;
  int duplicates = 0;  // in the last day
  std::vector<std::string> unreadable;  // folders or logs it could not read
};

NodeStatus GatherStatus(const NodeConf& conf, time_t now);

// Whether anything waits on the sysop: something kept (unread bundles,
// .BAD packets, bundles crashmail set aside, .too-big items, unmoved
// messages of a kept base), a step
// whose last run did not end with 0, or mail older than a day.
bool NeedsSysop(const NodeStatus& status, time_t now);

// Plain text, no line longer than 80 columns.
std::string RenderStatus(const NodeConf& conf, const NodeStatus& status, time_t now);

// Prints the status; the exit status: 0 when nothing waits on the sysop, 2
// otherwise.
int ShowStatus(const NodeConf& conf, time_t now, FILE* out);

// Lines cut at blanks to at most width columns, the rest indented.
std::string WrapLines(const std::string& text, size_t width);

}  // namespace gate::node
