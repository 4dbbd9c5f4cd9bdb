// Which program extracts a bundle on this system. The DOS archiver's own
// command word is tried first (as written, then in lower case), so a sysop
// can put the real archiver or a wrapper of that name on PATH; otherwise a
// Linux extractor of the same format is used.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "inbound/bundles/bundle_signature.h"

namespace gate::rx {

// How long an extractor may run on one bundle before it is killed and the
// bundle counts as one it failed on: a bundle that sends it into an endless
// loop (arj on some member names) must not hold the run and its lock.
constexpr std::chrono::seconds kArchiverTimeLimit{300};

// Takes "--archiver-time-limit SECONDS" (or "=SECONDS", 1 to 86400) out of
// args: the limit, kArchiverTimeLimit when it is not given, or nothing with
// why set when its value is not a number of seconds.
std::optional<std::chrono::seconds> TakeArchiverTimeLimit(std::vector<std::string>& args, std::string& why);

struct Extractor {
  std::string word;               // the command word, for the screen
  std::vector<std::string> argv;  // argv[0] the program's path; the bundle last
};

// The first extractor of the archiver's row found on PATH, given the
// bundle's path as its last argument; nothing when none is installed.
std::optional<Extractor> ChooseExtractor(Archiver archiver, const std::string& bundlePath);

// What the sysop can do when no extractor of the archiver's row is on
// PATH: "install the Debian package arj", "install one of the Debian
// packages unar, arc or nomarch".
std::string WhatToInstall(Archiver archiver);

}  // namespace gate::rx
