// One frame's allowance of a script that never yields (kScriptStepsPerFrame
// steps of arithmetic, stack shuffles and jumps through RunUntilYield)
// against copying one 640 x 480 x 4 frame with memcpy. Each case also
// reports its time per frame as a fraction of the 33.3 ms budget of 30
// frames a second ("budget"): what such a script costs every frame, and
// so whether the allowance is right.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/support/FrameBudget.h"
#include "game/script/vm/ScriptEngine.h"
#include "game/shell/records/GameRecords.h"
#include "tools/vlasm/VlasmTool.h"

namespace {

using zobench::Budget;

const char kLoop[] =
    ".script 1\n.public s\n"
    "@l: push 3\npush 4\nadd\ndup\nmul\npush 1\nswap\nsetvar\n"
    "push 7\npush 8\nswap\ndupunder\nswap23\npop\npop\npop\n"
    "getvar 1\npush 0\nlt\njz @l\njmp @l\n";

void BM_Allowance_Ours(benchmark::State& state) {
  ResetGameRecords();
  const TVlasmResult r = Assemble({{"loop.vls", kLoop}});
  if (r.Failed || r.Files.empty()) std::abort();
  TMemoryStream file;
  file.WriteBuffer(r.Files[0].Bytes.data(), int64_t(r.Files[0].Bytes.size()));
  TScriptEngine engine(nullptr);
  if (!engine.LoadScriptFrom(1, file)) std::abort();
  GameData.ClearStack();
  GameData.ClearCallStack();
  GameData.ScriptNo = 1;
  GameData.Position = int32_t(engine.FindLabel("s"));
  GameData.Stopped = 0;
  GameData.Waiting = 0;
  for (auto _ : state) {
    engine.RunUntilYield();
    if (!engine.OutOfBudget()) std::abort();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kScriptStepsPerFrame);
  Budget(state);
}

// The baseline: one 640 x 480 x 4 frame copied.
void BM_Allowance_Base(benchmark::State& state) { zobench::FrameCopy(state); }

}  // namespace

BENCHMARK(BM_Allowance_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Allowance_Base)->Unit(benchmark::kMicrosecond);
