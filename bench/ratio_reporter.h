// A console reporter that also prints, at the end of the run, the time of
// each of our benchmarks against its peer measured in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tessel::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Pairs of benchmark names (ours, peer), printed as "ours/peer" time ratio.
  explicit RatioReporter(std::vector<std::pair<std::string, std::string>> pairs);

  void ReportRuns(const std::vector<Run>& runs) override;
  void Finalize() override;

 private:
  std::vector<std::pair<std::string, std::string>> pairs_;
  std::map<std::string, double> nanosecondsPerIteration_;
};

// Runs the benchmarks given on the command line with a RatioReporter.
int runWithRatios(int argc, char** argv, std::vector<std::pair<std::string, std::string>> pairs);

}  // namespace tessel::bench
