// Console reporter that, after the usual table, prints one line per pair of
// benchmarks BM_<x>_Ours / BM_<x>_Base (same arguments) from the same run:
//   ratio BM_<x>/<args>: 1.23 (ours 4.5 ns, base 3.7 ns)
// A ratio below 1 means ours is faster than the baseline.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace zobench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& reports) override;
  void Finalize() override;

  // The "BM_x/args" key and side ("Ours" or "Base") of a run name; false
  // when the name is not part of a pair.
  static bool SplitName(const std::string& name, std::string& key, std::string& side);

 private:
  struct Pair {
    double ours = -1;
    double base = -1;
  };
  std::map<std::string, Pair> pairs_;
};

}  // namespace zobench
