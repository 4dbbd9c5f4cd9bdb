// Replacing a small file of the scan's own so that no moment of a kill or
// a power cut leaves it half written: the new content goes to a file
// beside it, is synced, and takes the old one's place by a rename, which
// the file system makes whole or not at all.
#pragma once

#include <string>
#include <string_view>

#include "common/disk_commit.h"
#include "common/status.h"

namespace scan {

// Writes content to path + ".new" and syncs it (unless disk is null: for
// a file whose loss costs nothing): ok, or "cannot write PATH" and why
// (the ".new" file then removed).
gate::Status WriteBeside(gate::DiskCommit* disk, const std::string& path, std::string_view content);
// Renames path + ".new" over path: ok, or "cannot write PATH" and why. The
// rename is on disk once the folder is synced, which is left to the
// caller, so the files of one folder share one sync.
gate::Status TakePlace(const std::string& path);
// WriteBeside, then TakePlace.
gate::Status ReplaceFile(gate::DiskCommit* disk, const std::string& path, std::string_view content);

}  // namespace scan
