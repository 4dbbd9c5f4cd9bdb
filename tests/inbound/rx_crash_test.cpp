// A power cut at any moment of an rxgate run: the door directory as a file
// system may keep it at each cut (built from the run's writes, syncs,
// renames and removals), then a run to the end on it. Every profile and
// classified ad then stands once in its door file and every net message
// for a member in one whole .PEP, the door's own records stay as they
// were, a packet is gone only when what it held is in the door files, and
// the packets fed again give nothing more.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/crash_images.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_runner.h"
#include "tests/support/recording_disk.h"
#include "tests/support/recording_sink.h"
#include "tests/support/test_seed.h"
#include "common/door_records.h"
#include "tests/inbound/rx_fixture.h"
#include "tests/inbound/rx_packet_fixture.h"
#include "inbound/rx_run.h"
#include "inbound/rx_sequence.h"

namespace gate::rx {
namespace {

using gate::testing::CrashImages;
using gate::testing::RecordingDisk;
using Snapshot = CrashImages::Snapshot;
using testing::Board;
using testing::Message;

// What becomes a record or the text of a .PEP in the door, and the
// gateway message that carries it (none for the door's own records).
struct Item {
  std::string label;
  std::string content;
  std::string subject = {};
  std::string itemText = {};
  int serial = 0;
};

struct FixturePacket {
  std::string name;
  std::vector<size_t> items;  // into Fixture::items
  std::string bytes;
  bool setAside = false;  // one of its items does not decode: it is set aside as .BAD
  std::string badName() const { return name.substr(0, 8) + ".BAD"; }
};

const Message kUndecodable = Message().Subject("PROFILE").Text("+begin\r\n+#86)\r\n+`\r\n");

// A gateway message as a scanner sends it: an AREA line and its MSGID
// (none for serial 0).
Message Echo(std::string subject, const std::string& itemText, int serial) {
  Message message = gate::testing::GatewayMessage(std::move(subject), itemText);
  std::string kludges = "AREA:DUETLINK\r\n";
  if (serial != 0) {
    char msgid[48];
    std::snprintf(msgid, sizeof msgid, "\x01MSGID: 2:250/10 %08x\r\n", serial);
    kludges += msgid;
  }
  message.text = kludges + message.text;
  return message;
}

std::string NoteText(const std::string& line4, const std::string& words) {
  return "From: far\r\nHello\r\nmembers\r\n" + line4 + "\r\n" + words + "\r\n";
}

// The board: the door's own records, what an earlier run tossed, a record
// the door appended since, and the packets of the run whose power cuts are
// taken: profiles, ads and net messages, one profile without a MSGID, two
// messages with the same text twice (their own MSGIDs), a message that
// comes in two packets, a net message for nobody here, and two packets
// with an item that does not decode (kept as .BAD after their commits),
// one holding a profile with the text of one in the other.
struct Fixture {
  std::vector<Item> items;
  std::vector<FixturePacket> packets;
  std::map<std::string, int> expected;  // by label, after a run to the end

