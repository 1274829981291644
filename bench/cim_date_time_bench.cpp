// Cost per call of reading and writing the CIM DATETIME text.
#include <benchmark/benchmark.h>

#include "bench/ratio_reporter.h"
#include "common/cim_date_time.h"

namespace {

void Parse(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(tessel::CimDateTime::parse("20021231235959.123456-300"));
  }
}
BENCHMARK(Parse);

void ToText(benchmark::State& state) {
  const tessel::CimDateTime value = tessel::CimDateTime::parse("20021231235959.123456-300");
  for (auto _ : state) benchmark::DoNotOptimize(value.toText());
}
BENCHMARK(ToText);

}  // namespace

int main(int argc, char** argv) {
  return tessel::bench::runWithRatios(argc, argv, {});
}
