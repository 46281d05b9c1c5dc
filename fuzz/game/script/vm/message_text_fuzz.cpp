// Stores the input as the pending message, as a loaded save may hold it,
// and emits it piece by piece with the null host until it is empty. Each
// call must take a marker or a piece off the front of the text, so that
// what was taken adds up to the stored text; a piece holds no marker and
// never ends inside a character; and the text is used up within 256 calls.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "game/script/vm/ScriptEngine.h"
#include "game/shell/records/GameRecords.h"

namespace {

constexpr int kMaxCalls = 256;

bool IsMarkerAt(std::string_view text, size_t i) {
  return text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'n' || text[i + 1] == 'p');
}

// A piece: no marker at any character boundary, and its last character is
// whole unless it is a lone lead byte that ends the whole text.
void CheckPiece(std::string_view piece, bool endsText) {
  size_t i = 0;
  while (i < piece.size()) {
    if (IsLeadByte(uint8_t(piece[i]))) {
      if (i + 1 == piece.size() && !endsText) std::abort();
      i += 2;
    } else {
      if (IsMarkerAt(piece, i)) std::abort();
      ++i;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One engine for every input: the text and all it touches live in
  // GameData, which starts fresh each time.
  static TScriptEngine engine(nullptr);
  GameData = TGameData();
  GameData.SetMessageText(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string stored = GameData.GetMessageText();
  std::string taken;
  for (int calls = 0; !GameData.IsMessageEmpty(); ++calls) {
    if (calls == kMaxCalls) std::abort();
    const std::string before = GameData.GetMessageText();
    engine.EmitTextChunk();
    const std::string after = GameData.GetMessageText();
    if (after.size() >= before.size() || before.compare(before.size() - after.size(), after.size(), after) != 0) {
      std::abort();
    }
    const std::string_view front = std::string_view(before).substr(0, before.size() - after.size());
    if (!(front.size() == 2 && IsMarkerAt(front, 0))) CheckPiece(front, after.empty());
    taken += front;
  }
  if (taken != stored) std::abort();
  return 0;
}
