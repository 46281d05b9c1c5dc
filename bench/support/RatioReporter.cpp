/*
 * Collects each paired benchmark's adjusted CPU time under the pair's shared key as runs are
 * reported, then, after the console output, prints one ours-over-base ratio per key in key order.
 */
#include "bench/support/RatioReporter.h"

#include <cstdio>

namespace zobench {

bool RatioReporter::SplitName(const std::string& name, std::string& key, std::string& side) {
  // "BM_Alloc_Ours/64" -> key "BM_Alloc/64", side "Ours".
  const size_t slash = name.find('/');
  const std::string head = name.substr(0, slash);
  const std::string tail = slash == std::string::npos ? "" : name.substr(slash);
  for (const char* s : {"_Ours", "_Base"}) {
    const std::string suffix = s;
    // Requires text before the suffix, so a name that is only "_Ours" is not split.
    if (head.size() > suffix.size() && head.compare(head.size() - suffix.size(), suffix.size(), suffix) == 0) {
      key = head.substr(0, head.size() - suffix.size()) + tail;
      side = suffix.substr(1);
      return true;
    }
  }
  return false;
}

void RatioReporter::ReportRuns(const std::vector<Run>& reports) {
  ConsoleReporter::ReportRuns(reports);
  for (const Run& run : reports) {
    // Aggregate rows such as means are skipped; with repetitions, the last iteration run of a side
    // wins.
    if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
    std::string key, side;
    if (!SplitName(run.benchmark_name(), key, side)) continue;
    const double t = run.GetAdjustedCPUTime();
    (side == "Ours" ? pairs_[key].ours : pairs_[key].base) = t;
  }
}

void RatioReporter::Finalize() {
  ConsoleReporter::Finalize();
  for (const auto& [key, p] : pairs_) {
    // A side never reported stays at -1, and a zero base would divide by zero.
    if (p.ours < 0 || p.base <= 0) continue;
    std::printf("ratio %s: %.3f (ours %.4g, base %.4g)\n", key.c_str(), p.ours / p.base, p.ours, p.base);
  }
  std::fflush(stdout);
}

}  // namespace zobench
