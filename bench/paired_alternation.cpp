#include "bench/paired_alternation.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#endif

namespace tessel::bench {

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kSliceSeconds = 0.001;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Keeps the process on the processor it runs on now.  Best effort: where
// the system refuses, the run goes on unpinned.
void pinToOneProcessor() {
#ifdef _WIN32
  const DWORD current = GetCurrentProcessorNumber();
  if (current < 64) SetProcessAffinityMask(GetCurrentProcess(), DWORD_PTR{1} << current);
#else
  const int current = sched_getcpu();
  if (current < 0) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(current, &set);
  sched_setaffinity(0, sizeof set, &set);
#endif
}

// Gives the heap free regions in its middle for the inputs and results of
// the cases.  A block freed at the end of a heap region is partly
// decommitted (under Wine, all beyond its first 64 KB), and a region whose
// only block is freed is given back whole; the next allocation of that size
// then pays a page fault for each page it touches.  Which results fell in
// such a place depended on what the program had allocated before: a
// 64K-unit result cost 11 us in one program and 40 us in another, on both
// sides alike, a constant that said nothing about either side and buried
// the difference between them.  A large block freed in front of a live one
// (its fence) stays committed, and the heap takes blocks from such a free
// block before it takes them from the end of a region.  Several rooms leave
// space when small blocks that live long split them.  Each block is below
// the size for which the heap makes a mapping of its own (1 MB under Wine).
void steadyHeap() {
  constexpr std::size_t kBlock = 960 * 1024;
  constexpr int kRooms = 3;
  static void* fences[kRooms];  // live as long as the process
  void* rooms[kRooms];
  for (int i = 0; i < kRooms; ++i) {
    rooms[i] = std::malloc(kBlock);
    fences[i] = std::malloc(kBlock);
  }
  benchmark::DoNotOptimize(fences);
  for (void* room : rooms) std::free(room);
}

// Seconds that `iterations` iterations of `work` take.
double timed(const Work& work, std::size_t iterations) {
  const Clock::time_point start = Clock::now();
  work(iterations);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The number of iterations that fill a slice, found by doubling (which also
// warms the caches and the allocator).
std::size_t sliceIterations(const Work& work) {
  std::size_t iterations = 1;
  while (iterations < (std::size_t{1} << 30)) {
    const double seconds = timed(work, iterations);
    if (seconds >= kSliceSeconds) {
      const double scaled = static_cast<double>(iterations) * kSliceSeconds / seconds;
      return std::max<std::size_t>(1, static_cast<std::size_t>(scaled));
    }
    iterations *= 2;
  }
  return iterations;
}

struct Outcome {
  double oursNs = 0;
  double platformNs = 0;
  double ratio = 0;
  std::size_t pairs = 0;
};

Outcome runPaired(const SideBySide& line, double seconds) {
  Outcome outcome;
  std::vector<double> ours;
  std::vector<double> platform;
  std::vector<double> ratios;
  // Sized for every slice up front: a vector that grows while the cases
  // run would leave its old blocks among their results.
  const auto slices = static_cast<std::size_t>(seconds / kSliceSeconds) + 4;
  ours.reserve(slices);
  platform.reserve(slices);
  ratios.reserve(slices);
  const std::size_t oursIterations = sliceIterations(line.ours);
  const std::size_t platformIterations = line.platform ? sliceIterations(line.platform) : 0;
  const auto perIteration = [](double s, std::size_t n) {
    return s * 1e9 / static_cast<double>(n);
  };
  const Clock::time_point end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                   std::chrono::duration<double>(seconds));
  do {
    if (!line.platform) {
      ours.push_back(perIteration(timed(line.ours, oursIterations), oursIterations));
      continue;
    }
    double a = 0;
    double b = 0;
    if (ours.size() % 2 == 0) {
      a = timed(line.ours, oursIterations);
      b = timed(line.platform, platformIterations);
    } else {
      b = timed(line.platform, platformIterations);
      a = timed(line.ours, oursIterations);
    }
    ours.push_back(perIteration(a, oursIterations));
    platform.push_back(perIteration(b, platformIterations));
    ratios.push_back(ours.back() / platform.back());
  } while (Clock::now() < end || ours.size() < 3);
  outcome.oursNs = median(ours);
  outcome.pairs = ours.size();
  if (line.platform) {
    outcome.platformNs = median(platform);
    outcome.ratio = median(ratios);
  }
  return outcome;
}

// Takes --pair_seconds=S out of the arguments.
double takePairSeconds(std::vector<char*>& args) {
  constexpr const char* kFlag = "--pair_seconds=";
  double seconds = 3.0;
  for (auto it = args.begin(); it != args.end();) {
    if (*it != nullptr && std::strncmp(*it, kFlag, std::strlen(kFlag)) == 0) {
      seconds = std::atof(*it + std::strlen(kFlag));
      it = args.erase(it);
    } else {
      ++it;
    }
  }
  return seconds;
}

}  // namespace

int runInAlternation(int argc, char** argv, std::vector<SideBySide> cases) {
  steadyHeap();
  std::vector<char*> args(argv, argv + argc);
  const double pairSeconds = takePairSeconds(args);
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  pinToOneProcessor();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf(
      "\nIn alternation, slices of about 1 ms, %.1f s per case (median time per iteration; "
      "ratio: median of the ratios of adjacent slices, ours / platform, below 1 means ours is "
      "faster):\n",
      pairSeconds);
  std::printf("  %-62s %14s %14s %8s %7s\n", "case", "ours", "platform", "ratio", "pairs");
  for (const SideBySide& line : cases) {
    const Outcome outcome = runPaired(line, pairSeconds);
    if (!line.platform) {
      std::printf("  %-62s %11.1f ns %14s %8s %7zu\n", line.label.c_str(), outcome.oursNs, "-", "-",
                  outcome.pairs);
    } else {
      std::printf("  %-62s %11.1f ns %11.1f ns %8.2f %7zu\n", line.label.c_str(), outcome.oursNs,
                  outcome.platformNs, outcome.ratio, outcome.pairs);
    }
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace tessel::bench
