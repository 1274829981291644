/*
 * The reporter passes the console output on as usual. Alongside it, it collects each repetition's
 * CPU time per iteration, in nanoseconds, by run name. At the end it prints the median of each
 * listed pair of benchmarks and their ratio. runInAlternation puts default flags before the user's
 * and runs all registered benchmarks through it.
 */
#include "bench/alternation_reporter.h"

#include <algorithm>
#include <cstdio>

namespace tessel::bench {

namespace {

double nanosecondsPer(benchmark::TimeUnit unit) {
  switch (unit) {
    case benchmark::kNanosecond:
      return 1.0;
    case benchmark::kMicrosecond:
      return 1e3;
    case benchmark::kMillisecond:
      return 1e6;
    default:
      return 1e9;
  }
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  // With an even count, the two middle values are averaged: {3, 1, 4, 2} sorts to {1, 2, 3, 4} and
  // gives 2.5.
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

AlternationReporter::AlternationReporter(std::vector<SideBySide> cases)
    : cases_(std::move(cases)) {}

void AlternationReporter::ReportRuns(const std::vector<Run>& runs) {
  std::vector<Run> shown;
  for (const Run& run : runs) {
    const bool repetition = run.run_type == Run::RT_Iteration && run.repetitions > 1;
    // Single runs and failed runs are shown. Repetitions of a repeated run are held back, so the
    // console shows only the aggregates the library adds.
    if (!repetition || run.error_occurred) shown.push_back(run);
    // Only successful iteration runs with at least one iteration feed the medians; aggregate rows
    // would otherwise count as samples.
    if (run.run_type != Run::RT_Iteration || run.iterations == 0 || run.error_occurred) continue;
    // CPU time: on a machine shared with other work, the time the process
    // waits for a core is not the code's.
    nanoseconds_[run.run_name.str()].push_back(run.GetAdjustedCPUTime() *
                                               nanosecondsPer(run.time_unit));
  }
  if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
}

void AlternationReporter::Finalize() {
  ConsoleReporter::Finalize();
  std::size_t repetitions = 0;
  for (const auto& [name, samples] : nanoseconds_)
    repetitions = std::max(repetitions, samples.size());
  std::printf(
      "\nMedians of %zu repetitions, interleaved (CPU time per iteration; ratio ours / platform, "
      "below 1 means ours is faster):\n",
      repetitions);
  std::printf("  %-62s %14s %14s %8s\n", "case", "ours", "platform", "ratio");
  for (const SideBySide& line : cases_) {
    const auto ours = nanoseconds_.find(line.ours);
    // A case whose own benchmark never ran, for example because it was filtered out, is left out
    // of the table.
    if (ours == nanoseconds_.end()) continue;
    const double oursNs = median(ours->second);
    const auto platform = nanoseconds_.find(line.platform);
    if (platform == nanoseconds_.end()) {
      std::printf("  %-62s %11.1f ns %14s %8s\n", line.label.c_str(), oursNs, "-", "-");
      continue;
    }
    const double platformNs = median(platform->second);
    std::printf("  %-62s %11.1f ns %11.1f ns %8.2f\n", line.label.c_str(), oursNs, platformNs,
                oursNs / platformNs);
  }
  std::fflush(stdout);
}

int runInAlternation(int argc, char** argv, std::vector<SideBySide> cases) {
  // Defaults first: a flag given again later on the command line wins.
  std::vector<char*> args{argv[0]};
  std::string defaults[] = {"--benchmark_repetitions=9",
                            "--benchmark_enable_random_interleaving=true",
                            "--benchmark_min_time=0.2"};
  for (std::string& flag : defaults) args.push_back(flag.data());
  args.insert(args.end(), argv + 1, argv + argc);
  int count = static_cast<int>(args.size());
  // The array ends with a null entry, as argv does; count leaves it out.
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  AlternationReporter reporter(std::move(cases));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace tessel::bench
