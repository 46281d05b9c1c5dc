// Frame drawing: every frame is composed into one 640x480 target (the
// conversion surface when there is one, else the display's back surface):
// the content of the form state, the frame counter overlay, the software
// cursor; then it is copied to the back surface if needed and presented,
// and the overlay and cursor areas are put back from their save-unders, so
// that between frames the target holds the clean screen.
//
// The content follows the state snapshot of the frame step that draws (a
// direct DrawFrame takes its own). Hooks are never called in states 5 and
// 6: there the game thread may change them while the wait thread draws.
#include <cstdio>
#include <mutex>

#include "game/shell/records/Switches.h"
#include "game/shell/window/GameForm.h"
#include "media/text/Zodrawcontext.h"

using namespace DirectX;

namespace {

constexpr int32_t kCursorHotSpot = 15;
constexpr int32_t kMaxCursorKind = 7;
constexpr int32_t kCentredKinds = 4;
constexpr int32_t kFpsLeft = 544, kFpsWidth = 96, kFpsHeight = 26;
constexpr int32_t kFpsTextRight = 634;
constexpr uint32_t kHalfTone = 0x404040;
constexpr uint32_t kBlack = 0x000000, kWhite = 0xFFFFFF;
constexpr int32_t kWaitWidth = 240, kWaitTitleHeight = 44, kWaitFrameHeight = 28;
constexpr int32_t kWaitLeft = 384, kWaitTitleTop = 392, kWaitFrameTop = 436;
constexpr int32_t kWaitStill = 30, kWaitCycle = 40;


// Whether a cursor cell at (x, y) lies at least partly on the screen.
bool CellOnScreen(int32_t x, int32_t y) {
  return x > -TGameForm::kCursorCell && x < TGameForm::kWidth && y > -TGameForm::kCursorCell && y < TGameForm::kHeight;
}

TZoRect Cell(int32_t x, int32_t y) { return ZoRect(x, y, x + TGameForm::kCursorCell, y + TGameForm::kCursorCell); }

}  // namespace

// Takes the frame-start locks for one draw; Held() is false when the draw
// lock is taken elsewhere (the draw is then skipped).
class TGameForm::TFrameLocks {
 public:
  TFrameLocks(TGameForm& form, TFormState state) : form_(form) {
    if (form_.DrawLock == nullptr || !form_.DrawLock->Check()) return;
    draw_ = true;
    if (FormStateRow(state).holdsGameLock && form_.GameLock != nullptr) {
      form_.GameLock->Acquire();
      game_ = true;
    }
    if (form_.DisplayLock != nullptr) {
      form_.DisplayLock->Acquire();
      display_ = true;
    }
  }
  ~TFrameLocks() {
    if (display_) form_.DisplayLock->Release();
    if (game_) form_.GameLock->Release();
    if (draw_) form_.DrawLock->Release();
  }
  TFrameLocks(const TFrameLocks&) = delete;
  TFrameLocks& operator=(const TFrameLocks&) = delete;
  bool Held() const { return draw_; }

 private:
  TGameForm& form_;
  bool draw_ = false, game_ = false, display_ = false;
};

TZoRGBBits* TGameForm::DrawTarget() const {
  if (ConvertSurface != nullptr) return ConvertSurface;
  return DDraw != nullptr ? DDraw->BackSurface() : nullptr;
}

bool TGameForm::PresentAllowed() const { return WindowMode.load() || (ui_ != nullptr && ui_->IsActive()); }

void TGameForm::DrawWaitPicture(TZoRGBBits* target) {
  if (WaitBits == nullptr || target == nullptr) return;
  const int32_t frame = WaitCount < kWaitStill ? 0 : WaitCount - (kWaitStill - 1);
  target->Draw(kWaitLeft, kWaitTitleTop, WaitBits, 0, 0, kWaitWidth, kWaitTitleHeight);
  target->Draw(kWaitLeft, kWaitFrameTop, WaitBits, 0, kWaitTitleHeight + kWaitFrameHeight * frame, kWaitWidth,
               kWaitFrameHeight);
}

