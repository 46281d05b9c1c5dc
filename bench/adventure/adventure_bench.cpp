// Two frames of the adventure screen at 4 bytes per pixel on the headless
// window, each against a memcpy of one 640 x 480 x 4 frame, with its time
// per frame as a fraction of the 33.3 ms budget of 30 frames a second
// ("budget"):
// - the worst frame a script may take: a message loop at text speed 0
//   through the real text windows, run until the frame's step allowance
//   or its cap of runs, then the incremental draw;
// - a frame of the map opening: its frame picture blended over the whole
//   screen.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/support/FrameBudget.h"
#include "game/script/adventure/AvgU.h"
#include "game/script/adventure/MapU.h"
#include "tests/support/game/AdvRig.h"

namespace {

using zobench::Budget;

void BM_ScriptFrame_Ours(benchmark::State& state) {
  zotest::AdvRig rig;
  rig.Begin("textspeed 0\nmes_on\n@l: msg \"x\"\nnewpage\njmp @l");
  // Past the message window's opening, into the loop.
  if (rig.unit == nullptr || !rig.TicksUntil([&] { return rig.unit->State() == asRun; })) {
    state.SkipWithError("the loop did not start");
    return;
  }
  for (auto _ : state) rig.screen->Ticks(1);
  if (rig.unit->State() != asRun) state.SkipWithError("the loop reached a wait");
  Budget(state);
}

void BM_MapOpening_Ours(benchmark::State& state) {
  zotest::AdvRig rig;
  rig.stageBusyFrames = 0;
  rig.Begin("map_all\nmap\nend");
  if (rig.unit == nullptr || !rig.TicksUntil([&] { return rig.unit->State() == asMapWait; })) {
    state.SkipWithError("the map did not open");
    return;
  }
  TMapUnit& map = *rig.unit->Map();
  for (auto _ : state) {
    state.PauseTiming();
    map.OpenMap(false);
    state.ResumeTiming();
    // The counter steps from 4 to 3: the frame at level 96, everywhere.
    rig.screen->Ticks(1);
  }
  Budget(state);
}

// The baseline of every case: one 640 x 480 x 4 frame copied.
void BM_ScriptFrame_Base(benchmark::State& state) { zobench::FrameCopy(state); }
void BM_MapOpening_Base(benchmark::State& state) { zobench::FrameCopy(state); }

}  // namespace

BENCHMARK(BM_ScriptFrame_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScriptFrame_Base)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MapOpening_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MapOpening_Base)->Unit(benchmark::kMicrosecond);
