/*
 * Keeps the per-iteration time of each benchmark as it is reported, then prints the ours/peer
 * ratio for each named pair once the console table is done. ReportRuns fills a map keyed by full
 * benchmark name and then passes the runs on unchanged to the console reporter. Finalize reads
 * only that map, so a pair is matched only against benchmarks that ran in this process.
 */
#include "bench/ratio_reporter.h"

#include <cstdio>

namespace tessel::bench {

RatioReporter::RatioReporter(std::vector<std::pair<std::string, std::string>> pairs)
    : pairs_(std::move(pairs)) {}

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
  for (const Run& run : runs) {
    if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
    // Real time is converted to nanoseconds by its unit, e.g. 12.5 in microseconds gives 12500;
    // any unit other than the three named counts as seconds, and a later run of the same name
    // overwrites the earlier one.
    nanosecondsPerIteration_[run.benchmark_name()] =
        run.GetAdjustedRealTime() * (run.time_unit == benchmark::kNanosecond    ? 1.0
                                     : run.time_unit == benchmark::kMicrosecond ? 1e3
                                     : run.time_unit == benchmark::kMillisecond ? 1e6
                                                                                : 1e9);
  }
  ConsoleReporter::ReportRuns(runs);
}

void RatioReporter::Finalize() {
  ConsoleReporter::Finalize();
  if (pairs_.empty()) return;
  std::printf("\nSide by side, same run (time ratio ours / peer; below 1 means ours is faster):\n");
  for (const auto& [ours, peer] : pairs_) {
    const auto a = nanosecondsPerIteration_.find(ours);
    const auto b = nanosecondsPerIteration_.find(peer);
    // A pair with either name missing, because it was filtered out or misnamed, is silently left
    // out of the table.
    if (a == nanosecondsPerIteration_.end() || b == nanosecondsPerIteration_.end()) continue;
    std::printf("  %-40s %10.1f ns   %-44s %10.1f ns   ratio %.2f\n", ours.c_str(), a->second,
                peer.c_str(), b->second, a->second / b->second);
  }
  std::fflush(stdout);
}

int runWithRatios(int argc, char** argv, std::vector<std::pair<std::string, std::string>> pairs) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter(std::move(pairs));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace tessel::bench
