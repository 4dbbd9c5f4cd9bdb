// Confining what a program may change on disk to one folder, with the
// kernel's Landlock rules: a program from elsewhere (an archiver given a
// stranger's bundle) then cannot write, make, remove or link a file outside
// that folder, whatever names the bundle holds and whatever links it makes
// (it may still read, and write /dev/null). Kernels without Landlock
// (before Linux 5.13, or with it turned off) leave the program unconfined.
#pragma once

namespace gate {

// Confines the calling process and everything it starts from now on; for
// a child between fork and exec (only system calls, no allocation).
// 0 when confined, ENOSYS or EOPNOTSUPP when the kernel has no Landlock,
// another errno when it could not be done.
int ConfineWritesBelow(const char* folder);
// The same for the folder open as folderFd, wherever its name now leads.
int ConfineWritesBelowFolder(int folderFd);

// True when this kernel can confine a program so.
bool CanConfineWrites();

}  // namespace gate
