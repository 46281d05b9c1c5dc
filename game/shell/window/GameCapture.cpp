// Screenshots, the switch between window and full screen, and the colour
// depth warning; all on the UI thread.
//
// The UI thread also presents, so it never blocks on GameLock or
// DisplayLock: a drawing thread holds them only around a frame (and its
// present may wait, bounded, for the UI thread to show the last one). A
// drawing thread takes them again as soon as its frame ends, so tries
// alone would rarely find them free. The UI thread therefore claims the
// locks first: a drawing thread that sees the claim at the start of its
// next frame waits there, holding no lock, until the claim is withdrawn
// (or a bounded time passed); meanwhile the UI thread tries the locks
// once per loop pass (a switch) or once per millisecond of a serving wait
// (a screenshot) while presents and boxes go on. It holds the claim until
// it has given the locks back. A thread that holds the game lock outside
// its frames (the game thread at work) is not held up by the claim, and a
// switch waits for it as before.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "game/shell/records/Switches.h"
#include "game/shell/window/GameForm.h"
#include "media/pictures/Zopng.h"
#include "plat/Clipboard.h"
#include "rtl/Forms.h"
#include "rtl/PathResolver.h"
#include "rtl/Streams.h"

using namespace DirectX;

namespace {

constexpr int kCaptureNames = 999;
constexpr int32_t kCell = 32;
constexpr int32_t kLogoLeft = 8;
constexpr const char* kDepthWarning =
    "ウィンドウモードで実行中に画面の色を変更しないでください。\n"
    "場合によってはDirectDrawが異常動作します。\n"
    "反応が無くなった場合タスクマネージャから終了させて下さい。";
constexpr const char* kDepthWarningCaption = "VL 警告";

AnsiString CaptureName(int n) {
  char name[32];
  std::snprintf(name, sizeof name, "VLCap%03d.png", n);
  return name;
}

// Whether a capture name is taken: any entry, also a dangling link or one
// that differs only in case.
bool CaptureNameTaken(int n) {
  const TResolvedPath p = ResolvePath(CaptureName(n), TPathUse::Create, TPathOrigin::Program);
  if (!p.Found()) return true;
  struct stat st;
  return ::lstat(p.Path.c_str(), &st) == 0;
}

bool AnyCaptureNameFree() {
  for (int n = 0; n < kCaptureNames; ++n)
    if (!CaptureNameTaken(n)) return true;
  return false;
}

void Report(const std::exception& e) {
  std::fprintf(stderr, "vessaline: %s\n", Cp932ToUtf8(e.what()).c_str());
  Application->ShowException(e);
}

// Writes the picture to the first capture name that can be created new.
// A name taken meanwhile is skipped; a file that cannot be created or
// written is reported, and a partial file removed.
void WriteCaptureFile(const std::vector<uint8_t>& bgr, int32_t w, int32_t h) {
  for (int n = 0; n < kCaptureNames; ++n) {
    const AnsiString name = CaptureName(n);
    std::unique_ptr<TFileStream> file;
    try {
      file = std::make_unique<TFileStream>(name, fmCreateNew);
    } catch (const EFileExists&) {
      continue;
    } catch (const std::exception& e) {
      Report(e);
      return;
    }
    const bool ok = SavePng(file.get(), bgr.data(), w, h, pf24_888);
    file.reset();
    if (!ok) {
      const TResolvedPath p = ResolvePath(name, TPathUse::Create, TPathOrigin::Program);
      if (p.Found()) ::unlink(p.Path.c_str());
      Report(EWriteError("Cannot write file \"" + name + "\"."));
    }
    return;
  }
}

// Holds the locks TryDisplayLocks (or a blocking take) got, and releases
// them when the scope ends, also by an exception: the window thread never
// leaves a drawing thread waiting for ever.
class TAdoptedLocks {
 public:
  TAdoptedLocks(TCriticalSection* game, TCriticalSection& display) : game_(game), display_(display) {}
  ~TAdoptedLocks() {
    display_.Release();
    if (game_ != nullptr) game_->Release();
  }
  TAdoptedLocks(const TAdoptedLocks&) = delete;
  TAdoptedLocks& operator=(const TAdoptedLocks&) = delete;

 private:
  TCriticalSection* game_;
  TCriticalSection& display_;
};

}  // namespace

void TGameForm::InstallInput() {
  if (ui_ == nullptr) return;
  // The Ui outlives the form: its listener goes with the form, and its
  // pass hook and posted jobs reach the form through a link the form cuts
  // when it goes.
  uiLink_ = std::make_shared<std::atomic<TGameForm*>>(this);
  auto link = uiLink_;
  listenerToken_ = ui_->AddListener([link](const plat::UiEvent& e) {
    if (TGameForm* form = link->load()) form->HandleUiEvent(e);
  });
  ui_->AddPassHook([link] {
    TGameForm* form = link->load();
    return form != nullptr && form->SwitchPass();
  });
}

