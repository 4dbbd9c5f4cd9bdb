// What the benchmarks of this directory share: a scratch directory, and a
// reporter that keeps each benchmark's time so a run can print ratios.
#pragma once

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace gate::bench {

class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "gatebench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::perror("mkdtemp");
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The console report as usual; besides, the best seconds per iteration of
// every benchmark function over its repetitions.
class TimeKeepingReporter : public benchmark::ConsoleReporter {
 public:
  TimeKeepingReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0) continue;
      const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
      auto [it, fresh] = seconds_.emplace(run.run_name.function_name, seconds);
      if (!fresh && seconds < it->second) it->second = seconds;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // The time of a over the time of b, or 0 when either did not run.
  double Ratio(const std::string& a, const std::string& b) const {
    auto ta = seconds_.find(a), tb = seconds_.find(b);
    return ta == seconds_.end() || tb == seconds_.end() || tb->second == 0 ? 0 : ta->second / tb->second;
  }

 private:
  std::map<std::string, double> seconds_;
};

}  // namespace gate::bench
