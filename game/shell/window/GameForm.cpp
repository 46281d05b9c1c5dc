// The game window's life cycle: construction, the devices and their
// tests, the display set-up, and the teardown in two halves (FormHide
// stops the threads and releases pictures and devices when the window
// closes; FormDestroy frees the rest when the window is deleted).
//
// A failed FormCreate leaves a mark that makes FormShow return at once, so
// the user sees one box; every teardown step checks what exists, and each
// half runs once.
#include "game/shell/window/GameForm.h"

#include <cstdio>
#include <exception>

#include "core/archives/Zofileserv.h"
#include "game/shell/records/FailureNote.h"
#include "game/shell/records/Settings.h"
#include "game/shell/records/Switches.h"
#include "media/display/Getdxver.h"
#include "media/text/Zorgbdib.h"
#include "plat/Network.h"
#include "rtl/Forms.h"

using namespace DirectX;

TMemMan* MemMan = nullptr;
TFileMan* MainFileMan = nullptr;
TFileMan* BgmFileMan = nullptr;
TFileMan* MusicFileMan = nullptr;
TFileMan* ScriptFileMan = nullptr;
std::atomic<int> PixelBytes{3};
std::atomic<TBitDepth> BestDepth{bdNone};
TGameForm* GameForm = nullptr;
TWaitThread* WaitThread = nullptr;

namespace {

constexpr const char* kCaption = "ヴェッサリン";
constexpr const char* kInitFailed = "初期化に失敗しました。";
constexpr const char* kInitFailedCaption = "VL Error";
constexpr const char* kNeedDirectX = "DirectX7以上が必要です。";
constexpr const char* kNeedMode = "640x480,16bitカラー以上の環境が必要です。";
constexpr const char* kSoundFailed = "DirectSoundの初期化に失敗しました。";
constexpr const char* kDisplayFailed = "DirectDrawの初期化に失敗しました。";
constexpr const char* kWindowFailed = "ウィンドウモードでの初期化に失敗しました。\nフルスクリーンにしますか？";
constexpr const char* kErrorCaption = "Error";
constexpr const char* kWarningCaption = "VL 警告";
// An end by an error with no file to name: a screen could not be made,
// or an error (its text follows) stopped the game.
constexpr const char* kScreenFailed = "画面を作成できませんでした。";
constexpr const char* kGameFailed = "エラーのためゲームを続けられません。";

constexpr uint32_t kMinDirectX = 0x700;
constexpr int kFontCharsetShiftJis = 128;
constexpr int kFormFontHeight = -12;
constexpr int kFpsFontHeight = -24;
constexpr uint32_t kWarmUpMask = 0xFFF;
constexpr uint32_t kFineTimerPeriod = 5;
constexpr int kCursorSheetWidth = 256, kCursorSheetHeight = 32;
constexpr int kFpsSaveWidth = 96, kFpsSaveHeight = 26;

TBitDepth FormDepth() { return PixelBytes.load() == 4 ? bd32 : bd24; }

// A picture of the game's depth (or the given one), w x h; null when it
// cannot be made.
TZoRGBBits* MakePicture(int32_t w, int32_t h, TBitDepth depth) {
  TZoRGBBits* p = MemMan->CreateVCL<TZoRGBBits>();
  if (p == nullptr) return nullptr;
  p->SetBitDepth(depth);
  if (!p->Resize(w, h) || !p->Create()) MemMan->Delete(p);
  return p;
}

TZoAlpha* MakeAlpha(int32_t w, int32_t h) {
  TZoAlpha* a = MemMan->CreateVCL<TZoAlpha>();
  if (a == nullptr) return nullptr;
  if (!a->Resize(w, h) || !a->Create()) MemMan->Delete(a);
  return a;
}

// Draws a picture file of the main archive into bits (and alpha); a
// missing or unreadable file leaves the picture as it is.
void LoadInto(const char* name, TZoRGBBits* bits, TZoAlpha* alpha, bool png) {
  if (bits == nullptr || MainFileMan == nullptr) return;
  TStream* s = MainFileMan->Open(name);
  if (s == nullptr) return;
  if (png)
    bits->DrawPngStream(s, 0, 0, alpha);
  else
    bits->DrawBmpStream(s, 0, 0);
  MainFileMan->Close(s);
}

void WriteCp932Error(const char* what) { std::fprintf(stderr, "vessaline: %s\n", Cp932ToUtf8(what).c_str()); }

}  // namespace

