/*
 * Runs the selected benchmarks through a RatioReporter; unrecognized command-line arguments make
 * it exit with 1.
 */
#include <benchmark/benchmark.h>

#include "bench/support/RatioReporter.h"

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  zobench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
