/*
 * Turns system errors into numbered failures with a readable report. FromErrno picks the number
 * from the errno and the path, and the private constructor has Describe put the whole text
 * together for what(), while the parts are kept for callers who word the failure anew.
 */
#include "common/failure.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "common/folder_of.h"

namespace gate {

namespace {

bool DirectoryPartExists(std::string_view path) {
  // A path without a slash, the empty one included, counts as lying in an existing directory, so
  // ENOENT then means the file itself is missing.
  if (path.find('/') == std::string_view::npos) return true;  // the working directory
  struct stat st {};
  return stat(FolderOf(std::string(path)).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Describe(int number, const std::string& operation, const std::string& file, int err,
                     const std::string& hint) {
  std::string text(FailureText(number));
  // The file is named only along with an operation. Number 53 with "open", "profile.dat" and
  // ENOENT reads "File not found (open profile.dat): No such file or directory"; a hint would
  // follow after "; ", or after ": " when there is no errno.
  if (!operation.empty()) text += " (" + operation + (file.empty() ? "" : " " + file) + ")";
  if (err != 0) text += std::string(": ") + std::strerror(err);
  if (!hint.empty()) text += (err != 0 ? "; " : ": ") + hint;
  return text;
}

}  // namespace

int FailureNumberForErrno(int err, std::string_view path) {
  switch (err) {
    case ENOENT: return DirectoryPartExists(path) ? kFileNotFound : kPathNotFound;
    case ENOTDIR: return kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS: return kPermissionDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return kDiskFull;
    case EIO: return kDeviceIoError;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM: return kDiskNotReady;
    case EISDIR:
    case ETXTBSY:
    case EBUSY:
    case ELOOP: return kPathFileAccessError;
    case ENAMETOOLONG:
    case EINVAL: return kBadFileName;
    case EMFILE:
    case ENFILE: return kTooManyFiles;
    case ENOMEM: return kOutOfMemory;
    // An errno not listed still gets a number; the system's own text in the report tells the cases
    // apart.
    default: return kDeviceIoError;
  }
}

std::string_view FailureText(int number) {
  switch (number) {
    case kCommandNotStarted: return "Illegal function call";
    case kOutOfMemory: return "Out of memory";
    case kFileNotFound: return "File not found";
    case kDeviceIoError: return "Device I/O error";
    case kDiskFull: return "Disk full";
    case kInputPastEnd: return "Input past end of file";
    case kBadFileName: return "Bad file name";
    case kTooManyFiles: return "Too many files";
    case kPermissionDenied: return "Permission denied";
    case kDiskNotReady: return "Disk not ready";
    case kDiskMediaError: return "Disk-media error";
    case kPathFileAccessError: return "Path/File access error";
    case kPathNotFound: return "Path not found";
    default: return "Unprintable error";
  }
}

GateFailure::GateFailure(int number, std::string operation, std::string file, std::string hint)
    : GateFailure(number, std::move(operation), std::move(file), std::move(hint), 0) {}

GateFailure::GateFailure(int number, std::string operation, std::string file, std::string hint, int err)
    : std::runtime_error(Describe(number, operation, file, err, hint)),
      number_(number),
      operation_(std::move(operation)),
      file_(std::move(file)),
      hint_(std::move(hint)),
      err_(err) {}

GateFailure GateFailure::FromErrno(int err, std::string operation, std::string file, std::string hint) {
  // Worked out first, because file is moved away in the next statement.
  const int number = FailureNumberForErrno(err, file);
  return GateFailure(number, std::move(operation), std::move(file), std::move(hint), err);
}

}  // namespace gate