TGameForm::TGameForm(TComponent* AOwner, const AnsiString& baseName, const TShellPlatform& platform)
    : TWinControl(AOwner),
      baseName_(baseName),
      ui_(platform.ui),
      timerDevice_(platform.timerDevice),
      makeGameThread_(platform.makeGameThread) {
  if (platform.keyboard != nullptr) {
    keyboard_ = platform.keyboard;
  } else {
    ownKeyboard_ = std::make_unique<plat::RawKeyboard>();
    keyboard_ = ownKeyboard_.get();
  }
  if (platform.joystick != nullptr) {
    joystick_ = platform.joystick;
  } else {
    ownJoystick_ = std::make_unique<plat::Joystick>();
    joystick_ = ownJoystick_.get();
  }
  plat::Window* window = platform.window;
  if (window == nullptr && ui_ != nullptr) window = ui_->GetWindow();
  SetHandle(window);
  font_.Charset = kFontCharsetShiftJis;
  font_.Height = kFormFontHeight;
  if (ui_ != nullptr) ui_->SetTitle(kCaption);
  // The frame rate and the volumes the player chose last time.
  LoadSettings();
  FormCreate();
}

TGameForm::~TGameForm() {
  FormHide();
  FormDestroy();
}

int TGameForm::Box(const AnsiString& text, const AnsiString& caption, int flags) {
  if (ui_ != nullptr) return ui_->MessageBox(text, caption, flags);
  return Application->MessageBox(text, caption, flags);
}

void TGameForm::ShowStartupError(const char* text, const char* caption) {
  Box(text, caption, plat::kBoxOk);
  createFailed_ = true;
  SetErrorEnd();
  CloseGame();
}

void TGameForm::EndByError(const AnsiString& detail) {
  {
    std::lock_guard<std::mutex> g(fatalLock_);
    if (!fatalPending_) fatalDetail_ = detail;
    fatalPending_ = true;
  }
  SetErrorEnd();
}

void TGameForm::ShowWarning(const AnsiString& text) {
  Box(text, kWarningCaption, plat::kBoxOk | plat::kBoxIconWarning);
}

void TGameForm::ReportErrorEnd() {
  AnsiString detail;
  {
    std::lock_guard<std::mutex> g(fatalLock_);
    if (!fatalPending_) return;
    fatalPending_ = false;
    detail = std::move(fatalDetail_);
  }
  // One line, the same in the box and on stderr: what is missing or
  // damaged, and the error's own text where there is one.
  AnsiString text = FailureMessage(detail.empty() ? kScreenFailed : kGameFailed);
  if (!detail.empty()) text += "（" + detail + "）";
  WriteCp932Error(text.c_str());
  Box(text, kInitFailedCaption, plat::kBoxOk | plat::kBoxIconError);
}

void TGameForm::CloseGame() {
  if (ui_ != nullptr) ui_->Quit(0);
}

