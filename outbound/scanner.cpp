#include "scanner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "dos_names.h"

namespace gate::tx {
namespace {

constexpr std::string_view kShell = "/bin/sh";

// stat follows links, so a link to a regular file counts, while a dangling link or a folder does
// not.
bool IsOrdinaryFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<std::string> FindIn(std::string_view dir) {
  if (!NameTaken(dir, kScannerName)) return std::nullopt;
  std::string path = ResolveName(dir, kScannerName);
  if (!IsOrdinaryFile(path)) return std::nullopt;
  // A name without a slash would be looked up on PATH when it is run.
  if (path.find('/') == std::string::npos) path = "./" + path;
  return path;
}

}  // namespace

std::optional<std::string> FindScanner() {
  if (auto here = FindIn("")) return here;
  const char* pathVariable = std::getenv("PATH");
  std::string_view rest = pathVariable == nullptr ? "" : pathVariable;
  // PATH "/bin::/opt" gives "/bin", an empty entry that is skipped, then "/opt"; the last entry
  // has no colon, which empties rest and ends the loop.
  while (!rest.empty()) {
    const size_t colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? "" : rest.substr(colon + 1);
    if (dir.empty()) continue;  // the current directory, searched first already
    if (auto found = FindIn(dir)) return found;
  }
  return std::nullopt;
}

CommandResult RunScanner(TxRun& run, const std::string& path) {
  auto showError = [&run](std::string_view line) { run.screen.WriteLine(line); };
  CommandSpec spec;
  spec.output = OutputMode::kDiscardStdout;
  if (::access(path.c_str(), X_OK) == 0) {
    spec.argv = {path};
    run.screen.Flush();
    CommandResult result = run.runner.Run(spec, showError);
    // An executable text without a "#!" line is a script all the same.
    if (result.started || result.startErrno != ENOEXEC) return result;
  }
  spec.argv = {std::string(kShell), path};
  run.screen.Flush();
  return run.runner.Run(spec, showError);
}

}  // namespace gate::tx
