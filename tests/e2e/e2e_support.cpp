/*
 * Runs programs as child processes and gathers their output and exit status. RunProgram gives
 * StartProgram the write end of a pipe, while RunOnTerminal forks its own child on a
 * pseudo-terminal. Both read until the output ends and only then wait for the child, so a program
 * with much to say never blocks on a full buffer. A child that cannot enter its folder exits 126,
 * one that cannot be executed 127.
 */
#include "tests/e2e/e2e_support.h"

#include <fcntl.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace e2e {

pid_t StartProgram(const std::vector<std::string>& argv, const std::string& cwd, int outputFd,
                   const std::vector<std::string>& env) {
  // Built before the fork; the pointers lead into argv's own strings, and execvp needs the closing
  // null.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(outputFd, 1);
    dup2(outputFd, 2);
    // putenv keeps the pointer instead of copying, which is fine here because env outlives the
    // exec.
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    // _exit skips the exit handlers and buffered output the child inherited from the test process.
    if (chdir(cwd.c_str()) != 0) _exit(126);
    execvp(args[0], args.data());
    std::perror(args[0]);
    _exit(127);
  }
  return pid;
}

Ran RunProgram(const std::vector<std::string>& argv, const std::string& cwd,
               const std::vector<std::string>& env) {
  int pipeFds[2];
  // Close-on-exec keeps both ends out of the program; the copies dup2 makes on 1 and 2 do not
  // inherit the flag.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = StartProgram(argv, cwd, pipeFds[1], env);
  // With this end still open here, the read below would never see the end of the output.
  close(pipeFds[1]);
  Ran ran;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    ran.output.append(buffer, static_cast<size_t>(n));
  }
  close(pipeFds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A program ended by a signal gives -1, which tells it from any exit code.
  ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return ran;
}

Ran RunOnTerminal(const std::vector<std::string>& argv, const std::string& cwd,
                  const std::vector<std::string>& env) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  int master = -1;
  // The child gets the terminal as its input, output and error.
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) throw std::runtime_error("forkpty failed");
  if (pid == 0) {
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    if (chdir(cwd.c_str()) != 0) _exit(126);
    execvp(args[0], args.data());
    std::perror(args[0]);
    _exit(127);
  }
  // The key waits in the terminal's input until the program reads it.
  (void)!write(master, "\r", 1);
  Ran ran;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // EIO once the program and its children are gone
    ran.output.append(buffer, static_cast<size_t>(n));
  }
  close(master);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return ran;
}

bool HaveProgram(const std::string& word) {
  const char* path = getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    // Without a further colon, find gives npos and min turns it into the length. For
    // "/usr/bin:/bin" the entries end at 8 and 13, and start then becomes 14, which ends the loop.
    const size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string candidate = dirs.substr(start, end - start) + "/" + word;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace e2e