void TGameForm::FormCreate() {
  // The window is centred by the Ui, and the program's folder is current
  // already. The input handlers and the hot keys listen to the Ui.
  TickEvent = std::make_unique<TEvent>();
  InstallInput();

  MemMan = new TMemMan(this);
  MainFileMan = new TFileMan(this);
  BgmFileMan = new TFileMan(this);
  MusicFileMan = new TFileMan(this);
  ScriptFileMan = new TFileMan(this);

  // An archive with neither its pack nor its folder is noted, so that the
  // end it leads to can name it.
  ClearFailureNotes();
  auto openArchive = [](TFileMan* files, const AnsiString& pack, const AnsiString& folder) {
    if (files->InitPack(pack)) return;
    files->InitDir(folder);
    if (!FolderIsExist(folder.c_str())) NoteMissingArchive(files, pack);
  };
  openArchive(MainFileMan, baseName_ + ".pak", baseName_ + "_Pak");
  BgmFileMan->InitDir("BGM");
  openArchive(ScriptFileMan, "Scr_qc.pak", "Script_pak");

  if (timerDevice_) {
    GameTimer = new TZoTimer(this, timerDevice_);
    MemMan->AddPtr(GameTimer);
  } else {
    GameTimer = MemMan->CreateVCL<TZoTimer>();
  }
  if (GameTimer == nullptr) return ShowStartupError(kInitFailed, kInitFailedCaption);
  GameTimer->SetInterval(uint32_t(timerPeriod_.load()));
  GameTimer->SetOnTimer([this](TObject* sender) { GameTimerTimer(sender); });

  if (!InitSound() || !InitDraw()) return ShowStartupError(kInitFailed, kInitFailedCaption);

  RootPanel = MemMan->CreateVCL<TZoRGBPanel>();
  if (RootPanel == nullptr) return ShowStartupError(kInitFailed, kInitFailedCaption);

  GameLock = MemMan->Create<TCriticalSection>();
  DisplayLock = MemMan->Create<TCriticalSection>();
  FrameLock = MemMan->Create<TCriticalSection>();
  DrawLock = MemMan->Create<TZoCriticalSection>();
  SoundLock = MemMan->Create<TCriticalSection>();
  QueueLock = MemMan->Create<TCriticalSection>();
  if (!GameLock || !DisplayLock || !FrameLock || !DrawLock || !SoundLock || !QueueLock)
    return ShowStartupError(kInitFailed, kInitFailedCaption);
  // The channels on the device keep the volumes and levels set so far (the
  // settings file's, read when the window was made).
  auto sound = std::make_unique<TGameSound>(DSound, MemMan, BgmFileMan, MainFileMan, SoundLock);
  sound->SetBgmVolume(sound_->GetBgmVolume());
  sound->SetBgmLevel(sound_->GetBgmLevel());
  sound->SetVoiceVolume(sound_->GetVoiceVolume());
  sound->SetVoiceLevel(sound_->GetVoiceLevel());
  sound->SetSeVolume(sound_->GetSeVolume());
  sound->SetSeLevel(sound_->GetSeLevel());
  sound->SetPosSeLevel(sound_->GetPosSeLevel());
  sound->SetRainLevel(sound_->GetRainLevel());
  sound->SetRearVolume(sound_->GetRearVolume());
  sound_ = std::move(sound);

  FpsFont = MemMan->Create<TFont>();
  if (FpsFont == nullptr) return ShowStartupError(kInitFailed, kInitFailedCaption);
  FpsFont->Assign(font_);
  FpsFont->Height = kFpsFontHeight;

  // The generator's sequence is fixed; skipping a number of values taken
  // from the clock makes each run start elsewhere in it.
  const uint32_t skip = (plat::GetClock()->TickMs() & kWarmUpMask) + 1;
  for (uint32_t i = 0; i < skip; ++i) GameRandom.Rnd();
}

bool TGameForm::InitSound() {
  DSound = MemMan->CreateVCL<TDSound>();
  if (DSound == nullptr) return false;
  DSound->SetSamplesPerSec(44100);
  DSound->SetBitsPerSample(16);
  DSound->SetUse3D(true);
  return true;
}