  size_t Add(Item item) {
    items.push_back(std::move(item));
    return items.size() - 1;
  }
  size_t DoorRecord(const std::string& label, const RecordLayout& layout, int seed) {
    return Add({label, testing::RecordOf(layout, testing::ItemLines(layout, seed))});
  }
  size_t Record(const std::string& label, const RecordLayout& layout, int seed, int serial) {
    const std::vector<std::string> lines = testing::ItemLines(layout, seed);
    const char* subject = &layout == &ProfileLayout() ? "PROFILE" : "CLASSIFIED";
    return Add({label, testing::RecordOf(layout, lines), subject, gate::testing::CrLfLines(lines), serial});
  }
  size_t Note(const std::string& label, const std::string& words, int serial) {
    const std::string text = NoteText("smith joe", words);
    // The encoding's last group is filled up with NUL bytes: the .PEP holds them.
    std::string content = text;
    content.resize((text.size() + 2) / 3 * 3, '\0');
    return Add({label, content, "MESSAGE", text, serial});
  }
  // Another message with the same text: its own MSGID.
  size_t Again(size_t i, int serial) {
    Item item = items[i];
    item.serial = serial;
    return Add(item);
  }
  void AddPacket(const std::string& name, const std::vector<size_t>& its, std::vector<Message> others = {}) {
    std::vector<Message> messages;
    for (size_t i : its) messages.push_back(Echo(items[i].subject, items[i].itemText, items[i].serial));
    bool setAside = false;
    for (Message& other : others) {
      setAside = setAside || other.text == kUndecodable.text;
      messages.push_back(std::move(other));
    }
    packets.push_back({name, its, testing::Packet(messages), setAside});
  }
  std::string LabelOf(const std::string& content) const {
    for (const Item& item : items) {
      if (item.content == content) return item.label;
    }
    return content.empty() ? "an empty file" : "bytes of no item (" + std::to_string(content.size()) + ")";
  }
};

bool IsNetMessageFile(const std::string& name) { return name.size() == 12 && name.ends_with(".PEP"); }

// What the door files of files hold, by label, and what is wrong with them.
struct Tally {
  std::map<std::string, int> items;
  std::vector<std::string> problems;
};

Tally Count(const Fixture& fixture, const Snapshot& files) {
  Tally tally;
  auto records = [&](const std::string& path, size_t length) {
    const auto file = files.find(path);
    if (file == files.end()) return;
    if (file->second.size() % length != 0) {
      tally.problems.push_back(path + " holds " + std::to_string(file->second.size()) + " bytes");
    }
    for (size_t at = 0; at + length <= file->second.size(); at += length) {
      ++tally.items[fixture.LabelOf(file->second.substr(at, length))];
    }
  };
  records("profile.dat", ProfileLayout().length);
  records("match.ad", ClassifiedLayout().length);
  for (const auto& [path, content] : files) {
    if (IsNetMessageFile(path)) ++tally.items[fixture.LabelOf(content)];
  }
  return tally;
}

// Puts the image in place of the door directory's files; the dupe store's
// unwritten stretches stay holes, as the run left them.
void Restore(const Snapshot& image) {
  for (const auto& entry : std::filesystem::directory_iterator(".")) std::filesystem::remove(entry.path());
  constexpr size_t kBlock = 4096;
  for (const auto& [path, content] : image) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    for (size_t at = 0; at < content.size(); at += kBlock) {
      const size_t n = std::min(kBlock, content.size() - at);
      if (std::string_view(content).substr(at, n).find_first_not_of('\0') == std::string_view::npos) continue;
      ASSERT_EQ(pwrite(fd, content.data() + at, n, static_cast<off_t>(at)), static_cast<ssize_t>(n)) << path;
    }
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(content.size())), 0) << path;
    close(fd);
  }
}

// The disk of the runs after the cut: what they write needs no sync, since
// no power cut is taken in them.
class UnsyncedDisk : public PosixDiskCommit {
 protected:
  int DoSyncFd(int, const std::string&) override { return 0; }
  int DoSyncFdData(int, const std::string&) override { return 0; }
  int DoSyncFile(const std::string&) override { return 0; }
  int DoSyncFileData(const std::string&) override { return 0; }
  int DoSyncDirectory(const std::string&) override { return 0; }
  int DoSyncFileSystem(const std::string&) override { return 0; }
};

// A whole run in the working directory, on the disk given, its records
// written (and their identities put in the dupe store) each recordWriteSize
// bytes.
int RunToTheEnd(DiskCommit& disk, size_t recordWriteSize) {
  gate::testing::RecordingSink sink;
  Screen screen(&sink);
  gate::testing::FakeClock clock({2026, 7, 20, 14, 5, 33});  // a failed decode's pause does not wait
  gate::testing::FakeRunner runner;
  RxRun run{.screen = screen, .clock = clock, .runner = runner, .settings = {}, .disk = disk};
  run.recordWriteSize = recordWriteSize;
  if (recordWriteSize == 1) run.mostTossedHeld = 1;
  return RunRxgate(run, "gate.cfg");
}

