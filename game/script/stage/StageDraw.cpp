// How the stage paints: each layer's OnDraw handler paints its panel's
// request (X, Y in the target, SX, SY in the panel, W x H) from the stage's
// records, and reports painted so that the panel's own (absent) picture is
// never drawn. The trees are rendered into StagePanel's picture whole or by
// their changed rectangles; during a transition or a flash the stage's own
// transition manager draws that picture instead.
//
// Every source block is cut to its picture before it is handed to the
// bitmap blends, which refuse blocks that leave their source; the eye and
// feature parts may lie partly outside the request on any side.
#include <algorithm>

#include "game/script/stage/StageU.h"
#include "game/shell/GameGlobals.h"

namespace {


bool HasPlane(const TZoAlpha* alpha) { return alpha != nullptr && alpha->Created(); }

}  // namespace

bool TStageUnit::DrawBackground(int record, TZoRGBBits* target, int X, int Y, int SX, int SY, int W, int H) {
  const TBGStat& r = f_.BG[record];
  TZoRGBBits* picture = r.Picture;
  if (picture == nullptr || !picture->Created()) return true;
  const int64_t sy = int64_t(SY) + int64_t(kAdvStageHeight) * r.CurrentFrame;
  const int64_t w = std::min<int64_t>(W, int64_t(picture->Width()) - SX);
  const int64_t h = std::min<int64_t>(H, int64_t(picture->Height()) - sy);
  if (w > 0 && h > 0 && SX >= 0 && sy >= 0) target->Draw(X, Y, picture, SX, int32_t(sy), int32_t(w), int32_t(h));
  return true;
}

bool TStageUnit::BGPanelDraw(TObject*, TZoRGBBits* target, int X, int Y, int SX, int SY, int W, int H) {
  return DrawBackground(0, target, X, Y, SX, SY, W, H);
}

bool TStageUnit::BGPanel2Draw(TObject*, TZoRGBBits* target, int X, int Y, int SX, int SY, int W, int H) {
  return DrawBackground(f_.SecondBG == 1 ? 1 : 0, target, X, Y, SX, SY, W, H);
}

void TStageUnit::DrawCharBody(const TCharStat& record, int level, TZoRGBBits* target, int X, int Y, int SX, int SY,
                              int W, int H) {
  TZoRGBBits* body = record.Body;
  if (body == nullptr || !body->Created() || level <= 0) return;
  const int32_t w = std::min(W, body->Width() - SX);
  const int32_t h = std::min(H, body->Height() - SY);
  if (w <= 0 || h <= 0) return;
  if (HasPlane(record.BodyAlpha)) {
    if (level >= kOpaque)
      target->DrawAlphaMask(X, Y, body, SX, SY, w, h, record.BodyAlpha);
    else
      target->DrawDoubleAlphaMask(X, Y, body, SX, SY, w, h, record.BodyAlpha, level);
  } else {
    if (level >= kOpaque)
      target->Draw(X, Y, body, SX, SY, w, h);
    else
      target->AlphaBlend(X, Y, body, SX, SY, w, h, level);
  }
}

void TStageUnit::DrawPart(TZoRGBBits* picture, TZoAlpha* alpha, bool hasAlpha, int32_t partX, int32_t partY,
                          int32_t frame, int level, TZoRGBBits* target, int X, int Y, int SX, int SY, int W, int H) {
  if (!hasAlpha && frame == 0) return;  // the body's own eyes show
  if (picture == nullptr || !picture->Created()) return;
  if (hasAlpha && !HasPlane(alpha)) return;
  if (level <= 0 || level > kOpaque) return;
  const int32_t frameHeight = picture->Height() / (hasAlpha ? 3 : 2);
  // The table positions are clamped to 16 bits when read, so these stay
  // well inside 32 bits.
  int32_t sx = SX - partX, sy = SY - partY;
  int32_t x = X, y = Y, w = W, h = H;
  if (sx < 0) {
    x -= sx;
    w += sx;
    sx = 0;
  }
  if (sy < 0) {
    y -= sy;
    h += sy;
    sy = 0;
  }
  w = std::min(w, picture->Width() - sx);
  h = std::min(h, frameHeight - sy);
  if (w <= 0 || h <= 0) return;
  if (!hasAlpha) {
    const int32_t source = frame == 2 ? sy + frameHeight : sy;
    if (level == kOpaque)
      target->Draw(x, y, picture, sx, source, w, h);
    else
      target->AlphaBlend(x, y, picture, sx, source, w, h, level);
  } else {
    const int32_t source = sy + frameHeight * std::clamp(frame, 0, 2);
    if (level == kOpaque)
      target->DrawAlphaMask(x, y, picture, sx, source, w, h, alpha);
    else
      target->DrawDoubleAlphaMask(x, y, picture, sx, source, w, h, alpha, level);
  }
}

