// Putting what txgate wrote on disk before it removes what held the same
// content: item files (and their names) before their export file or net
// message goes. Through the run's DiskCommit, so that a test can make a
// sync fail or check what was on disk when it was asked for.
#pragma once

#include <string>
#include <vector>

#include "common/disk_commit.h"

namespace gate::tx {

// Syncs each file and then dir; throws GateFailure ("sync", the file) on
// the first failure.
void SyncOrThrow(DiskCommit& disk, const std::vector<std::string>& files, const std::string& dir);

}  // namespace gate::tx
