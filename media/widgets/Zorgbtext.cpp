// Rendering keeps two invariants the panel's drawing relies on:
// - plain: every pixel of the colour buffer is either a glyph pixel in the
//   text colour or the key colour, and the key differs from the text colour
//   in every packed channel, so the keyed draw shows exactly the glyphs;
// - anti-aliased: the colour buffer is a flat fill of the text colour and
//   the alpha plane is the integer mean of each 2 x 2 block of a canvas on
//   which the glyphs (never themselves smoothed) are 255 on 0, so every
//   alpha value is 0, 63, 127, 191 or 255.
// The origin of a centred text counts every byte as half a glyph wide,
// which fits the fixed-pitch double-byte faces in use.
#include "media/widgets/Zorgbtext.h"

#include <algorithm>
#include <climits>

#include "media/text/Zoalphadib.h"
#include "media/text/Zodrawcontext.h"
#include "media/pixels/Zorgbalpha.h"
#include "media/text/Zorgbdib.h"
#include "rtl/Object.h"

namespace {

constexpr int32_t kTextSizeX = 160;
constexpr int32_t kTextSizeY = 24;
constexpr int32_t kFontSize = 24;
constexpr uint32_t kWhite = 0xFFFFFF;

int32_t TextClampToInt32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

TZoRGBText::TZoRGBText(TComponent* AOwner) : TZoRGBPanel(AOwner) { Init(); }

TZoRGBText::TZoRGBText(TComponent* AOwner, TZoRGBPanel* AParent) : TZoRGBPanel(AOwner, AParent) { Init(); }

void TZoRGBText::Init() {
  font_.Name = "Tahoma";
  font_.Pitch = fpFixed;
  font_.Height = -kFontSize;
  SetSizeX(kTextSizeX);
  SetSizeY(kTextSizeY);
  SetAutoSize(false);
}

TZoRGBText::~TZoRGBText() { FreeBuffers(); }

void TZoRGBText::BeforeDestruction() {
  TZoRGBPanel::BeforeDestruction();
  FreeBuffers();
}

bool TZoRGBText::MakeBuffer(TPixFormat format) {
  pixFormat_ = format;
  const bool made = CreateBuffer();
  DrawTextA();
  return made;
}

void TZoRGBText::ReleaseBuffer() {
  // Called outside the panel's release, the area must be redrawn without
  // the text.
  if (Image() || Alpha()) SetModify();
  FreeBuffers();
}

void TZoRGBText::FreeBuffers() {
  SetImageField(nullptr);
  SetAlphaField(nullptr);
  DestroyObject(colour_);
  colour_ = nullptr;
  DestroyObject(alpha_);
  alpha_ = nullptr;
  DestroyObject(canvas_);
  canvas_ = nullptr;
  fontHandle_.reset();
  made_ = false;
}

bool TZoRGBText::CreateBuffer() {
  const bool wasMade = made_;
  if (made_) ReleaseBuffer();

  auto* colour = new TZoRGBDib(this);
  colour->SetPixFormat(pixFormat_);
  if (!colour->Resize(SizeX(), SizeY()) || !colour->Create()) {
    DestroyObject(colour);
    return false;
  }
  colour_ = colour;
  SetImageField(colour_);
  SetMaskModeField(2);
  SetColorKeyField(TZoRGB(keyColor_));

  if (antiAliase_) {
    alpha_ = new TZoAlpha(this);
    canvas_ = new TZoAlphaDib(this);
    const int64_t canvasW = 2 * int64_t(SizeX()), canvasH = 2 * int64_t(SizeY());
    const bool ok = alpha_->Resize(SizeX(), SizeY()) && alpha_->Create() && canvasW <= INT32_MAX &&
                    canvasH <= INT32_MAX && canvas_->Resize(int32_t(canvasW), int32_t(canvasH)) &&
                    canvas_->Create();
    if (!ok) {
      FreeBuffers();
      return false;
    }
    SetAlphaField(alpha_);
    SetMaskModeField(1);
    colour_->BoxFill(0, 0, colour_->Width() - 1, colour_->Height() - 1, colour_->TZoRGBtoPixel(TZoRGB(textColor_)));
  }

  MakeTextFont();
  made_ = true;
  if (wasMade) DrawTextA();
  return true;
}

void TZoRGBText::MakeTextFont() {
  fontHandle_.reset();
  font_.Height = -(antiAliase_ ? 2 * fontSize_ : fontSize_);
  font_.Pitch = fpFixed;
  fontHandle_ = GetNonAntiAliasedFont(&font_);
}

template <class T>
void TZoRGBText::TextOutOn(T* target, int64_t x, int64_t y, uint32_t colour) {
  TDrawContext* dc = nullptr;
  if (!target->GetDC(&dc) || !dc) return;
  const auto previous = dc->SelectFont(fontHandle_);
  dc->SetBkMode(bkTransparent);
  dc->SetTextColor(colour);
  dc->TextOut(TextClampToInt32(x), TextClampToInt32(y), text_);
  dc->SelectFont(previous);
  target->ReleaseDC(dc);
}

void TZoRGBText::DrawTextA() {
  if (!made_) return;
  const int64_t len = int64_t(text_.size());
  const int64_t half = fontSize_ / 2;
  int64_t x = 0, y = 0;
  if (centering_) {
    x = (int64_t(colour_->Width()) - len * half) / 2;
    y = (int64_t(colour_->Height()) - fontSize_) / 2;
  }

  if (antiAliase_) {
    canvas_->Fill(0);
    TextOutOn(canvas_, 2 * x, 2 * y, kWhite);
    for (int32_t j = 0; j < alpha_->Height(); ++j) {
      const uint8_t* top = canvas_->BytePtr(0, 2 * j);
      const uint8_t* bottom = canvas_->BytePtr(0, 2 * j + 1);
      uint8_t* out = alpha_->BytePtr(0, j);
      for (int32_t i = 0; i < alpha_->Width(); ++i) {
        const int sum = top[2 * i] + top[2 * i + 1] + bottom[2 * i] + bottom[2 * i + 1];
        out[i] = uint8_t(sum / 4);
      }
    }
  } else {
    colour_->BoxFill(0, 0, colour_->Width() - 1, colour_->Height() - 1, colour_->TZoRGBtoPixel(TZoRGB(keyColor_)));
    TextOutOn(colour_, x, y, textColor_);
  }
  SetModify();
}

void TZoRGBText::SetText(const AnsiString& text) {
  if (text == text_) return;
  text_ = text;
  DrawTextA();
}

void TZoRGBText::SetAntiAliase(bool value) {
  if (value == antiAliase_) return;
  antiAliase_ = value;
  if (made_) CreateBuffer();
}

void TZoRGBText::SetCentering(bool value) {
  if (value == centering_) return;
  centering_ = value;
  DrawTextA();
}

void TZoRGBText::SetTextColor(uint32_t colour) {
  if (colour == textColor_) return;
  textColor_ = colour;
  keyColor_ = colour ^ kWhite;
  SetColorKeyField(TZoRGB(keyColor_));
  if (!made_) return;
  if (antiAliase_) {
    colour_->BoxFill(0, 0, colour_->Width() - 1, colour_->Height() - 1, colour_->TZoRGBtoPixel(TZoRGB(textColor_)));
    SetModify();
  } else {
    DrawTextA();
  }
}

void TZoRGBText::SetTextColorRed(int32_t v) { SetTextColor((textColor_ & 0x00FFFFu) | (uint32_t(v & 255) << 16)); }
void TZoRGBText::SetTextColorGreen(int32_t v) { SetTextColor((textColor_ & 0xFF00FFu) | (uint32_t(v & 255) << 8)); }
void TZoRGBText::SetTextColorBlue(int32_t v) { SetTextColor((textColor_ & 0xFFFF00u) | uint32_t(v & 255)); }

void TZoRGBText::SetFontSize(int32_t n) {
  n &= ~1;
  if (n == fontSize_) return;
  fontSize_ = n;
  if (!made_) return;
  MakeTextFont();
  DrawTextA();
}

void TZoRGBText::SetFont(const TFont& font) {
  font_.Assign(font);
  if (!made_) return;
  MakeTextFont();
  DrawTextA();
}

void TZoRGBText::ChangeState() { SetModify(); }
