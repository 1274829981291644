// Side by side comparison of our functions with the platform's own that
// holds still on a busy machine.
//
// Google Benchmark first prints its usual table (one run of each
// benchmark).  The ratios come from a second phase: for each case, ours and
// the platform's run in alternation, in slices of about a millisecond each
// (which side goes first alternates from pair to pair), and each pair of
// adjacent slices gives one ratio; the table shows the median of those
// ratios.  Both sides of a pair run within two milliseconds of each other,
// so a change in the machine's load (another build starting, caches flushed
// by a neighbour) moves both alike and cancels out of the ratio.  The
// medians of whole repetitions a second apart did not hold still: their CPU
// times varied by 13-17% from repetition to repetition at a load of 5-6 on
// two cores, and two runs back to back disagreed by up to a fifth.  The
// slices are timed by the monotonic clock (under Wine a process's CPU time
// advances in ticks of 10 ms, coarser than a slice); a slice in which the
// process was preempted gives an outlier that the median leaves out.  The
// process is pinned to the processor it starts on, so that neither side
// pays for a move to a cold cache, and the heap is given a free region that
// stays committed, so that neither side's results pay page faults that
// depend on what the program allocated before.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace tessel::bench {

// Runs `iterations` iterations of one side.
using Work = std::function<void(std::size_t iterations)>;

// One line of the closing table: a case, our work and the platform's (none
// on the host build, which prints ours alone).
struct SideBySide {
  std::string label;
  Work ours;
  Work platform;
};

// Runs the registered benchmarks with Google Benchmark's console reporter,
// then each case in paired alternation for --pair_seconds (default 3)
// seconds, and prints the table.  Other flags go to Google Benchmark.
int runInAlternation(int argc, char** argv, std::vector<SideBySide> cases);

}  // namespace tessel::bench
