// Reads the input as a marked CSV table, then asks every getter about
// every cell near the table (and just outside it). Texts from GetText must
// agree with GetAnsiString, and a failed Read must leave the reader empty.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/text/Zocsvread.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream input;
  input.WriteBuffer(data, int64_t(size));
  input.SetPosition(0);
  TZoCsvRead csv;
  if (!csv.Read(&input)) {
    if (csv.GetSizeX() != 0 || csv.GetSizeY() != 0 || csv.GetAnsiString(0, 0) != "") std::abort();
    return 0;
  }
  if (csv.GetSizeX() < 1 || csv.GetSizeY() < 1) std::abort();
  const int maxX = std::min(csv.GetSizeX(), 40);
  const int maxY = std::min(csv.GetSizeY(), 40);
  for (int y = -1; y <= maxY; ++y) {
    for (int x = -1; x <= maxX; ++x) {
      const AnsiString text = csv.GetAnsiString(x, y);
      (void)csv.GetValue(x, y);
      for (int room : {-1, 0, 1, 3, 64}) {
        // An exact-size buffer, so a write past size shows.
        std::vector<char> buffer(size_t(std::max(room, 1)), '\x7f');
        const bool ok = csv.GetText(x, y, buffer.data(), room);
        if (!ok) continue;
        const size_t copied = std::min(text.size(), size_t(room));
        if (std::memcmp(buffer.data(), text.data(), copied) != 0) std::abort();
      }
    }
  }
  csv.SetPos(0, 0);
  char buffer[8];
  for (int x = 0; x <= maxX; ++x) {
    (void)csv.GetValue();
    (void)csv.GetAnsiString();
    (void)csv.GetText(buffer, int(sizeof buffer));
  }

  // The cell primitives on the raw input as one line.
  const AnsiString line(reinterpret_cast<const char*>(data), size);
  for (int p = 0; p <= int(std::min<size_t>(size, 256)) + 1; ++p) {
    const int q = TZoCsvRead::NextCell(line, p);
    if (q != 0 && (q <= p || size_t(q) > size)) std::abort();
    if (TZoCsvRead::CutCell(line, p).size() > size) std::abort();
  }
  return 0;
}