void TGameForm::UninstallInput() {
  if (uiLink_) uiLink_->store(nullptr);
  if (ui_ != nullptr) ui_->RemoveListener(listenerToken_);
  listenerToken_ = 0;
}

// Holds a claim for a scope, also left by an exception.
class TGameForm::TLockClaim {
 public:
  explicit TLockClaim(TGameForm& form) : form_(form) { form_.ClaimFrameLocks(); }
  ~TLockClaim() { form_.WithdrawClaim(); }
  TLockClaim(const TLockClaim&) = delete;
  TLockClaim& operator=(const TLockClaim&) = delete;

 private:
  TGameForm& form_;
};

void TGameForm::ClaimFrameLocks() {
  std::lock_guard<std::mutex> g(claimLock_);
  claims_.fetch_add(1);
}

void TGameForm::WithdrawClaim() {
  {
    std::lock_guard<std::mutex> g(claimLock_);
    claims_.fetch_sub(1);
  }
  claimEnded_.notify_all();
}

void TGameForm::WakeClaimWaiters() {
  // Taken and let go so that a waiter between its test and its wait
  // cannot miss the wake.
  { std::lock_guard<std::mutex> g(claimLock_); }
  claimEnded_.notify_all();
}

void TGameForm::YieldToClaim() {
  if (claims_.load() == 0) return;
  std::unique_lock<std::mutex> g(claimLock_);
  claimEnded_.wait_for(g, std::chrono::milliseconds(kClaimWaitMs),
                       [this] { return claims_.load() == 0 || formState_.load() == fsClosing; });
}

bool TGameForm::TryDisplayLocks(bool withGameLock) {
  if (DisplayLock == nullptr || (withGameLock && GameLock == nullptr)) return false;
  if (withGameLock && !GameLock->TryEnter()) return false;
  if (DisplayLock->TryEnter()) return true;
  if (withGameLock) GameLock->Release();
  return false;
}

// Screenshots.

bool TGameForm::TakeScreenshot(bool withCursor) {
  if (!AnyCaptureNameFree()) return false;
  auto picture = std::make_unique<TZoRGBBits>(nullptr);
  picture->SetBitDepth(bd24);
  picture->SetPixFormat(pf24_888);
  if (!picture->Resize(kWidth, kHeight) || !picture->Create()) return false;
  picture->Cls();

  if (DisplayLock == nullptr) return false;
  {
    TLockClaim claim(*this);
    if (ui_ != nullptr) ui_->PumpUntil([this] { return TryDisplayLocks(false); });
    else DisplayLock->Acquire();
    TAdoptedLocks held(nullptr, *DisplayLock);
    if (OnShellCall) OnShellCall("capture");
    TZoRGBBits* source = DDraw != nullptr && DDraw->Enabled() ? DrawTarget() : nullptr;
    TZoLockGuard<TZoRGBBits> lock(source);
    if (source != nullptr && lock) {
      const int32_t kind = CursorKind.load();
      const bool cursor = withCursor && kind >= 0 && CursorSave != nullptr && CursorBits != nullptr;
      // The picture's cursor sits where the mouse is now; the window's
      // cursor keeps the cell it last showed, which the next frame erases.
      int32_t x = 0, y = 0;
      if (cursor) {
        x = CursorX.load();
        y = CursorY.load();
        if (ui_ != nullptr) {
          const plat::MousePoint at = ui_->MousePosition();
          const plat::MousePoint cell = CursorCellAt(at.x, at.y);
          x = cell.x;
          y = cell.y;
        }
        CursorSave->ClipDraw(0, 0, source, x, y, kCell, kCell);
        source->DrawAlphaMask(x, y, CursorBits, kCell * kind, 0, kCell, kCell, CursorAlpha);
      }
      picture->ConvertCopy(0, 0, source, 0, 0, kWidth, kHeight);
      if (cursor) source->ClipDraw(x, y, CursorSave, 0, 0, kCell, kCell);
    }
  }

  // The stamps and the encoding run with no lock held.
  const bool toClipboard = !CapEnable.load();
  if (toClipboard) {
    if (CapLogoBits != nullptr && CapLogoBits->Created())
      picture->DrawAlphaMask(kLogoLeft, kHeight - CapLogoBits->Height(), CapLogoBits, 0, 0, CapLogoBits->Width(),
                             CapLogoBits->Height(), CapLogoAlpha);
    if (CapCopyBits != nullptr && CapCopyBits->Created())
      picture->DrawAlphaMask(kWidth - CapCopyBits->Width(), kHeight - CapCopyBits->Height(), CapCopyBits, 0, 0,
                             CapCopyBits->Width(), CapCopyBits->Height(), CapCopyAlpha);
  }
  std::vector<uint8_t> bgr(size_t(kWidth) * kHeight * 3);
  {
    TZoLockGuard<TZoRGBBits> lock(picture.get());
    if (!lock) return false;
    for (int32_t row = 0; row < kHeight; ++row)
      std::memcpy(bgr.data() + size_t(row) * kWidth * 3, picture->Bits() + ptrdiff_t(row) * picture->Pitch(),
                  size_t(kWidth) * 3);
  }
  WriteCapture(bgr.data(), toClipboard);
  return true;
}

