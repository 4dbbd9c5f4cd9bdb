// Posting one profile-sized item into an empty Hudson base and into one
// that holds 60,000 messages: the cost must not depend on the base's size.
// Between iterations (untimed) the base is cut back to what it held, so
// every timed posting meets the same base. Besides: posting an item file
// of 1 MB against `cp` of that file, and the syncs of a run's batch of
// postings on their own: they are made once per run, however many items
// it posts, so the postings are timed without them.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/gen_hudson.h"
#include "common/hudson_format.h"
#include "outbound/door_journal.h"
#include "outbound/posting/hudson_post.h"
#include "tests/outbound/posting/post_item.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_runner.h"

extern char** environ;

namespace gate::bench {
namespace {

using namespace gate::hudson;
constexpr int kBoard = 5;
constexpr int kBigBaseMessages = 60000;

// The real disk, whose syncs are made (and timed, and counted) only when
// the benchmark is about them.
class TimedSyncs : public PosixDiskCommit {
 public:
  bool syncs = false;
  double seconds = 0;
  int count = 0;

 protected:
  int DoSyncFd(int fd, const std::string&) override { return Timed([&] { return gate::SyncFd(fd); }); }
  int DoSyncFdData(int fd, const std::string&) override { return Timed([&] { return gate::SyncFdData(fd); }); }
  int DoSyncFile(const std::string& path) override { return Timed([&] { return gate::SyncFile(path); }); }
  int DoSyncFileData(const std::string& path) override { return Timed([&] { return gate::SyncFileData(path); }); }
  int DoSyncDirectory(const std::string& dir) override { return Timed([&] { return gate::SyncDirectory(dir); }); }
  int DoSyncFileSystem(const std::string& dir) override { return Timed([&] { return gate::SyncFileSystem(dir); }); }

 private:
  template <typename Sync>
  int Timed(Sync sync) {
    ++count;
    if (!syncs) return 0;
    const auto start = std::chrono::steady_clock::now();
    const int err = sync();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return err;
  }
};

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// An item file as item preparation makes it: a begin line, 57 full data
// lines (a profile's 72 lines of item text), the short rest and the end.
std::string WriteProfileItem(const std::string& dir) {
  std::string item = "+begin 644 14030703.$$$\r\n";
  for (int i = 0; i < 57; ++i) item += "+M" + std::string(60, static_cast<char>('!' + i % 60)) + "\r\n";
  item += "+#0V%T\r\n+`\r\n+end\r\n";
  const std::string path = dir + "/14030703.PRO";
  WriteFile(path, std::vector<uint8_t>(item.begin(), item.end()));
  return path;
}

// The five files of a base of `messages` one-block messages on kBoard,
// written directly; an empty base is five empty files.
void BuildBase(const std::string& dir, int messages) {
  if (!gate::bench::WriteHudsonBase(dir, static_cast<uint32_t>(messages), 1, kBoard)) {
    std::fprintf(stderr, "cannot write a base of %d messages in %s\n", messages, dir.c_str());
    std::exit(1);
  }
  if (messages == 0) std::filesystem::resize_file(dir + "/MSGINFO.BBS", 0);
}

// What the base held before a posting, to cut it back to afterwards.
class BaseState {
 public:
  explicit BaseState(const std::string& dir) {
    for (std::string_view name : kBaseFiles) {
      const std::string path = dir + "/" + std::string(name);
      files_.push_back({path, std::filesystem::exists(path) ? std::filesystem::file_size(path) : 0,
                        std::filesystem::exists(path)});
    }
    info_.resize(kInfoLength);
    const int fd = ::open(files_[0].path.c_str(), O_RDONLY);
    if (fd >= 0) {
      info_.resize(static_cast<size_t>(::pread(fd, info_.data(), kInfoLength, 0)));
      ::close(fd);
    }
  }
  void Restore() const {
    for (const auto& f : files_) {
      if (!f.existed || f.length == 0) {
        // An empty file is made anew rather than cut to 0 bytes: ext4
        // flushes a file cut to 0 when it is next closed, a cost no real
        // posting meets.
        ::unlink(f.path.c_str());
        if (f.existed) ::close(::open(f.path.c_str(), O_WRONLY | O_CREAT, 0666));
      } else if (::truncate(f.path.c_str(), static_cast<off_t>(f.length)) != 0) {
        std::perror("truncate");
      }
    }
    if (files_[0].existed && !info_.empty()) {
      const int fd = ::open(files_[0].path.c_str(), O_WRONLY);
      if (::pwrite(fd, info_.data(), info_.size(), 0) < 0) std::perror("pwrite");
      ::close(fd);
    }
  }

