/*
 * Names a mail bundle and runs the archiver that fills it. The base name comes from two addresses,
 * and FreeBundleName adds a weekday and digit not yet used in the folder. ArchiverCommand builds
 * the argument list in the form RunInDirectory executes, without a shell, so blanks in names need
 * no quoting.
 */
#include "bundle.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dir_names.h"

namespace scan {

std::optional<Archiver> ParseArchiver(std::string_view word) {
  if (word == "zip") return Archiver::kZip;
  if (word == "arj") return Archiver::kArj;
  if (word == "arc") return Archiver::kArc;
  return std::nullopt;
}

// Differences wrap to 16 bits, keeping the name at eight hex digits: nets 100 and 200 with nodes 5
// and 2 give "FF9C0003".
std::string BundleBaseName(FidoAddress origin, FidoAddress destination) {
  char name[16];
  std::snprintf(name, sizeof name, "%04X%04X",
                static_cast<unsigned>(static_cast<uint16_t>(origin.net - destination.net)),
                static_cast<unsigned>(static_cast<uint16_t>(origin.node - destination.node)));
  return name;
}

std::string_view WeekdayCode(int weekday) {
  static const char* const kCodes[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};
  // The double modulo keeps the index in 0..6 for negative days too: -1 becomes 6, "SA".
  return kCodes[((weekday % 7) + 7) % 7];
}

std::optional<std::string> FreeBundleName(const std::string& dir, const std::string& base,
                                          int weekday) {
  // Ten names per weekday at most; nothing is returned once all are taken.
  for (char digit = '0'; digit <= '9'; ++digit) {
    const std::string name = base + "." + std::string(WeekdayCode(weekday)) + digit;
    if (!FindIgnoringCase(dir, name)) return name;
  }
  return std::nullopt;
}

std::vector<std::string> ArchiverCommand(Archiver archiver, const std::string& bundlePath,
                                         const std::string& packetName) {
  switch (archiver) {
    case Archiver::kZip: return {"zip", "-j", "-q", bundlePath, packetName};
    case Archiver::kArj: return {"arj", "a", "-y", bundlePath, packetName};
    case Archiver::kArc: return {"arc", "a", bundlePath, packetName};
  }
  return {};
}

// Returns an empty text on success, otherwise words saying what failed. Only the child changes
// directory, so relative names in argv resolve against dir while the caller stays where it was.
std::string RunInDirectory(const std::vector<std::string>& argv, const std::string& dir) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) return std::string("could not be started: ") + std::strerror(errno);
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    if (null < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0 || chdir(dir.c_str()) != 0) _exit(126);
    execvp(args[0], args.data());
    std::fprintf(stderr, "hudson_scan: %s: %s\n", args[0], std::strerror(errno));
    // _exit skips the stdio flush, so output the parent had buffered before fork is not written
    // twice.
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    // A signal may interrupt the wait; only other errors end it.
    if (errno != EINTR) return std::string("could not be waited for: ") + std::strerror(errno);
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
  return "was killed by signal " + std::to_string(WTERMSIG(status));
}

}  // namespace scan