void TStageUnit::DrawCharEyes(const TCharStat& record, int level, TZoRGBBits* target, int X, int Y, int SX, int SY,
                              int W, int H) {
  DrawPart(record.Eye, record.EyeAlpha, record.EyeHasAlpha != 0, record.EyeX, record.EyeY, record.EyeFrame, level,
           target, X, Y, SX, SY, W, H);
}

void TStageUnit::DrawCharFeature(const TCharStat& record, int level, TZoRGBBits* target, int X, int Y, int SX,
                                 int SY, int W, int H) {
  DrawPart(record.Feature, record.FeatureAlpha, record.FeatureHasAlpha != 0, record.FeatureX, record.FeatureY,
           record.FeatureFrame, level, target, X, Y, SX, SY, W, H);
}

void TStageUnit::DrawSlot(const TCharStat& record, int level, TZoRGBBits* target, int X, int Y, int SX, int SY,
                          int W, int H) {
  DrawCharBody(record, level, target, X, Y, SX, SY, W, H);
  if (record.EyeX >= 0) DrawCharEyes(record, level, target, X, Y, SX, SY, W, H);
  if (record.FeatureX >= 0) DrawCharFeature(record, level, target, X, Y, SX, SY, W, H);
}

bool TStageUnit::DrawCurrentSlot(int slot, TZoRGBBits* target, int X, int Y, int SX, int SY, int W, int H) {
  DrawSlot(Char(0, slot), f_.Level[slot], target, X, Y, SX, SY, W, H);
  return true;
}

bool TStageUnit::DrawOutSlot(int slot, TZoRGBBits* target, int X, int Y, int SX, int SY, int W, int H) {
  if (f_.StageState != 3) return false;
  DrawSlot(Char(2, slot), f_.OutLevel[slot], target, X, Y, SX, SY, W, H);
  return true;
}

bool TStageUnit::DrawSecondSlot(int slot, TZoRGBBits* target, int X, int Y, int SX, int SY, int W, int H) {
  DrawSlot(Char(f_.SecondRows[slot] == 1 ? 1 : 0, slot), f_.Level[slot], target, X, Y, SX, SY, W, H);
  return true;
}

bool TStageUnit::CharLeftDraw(TObject*, TZoRGBBits* t, int X, int Y, int SX, int SY, int W, int H) {
  return DrawCurrentSlot(0, t, X, Y, SX, SY, W, H);
}
bool TStageUnit::CharCenterDraw(TObject*, TZoRGBBits* t, int X, int Y, int SX, int SY, int W, int H) {
  return DrawCurrentSlot(1, t, X, Y, SX, SY, W, H);
}
bool TStageUnit::CharRightDraw(TObject*, TZoRGBBits* t, int X, int Y, int SX, int SY, int W, int H) {
  return DrawCurrentSlot(2, t, X, Y, SX, SY, W, H);
}
bool TStageUnit::OutCharLeftDraw(TObject*, TZoRGBBits* t, int X, int Y, int SX, int SY, int W, int H) {
  return DrawOutSlot(0, t, X, Y, SX, SY, W, H);
}
bool TStageUnit::OutCharCenterDraw(TObject*, TZoRGBBits* t, int X, int Y, int SX, int SY, int W, int H) {
  return DrawOutSlot(1, t, X, Y, SX, SY, W, H);
}
bool TStageUnit::OutCharRightDraw(TObject*, TZoRGBBits* t, int X, int Y, int SX, int SY, int W, int H) {
  return DrawOutSlot(2, t, X, Y, SX, SY, W, H);
}
bool TStageUnit::CharLeft2Draw(TObject*, TZoRGBBits* t, int X, int Y, int SX, int SY, int W, int H) {
  return DrawSecondSlot(0, t, X, Y, SX, SY, W, H);
}
bool TStageUnit::CharCenter2Draw(TObject*, TZoRGBBits* t, int X, int Y, int SX, int SY, int W, int H) {
  return DrawSecondSlot(1, t, X, Y, SX, SY, W, H);
}
bool TStageUnit::CharRight2Draw(TObject*, TZoRGBBits* t, int X, int Y, int SX, int SY, int W, int H) {
  return DrawSecondSlot(2, t, X, Y, SX, SY, W, H);
}