void TGameForm::WriteCapture(const uint8_t* bgr, bool toClipboard) {
  std::vector<uint8_t> pixels(bgr, bgr + size_t(kWidth) * kHeight * 3);
  if (toClipboard) {
    plat::Clipboard* clipboard = ui_ != nullptr ? ui_->GetClipboard() : nullptr;
    if (clipboard != nullptr && clipboard->SetImage(bgr, kWidth, kHeight)) return;
    // A clipboard that takes no pictures: the stamped picture goes to a
    // file instead.
    std::fprintf(stderr, "vessaline: the clipboard takes no pictures; the screenshot goes to a VLCap file\n");
  }
  WriteCaptureFile(pixels, kWidth, kHeight);
}

// The display switch.

void TGameForm::PostSwitchRequest(uintptr_t wParam) {
  if (OnShellCall) OnShellCall("switch " + std::to_string(wParam));
  if (ui_ == nullptr) return;
  const uint8_t mode = uint8_t(wParam & 0xFF);
  auto link = uiLink_;
  ui_->Post([link, mode] {
    TGameForm* form = link ? link->load() : nullptr;
    if (form == nullptr || mode > 1) return;
    const bool window = mode == 1;
    if (form->switchPending_.load() || !form->SwitchAllowed() || window == WindowMode.load()) return;
    form->RequestSwitch(window);
  });
}

void TGameForm::RequestSwitch(bool windowMode) {
  displayReady_ = false;
  switchTo_ = windowMode;
  // The claim stays up until the request goes (EndSwitch).
  ClaimFrameLocks();
  switchPending_ = true;
}

void TGameForm::EndSwitch() {
  switchPending_ = false;
  // A window that closes stays unready.
  if (formState_.load() != fsClosing) displayReady_ = true;
  WithdrawClaim();
}

bool TGameForm::SwitchPass() {
  if (!switchPending_.load()) return false;
  // A closing window switches nothing: the request goes.
  if (formState_.load() == fsClosing) {
    EndSwitch();
    return false;
  }
  // A runner that blocked switches after the request draws into the back
  // surface a switch would replace: the request goes, as one made now
  // would be refused. Runners block under the game lock, so the flag read
  // with the lock held is the one that counts.
  bool ok = true;
  try {
    if (!switchBlocked_.load()) {
      if (!TryDisplayLocks(true)) return true;
      TAdoptedLocks held(GameLock, *DisplayLock);
      if (!switchBlocked_.load()) ok = SwitchLocked(switchTo_);
    }
  } catch (...) {
    // The display is in no known state: the game ends as after a failed
    // switch, and the Ui reports the exception.
    EndSwitch();
    ConfirmQuit();
    throw;
  }
  EndSwitch();
  if (!ok) ConfirmQuit();
  return false;
}

bool TGameForm::SwitchScreenMode(bool windowMode) {
  if (GameLock == nullptr || DisplayLock == nullptr) return false;
  displayReady_ = false;
  bool ok = false;
  try {
    TLockClaim claim(*this);
    if (ui_ != nullptr) {
      ui_->PumpUntil([this] { return TryDisplayLocks(true); });
    } else {
      GameLock->Acquire();
      DisplayLock->Acquire();
    }
    TAdoptedLocks held(GameLock, *DisplayLock);
    ok = SwitchLocked(windowMode);
  } catch (...) {
    displayReady_ = true;
    throw;
  }
  displayReady_ = true;
  return ok;
}

bool TGameForm::SwitchLocked(bool windowMode) {
  if (DDraw == nullptr || !DDraw->Enabled()) return false;
  const bool before = WindowMode.load();
  ShutdownDisplay();
  SetupDisplay(windowMode);
  if (!DDraw->Enabled()) {
    // The game ends; the mode written back at exit is the one that ran.
    WindowMode = before;
    return false;
  }
  if (RootPanel != nullptr) RootPanel->SetModify();
  DDraw->SetModifyRect(ZoRect(0, 0, kWidth, kHeight));
  return true;
}

void TGameForm::DisplayChanged(int bitsPerPixel) {
  const int last = lastDesktopBits_;
  lastDesktopBits_ = bitsPerPixel;
  if (!WindowMode.load() || DDraw == nullptr || !DDraw->Enabled()) return;
  if (bitsPerPixel == last || bitsPerPixel == 8 * int(DDraw->BitDepth())) return;
  Box(kDepthWarning, kDepthWarningCaption, plat::kBoxOk);
}