// The usual write size, and a write (with its commit into the store) after
// every record, so the packets' records go into the store while they are
// read.
class RxCrash : public ::testing::TestWithParam<size_t> {};

TEST_P(RxCrash, APowerCutAtAnyMomentOfATossLosesAndDoublesNothing) {
  const size_t writeSize = GetParam();
  Board board;
  board.WriteWork("post.dat", std::string("smith joe") + std::string(21, ' ') + "members" + std::string(26, ' '));
  Fixture f;
  // The door's own records.
  const size_t own1 = f.DoorRecord("the door's profile 1", ProfileLayout(), 50);
  const size_t own2 = f.DoorRecord("the door's profile 2", ProfileLayout(), 51);
  board.WriteWork("profile.dat", f.items[own1].content + f.items[own2].content);
  board.WriteWork("match.ad", f.items[f.DoorRecord("the door's ad", ClassifiedLayout(), 52)].content);

  gate::testing::ScopedWorkingDirectory cwd(board.work());
  UnsyncedDisk unsynced;
  // An earlier run, then a member's profile the door appended since.
  f.AddPacket("0000EA01.PKT", {f.Record("earlier profile", ProfileLayout(), 1, 0x101),
                               f.Note("earlier note", "earlier", 0x102)});
  board.WriteWork(f.packets.back().name, f.packets.back().bytes);
  ASSERT_EQ(RunToTheEnd(unsynced, writeSize), kExitHandled);
  f.packets.clear();
  board.WriteWork("profile.dat", board.root.Read("work/profile.dat") +
                                     f.items[f.DoorRecord("the door's later profile", ProfileLayout(), 53)].content);

  const size_t dee = f.Record("Dee's profile", ProfileLayout(), 10, 0x15);
  const size_t twice = f.Note("the same note", "twice", 0x16);
  const size_t p1 = f.Record("profile 1", ProfileLayout(), 11, 0x11);
  f.AddPacket("00000001.PKT", {p1, f.Record("ad 1", ClassifiedLayout(), 12, 0x12), f.Note("note 1", "one", 0x13), dee,
                               twice},
              {Echo("MESSAGE", NoteText("nobody here", "dropped"), 0x14)});
  f.AddPacket("00000002.PKT", {f.Record("profile 2 (no MSGID)", ProfileLayout(), 20, 0),
                               f.Record("ad 2", ClassifiedLayout(), 21, 0x21), f.Note("note 2", "two", 0x22)});
  f.AddPacket("00000003.PKT", {f.Again(dee, 0x31), f.Again(twice, 0x33), p1, f.Record("ad 3", ClassifiedLayout(), 30, 0x34)});
  const size_t p4 = f.Record("profile 4", ProfileLayout(), 40, 0x41);
  f.AddPacket("00000004.PKT", {p4, f.Note("note 4", "four", 0x43)}, {kUndecodable});
  f.AddPacket("00000005.PKT", {f.Again(p4, 0x51), f.Record("ad 5", ClassifiedLayout(), 50, 0x52)}, {kUndecodable});
  for (const Item& item : f.items) ++f.expected[item.label];
  for (const FixturePacket& packet : f.packets) board.WriteWork(packet.name, packet.bytes);

  // The run whose cuts are taken.
  RecordingDisk disk;
  disk.watched = {"."};
  const Snapshot before = disk.Take();
  ASSERT_EQ(RunToTheEnd(disk, writeSize), kExitNotHandled);
  const Snapshot after = disk.Take();
  {
    const Tally tally = Count(f, after);
    EXPECT_EQ(tally.items, f.expected);
    EXPECT_TRUE(tally.problems.empty());
    for (const FixturePacket& packet : f.packets) {
      EXPECT_EQ(after.count(packet.badName()), packet.setAside ? 1u : 0u) << packet.name;
    }
  }

  const CrashImages images(disk, before);
  const uint64_t seed = gate::testing::TestSeed();
  std::mt19937 random(seed);
  for (size_t cut = 0; cut <= images.calls(); ++cut) {
    for (int image = 0; image < 4; ++image) {
      const std::string at = "cut after " + std::to_string(cut) + " of " + std::to_string(images.calls()) +
                             " calls" + (cut > 0 ? " (" + disk.calls[cut - 1].op + ")" : "") + ", image " +
                             std::to_string(image) + ", seed " + std::to_string(seed);
      const Snapshot cutImage = images.At(cut, random);
      // The packets gone from the image: what they held is there.
      std::set<size_t> held;
      for (const FixturePacket& packet : f.packets) {
        if (!cutImage.count(packet.name) && !(packet.setAside && cutImage.count(packet.badName()))) {
          held.insert(packet.items.begin(), packet.items.end());
        }
      }
      std::map<std::string, int> needed;
      for (size_t i : held) ++needed[f.items[i].label];
      const Tally inDoorFiles = Count(f, cutImage);
      for (const auto& [label, count] : needed) {
        EXPECT_GE(inDoorFiles.items.count(label) ? inDoorFiles.items.at(label) : 0, count)
            << at << ": a packet that held " << label << " is gone, and it is not in the door files";
      }

      Restore(cutImage);
      const int status = RunToTheEnd(unsynced, writeSize);
      bool setsOneAside = false;
      std::vector<std::string> badNames;
      for (const FixturePacket& packet : f.packets) {
        setsOneAside = setsOneAside || (packet.setAside && cutImage.count(packet.name));
        if (packet.setAside) badNames.push_back(packet.badName());
      }
      EXPECT_EQ(status, setsOneAside ? kExitNotHandled : kExitHandled) << at;
      RecordingDisk look;
      look.watched = {"."};
      const Snapshot ended = look.Take();
      const Tally tally = Count(f, ended);
      EXPECT_EQ(tally.items, f.expected) << at;
      for (const std::string& problem : tally.problems) ADD_FAILURE() << at << ": " << problem;
      // The door's own records and the earlier run's files as they were.
      for (const auto& [path, content] : before) {
        if (path == "profile.dat" || path == "match.ad") {
          EXPECT_EQ(ended.at(path).substr(0, content.size()), content) << at << ": " << path;
        } else if (IsNetMessageFile(path)) {
          EXPECT_EQ(ended.count(path) ? ended.at(path) : "", content) << at << ": " << path;
        }
      }
      std::vector<std::string> bad;
      for (const auto& [path, content] : ended) {
        EXPECT_FALSE(path.ends_with(".PKT")) << at << ": " << path << " left";
        EXPECT_FALSE(path.starts_with(".rxgate.pep.")) << at << ": " << path << " left";
        if (path.ends_with(".BAD")) bad.push_back(path);
      }
      EXPECT_EQ(bad, badNames) << at;
      for (const FixturePacket& packet : f.packets) {
        if (packet.setAside && ended.count(packet.badName())) {
          EXPECT_EQ(ended.at(packet.badName()), packet.bytes) << at << ": " << packet.badName();
        }
      }

      if (HasFailure()) return;
      // The packets fed again give nothing more (once a cut: each such run
      // costs as much as the images).
      if (image > 0) continue;
      for (const FixturePacket& packet : f.packets) board.WriteWork(packet.name, packet.bytes);
      RunToTheEnd(unsynced, writeSize);
      const Snapshot again = look.Take();
      for (const auto& [path, content] : ended) {
        if (path == "profile.dat" || path == "match.ad" || IsNetMessageFile(path)) {
          EXPECT_EQ(again.count(path) ? again.at(path) : "(gone)", content) << at << ": " << path << " fed again";
        }
      }
      EXPECT_EQ(Count(f, again).items, f.expected) << at << ", fed again";
      if (HasFailure()) return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(WriteSizes, RxCrash, ::testing::Values(size_t{1024 * 1024}, size_t{1}));

}  // namespace
}  // namespace gate::rx
