// Loads the input as "Scene.tbl", then starts every scene it registered.
// There are no scripts, so every start must fail; a damaged table must
// raise EGameErr and nothing else.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "game/script/vm/ScriptEngine.h"
#include "game/shell/GameErrors.h"
#include "game/shell/records/GameRecords.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream stream;
  if (size > 0) stream.WriteBuffer(data, int64_t(size));
  stream.SetPosition(0);
  TScriptEngine engine(nullptr);
  try {
    engine.LoadSceneTableFrom(stream);
  } catch (const EGameErr&) {
    if (engine.IsTableLoaded()) std::abort();
    return 0;
  }
  if (!engine.IsTableLoaded()) std::abort();
  // The table held together, so its records can be walked here too.
  const uint32_t count = LoadLE32(data + 4);
  size_t at = kSceneTableHeaderBytes;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t length = LoadLE16(data + at);
    const std::string name(reinterpret_cast<const char*>(data + at + kSceneRecordNameOffset));
    if (engine.StartScene(name)) std::abort();
    at += length;
  }
  return 0;
}