TGameForm::TOverlays TGameForm::DrawOverlays(TZoRGBBits* target, TZoRectSet* dirty) {
  TOverlays drawn;
  if (ShowFPS.load() && FpsSave != nullptr) {
    FpsSave->Draw(0, 0, target, kFpsLeft, 0, kFpsWidth, kFpsHeight);
    target->ToneChange(kFpsLeft, 0, kWidth - 1, kFpsHeight - 1, kHalfTone);
    char text[16];
    std::snprintf(text, sizeof text, "%2d FPS", FpsCounter.Fps());
    TDrawContext* dc = nullptr;
    if (FpsFont != nullptr && target->GetDC(&dc) && dc != nullptr) {
      dc->SelectFont(*FpsFont);
      dc->SetBkMode(bkTransparent);
      TSize size{};
      int32_t w = dc->GetTextExtent(text, size) ? size.cx : 0;
      if (w > kFpsWidth) w = kFpsWidth;
      dc->SetTextColor(kBlack);
      dc->TextOut(kFpsTextRight + 1 - w, 1, text);
      dc->SetTextColor(kWhite);
      dc->TextOut(kFpsTextRight - w, 0, text);
      target->ReleaseDC(dc);
    }
    drawn.fps = true;
    // The whole 96x26 block, exclusive corners.
    if (dirty != nullptr) dirty->UnionRect(ZoRect(kFpsLeft, 0, kWidth, kFpsHeight));
  }
  if (ui_ != nullptr) {
    const plat::MousePoint at = ui_->MousePosition();
    SetCursorPosition(at.x, at.y);
  }
  const int32_t kind = CursorKind.load();
  drawn.x = CursorX.load();
  drawn.y = CursorY.load();
  if (kind >= 0 && CursorSave != nullptr && CursorBits != nullptr && CellOnScreen(drawn.x, drawn.y)) {
    CursorSave->ClipDraw(0, 0, target, drawn.x, drawn.y, TGameForm::kCursorCell, TGameForm::kCursorCell);
    target->DrawAlphaMask(drawn.x, drawn.y, CursorBits, TGameForm::kCursorCell * kind, 0, TGameForm::kCursorCell, TGameForm::kCursorCell, CursorAlpha);
    drawn.cursor = true;
    if (dirty != nullptr) dirty->UnionRect(Cell(drawn.x, drawn.y));
  }
  return drawn;
}

void TGameForm::RestoreOverlays(TZoRGBBits* target, const TOverlays& drawn) {
  if (drawn.cursor) target->ClipDraw(drawn.x, drawn.y, CursorSave, 0, 0, TGameForm::kCursorCell, TGameForm::kCursorCell);
  if (drawn.fps) target->Draw(kFpsLeft, 0, FpsSave, 0, 0, kFpsWidth, kFpsHeight);
}

void TGameForm::DrawFrame() { DrawFrameIn(formState_.load()); }

void TGameForm::DrawDirtyFrame(int ticks) { DrawDirtyFrameIn(formState_.load(), ticks); }

void TGameForm::DrawFrameIn(TFormState state) {
  TFrameLocks locks(*this, state);
  if (!locks.Held() || state == fsClosing) return;
  if (DDraw == nullptr || !DDraw->Enabled()) return;
  FpsCounter.Tick(plat::GetClock()->TickMs());
  TZoRGBBits* target = DrawTarget();
  if (target == nullptr) return;
  TDrawHook hook;
  if (!FormStateRow(state).stepsOnWaitThread) {
    std::lock_guard<std::mutex> g(hookLock_);
    hook = drawHook_;
  }
  if (state == fsWait) {
    target->Cls();
    DrawWaitPicture(target);
  } else {
    TZoLockGuard<TZoRGBBits> lock(target);
    if (lock) {
      if (hook)
        hook(target);
      else if (FormStateRow(state).drawsPanels && RootPanel != nullptr)
        RootPanel->Draw(target);
      else if (state == fsTransition)
        DrawEffect(target, nullptr);
    }
  }
  const TOverlays drawn = DrawOverlays(target, nullptr);
  if (ConvertSurface != nullptr && DDraw->BackSurface() != nullptr)
    DDraw->BackSurface()->ConvertCopy(0, 0, ConvertSurface, 0, 0, kWidth, kHeight);
  if (PresentAllowed()) {
    DDraw->Flip();
    lastShown_ = drawn;
  }
  RestoreOverlays(target, drawn);
}

