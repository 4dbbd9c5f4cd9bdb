// The encoder against GNU uuencode on the same 100 MB file, in one run.
// Both write their output into the same scratch directory.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "outbound/items/uuencoder.h"

namespace gate::bench {

// Times an encoder called in this process against a child process working on the same
// pseudo-random file, then prints the ratio of the two. main moves into a scratch directory and
// writes the input there before any benchmark runs, because both sides name the file by a relative
// path. The ratio is asked of the reporter that was handed to the run, so it comes last.
constexpr size_t kInputBytes = 100u * 1000 * 1000;
constexpr const char* kInput = "BIG.BIN";

void WriteRandomInput() {
  std::vector<char> bytes(kInputBytes);
  std::mt19937_64 random(1994);
  // Each draw fills eight bytes. 100,000,000 is a multiple of 8, so 12,500,000 draws leave no
  // tail; with a size that is not, the last one to seven bytes would stay zero.
  for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
    const uint64_t r = random();
    std::memcpy(&bytes[i], &r, 8);
  }
  std::ofstream(kInput, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

namespace {

// Runs `uuencode BIG.BIN BIG.BIN > gnu.uue` in the current directory.
bool RunGnuUuencode() {
  const pid_t pid = fork();
  if (pid < 0) return false;
  // The child leaves by _exit, so it neither runs the parent's exit handlers nor flushes its copy
  // of the parent's buffers.
  if (pid == 0) {
    const int out = ::open("gnu.uue", O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (out < 0 || dup2(out, STDOUT_FILENO) < 0) _exit(126);
    execlp("uuencode", "uuencode", kInput, kInput, static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_UuencodeFile(benchmark::State& state) {
  Screen screen;
  for (auto _ : state) benchmark::DoNotOptimize(tx::UuencodeFile(screen, kInput));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kInputBytes));
}

void BM_GnuUuencode(benchmark::State& state) {
  for (auto _ : state) {
    if (!RunGnuUuencode()) {
      state.SkipWithError("uuencode did not run");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kInputBytes));
}

BENCHMARK(BM_UuencodeFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);
BENCHMARK(BM_GnuUuencode)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);

}  // namespace
}  // namespace gate::bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  gate::bench::ScratchDir dir;
  if (chdir(dir.path().c_str()) != 0) return 1;
  gate::bench::WriteRandomInput();
  gate::bench::TimeKeepingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nUuencodeFile / GNU uuencode, 100 MB: %.3f (must stay <= 1.0)\n",
              reporter.Ratio("BM_UuencodeFile", "BM_GnuUuencode"));
  benchmark::Shutdown();
  return 0;
}
