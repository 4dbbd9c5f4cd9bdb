/*
 * Locates the script or program to run, judges who could have altered it, runs it under a time
 * limit and puts the outcome into words. The functions share only the path string: each looks at
 * the file system afresh, so an answer holds for the moment it was given. RunScanner does not ask
 * WhyNotSafe itself, so a caller needs that verdict first. DescribeScannerResult takes the
 * CommandResult of a run and reads the script again to explain a failure.
 */
#include "outbound/handoff/scanner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <vector>

#include "common/dos_names.h"
#include "common/fd_io.h"
#include "common/regular_file.h"

namespace gate::tx {
namespace {

constexpr std::string_view kShell = "/bin/sh";

// stat follows symbolic links, so a link to a regular file counts, while a dangling link or a
// folder does not.
bool IsOrdinaryFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<std::string> FindIn(std::string_view dir) {
  if (!NameTaken(dir, kScannerName)) return std::nullopt;
  std::string path = ResolveName(dir, kScannerName);
  // A folder or FIFO of that name ends the search of this directory only; FindScanner goes on to
  // the next one.
  if (!IsOrdinaryFile(path)) return std::nullopt;
  // A name without a slash would be looked up on PATH when it is run.
  if (path.find('/') == std::string::npos) path = "./" + path;
  return path;
}

// The start of the script at path (its first 64 KiB), or nothing.
std::optional<std::string> ReadScript(const std::string& path) {
  OpenedFile opened = OpenRegularFile(path, O_RDONLY);
  if (!opened.ok()) return std::nullopt;
  std::string text(64 * 1024, '\0');
  size_t got = 0;
  if (ReadFull(opened.fd.get(), text.data(), text.size(), got) != 0) return std::nullopt;
  // A file shorter than the buffer leaves zero bytes behind the text; uncut, they would hide a
  // carriage return at the end of a one-line script.
  text.resize(got);
  return text;
}

}  // namespace

std::optional<std::string> FindScanner(const std::string& named) {
  if (!named.empty()) {
    // A named scanner is final: when it is missing or not a regular file, neither the current
    // directory nor PATH is tried instead.
    if (!IsOrdinaryFile(named)) return std::nullopt;
    return named.find('/') == std::string::npos ? "./" + named : named;
  }
  if (auto here = FindIn("")) return here;
  const char* pathVariable = std::getenv("PATH");
  std::string_view rest = pathVariable == nullptr ? "" : pathVariable;
  while (!rest.empty()) {
    const size_t colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    // With "/a:/b" the first turn takes "/a" and leaves "/b"; the second finds no colon, takes all
    // of "/b" and leaves nothing, which ends the loop.
    rest = colon == std::string_view::npos ? "" : rest.substr(colon + 1);
    if (dir.empty()) continue;  // the current directory, searched first already
    if (auto found = FindIn(dir)) return found;
  }
  return std::nullopt;
}

std::string WhyNoScanner(const std::string& named) {
  struct stat st {};
  if (!named.empty()) {
    if (::stat(named.c_str(), &st) != 0) return "the scanner " + named + " (--scanner) is not there";
    return "the scanner " + named + " (--scanner) is " + std::string(KindOfNonRegular(st.st_mode)) +
           ", not a script or program";
  }
  // lstat looks at the entry itself, and links are passed over, so a dangling link here gets the
  // general "not found" answer below.
  if (const std::optional<std::string> here = FindIgnoringCase("", kScannerName);
      here && ::lstat(here->c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
    return "./" + *here + " is " + std::string(KindOfNonRegular(st.st_mode)) + ", not a script or program";
  }
  return "secho.bat not found here or on PATH";
}

std::optional<std::string> WhyNotSafe(const std::string& path) {
  const uid_t self = ::geteuid();
  auto owner = [&](const struct stat& st) { return st.st_uid == self || st.st_uid == 0; };
  auto who = [&](const struct stat& st) {
    return "owned by uid " + std::to_string(st.st_uid) + ", neither root nor this user (uid " +
           std::to_string(self) + ")";
  };
  auto writable = [](const struct stat& st) {
    // Meant for a mode with at least one of the two bits set; the wider right is named first, so
    // 0777 reads "writable by every user" and 0775 "writable by its group".
    return std::string((st.st_mode & S_IWOTH) ? "writable by every user" : "writable by its group");
  };
  // The folders as the name gives them (a link in one is made by whoever
  // can write it) and as the file truly lies.
  std::error_code ec;
  std::vector<std::filesystem::path> folders;
  // This path is made absolute by its text alone, so links in it stay, whereas canonical follows
  // them. If /bbs/link points to /srv/tools, the folders judged are /bbs/link, /bbs and / as well
  // as /srv/tools, /srv and /.
  const std::filesystem::path given = std::filesystem::absolute(path, ec).lexically_normal().parent_path();
  const std::filesystem::path real = std::filesystem::canonical(path, ec);
  if (ec) return "it cannot be resolved (" + ec.message() + ")";
  for (const std::filesystem::path& start : {given, real.parent_path()}) {
    for (std::filesystem::path dir = start;; dir = dir.parent_path()) {
      folders.push_back(dir);
      // The root is its own parent, which is what ends the climb, after the root itself has been
      // added.
      if (dir == dir.parent_path()) break;
    }
  }
  struct stat st {};
  // The stat below sees only the target, so the owner of a link in the last place has to be
  // checked here.
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && !owner(st)) {
    return "it is a symbolic link " + who(st);
  }
  if (::stat(real.c_str(), &st) != 0) return "it cannot be looked at (" + std::string(std::strerror(errno)) + ")";
  if (!owner(st)) return "it is " + who(st);
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return "it is " + writable(st);
  for (const std::filesystem::path& dir : folders) {
    if (::stat(dir.c_str(), &st) != 0) continue;
    if (!owner(st)) return "its folder " + dir.string() + " is " + who(st);
    // The sticky bit excuses write rights but not the owner, who was checked just before: a
    // root-owned folder of mode 1777 passes, one of mode 0775 is refused.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) && !(st.st_mode & S_ISVTX)) {
      return "its folder " + dir.string() + " is " + writable(st) + ", so another user could replace it";
    }
  }
  return std::nullopt;
}