void TGameForm::DrawDirtyFrameIn(TFormState state, int ticks) {
  TFrameLocks locks(*this, state);
  if (!locks.Held()) return;
  if (DDraw == nullptr || !DDraw->Enabled()) return;
  FpsCounter.Tick(plat::GetClock()->TickMs());
  TZoRGBBits* target = DrawTarget();
  if (target == nullptr) return;
  TZoRectSet dirty;
  // The cursor last shown is erased by presenting its cell again.
  if (lastShown_.cursor) dirty.UnionRect(Cell(lastShown_.x, lastShown_.y));
  TDirtyDrawHook hook;
  if (!FormStateRow(state).stepsOnWaitThread) {
    std::lock_guard<std::mutex> g(hookLock_);
    hook = dirtyDrawHook_;
  }
  if (hook) {
    TZoLockGuard<TZoRGBBits> lock(target);
    if (lock) hook(target, dirty);
  } else if (FormStateRow(state).drawsPanels && RootPanel != nullptr) {
    TZoRectSet changed;
    RootPanel->GetModifiedRectSet(changed);
    if (!changed.IsRectEmpty()) {
      TZoLockGuard<TZoRGBBits> lock(target);
      if (lock) RootPanel->Update(target);
      dirty.UnionRectSet(changed);
    }
  } else if (state == fsWait) {
    // Frame 0 stays for 30 steps, frames 1 to 10 follow one a step.
    if (ticks > 0 && ++WaitCount >= kWaitCycle) WaitCount = 0;
    if (ticks > 0 && (WaitCount == 0 || WaitCount >= kWaitStill)) {
      DrawWaitPicture(target);
      dirty.UnionRect(ZoRect(0, 0, kWidth, kHeight));
    }
  } else if (state == fsTransition) {
    TZoLockGuard<TZoRGBBits> lock(target);
    if (lock) DrawEffect(target, &dirty);
  }
  const TOverlays drawn = DrawOverlays(target, &dirty);
  if (ConvertSurface != nullptr && !dirty.IsRectEmpty() && DDraw->BackSurface() != nullptr) {
    TZoLockGuard<TZoRGBBits> lock(DDraw->BackSurface());
    if (lock)
      for (const TZoRect& r : dirty)
        DDraw->BackSurface()->ConvertCopy(r.left, r.top, ConvertSurface, r.left, r.top, r.right - r.left,
                                          r.bottom - r.top);
  }
  if (OnDirtySet) OnDirtySet(dirty);
  if (PresentAllowed()) {
    DDraw->FlipModifyRect(dirty);
    lastShown_ = drawn;
  }
  RestoreOverlays(target, drawn);
}

void TGameForm::DrawCustomFrame() {
  const TFormState state = formState_.load();
  TFrameLocks locks(*this, state);
  if (!locks.Held() || state == fsClosing) return;
  if (DDraw == nullptr || !DDraw->Enabled()) return;
  FpsCounter.Tick(plat::GetClock()->TickMs());
  TCustomFrameHook hook;
  if (!FormStateRow(state).stepsOnWaitThread) {
    std::lock_guard<std::mutex> g(hookLock_);
    hook = customFrameHook_;
  }
  // A hook that drew nothing new leaves the last frame on screen: a movie
  // frame is presented once.
  if (hook && !hook(DDraw->BackSurface())) return;
  if (PresentAllowed()) {
    DDraw->Flip();
    // A custom frame covers the whole screen and draws no cursor.
    lastShown_ = TOverlays{};
  }
}

void TGameForm::CopyScreenTo(TZoRGBBits* picture) {
  if (picture == nullptr || GameLock == nullptr || DisplayLock == nullptr) return;
  TCriticalSectionGuard g(*GameLock);
  TCriticalSectionGuard d(*DisplayLock);
  TZoRGBBits* target = DrawTarget();
  if (target != nullptr) picture->ConvertCopy(0, 0, target, 0, 0, kWidth, kHeight);
}

void TGameForm::DrawWaitScreenTo(TZoRGBBits* picture) {
  if (picture == nullptr || GameLock == nullptr || DisplayLock == nullptr) return;
  TCriticalSectionGuard g(*GameLock);
  TCriticalSectionGuard d(*DisplayLock);
  picture->Cls();
  DrawWaitPicture(picture);
}

void TGameForm::SetCursorKind(int32_t kind) {
  if (kind < -1 || kind > kMaxCursorKind) return;
  if (OnShellCall) OnShellCall("cursor " + std::to_string(kind));
  CursorKind.store(kind);
}

plat::MousePoint TGameForm::CursorCellAt(int32_t x, int32_t y) const {
  if (CursorKind.load() >= kCentredKinds) {
    x -= kCursorHotSpot;
    y -= kCursorHotSpot;
  }
  return {x, y};
}

void TGameForm::SetCursorPosition(int32_t x, int32_t y) {
  const plat::MousePoint cell = CursorCellAt(x, y);
  CursorX.store(cell.x);
  CursorY.store(cell.y);
}

void TGameForm::WarpMouse(int32_t x, int32_t y) {
  if (OnShellCall) OnShellCall("warp " + std::to_string(x) + "," + std::to_string(y));
  if (ui_ != nullptr) ui_->WarpMouse(x, y);
}