bool TGameForm::InitDraw() {
  DDraw = MemMan->CreateVCL<TDDraw>();
  if (DDraw == nullptr) return false;
  if (GetDXVersion() < kMinDirectX) {
    Box(kNeedDirectX, kErrorCaption, plat::kBoxOk);
    return false;
  }
  std::vector<TDisplayMode> modes;
  DDraw->ENumDisplayModes(modes, true);
  TBitDepth best = bdNone;
  for (const TDisplayMode& m : modes) {
    if (m.ScreenSize != ss640x480 || m.PixFormat == pfNone) continue;
    if (m.BitDepth == bd16 && best != bd24 && best != bd32) best = bd16;
    if (m.BitDepth == bd24 && best != bd32) best = bd24;
    if (m.BitDepth == bd32) best = bd32;
  }
  BestDepth = best;
  PixelBytes = 3;
  if (best == bd32) {
    // The game draws at 4 bytes only where a 32-bit bitmap can be made.
    TZoRGBDib probe(nullptr);
    probe.SetBitDepth(bd32);
    probe.SetWidth(kWidth);
    probe.SetHeight(kHeight);
    if (probe.Create()) PixelBytes = 4;
  }
  if (best == bdNone) {
    Box(kNeedMode, kErrorCaption, plat::kBoxOk);
    return false;
  }
  return true;
}

void TGameForm::FormShow() {
  if (createFailed_ || hidden_) return;
  bool failed = false;
  try {
    DSound->SetEnabled(true);
    if (!DSound->Enabled()) {
      Box(kSoundFailed, kErrorCaption, plat::kBoxOk);
      failed = true;
    } else if (!CreateSilentBuffer()) {
      failed = true;
    }

    if (!SetupDisplay(WindowMode)) {
      Box(kDisplayFailed, kErrorCaption, plat::kBoxOk);
      failed = true;
    } else {
      CursorBits = MakePicture(kCursorSheetWidth, kCursorSheetHeight, FormDepth());
      CursorAlpha = MakeAlpha(kCursorSheetWidth, kCursorSheetHeight);
      if (CursorBits == nullptr || CursorAlpha == nullptr) failed = true;
      LoadInto("Cursor.png", CursorBits, CursorAlpha, true);
      CursorKind = 0;
      if (ui_ != nullptr) {
        const plat::MousePoint at = ui_->MousePosition();
        CursorX = at.x;
        CursorY = at.y;
      }
      CursorSave = MakePicture(kCursorCell, kCursorCell, FormDepth());
      if (CursorSave == nullptr) failed = true;
      FpsSave = MakePicture(kFpsSaveWidth, kFpsSaveHeight, FormDepth());
      if (FpsSave == nullptr) failed = true;
    }
    LoadFormPictures(failed);

    RootPanel->SetCreated(true);
    if (!RootPanel->Created()) failed = true;

    if (GameTimer->PeriodMin() <= kFineTimerPeriod) {
      GameTimer->SetInterval(kFineTimerPeriod);
      timerPeriod_ = int32_t(kFineTimerPeriod);
    }
  } catch (const std::exception& e) {
    WriteCp932Error(e.what());
    failed = true;
  } catch (...) {
    failed = true;
  }
  if (failed) {
    SetErrorEnd();
    CloseGame();
    return;
  }

  // A timer the system refuses or a thread that cannot start ends the
  // start like any other failure; FormHide stops what did start.
  try {
    SetFormState(fsIdle);
    FpsCounter.Reset();
    WaitThread = new TWaitThread(*this);
    GameTimer->SetEnabled(true);
    DrawFrame();
    MainThread = CreateGameThread();
    // Ready before the threads run, so the game thread's first wait may
    // already switch the display.
    displayReady_ = true;
    WaitThread->Resume();
    if (MainThread != nullptr) MainThread->Resume();
  } catch (const std::exception& e) {
    WriteCp932Error(e.what());
    failed = true;
  } catch (...) {
    WriteCp932Error("the game could not start");
    failed = true;
  }
  if (failed) {
    displayReady_ = false;
    EnterClosing();
    SetErrorEnd();
    CloseGame();
  }
}

