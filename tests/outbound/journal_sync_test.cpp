// The journal's lines are synced through the descriptor that wrote them:
// another user of the door directory who renames the journal away and puts
// a file of their own at its name between the write and the sync must not
// get that file synced in its place, with the lines left unsynced.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/disk_commit.h"
#include "outbound/door_journal.h"
#include "tests/support/temp_dir.h"

namespace gate::tx {
namespace {

ino_t InodeAt(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The real disk, on which every write to the journal is followed at once
// by its name going to another file; it notes which file each sync met.
class NameTakenAfterEachWrite : public PosixDiskCommit {
 public:
  std::vector<ino_t> written;  // the journal as each write found it
  std::vector<ino_t> synced;   // the file each sync of it reached

 protected:
  int DoWrite(int fd, const std::string& path, const void* data, size_t size) override {
    const int err = PosixDiskCommit::DoWrite(fd, path, data, size);
    struct stat st {};
    ::fstat(fd, &st);
    written.push_back(st.st_ino);
    std::rename(path.c_str(), (path + ".moved").c_str());
    std::ofstream(path) << "another user's file\n";
    return err;
  }
  int DoSyncFd(int fd, const std::string& path) override {
    struct stat st {};
    ::fstat(fd, &st);
    synced.push_back(st.st_ino);
    return PosixDiskCommit::DoSyncFd(fd, path);
  }
  int DoSyncFile(const std::string& path) override {
    synced.push_back(InodeAt(path));
    return PosixDiskCommit::DoSyncFile(path);
  }
};

TEST(JournalSync, EachSyncReachesTheFileItsLinesWentToEvenWhenItsNameIsTakenMeanwhile) {
  const ItemIdentity item{.dev = 1, .ino = 2, .size = 3, .mtime = 4, .name = "00000001.PRO"};
  struct Case {
    const char* what;
    std::function<void(NameTakenAfterEachWrite&)> append;
  } cases[] = {
      {"a begun unit line",
       [](NameTakenAfterEachWrite& disk) {
         UnitLine begun;
         begun.unit = 1;
         begun.item = "00000001.PRO";
         begun.source = "PROFILE.DAT";
         DoorJournal journal(disk);
         journal.Note(begun);
       }},
      {"the lines of a posted batch",
       [&](NameTakenAfterEachWrite& disk) {
         DoorJournal journal(disk);
         journal.NotePosted(DoorJournal::PostedText(7, item));
       }},
      {"the lines of a batch another run left",
       [&](NameTakenAfterEachWrite& disk) {
         CompleteJournal(disk, std::string(kJournalName), 7, DoorJournal::PostedText(7, item));
       }},
  };
  const std::filesystem::path before = std::filesystem::current_path();
  for (const Case& c : cases) {
    testing::TempDir dir;
    std::filesystem::current_path(dir.path());
    NameTakenAfterEachWrite disk;
    c.append(disk);
    std::filesystem::current_path(before);
    ASSERT_EQ(disk.written.size(), 1u) << c.what;
    EXPECT_EQ(disk.synced, disk.written) << c.what;
    EXPECT_EQ(InodeAt(dir / (std::string(kJournalName) + ".moved")), disk.written.front()) << c.what;
  }
}

}  // namespace
}  // namespace gate::tx