CommandResult RunScanner(TxRun& run, const std::string& path, std::vector<std::string>& lastLines) {
  constexpr size_t kLastLinesForReport = 3;
  lastLines.clear();
  auto showError = [&](std::string_view line) {
    run.screen.WriteLine(line);
    // The oldest line makes way for the new one: after lines a, b, c and d, lastLines holds b, c
    // and d.
    if (lastLines.size() == kLastLinesForReport) lastLines.erase(lastLines.begin());
    lastLines.emplace_back(line);
  };
  CommandSpec spec;
  spec.output = OutputMode::kDiscardStdout;
  spec.timeLimit = run.scannerTime;
  // SECHO.BAT may leave programs running in the background: the limit ends them too.
  spec.groupOfItsOwn = true;
  if (::access(path.c_str(), X_OK) == 0) {
    spec.argv = {path};
    // Whatever is still pending for the screen goes out before the wait for the scanner begins.
    run.screen.Flush();
    CommandResult result = run.runner.Run(spec, showError);
    // An executable text without a "#!" line is a script all the same.
    if (result.started || result.startErrno != ENOEXEC) return result;
  }
  // The shell needs only to read the file, so a script without its execute bit runs too; the time
  // limit and process group set above still apply.
  spec.argv = {std::string(kShell), path};
  run.screen.Flush();
  return run.runner.Run(spec, showError);
}

std::string DescribeScannerResult(const CommandResult& result, const std::string& path) {
  // The first line and whether any line ends in CR LF.
  std::string head;
  bool dosLines = false;
  if (std::optional<std::string> text = ReadScript(path)) {
    head = text->substr(0, text->find('\n'));
    dosLines = text->find("\r\n") != std::string::npos;
  }
  // The system reports ENOENT for a missing interpreter as well as for a missing script. With
  // "#!/bin/sh" and a carriage return it looks for a program whose name includes that carriage
  // return.
  if (!result.started && result.startErrno == ENOENT && head.starts_with("#!") && head.ends_with('\r')) {
    head.pop_back();
    return "could not be started: its first line \"" + head +
           "\" ends in a carriage return (DOS line ends), so there is no such program; convert it with dos2unix";
  }
  std::string words = DescribeResult(result);
  // Line ends are mentioned only after a failure; a script that succeeded despite them gets no
  // advice.
  if (!result.Succeeded() && dosLines) words += " (its lines end in CR LF, DOS line ends: convert it with dos2unix)";
  return words;
}

}  // namespace gate::tx