void TGameForm::LoadFormPictures(bool& failed) {
  // A picture file that is missing or unreadable leaves its picture black.
  WaitBits = MemMan->CreateVCL<TZoRGBBits>();
  if (WaitBits == nullptr) {
    failed = true;
  } else {
    WaitBits->SetBitDepth(FormDepth());
    LoadInto("Wait.bmp", WaitBits, nullptr, false);
  }
  struct Stamp {
    const char* name;
    TZoRGBBits*& bits;
    TZoAlpha*& alpha;
  };
  const Stamp stamps[] = {{"Cap_Logo.png", CapLogoBits, CapLogoAlpha},
                          {"Cap_Copy.png", CapCopyBits, CapCopyAlpha}};
  for (const Stamp& s : stamps) {
    s.bits = MemMan->CreateVCL<TZoRGBBits>();
    s.alpha = MemMan->CreateVCL<TZoAlpha>();
    if (s.bits == nullptr || s.alpha == nullptr) {
      failed = true;
      continue;
    }
    s.bits->SetBitDepth(bd24);
    LoadInto(s.name, s.bits, s.alpha, true);
  }
}

TMainThread* TGameForm::CreateGameThread() {
  if (makeGameThread_) return makeGameThread_(*this);
  return nullptr;
}

bool TGameForm::SetupDisplay(bool windowMode) {
  if (windowMode != WindowMode.load()) {
    WindowMode = windowMode;
    if (ui_ != nullptr) ui_->SetFullScreen(!windowMode);
  }
  TBitDepth depth = bdNone;
  if (!windowMode) {
    depth = BestDepth;
  } else {
    plat::DesktopMode desk = ui_ != nullptr ? ui_->Desktop() : plat::DesktopMode{};
    if (desk.width > kWidth && desk.height > kHeight) {
      if (desk.bytesPerPixel == 2) depth = bd16;
      if (desk.bytesPerPixel == 3) depth = bd24;
      if (desk.bytesPerPixel == 4) depth = bd32;
    }
  }
  if (depth != bdNone) {
    DDraw->SetBitDepth(depth);
    DDraw->SetFullScreen(!windowMode);
    DDraw->SetBackType(btSystem);
    DDraw->SetTripleBuffer(true);
    DDraw->NoVSync = fpsMode_.load() == fpmNoSync;
    DDraw->SetEnabled(true);
  }
  if (!DDraw->Enabled() && windowMode) {
    if (Box(kWindowFailed, kErrorCaption, plat::kBoxOkCancel) == plat::kAnswerOk) return SetupDisplay(false);
  }
  if (!DDraw->Enabled()) return false;

  if (windowMode || DDraw->BitDepth() != TBitDepth(PixelBytes.load())) {
    const bool four = PixelBytes.load() == 4;
    ConvertSurface = DDraw->CreateSurface(four ? bd32 : bd24, four ? pf32_888 : pf24_888, kWidth, kHeight, false);
    if (ConvertSurface == nullptr) return false;
    MemMan->AddPtr(ConvertSurface);
  }
  return true;
}

bool TGameForm::ShutdownDisplay() {
  if (MemMan != nullptr) MemMan->Delete(ConvertSurface);
  if (DDraw != nullptr) DDraw->SetEnabled(false);
  return true;
}

void TGameForm::StopThreads() {
  // Each thread is told to end and woken without any form lock held, then
  // waited for while the UI thread keeps serving boxes and presents: a
  // thread that asks a question on its way out still ends.
  auto stop = [this](TThread* t) {
    t->Terminate();
    t->Resume();
    if (TickEvent) TickEvent->SetEvent();
    if (ui_ != nullptr) ui_->PumpUntil([t] { return t->Finished(); });
    t->WaitFor();
  };
  if (MainThread != nullptr) {
    plat::CancelNetwork();
    stop(MainThread);
    if (MainThread->FatalException()) {
      try {
        std::rethrow_exception(MainThread->FatalException());
      } catch (const std::exception& e) {
        EndByError(e.what());
      } catch (...) {
        EndByError("the game thread ended by an error");
      }
    } else if (MainThread->Aborted()) {
      EndByError("");
    }
    TMainThread* t = MainThread;
    MainThread = nullptr;
    delete t;
  }
  if (WaitThread != nullptr) {
    stop(WaitThread);
    TWaitThread* t = WaitThread;
    WaitThread = nullptr;
    delete t;
  }
}

