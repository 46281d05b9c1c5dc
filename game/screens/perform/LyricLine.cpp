// The lyric line. In high quality the words are drawn at twice the size
// on the glyph canvas, averaged down into the text picture and spread into
// the halo picture; the panel's OnDraw then takes the halo from the screen
// and adds the text within the words' band. In normal mode the words are
// drawn into the panel's own colour-keyed picture with a dark outline and
// the panel draws itself. The font is selected into the canvas once, at
// set-up, for every line of words.
#include "game/screens/perform/LyricLine.h"

#include <algorithm>

#include "game/screens/perform/OwnedPtr.h"
#include "game/screens/perform/PerformDrawing.h"
#include "game/shell/GameGlobals.h"
#include "game/shell/assets/Pictures.h"
#include "media/text/Zoalphadib.h"
#include "media/text/Zodrawcontext.h"
#include "media/text/Zorgbdib.h"
#include "rtl/Graphics.h"

namespace {

constexpr TZoRGB kLyricKey{0, 255, 0};
constexpr uint32_t kLyricColour = 0xFFFFFF;
// The lyric face and its height in the two word modes.
constexpr const char* kLyricFace = "Tahoma";
constexpr int32_t kLyricHeightNormal = -24;
constexpr int32_t kLyricHeightHigh = -48;
// Panel mask modes: the colour key, and nothing drawn (the OnDraw paints).
constexpr int kLyricMaskKey = 2;
constexpr int kLyricMaskNone = 3;
// The longest words the line measures: the word buffer's size.
constexpr size_t kLyricMaxBytes = 32768;

TBitDepth LyricDepth() { return PixelBytes.load() == 3 ? bd24 : bd32; }

// A created picture of the screen's depth, entered with the memory manager.
TZoRGBBits* LyricPicture(int32_t w, int32_t h) {
  if (MemMan == nullptr) return nullptr;
  TZoRGBBits* bits = MemMan->CreateVCL<TZoRGBBits>();
  if (bits == nullptr) return nullptr;
  bits->SetBitDepth(LyricDepth());
  bits->SetWidth(w);
  bits->SetHeight(h);
  if (!bits->Create()) DeleteOwned(bits);
  return bits;
}

}  // namespace

bool TLyricLine::Setup() {
  if (mode_ == kWordsOff) return true;
  if (panel_ == nullptr || MemMan == nullptr) return false;
  const int32_t w = panel_->SizeX(), h = panel_->SizeY();
  TDrawContext* dc = nullptr;
  bool gotDc = false;
  if (mode_ == kWordsHigh) {
    panel_->SetMaskMode(kLyricMaskNone);
    text_ = LyricPicture(w, h);
    halo_ = LyricPicture(w, h);
    if (text_ == nullptr || halo_ == nullptr) return false;
    canvas_ = MemMan->CreateVCL<TZoAlphaDib>();
    if (canvas_ == nullptr) return false;
    canvas_->SetWidth(2 * w);
    canvas_->SetHeight(2 * h);
    if (!canvas_->Create()) return false;
    gotDc = canvas_->GetDC(&dc);
  } else {
    TZoRGBDib* dib = MemMan->CreateVCL<TZoRGBDib>();
    if (dib == nullptr) return false;
    dib->SetBitDepth(LyricDepth());
    dib->SetWidth(w);
    dib->SetHeight(h);
    if (!dib->Create()) {
      DeleteOwned(dib);
      return false;
    }
    panel_->SetImage(dib);
    panel_->SetMaskMode(kLyricMaskKey);
    panel_->SetColorKey(kLyricKey);
    gotDc = dib->GetDC(&dc);
  }
  TFont font;
  font.Name = kLyricFace;
  font.Pitch = fpFixed;
  font.Height = mode_ == kWordsHigh ? kLyricHeightHigh : kLyricHeightNormal;
  font_ = GetAntiAliasedFont(&font);
  if (gotDc && dc != nullptr) {
    if (font_) dc->SelectFont(font_);
    dc->SetBkMode(bkTransparent);
    dc->SetTextColor(kLyricColour);
    dc->TextOut(0, 0, " ");
  }
  return true;
}

void TLyricLine::Release() {
  // Deleting a canvas takes its drawing context back.
  if (panel_ != nullptr) FreePanelPicture(panel_);
  DeleteOwned(canvas_);
  DeleteOwned(text_);
  DeleteOwned(halo_);
  font_.reset();
}

void TLyricLine::Show(std::string_view text) {
  if (mode_ == kWordsOff || panel_ == nullptr) return;
  if (text.empty()) {
    panel_->SetVisible(false);
    return;
  }
  length_ = int32_t(std::min(text.size(), kLyricMaxBytes));
  if (mode_ == kWordsHigh)
    DrawWordsHigh(canvas_, text_, halo_, font_, text);
  else
    DrawWordsNormal(panel_->Image(), font_, text);
  panel_->SetVisible(true);
  panel_->SetModify();
}

bool TLyricLine::Draw(TZoRGBBits* dest, int X, int Y, int SX, int SY, int DX, int DY) {
  if (mode_ != kWordsHigh) return false;
  DrawWordsBand(dest, X, Y, SX, SY, DX, DY, text_, halo_, length_);
  return true;
}
