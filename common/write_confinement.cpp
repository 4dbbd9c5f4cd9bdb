/*
 * Restricts the calling process with a Landlock ruleset: the kernel's ABI version picks the rights
 * to handle, rules give them back for the chosen folder and /dev/null, and then the process
 * enforces the set on itself. Both public entry points end in Confine, one of them after opening
 * the folder by name. Errors travel as errno values, with 0 for success.
 */
#include "common/write_confinement.h"

#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace gate {

namespace {

// The rights that change the file system, as the kernel's ABI version
// knows them: 1 the base set, 2 linking and renaming across folders, 3
// cutting a file short.
uint64_t WriteRights(long abi) {
  uint64_t rights = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR | LANDLOCK_ACCESS_FS_REMOVE_FILE |
                    LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
                    LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_MAKE_BLOCK |
                    LANDLOCK_ACCESS_FS_MAKE_SYM;
  if (abi >= 2) rights |= 1ULL << 13;  // LANDLOCK_ACCESS_FS_REFER
  if (abi >= 3) rights |= 1ULL << 14;  // LANDLOCK_ACCESS_FS_TRUNCATE
  return rights;
}

// With the version flag no ruleset is made: the result is the ABI version, or -1 with errno set.
long LandlockAbi() {
  return syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
}

int AllowBeneathFolder(int ruleset, int fd, uint64_t rights) {
  landlock_path_beneath_attr rule{};
  rule.allowed_access = rights;
  rule.parent_fd = fd;
  return syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0) == 0 ? 0 : errno;
}

int AllowBeneath(int ruleset, const char* path, uint64_t rights) {
  // O_PATH suffices, as the descriptor only names the place the rule applies to.
  const int fd = open(path, O_PATH | O_CLOEXEC);
  if (fd < 0) return errno;
  const int err = AllowBeneathFolder(ruleset, fd, rights);
  close(fd);
  return err;
}

// Confines writes below the folder open as folderFd.
int Confine(int folderFd) {
  const long abi = LandlockAbi();
  if (abi < 0) return errno;
  landlock_ruleset_attr attributes{};
  // Handled rights are denied wherever no rule grants them. A kernel refuses bits it does not
  // know, so ABI 2 gets bit 13 but not bit 14.
  attributes.handled_access_fs = WriteRights(abi);
  const int ruleset = static_cast<int>(
      syscall(SYS_landlock_create_ruleset, &attributes, sizeof attributes, 0));
  if (ruleset < 0) return errno;
  int err = AllowBeneathFolder(ruleset, folderFd, WriteRights(abi));
  // A file rule takes only a file's rights.
  const uint64_t fileRights = LANDLOCK_ACCESS_FS_WRITE_FILE | (abi >= 3 ? 1ULL << 14 : 0);
  if (err == 0) err = AllowBeneath(ruleset, "/dev/null", fileRights);
  // Without this flag, an unprivileged process is refused the restriction that follows.
  if (err == 0 && prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) err = errno;
  if (err == 0 && syscall(SYS_landlock_restrict_self, ruleset, 0) != 0) err = errno;
  // The restriction stays in force after its descriptor is closed.
  close(ruleset);
  return err;
}

}  // namespace

bool CanConfineWrites() { return LandlockAbi() >= 1; }

int ConfineWritesBelow(const char* folder) {
  const int fd = open(folder, O_PATH | O_CLOEXEC);
  if (fd < 0) return errno;
  const int err = Confine(fd);
  close(fd);
  return err;
}

// The caller keeps ownership of folderFd, which stays open.
int ConfineWritesBelowFolder(int folderFd) { return Confine(folderFd); }

}  // namespace gate