void TGameForm::FormHide() {
  if (hidden_ || destroyed_) return;
  hidden_ = true;
  EnterClosing();
  displayReady_ = false;
  if (GameTimer != nullptr) GameTimer->SetEnabled(false);
  StopThreads();
  ReportErrorEnd();

  if (GameLock != nullptr && RootPanel != nullptr) {
    TCriticalSectionGuard g(*GameLock);
    RootPanel->SetCreated(false);
  }
  auto releasePictures = [this] {
    if (MemMan == nullptr) return;
    MemMan->Delete(CursorBits);
    MemMan->Delete(CursorAlpha);
    MemMan->Delete(CursorSave);
    MemMan->Delete(FpsSave);
    MemMan->Delete(CapLogoBits);
    MemMan->Delete(CapLogoAlpha);
    MemMan->Delete(CapCopyBits);
    MemMan->Delete(CapCopyAlpha);
    MemMan->Delete(WaitBits);
    EndEffect();
    ShutdownDisplay();
    ReleaseAll();
    if (DSound != nullptr) DSound->SetEnabled(false);
  };
  if (DisplayLock != nullptr) {
    TCriticalSectionGuard g(*DisplayLock);
    releasePictures();
  } else {
    releasePictures();
  }
  CloseGame();
}

void TGameForm::FormDestroy() {
  if (destroyed_) return;
  destroyed_ = true;
  UninstallInput();
  SaveSettings();
  StopBgm(false);
  sound_->Detach();
  if (MemMan != nullptr) {
    MemMan->Delete(FpsFont);
    MemMan->Delete(GameLock);
    MemMan->Delete(DisplayLock);
    MemMan->Delete(FrameLock);
    MemMan->Delete(DrawLock);
    MemMan->Delete(SoundLock);
    MemMan->Delete(QueueLock);
    MemMan->Delete(RootPanel);
    MemMan->Delete(DSound);
    MemMan->Delete(DDraw);
    MemMan->Delete(GameTimer);
    TMemMan* m = MemMan;
    MemMan = nullptr;
    DestroyObject(m);
  }
  for (TFileMan** f : {&MainFileMan, &BgmFileMan, &MusicFileMan, &ScriptFileMan}) {
    TFileMan* doomed = *f;
    *f = nullptr;
    DestroyObject(doomed);
  }
  TickEvent.reset();
  ClearFailureNotes();
}

// The window's settings: the FPS mode and the four volumes of the
// settings file, read into and written from the form and its channels.
void TGameForm::LoadSettings() {
  const AnsiString path = SettingsPath();
  if (!FileIsExist(path.c_str())) return;
  const TIniFile ini(path);
  if (!ini.Opened()) return;
  TWindowSettings s;
  s.FpsMode = fpsMode_.load();
  s.BgmVolume = GetBgmVolume();
  s.VoiceVolume = GetVoiceVolume();
  s.SeVolume = GetSeVolume();
  s.RearVolume = GetRearVolume();
  ReadWindowSettings(ini, s);
  fpsMode_.store(s.FpsMode);
  SetBgmVolume(s.BgmVolume);
  SetVoiceVolume(s.VoiceVolume);
  SetSeVolume(s.SeVolume);
  SetRearVolume(s.RearVolume);
}

void TGameForm::SaveSettings() {
  TIniFile ini(SettingsPath());
  if (!ini.Opened()) return;
  TWindowSettings s;
  s.WindowMode = WindowMode.load();
  s.FpsMode = fpsMode_.load();
  s.BgmVolume = GetBgmVolume();
  s.VoiceVolume = GetVoiceVolume();
  s.SeVolume = GetSeVolume();
  s.RearVolume = GetRearVolume();
  WriteWindowSettings(ini, s);
  ini.UpdateFile();
}

