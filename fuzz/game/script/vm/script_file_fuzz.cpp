// Loads the input as the script its header names, then reads every label
// and string of it and runs it from each label, with the game's commands
// and the null host; an awaited choice is answered at once. EGameErr is an
// allowed end of a run; nothing else may escape.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "game/script/vm/ScriptEngine.h"
#include "game/shell/GameErrors.h"
#include "game/shell/records/GameRecords.h"

namespace {

constexpr uint32_t kBudget = 10000;

bool Load(TScriptEngine& engine, int32_t n, const uint8_t* data, size_t size) {
  TMemoryStream stream;
  if (size > 0) stream.WriteBuffer(data, int64_t(size));
  return engine.LoadScriptFrom(n, stream);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int32_t n = size >= 12 ? int32_t(LoadLE32(data + kQdrScriptNoOffset)) : 0;
  ResetGameRecords();
  TScriptEngine engine(nullptr);
  if (!Load(engine, n, data, size)) {
    if (engine.LoadedScript() != -1) std::abort();
    return 0;
  }
  // The file held together: its blocks and strings can be walked here.
  const uint32_t codeOffset = LoadLE32(data + kQdrCodeOffsetOffset);
  const uint32_t codeSize = LoadLE32(data + kQdrCodeSizeOffset);
  const uint32_t blocks = LoadLE32(data + kQdrLabelCountOffset);
  std::vector<std::string> labels;
  for (uint32_t i = 0, at = 0; i < blocks; ++i) {
    const uint8_t* block = data + codeOffset + at;
    labels.emplace_back(reinterpret_cast<const char*>(block + kLabelBlockHeaderBytes));
    const uint32_t entry = engine.FindLabel(labels.back());
    if (entry == 0 || entry > codeSize) std::abort();
    at += LoadLE32(block);
  }
  for (uint32_t id = 1; id <= engine.StringCount(); ++id) engine.ExpandMessageText(engine.GetScriptString(int32_t(id)));
  try {
    engine.GetScriptString(int32_t(engine.StringCount() + 1));
    std::abort();
  } catch (const EGameErr&) {
  }

  for (const std::string& label : labels) {
    // A far call or a return may have left another script, or none.
    if (!Load(engine, n, data, size)) std::abort();
    GameData.ClearStack();
    GameData.ClearCallStack();
    GameData.SetMessageText("");
    GameData.ScriptNo = n;
    GameData.ScriptStamp = int32_t(engine.LoadedStamp());
    GameData.Position = int32_t(engine.FindLabel(label));
    GameData.Stopped = 0;
    GameData.Waiting = 0;
    uint32_t used = 0;
    try {
      while (used < kBudget) {
        if (GameData.Waiting) engine.PushResult(int32_t(used));
        if (engine.RunUntilYield(kBudget - used)) break;
        used += engine.LastSteps();
        if (engine.LastSteps() == 0 && !GameData.Waiting) ++used;
      }
    } catch (const EGameErr&) {
    }
  }
  return 0;
}
