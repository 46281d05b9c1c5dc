// Loads the input as a string list. Reloading the list's Text, or what
// SaveToStream wrote, must give the same lines again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "rtl/StringList.h"

namespace {

std::vector<AnsiString> LinesOf(const TStringList& list) {
  std::vector<AnsiString> out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(list[i]);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream input;
  input.WriteBuffer(data, int64_t(size));
  input.SetPosition(0);
  TStringList list;
  list.LoadFromStream(input);
  const std::vector<AnsiString> lines = LinesOf(list);

  TStringList again;
  again.SetText(list.Text());
  if (LinesOf(again) != lines) std::abort();

  TMemoryStream saved;
  list.SaveToStream(saved);
  saved.SetPosition(0);
  TStringList loaded;
  loaded.LoadFromStream(saved);
  if (LinesOf(loaded) != lines) std::abort();
  return 0;
}