// The form's sound operations are its channels'.
bool TGameForm::CreateSilentBuffer() { return sound_->CreateSilentBuffer(); }
void TGameForm::ReleaseAll() { sound_->ReleaseAll(); }
void TGameForm::FadeStep(int ticks) { sound_->FadeStep(ticks); }
void TGameForm::PlaySilence() { sound_->PlaySilence(); }
void TGameForm::SetBgmVolume(int32_t v) { sound_->SetBgmVolume(v); }
int32_t TGameForm::GetBgmVolume() const { return sound_->GetBgmVolume(); }
void TGameForm::SetBgmLevel(int32_t v) { sound_->SetBgmLevel(v); }
bool TGameForm::PlayBgm(int track, bool loop, bool crossFade) {
  if (OnShellCall) OnShellCall("bgm " + std::to_string(track));
  return sound_->PlayBgm(track, loop, crossFade);
}
void TGameForm::StopBgm(bool fade) {
  if (OnShellCall) OnShellCall("bgm stop");
  sound_->StopBgm(fade);
}
int32_t TGameForm::GetBgmTrack() { return sound_->GetBgmTrack(); }
bool TGameForm::IsBgmPlaying() { return sound_->IsBgmPlaying(); }
int32_t TGameForm::GetBgmPositionMs() { return sound_->GetBgmPositionMs(); }
void TGameForm::SetVoiceVolume(int32_t v) { sound_->SetVoiceVolume(v); }
int32_t TGameForm::GetVoiceVolume() const { return sound_->GetVoiceVolume(); }
void TGameForm::SetVoiceLevel(int32_t v) { sound_->SetVoiceLevel(v); }
bool TGameForm::PlayVoice(const AnsiString& name, TFileMan* files, TSoundPos pos) {
  return sound_->PlayVoice(name, files, pos);
}
void TGameForm::StopVoice() { sound_->StopVoice(); }
bool TGameForm::IsVoicePlaying() { return sound_->IsVoicePlaying(); }
void TGameForm::SetSeVolume(int32_t v) { sound_->SetSeVolume(v); }
int32_t TGameForm::GetSeVolume() const { return sound_->GetSeVolume(); }
void TGameForm::SetSeLevel(int32_t v) { sound_->SetSeLevel(v); }
bool TGameForm::PlaySe(const AnsiString& name, TFileMan* files, TSoundPos pos) {
  return sound_->PlaySe(name, files, pos);
}
void TGameForm::StopSe() { sound_->StopSe(); }
bool TGameForm::IsSePlaying() { return sound_->IsSePlaying(); }
void TGameForm::SetPosSeLevel(int32_t v) { sound_->SetPosSeLevel(v); }
bool TGameForm::PlayPosSe(const AnsiString& name, TFileMan* files, TSoundPos pos, bool fadeIn) {
  return sound_->PlayPosSe(name, files, pos, fadeIn);
}
void TGameForm::StopPosSe(bool fade) { sound_->StopPosSe(fade); }
bool TGameForm::IsPosSePlaying() { return sound_->IsPosSePlaying(); }
void TGameForm::SetRainLevel(int32_t v) { sound_->SetRainLevel(v); }
bool TGameForm::PlayRain(int32_t number, bool fadeIn) { return sound_->PlayRain(number, fadeIn); }
void TGameForm::StopRain(bool fade) { sound_->StopRain(fade); }
bool TGameForm::IsPlayingRain() { return sound_->IsPlayingRain(); }
void TGameForm::SetRearVolume(int32_t v) { sound_->SetRearVolume(v); }
int32_t TGameForm::GetRearVolume() const { return sound_->GetRearVolume(); }
bool TGameForm::PlaySystemSe(const AnsiString& name, TFileMan* files) {
  if (OnShellCall) OnShellCall("se " + name);
  return sound_->PlaySystemSe(name, files);
}
void TGameForm::StopSystemSe() { sound_->StopSystemSe(); }
bool TGameForm::IsSystemSePlaying() { return sound_->IsSystemSePlaying(); }
