// Side by side comparison of our functions with the platform's own that
// holds still on a busy machine: every benchmark runs several repetitions,
// the repetitions of all benchmarks interleaved in random order so that
// ours and the platform's share the machine's ups and downs, and each
// ratio is taken from the two medians of CPU time per iteration.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace tessel::bench {

// One line of the closing table: a case, our benchmark and the platform's.
struct SideBySide {
  std::string label;
  std::string ours;
  std::string platform;
};

class AlternationReporter : public benchmark::ConsoleReporter {
 public:
  explicit AlternationReporter(std::vector<SideBySide> cases);

  // Keeps each repetition's time; shows the aggregates instead of the
  // repetitions (or the single run when there are none).
  void ReportRuns(const std::vector<Run>& runs) override;
  // Prints the table: ours, the platform's (where it was measured) and the
  // ratio of the medians.
  void Finalize() override;

 private:
  std::vector<SideBySide> cases_;
  std::map<std::string, std::vector<double>> nanoseconds_;  // per repetition
};

// Runs the benchmarks with an AlternationReporter; by default nine
// repetitions of at least 0.2 s each, interleaved.  Flags on the command
// line take precedence.
int runInAlternation(int argc, char** argv, std::vector<SideBySide> cases);

}  // namespace tessel::bench
