// Text from game data drawn with the test bitmap font into small DIB
// bitmaps and planes: the first bytes pick the origin, the format, the
// direction and the colour; the rest is the text.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "media/text/Zoalphadib.h"
#include "media/text/Zodrawcontext.h"
#include "media/text/Zorgbdib.h"
#include "rtl/Object.h"
#include "tests/support/TextTestFont.h"

// fontconfig keeps a few small blocks of its own past the end of the
// process; they are not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

struct TFonts {
  std::shared_ptr<const plat::Font> plain;
  std::shared_ptr<const plat::Font> grey;
  std::shared_ptr<const plat::Font> underlined;
};

TFonts Load() {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("zo_text_out_" + std::to_string(getpid()) + ".bdf")).string();
  auto service = zotest::MakeTestTextService(path);
  plat::SetTextService(service);
  TFont f;
  f.Name = zotest::kTestFace;
  f.Height = -8;
  TFonts fonts{GetNonAntiAliasedFont(&f), GetAntiAliasedFont(&f), nullptr};
  f.Style = {fsUnderline, fsStrikeOut};
  fonts.underlined = GetNonAntiAliasedFont(&f);
  // The fonts hold the face open; the file may go.
  std::filesystem::remove(path);
  return fonts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const TFonts fonts = Load();
  if (size < 6 || !fonts.plain) return 0;
  const int32_t x = int8_t(data[0]);
  const int32_t y = int8_t(data[1]);
  const uint8_t pick = data[2];
  const uint32_t colour = uint32_t(data[3]) << 16 | uint32_t(data[4]) << 8 | data[5];
  const std::string_view text(reinterpret_cast<const char*>(data + 6), size - 6);
  const TDIBDirection direction = (pick & 0x08) ? ddTopDown : ddBottomUp;
  const auto& font = (pick & 0x30) == 0x10 ? fonts.grey : (pick & 0x30) == 0x20 ? fonts.underlined : fonts.plain;

  TDrawContext* dc = nullptr;
  TSize extent;
  if (pick & 0x40) {
    std::unique_ptr<TZoAlphaDib, TObjectDeleter> plane(new TZoAlphaDib(nullptr));
    plane->SetDirection(direction);
    plane->SetWidth(23);
    plane->SetHeight(11);
    if (!plane->Create() || !plane->GetDC(&dc)) return 0;
    dc->SelectFont(font);
    dc->SetTextColor(colour);
    dc->TextOut(x, y, text);
    dc->GetTextExtent(text, extent);
    return 0;
  }
  static const TPixFormat kFormats[] = {pf16_565, pf16_555, pf16_5551, pf16_4444, pf24_888, pf32_888, pf32_8888};
  std::unique_ptr<TZoRGBDib, TObjectDeleter> dib(new TZoRGBDib(nullptr));
  dib->SetPixFormat(kFormats[(pick & 0x07) % 7]);
  dib->SetDirection(direction);
  dib->SetWidth(21);
  dib->SetHeight(13);
  if (!dib->Create() || !dib->GetDC(&dc)) return 0;
  dc->SelectFont(font);
  dc->SetTextColor(colour);
  dc->TextOut(x, y, text);
  dc->GetTextExtent(text, extent);
  if (pick & 0x80) {
    dib->Resize(7, 3);
    dc->TextOut(y, x, text);
  }
  return 0;
}
