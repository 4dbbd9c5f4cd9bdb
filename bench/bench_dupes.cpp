// rxgate's dupe check on its own, over the profile messages of a packet
// (BENCH_PACKET, made by bench_gen profiles): each message's MSGID found in
// its text as the reader streams it by, then its identity, the lookup in
// the store and the note of it, and at the end the run's new identities
// written into the store and synced -- against an empty store and against
// one holding a year's entries (245,760, all it counts), the last 100 of
// them after its base, or so many that this run lays a new base. The packet is
// read beforehand: reading it is the toss's own work, with or without the
// check.
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/gen_dupes.h"
#include "common/clock.h"
#include "common/command.h"
#include "common/disk_commit.h"
#include "inbound/once/dupe_store.h"
#include "inbound/once/message_identity.h"
#include "inbound/once/msgid_scan.h"
#include "inbound/packets/packet_reader.h"
#include "common/screen.h"
#include "inbound/once/xxh64.h"

namespace gate::bench {
namespace {

struct ReadMessage {
  rx::PackedMessage head;
  rx::MessageText text;
  std::string bytes;  // the text
};

struct Packet {
  std::vector<ReadMessage> messages;
  std::optional<rx::PacketReader> reader;  // for a message without a MSGID
};

Packet& ThePacket() {
  static Packet packet = [] {
    Packet read;
    const char* path = std::getenv("BENCH_PACKET");
    auto file = path ? rx::BufferedFile::Open(path) : std::nullopt;
    if (!file) {
      std::fprintf(stderr, "bench_dupes: BENCH_PACKET names no packet\n");
      std::exit(2);
    }
    read.reader.emplace(std::move(*file));
    rx::PacketReader& reader = *read.reader;
    reader.ReadPacketHeader();
    while (auto head = reader.ReadMessageHead()) {
      ReadMessage message{*head, reader.ReadText(true), {}};
      reader.ReadRange(message.text.begin, message.text.end, [&](std::span<const uint8_t> bytes) {
        message.bytes.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      });
      read.messages.push_back(std::move(message));
    }
    return read;
  }();
  return packet;
}

void BM_MsgidScan(benchmark::State& state) {
  Packet& packet = ThePacket();
  for (auto _ : state) {
    for (const ReadMessage& message : packet.messages) {
      rx::MsgidScan scan;
      scan.Take(reinterpret_cast<const uint8_t*>(message.bytes.data()), message.bytes.size());
      benchmark::DoNotOptimize(scan.Finish());
    }
  }
}
BENCHMARK(BM_MsgidScan)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The run that checks the messages, in a directory holding a store of
// state.range(0) entries of other messages.
void BM_DupeCheck(benchmark::State& state) {
  Packet& packet = ThePacket();
  // Every large block from the kernel, fresh, as in a run of rxgate: its
  // page faults are part of reading the store. (The allocator would
  // otherwise keep the last iteration's pages for the next.)
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  ScratchDir dir;
  const std::string saved = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  Screen screen;
  SystemClock clock;
  PosixCommandRunner runner;
  rx::RxRun run{screen, clock, runner, {}};
  // A year of runs, the last state.range(1) entries after the base: a
  // tail that this run's messages push past kMostTail makes it lay a new
  // base, as one run in every few does.
  const std::vector<uint8_t> bytes =
      DupeStoreBytes(static_cast<uint64_t>(state.range(0)), static_cast<uint64_t>(state.range(1)), 1);
  const std::string made(bytes.begin(), bytes.end());
  std::vector<uint64_t> tossed;
  std::vector<uint64_t> texts;
  for (auto _ : state) {
    state.PauseTiming();
    std::ofstream(std::string(rx::dupes::kFileName), std::ios::binary | std::ios::trunc) << made;
    // On disk, as the last run left it: the check's own sync writes back
    // only what the check wrote.
    gate::SyncFile(std::string(rx::dupes::kFileName));
    tossed.clear();
    texts.clear();
    state.ResumeTiming();
    rx::DupeStore store;
    for (const ReadMessage& message : packet.messages) {
      const uint64_t id = rx::IdentityOf(store.OpenAndGetKey(run), message.head, message.text, *packet.reader);
      // What the sender wrote of a message with a MSGID: the toss hashes
      // its item lines as it decodes them; the whole text here, an upper
      // bound.
      const uint64_t written =
          message.text.msgid.empty()
              ? 0
              : rx::Xxh64Of(store.OpenAndGetKey(run), std::span(reinterpret_cast<const uint8_t*>(message.bytes.data()),
                                                      message.bytes.size())) | 1;
      if (store.OpenAndLookUp(run, id)) continue;
      store.Note(id, written);
      tossed.push_back(id);
      texts.push_back(written);
    }
    benchmark::DoNotOptimize(store.Write(run, tossed, texts, {}, true).ok());
  }
  if (tossed.size() != packet.messages.size()) state.SkipWithError("messages taken for duplicates");
  std::filesystem::current_path(saved);
}
BENCHMARK(BM_DupeCheck)
    ->Args({0, 0})
    ->Args({245760, 100})
    ->Args({245760, rx::dupes::kMostTail - 100})
    ->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace gate::bench

BENCHMARK_MAIN();
