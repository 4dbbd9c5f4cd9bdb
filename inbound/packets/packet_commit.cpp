#include "inbound/packets/packet_commit.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/folder_of.h"
#include "inbound/once/tossed_commit.h"

namespace gate::rx {

namespace {

// Up to this many files are synced one by one; for more (a run that kept
// many net messages) one sync of each file system costs less: each file's
// sync waits for the disk on its own.
constexpr size_t kMostFilesSyncedOneByOne = 16;

// The door files the items of the packets not committed yet went into.
std::set<std::string> DoorFilesNotCommitted(const std::vector<PacketRead>& packets) {
  std::set<std::string> files;
  for (const PacketRead& packet : packets) {
    if (!packet.committed) files.insert(packet.doorFiles.begin(), packet.doorFiles.end());
  }
  return files;
}

// The files whose content must be on disk before the packets go: the door
// files the packets' items went into (those committed before too: a sync
// that failed then is tried again), and the packets set aside for the
// sysop, whose bundles the tosser removes after the run.
std::set<std::string> FilesToSync(const RxRun& run, const std::vector<PacketRead>& packets) {
  std::set<std::string> files(run.bundlePacketsSetAside.begin(), run.bundlePacketsSetAside.end());
  for (const PacketRead& packet : packets) {
    files.insert(packet.doorFiles.begin(), packet.doorFiles.end());
    // One that could not be opened holds nothing the run had.
    if (!packet.setAsideAs.empty() && packet.foundAs) files.insert(packet.setAsideAs);
  }
  return files;
}

// Where a file's bytes and its name are put on disk: the folder of the
// file a symbolic link names, so a door file kept on another file system
// is synced there, and that folder's file system. The folder as the path
// names it when the link leads back into it.
struct Home {
  std::string dir;
  dev_t fileSystem = 0;
};

Home HomeOf(const std::string& path) {
  Home home{FolderOf(path)};
  struct stat named {}, real {};
  // Only a symbolic link leads elsewhere: a run that kept many net
  // messages needs no more than one look at each.
  if (lstat(path.c_str(), &named) == 0 && !S_ISLNK(named.st_mode)) {
    home.fileSystem = named.st_dev;
    return home;
  }
  if (char* resolved = realpath(path.c_str(), nullptr)) {
    const std::string realDir = FolderOf(resolved);
    std::free(resolved);
    if (stat(realDir.c_str(), &real) == 0 &&
        (stat(home.dir.c_str(), &named) != 0 || named.st_dev != real.st_dev || named.st_ino != real.st_ino)) {
      home.dir = realDir;
    }
  }
  if (stat(home.dir.c_str(), &named) == 0) home.fileSystem = named.st_dev;
  return home;
}

// The files that could not be put on disk, each with the reason: each
// file and each folder that holds one synced, or for many files each file
// system that holds one (through the door directory where it is one).
std::map<std::string, std::string> SyncFiles(RxRun& run, const std::set<std::string>& files,
                                             bool sayFailed = true) {
  std::map<std::string, std::set<std::string>> byDirectory;
  std::map<std::string, dev_t> fileSystemOf;   // of each folder
  std::map<dev_t, std::string> folderOn;       // the folder each file system is synced through
  for (const std::string& path : files) {
    const Home home = HomeOf(path);
    byDirectory[home.dir].insert(path);
    fileSystemOf[home.dir] = home.fileSystem;
    std::string& through = folderOn[home.fileSystem];
    if (through.empty() || home.dir == ".") through = home.dir;
  }
  std::map<std::string, std::string> failed;
  auto fail = [&](const std::set<std::string>& paths, const Status& synced) {
    for (const std::string& path : paths) failed.emplace(path, synced.Words());
  };
  if (files.size() <= kMostFilesSyncedOneByOne) {
    for (const auto& [dir, paths] : byDirectory) {
      for (const std::string& path : paths) {
        if (const Status synced = run.disk.SyncFile(path); !synced.ok()) failed[path] = synced.Words();
      }
      // New names (a .PEP, a door file the run created) live in the folder.
      if (const Status synced = run.disk.SyncDirectory(dir); !synced.ok()) fail(paths, synced);
    }
  } else {
    // A sync of a file system covers its names and files alike.
    std::map<std::string, std::set<std::string>> byFileSystem;
    for (const auto& [dir, paths] : byDirectory) {
      byFileSystem[folderOn[fileSystemOf[dir]]].insert(paths.begin(), paths.end());
    }
    for (const auto& [dir, paths] : byFileSystem) {
      if (const Status synced = run.disk.SyncFileSystem(dir); !synced.ok()) fail(paths, synced);
    }
  }
  if (!sayFailed) return failed;
  for (const auto& [path, why] : failed) {
    run.log.Error("file " + path + " not put on disk: " + why);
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

void CommitPacket(RxRun& run, PacketPhase& phase, PacketRead& packet) {
  if (packet.tossed.empty() && packet.netMessages.empty()) return;
  // With every packet read before it: records whose messages the store
  // holds must not lie beyond the committed lengths, where a run after a
  // cut would take one for the record of another message with the same
  // text whose own record the cut took.
  std::map<std::string, std::string> failed = SyncFiles(run, DoorFilesNotCommitted(phase.packetsRead));
  CommitTossed(run, phase, phase.packetsRead, failed);
}

void CommitWrittenRecords(RxRun& run, PacketPhase& phase, PacketItems& items) {
  if (items.tossed.empty() || items.tossed.size() < run.mostTossedHeld || !phase.dupes.LeftNothingToClaim(run)) {
    return;
  }
  std::set<std::string> files = DoorFilesNotCommitted(phase.packetsRead);
  for (const TossedItem& item : items.tossed) files.insert(item.doorFile);
  // Said, should it fail again, at the packet's end.
  std::map<std::string, std::string> failed = SyncFiles(run, files, false);
  if (!failed.empty()) return;
  CommitTossed(run, phase, phase.packetsRead, failed, items.tossed);
  items.tossed.clear();
}

bool CommitAndRemovePackets(RxRun& run, PacketPhase& phase) {
  std::vector<PacketRead>& packets = phase.packetsRead;
  const std::set<std::string> written = FilesToSync(run, packets);
  std::map<std::string, std::string> failed = SyncFiles(run, written);
  CommitTossed(run, phase, packets, failed);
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
    const int err = run.disk.RemoveFile(packet.found).err();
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
    if (const Status synced = run.disk.SyncDirectory("."); !synced.ok()) {
      run.log.Detail("removals not put on disk: " + synced.Words());
    }
  }
  return failed.empty();
}

}  // namespace gate::rx