 private:
  struct File {
    std::string path;
    uintmax_t length;
    bool existed;
  };
  std::vector<File> files_;
  std::vector<uint8_t> info_;
};

// A base and an item, made once per process for each kind of base.
struct Setup {
  Setup(int messages, bool withFiles) {
    std::filesystem::create_directory(base);
    if (withFiles) BuildBase(base, messages);
    item = WriteProfileItem(dir.path());
  }
  ScratchDir dir;
  std::string base = dir.path() + "/base";
  std::string item;
};

// A posting's run: the board's settings, a clock that stands still, the
// disk's syncs made only when asked for.
struct PostingRun {
  explicit PostingRun(const std::string& base, bool syncs = false) {
    run.settings.sysopFirstName = "Ann";
    run.settings.sysopLastName = "Lee";
    run.settings.messagePath = base;
    run.settings.boardNumber = "5";
    disk.syncs = syncs;
  }
  Screen screen;
  testing::FakeClock clock{{1994, 3, 14, 7, 5, 9}};
  testing::NoPrograms runner;
  TimedSyncs disk;
  tx::TxRun run{.screen = screen, .clock = clock, .runner = runner, .board = kBoard, .disk = disk};
};

void PostRepeatedly(benchmark::State& state, const std::string& base, const std::string& item, ItemKind kind,
                    bool syncs = false) {
  const BaseState before(base);
  PostingRun posting(base, syncs);
  for (auto _ : state) {
    tx::testing::PostItem(posting.run, item, kind);
    state.PauseTiming();
    before.Restore();
    state.ResumeTiming();
  }
}

// An item file of about 1 MB: full data lines, as a large net message gives.
std::string WriteMegabyteItem(const std::string& dir) {
  std::string item = "+begin 644 BIG.3SG\r\n";
  const std::string line = "+M" + std::string(60, 'Q') + "\r\n";
  while (item.size() + line.size() <= (1u << 20) - 13) item += line;
  item += "+ \r\n+`\r\n+end\r\n";
  const std::string path = dir + "/14030703.3JS";
  WriteFile(path, std::vector<uint8_t>(item.begin(), item.end()));
  return path;
}

void BM_PostMegabyteItem(benchmark::State& state) {
  static const Setup setup(0, true);
  static const std::string item = WriteMegabyteItem(setup.dir.path());
  PostRepeatedly(state, setup.base, item, ItemKind::kNetMessage);
}

// The same with the syncs of its run, as a run that posts only it makes:
// the batch's, and the door's journal noting the item.
void BM_PostMegabyteItemWithTheRunsSyncs(benchmark::State& state) {
  static const Setup setup(0, true);
  static const std::string item = WriteMegabyteItem(setup.dir.path());
  const BaseState before(setup.base);
  PostingRun posting(setup.base, true);
  const std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(setup.dir.path());
  tx::DoorJournal journal(posting.disk);
  std::filesystem::current_path(cwd);
  int syncs = 0;
  for (auto _ : state) {
    posting.disk.count = 0;
    {
      tx::PostingBatch batch(posting.run, &journal);
      batch.Post(item, ItemKind::kNetMessage);
      batch.Commit();
    }
    syncs = posting.disk.count;
    state.PauseTiming();
    before.Restore();
    state.ResumeTiming();
  }
  state.counters["syncs"] = syncs;
}

// `cp` of the same file, started and waited for as a command line would.
void BM_CpMegabyteItem(benchmark::State& state) {
  static const Setup setup(0, true);
  static const std::string item = WriteMegabyteItem(setup.dir.path());
  const std::string copy = setup.dir.path() + "/copy.3JS";
  for (auto _ : state) {
    pid_t pid = 0;
    const char* argv[] = {"cp", item.c_str(), copy.c_str(), nullptr};
    if (posix_spawnp(&pid, "cp", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) {
      state.SkipWithError("cp not started");
      break;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    state.PauseTiming();
    ::unlink(copy.c_str());
    state.ResumeTiming();
  }
}

// `cp` of the same file followed by one fsync of the copy: what putting
// 1 MB on disk costs at least.
void BM_CpMegabyteItemAndFsync(benchmark::State& state) {
  static const Setup setup(0, true);
  static const std::string item = WriteMegabyteItem(setup.dir.path());
  const std::string copy = setup.dir.path() + "/copy.3JS";
  for (auto _ : state) {
    pid_t pid = 0;
    const char* argv[] = {"cp", item.c_str(), copy.c_str(), nullptr};
    if (posix_spawnp(&pid, "cp", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) {
      state.SkipWithError("cp not started");
      break;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    const int fd = ::open(copy.c_str(), O_RDONLY);
    if (fd < 0 || ::fsync(fd) != 0) state.SkipWithError("copy not synced");
    if (fd >= 0) ::close(fd);
    state.PauseTiming();
    ::unlink(copy.c_str());
    state.ResumeTiming();
  }
}

// The syncs of a run's batch of postings, however many it posts: one of
// the base's file system for the batch's record and the names before the
// base is written, one for the four appended files and the record before
// the counters count them, the counters' data, the door's journal. Only they are timed (a run that posts one
// profile); their number per run is the counter "syncs".
void BM_SyncsOfARun(benchmark::State& state) {
  static const Setup setup(0, true);
  const BaseState before(setup.base);
  PostingRun posting(setup.base, true);
  // The journal goes into the scratch directory, as into a door's.
  const std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(setup.dir.path());
  tx::DoorJournal journal(posting.disk);
  std::filesystem::current_path(cwd);
  posting.run.journal = &journal;
  tx::TxRun& run = posting.run;
  int syncs = 0;
  for (auto _ : state) {
    before.Restore();
    posting.disk.seconds = 0;
    posting.disk.count = 0;
    {
      tx::PostingBatch batch(run, &journal);
      batch.Post(setup.item, ItemKind::kProfile);
      batch.Commit();
    }
    state.SetIterationTime(posting.disk.seconds);
    syncs = posting.disk.count;
  }
  state.counters["syncs"] = syncs;
}

void BM_PostIntoNewBase(benchmark::State& state) {
  static const Setup setup(0, false);
  PostRepeatedly(state, setup.base, setup.item, ItemKind::kProfile);
}
void BM_PostIntoEmptyBase(benchmark::State& state) {
  static const Setup setup(0, true);
  PostRepeatedly(state, setup.base, setup.item, ItemKind::kProfile);
}
void BM_PostInto60000MessageBase(benchmark::State& state) {
  static const Setup setup(kBigBaseMessages, true);
  PostRepeatedly(state, setup.base, setup.item, ItemKind::kProfile);
}

BENCHMARK(BM_PostIntoNewBase)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_PostIntoEmptyBase)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_PostInto60000MessageBase)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_PostMegabyteItem)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_PostMegabyteItemWithTheRunsSyncs)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_CpMegabyteItem)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_CpMegabyteItemAndFsync)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_SyncsOfARun)->Unit(benchmark::kMicrosecond)->UseManualTime()->Repetitions(5);

}  // namespace
}  // namespace gate::bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  gate::bench::TimeKeepingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n60,000-message base / empty base (five empty files): %.3f (must stay <= 1.2)\n",
              reporter.Ratio("BM_PostInto60000MessageBase", "BM_PostIntoEmptyBase"));
  std::printf("60,000-message base / new base (no files yet):      %.3f\n",
              reporter.Ratio("BM_PostInto60000MessageBase", "BM_PostIntoNewBase"));
  std::printf("posting a 1 MB item file / cp of it:                %.3f (must stay <= 2)\n",
              reporter.Ratio("BM_PostMegabyteItem", "BM_CpMegabyteItem"));
  std::printf("the same 1 MB item with its run's syncs / cp of it: %.3f\n",
              reporter.Ratio("BM_PostMegabyteItemWithTheRunsSyncs", "BM_CpMegabyteItem"));
  std::printf("the syncs of a run (once per run) / posting one profile: %.3f\n",
              reporter.Ratio("BM_SyncsOfARun", "BM_PostIntoEmptyBase"));
  benchmark::Shutdown();
  return 0;
}
