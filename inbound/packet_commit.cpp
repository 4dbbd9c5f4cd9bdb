#include "packet_commit.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace gate::rx {

namespace {

std::string DirectoryOf(const std::string& path) {
  std::string dir = std::filesystem::path(path).parent_path().string();
  return dir.empty() ? "." : dir;
}

// Up to this many door files are synced one by one; for more (a run that
// kept many net messages) one sync of the file system costs less: each
// file's sync waits for the disk on its own.
constexpr size_t kMostFilesSyncedOneByOne = 16;

// The door files the packets' items went into, by the path written.
std::set<std::string> DoorFilesWritten(const std::vector<PacketRead>& packets) {
  std::set<std::string> written;
  for (const PacketRead& packet : packets) written.insert(packet.doorFiles.begin(), packet.doorFiles.end());
  return written;
}

// The door files that could not be put on disk, each with the reason.
std::map<std::string, std::string> SyncDoorFiles(RxRun& run, const std::set<std::string>& written) {
  std::map<std::string, std::string> failed;
  std::map<std::string, std::set<std::string>> byDirectory;
  for (const std::string& path : written) byDirectory[DirectoryOf(path)].insert(path);
  const bool oneByOne = written.size() <= kMostFilesSyncedOneByOne;
  for (const auto& [dir, paths] : byDirectory) {
    if (oneByOne) {
      for (const std::string& path : paths) {
        if (int err = run.disk.SyncFile(path)) failed[path] = std::strerror(err);
      }
    }
    // New names (a .PEP, a door file the run created) live in the
    // directory; a sync of the file system covers names and files alike.
    if (int err = oneByOne ? run.disk.SyncDirectory(dir) : run.disk.SyncFileSystem(dir)) {
      for (const std::string& path : paths) failed.emplace(path, std::strerror(err));
    }
  }
  for (const auto& [path, why] : failed) {
    run.log.Error("door file " + path + " not put on disk: " + why);
  }
  return failed;
}

// The first door file of the packet that is not on disk, if any.
const std::string* NotOnDisk(const PacketRead& packet,
                             const std::map<std::string, std::string>& failed) {
  for (const std::string& path : packet.doorFiles) {
    if (failed.count(path) != 0) return &path;
  }
  return nullptr;
}

// False when the found file is no longer the one the run read: a packet
// that arrived under the same name meanwhile is left for the next run.
bool StillAsRead(RxRun& run, const PacketRead& packet) {
  const std::optional<FileIdentity> now = IdentityAt(packet.found);
  if (!now || !packet.foundAs || *now == *packet.foundAs) return true;
  run.log.Detail("packet " + packet.found + " changed while the run went on: it stays for the next run");
  return false;
}

}  // namespace

void CommitAndRemovePackets(RxRun& run, std::vector<PacketRead>& packets) {
  const std::set<std::string> written = DoorFilesWritten(packets);
  const std::map<std::string, std::string> failed = SyncDoorFiles(run, written);
  bool removedAny = false;
  for (PacketRead& packet : packets) {
    if (!packet.setAside) {
      if (const std::string* path = NotOnDisk(packet, failed)) {
        SetAsideAsBad(run, packet, *path + " could not be put on disk (" + failed.at(*path) + ")");
      }
    }
    // A packet read under its own name and set aside stays; the found .PKT
    // of a .OUT read in its place goes, so that the .OUT is not read again.
    if (packet.setAside && packet.read == packet.found) continue;
    if (!StillAsRead(run, packet)) continue;
    const int err = run.disk.RemoveFile(packet.found);
    if (err == 0 || err == ENOENT) {
      removedAny = removedAny || err == 0;
      if (err == 0) run.log.Event("packet " + packet.found + " removed");
      continue;
    }
    const std::string line = "Packet " + packet.found + " not removed (" + std::strerror(err) +
                             "): the next run tosses it again";
    ShowPacketNote(run, line);
    run.log.Error(line);
    run.somethingNotHandled = true;
  }
  // The removals on disk too, so a power cut now brings back no packet
  // whose items would be tossed a second time; should this fail, the worst
  // is that second toss. A run that wrote no door file has nothing to toss
  // twice, and this sync of the directory is a journal commit.
  if (removedAny && !written.empty()) {
    if (int err = run.disk.SyncDirectory(".")) {
      run.log.Detail(std::string("removals not put on disk: ") + std::strerror(err));
    }
  }
}

}  // namespace gate::rx