bool TStageUnit::WeatherBackDraw(TObject*, TZoRGBBits* t, int X, int Y, int SX, int SY, int W, int H) {
  DrawWeatherBack(0, t, X, Y, SX, SY, W, H);
  return true;
}
bool TStageUnit::WeatherFrontDraw(TObject*, TZoRGBBits* t, int X, int Y, int SX, int SY, int W, int H) {
  DrawWeatherFront(0, t, X, Y, SX, SY, W, H);
  return true;
}
bool TStageUnit::WeatherBack2Draw(TObject*, TZoRGBBits* t, int X, int Y, int SX, int SY, int W, int H) {
  DrawWeatherBack(f_.SecondBG == 1 ? 1 : 0, t, X, Y, SX, SY, W, H);
  return true;
}
bool TStageUnit::WeatherFront2Draw(TObject*, TZoRGBBits* t, int X, int Y, int SX, int SY, int W, int H) {
  DrawWeatherFront(f_.SecondBG == 1 ? 1 : 0, t, X, Y, SX, SY, W, H);
  return true;
}

// A shake shows StagePanel's picture P moved by the offsets: each pixel
// (u, v) of the request shows P(u - dx, v - dy), and black where that
// point lies outside P. Whole and partial requests agree pixel for pixel.
bool TStageUnit::StagePanelDraw(TObject*, TZoRGBBits* target, int X, int Y, int SX, int SY, int W, int H) {
  if (f_.StageState != 4 || f_.EffectKind < 0 || f_.EffectKind > 3) return false;
  TZoRGBBits* picture = StagePanel->Image();
  if (picture == nullptr || !picture->Created()) return false;
  if (W <= 0 || H <= 0) return true;
  const int64_t dx = f_.ShakeX, dy = f_.ShakeY;
  // The part of the request whose source lies inside P, in panel terms.
  const int64_t u0 = std::max<int64_t>(SX, dx), v0 = std::max<int64_t>(SY, dy);
  const int64_t u1 = std::min<int64_t>(int64_t(SX) + W, picture->Width() + dx);
  const int64_t v1 = std::min<int64_t>(int64_t(SY) + H, picture->Height() + dy);
  const auto fill = [&](int64_t left, int64_t top, int64_t right, int64_t bottom) {
    if (left >= right || top >= bottom) return;
    target->BoxFill(int32_t(X + left - SX), int32_t(Y + top - SY), int32_t(X + right - 1 - SX),
                    int32_t(Y + bottom - 1 - SY), 0);
  };
  const int64_t reqRight = int64_t(SX) + W, reqBottom = int64_t(SY) + H;
  if (u0 >= u1 || v0 >= v1) {
    fill(SX, SY, reqRight, reqBottom);
    return true;
  }
  target->Draw(int32_t(X + u0 - SX), int32_t(Y + v0 - SY), picture, int32_t(u0 - dx), int32_t(v0 - dy),
               int32_t(u1 - u0), int32_t(v1 - v0));
  fill(SX, SY, reqRight, v0);         // above
  fill(SX, v1, reqRight, reqBottom);  // below
  fill(SX, v0, u0, v1);               // left
  fill(u1, v0, reqRight, v1);         // right
  return true;
}

void TStageUnit::Redraw() {
  TZoRGBBits* picture = StagePanel->Image();
  if (picture == nullptr) return;
  if (f_.StageState == 2 || (f_.StageState == 4 && f_.EffectKind == 4))
    DrawEffect(picture, nullptr);
  else
    BGPanel->Draw(picture);
  StagePanel->SetModify();
}

void TStageUnit::RedrawDirty() {
  TZoRGBBits* picture = StagePanel->Image();
  if (picture == nullptr) return;
  TZoRectSet changed;
  if (f_.StageState == 2 || (f_.StageState == 4 && f_.EffectKind == 4)) {
    DrawEffect(picture, &changed);
  } else {
    BGPanel->GetModifiedRectSet(changed);
    BGPanel->Update(picture);
  }
  for (int i = 0; i < changed.Count(); ++i) StagePanel->SetModifyRect(changed[i]);
}

// The manager holds A and B from a start until the next start or the end.
// The held pair is deleted and the manager reset before every start, so a
// refused start leaves it holding nothing and the caller deletes its pair.
bool TStageUnit::StartEffect(uint8_t type, TZoRGBBits* a, TZoRGBBits* b) {
  EndEffect();
  return effect_.Start(type, a, b);
}

void TStageUnit::EndEffect() {
  TZoRGBBits* a = effect_.PictureA();
  TZoRGBBits* b = effect_.PictureB();
  effect_.Reset();
  if (f_.PictureA == a || f_.PictureA == b) f_.PictureA = nullptr;
  if (f_.PictureB == a || f_.PictureB == b) f_.PictureB = nullptr;
  if (b == a) b = nullptr;
  MemMan->Delete(a);
  MemMan->Delete(b);
}

void TStageUnit::AdvanceEffect(int ticks) { effect_.Advance(ticks); }

bool TStageUnit::IsEffectDone() const { return effect_.IsDone(); }

void TStageUnit::DrawEffect(TZoRGBBits* target, TZoRectSet* changed) { effect_.Draw(target, changed); }
