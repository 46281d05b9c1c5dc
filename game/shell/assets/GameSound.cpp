// The game's sound channels, and the game window's sound operations, which
// hand each call to its TGameSound.
//
// Every stop follows one order: the silent buffer plays one pass first (a
// keep-alive that costs nothing on the mixer), then the buffer stops and is
// deleted through the memory manager, and only then its file closes, so a
// stream never reads from a closed source. Every buffer and stream made is
// registered with the memory manager, so that a leak shows in its ledger.
#include "game/shell/assets/GameSound.h"

#include <algorithm>
#include <optional>

#include "game/shell/GameGlobals.h"
#include "rtl/Sysutils.h"

using DirectX::TDSoundBuffer;
using DirectX::TDSoundBuffer3D;
using DirectX::TDSoundStream;

namespace {

constexpr long kSilenceDb = -10000;
// Each percent below 100 lowers the level by 40 hundredths of a decibel: 50 gives 50 x 40 - 4000 =
// -2000.
constexpr long kDbPerPercent = 40;
constexpr int32_t kNearestPos = 12;
constexpr float kPosScale = 0.01f;
constexpr float kRainLeft[3] = {-1.0f, 0.0f, -1.0f};
constexpr float kRainRight[3] = {1.0f, 0.0f, -1.0f};

// Moves value toward target by at most step; whether it moved.
bool MoveToward(int32_t& value, int32_t target, int32_t step) {
  // Equal values report no move, so callers skip a SetVolume; min and max stop any overshoot, e.g.
  // 95 toward 100 by 10 gives 100.
  if (value == target) return false;
  value = value < target ? std::min(target, value + step) : std::max(target, value - step);
  return true;
}

}  // namespace

long VolumeToDb(int32_t volume) {
  if (volume < 1) return kSilenceDb;
  if (volume >= 100) return 0;
  // 70 gives 2800 - 4000 = -1200; 1 gives -3960.
  return long(volume) * kDbPerPercent - 100 * kDbPerPercent;
}

long VolumeLevelToDb(int32_t volume, int32_t level) { return VolumeToDb(int32_t(int64_t(volume) * level / 100)); }

int32_t ClampSoundPos(int32_t v) {
  // Zero and anything at 12 or beyond pass unchanged; 5 becomes 12, -3 becomes -12, 12 stays 12.
  if (v == 0 || v < -(kNearestPos - 1) || v > kNearestPos - 1) return v;
  return v < 0 ? -kNearestPos : kNearestPos;
}

TGameSound::TGameSound(DirectX::TDSound* device, TMemMan* memMan, TFileMan* bgmFiles, TFileMan* mainFiles,
                       TCriticalSection* soundLock)
    : device_(device), memMan_(memMan), bgmFiles_(bgmFiles), mainFiles_(mainFiles), lock_(soundLock) {}

int32_t TGameSound::BgmEffective() const { return BgmVolume.load() * BgmLevel.load() / 100; }

// A placed effect with Y above 0 takes the rear volume instead of the effect volume, then its
// level.
int32_t TGameSound::PosSeEffective() const { return FrontOrRear(PosSePos, SeVolume.load()) * PosSeLevel.load() / 100; }

int32_t TGameSound::RainEffective() const { return RearVolume.load() * RainLevel.load() / 100; }

template <class R, class Body>
R TGameSound::OnDevice(R noDevice, Body&& body) {
  // Without device, memory manager or lock the body never runs, so no channel state changes.
  if (!HasDevice()) return noDevice;
  // The lock is re-entrant, so bodies that reach other OnDevice users, as FreeBuffer does through
  // PlaySilence, take it again.
  TSoundGuard g(lock_);
  return body();
}

template <class Body>
void TGameSound::OnDevice(Body&& body) {
  if (!HasDevice()) return;
  TSoundGuard g(lock_);
  body();
}

bool TGameSound::CreateSilentBuffer() {
  return OnDevice(false, [&] {
    if (SilentBuffer != nullptr) return true;
    SilentBuffer = device_->CreateBufferMute(kSilentSeconds);
    if (SilentBuffer == nullptr) return false;
    memMan_->AddPtr(SilentBuffer);
    return true;
  });
}

void TGameSound::ReleaseAll() {
  OnDevice([&] {
    FreeSlot(0);
    FreeSlot(1);
    BgmTrack = 0;
    BgmLoop = false;
    BgmCurVolume = 0;
    BgmFadeVolume = 0;
    Voice().Stop();
    Se().Stop();
    StopPosSeNow();
    StopRainNow();
    StopSystemSe();
    // The silent buffer is stopped and deleted last, because every FreeBuffer above plays it
    // first.
    if (SilentBuffer != nullptr) SilentBuffer->Stop();
    memMan_->Delete(SilentBuffer);
  });
}

void TGameSound::PlaySilence() {
  OnDevice([&] {
    if (SilentBuffer != nullptr) SilentBuffer->Play(false);
  });
}

template <class T>
void TGameSound::FreeBuffer(T*& buffer) {
  // An empty channel is left alone, so stop paths may run on channels that never played.
  if (buffer == nullptr) return;
  PlaySilence();
  buffer->Stop();
  memMan_->Delete(buffer);
}

void TGameSound::FadeOrStop(bool fade, int32_t volume, bool& stopping, void (TGameSound::*stopNow)()) {
  // At volume 0 nothing is audible, so the channel stops now instead of on the next FadeStep;
  // otherwise the flag hands the stop to FadeStep.
  if (fade && volume > 0) {
    stopping = true;
  } else {
    (this->*stopNow)();
  }
}

// ---- fades

void TGameSound::FadeStep(int ticks) {
  if (ticks <= 0) return;
  OnDevice([&] {
    // Computed in 64 bits and capped at 100 points: 3 ticks move 6 points, 80 ticks would be 160
    // and become 100.
    const int32_t step = int32_t(std::min<int64_t>(int64_t(ticks) * kFadePointsPerTick, 100));

    TDSoundStream* current = BgmStream[BgmSlot];
    // The current stream eases toward its effective volume, which is how a SetBgmLevel change
    // reaches it.
    if (current != nullptr && MoveToward(BgmCurVolume, BgmEffective(), step))
      current->SetVolume(VolumeToDb(BgmCurVolume));

    const int other = 1 - BgmSlot;
    // The retired slot fades while its volume is above 0: from 70 at 2 points a tick it takes 35
    // ticks, then is freed.
    if (BgmStream[other] != nullptr && BgmFadeVolume > 0) {
      MoveToward(BgmFadeVolume, 0, step);
      BgmStream[other]->SetVolume(VolumeToDb(BgmFadeVolume));
      if (BgmFadeVolume == 0) FreeSlot(other);
    }

    if (PosSeBuffer != nullptr) {
      // A stopping effect heads for 0, any other for its effective volume, which is how level and
      // rear volume changes arrive.
      if (MoveToward(PosSeVolume, PosSeStopping ? 0 : PosSeEffective(), step))
        PosSeBuffer->SetVolume(VolumeToDb(PosSeVolume));
      // The stop happens on the step that reaches 0.
      if (PosSeStopping && PosSeVolume == 0) StopPosSeNow();
    }

    if (RainLeft != nullptr || RainRight != nullptr) {
      if (MoveToward(RainVolume, RainStopping ? 0 : RainEffective(), step)) {
        if (RainLeft != nullptr) RainLeft->SetVolume(VolumeToDb(RainVolume));
        if (RainRight != nullptr) RainRight->SetVolume(VolumeToDb(RainVolume));
      }
      if (RainStopping && RainVolume == 0) StopRainNow();
    }
  });
}

// ---- BGM

void TGameSound::SetBgmVolume(int32_t v) {
  if (!Valid(v)) return;
  BgmVolume = v;
  OnDevice([&] {
    // With no current stream the volume is only stored; the next PlayBgm starts at it.
    if (BgmStream[BgmSlot] == nullptr) return;
    BgmCurVolume = BgmEffective();
    BgmStream[BgmSlot]->SetVolume(VolumeToDb(BgmCurVolume));
  });
}

void TGameSound::SetBgmLevel(int32_t v) {
  if (Valid(v)) BgmLevel = v;
}

void TGameSound::FreeSlot(int slot) {
  if (BgmStream[slot] != nullptr) FreeBuffer(BgmStream[slot]);
  if (BgmFile[slot] != nullptr && bgmFiles_ != nullptr) bgmFiles_->Close(BgmFile[slot]);
  // Freeing the retired slot also ends its fade, so FadeStep stops touching that slot.
  if (slot != BgmSlot) BgmFadeVolume = 0;
}

bool TGameSound::StartSlot(int slot, int32_t track, int32_t volume, bool loop) {
  // Whatever the slot still held goes first, so a restart never leaves an earlier stream running.
  FreeSlot(slot);
  if (bgmFiles_ == nullptr) return false;
  BgmFile[slot] = bgmFiles_->Open(FormatStr("Track%02d.bgm", track));
  if (BgmFile[slot] == nullptr) return false;
  // The stream reads from this file while it plays, so on success the file stays open until
  // FreeSlot.
  BgmStream[slot] = device_->CreateStreamFromWave(BgmFile[slot], false, false);
  if (BgmStream[slot] == nullptr) {
    bgmFiles_->Close(BgmFile[slot]);
    return false;
  }
  memMan_->AddPtr(BgmStream[slot]);
  BgmStream[slot]->SetVolume(VolumeToDb(volume));
  return BgmStream[slot]->Play(loop);
}

void TGameSound::RetireCurrent(bool fade) {
  const int old = BgmSlot;
  // The slot index switches, not the stream: the new track goes into the other slot and the old
  // stream stays where it was, now as the retired one.
  const int other = 1 - old;
  FreeSlot(other);
  BgmSlot = other;
  // E.g. slot 0 plays at 70 and a cross-fade starts: slot 1 becomes current and slot 0 fades from
  // 70. Without fade, or when already silent, it is freed now.
  if (fade && BgmCurVolume > 0) {
    BgmFadeVolume = BgmCurVolume;
  } else {
    FreeSlot(old);
  }
}

bool TGameSound::PlayBgm(int32_t track, bool loop, bool crossFade) {
  return OnDevice(true, [&] {
    // The same track with the same loop flag reports success without restarting; track 0 without
    // loop matches the idle state and does nothing.
    if (track == BgmTrack && loop == BgmLoop) return true;
    if (BgmStream[BgmSlot] != nullptr) RetireCurrent(crossFade);
    BgmCurVolume = BgmEffective();
    const bool ok = StartSlot(BgmSlot, track, BgmCurVolume, loop);
    // A failed start records no track, so a retry of the same one is not taken for already
    // playing.
    BgmTrack = ok ? track : 0;
    BgmLoop = ok && loop;
    return ok;
  });
}

void TGameSound::StopBgm(bool fade) {
  OnDevice([&] {
    // The current index moves to an empty slot, so IsBgmPlaying reports false even while the old
    // stream fades out.
    if (BgmStream[BgmSlot] != nullptr) RetireCurrent(fade);
    BgmTrack = 0;
    BgmLoop = false;
  });
}

int32_t TGameSound::GetBgmTrack() {
  TSoundGuard g(lock_);
  return BgmTrack;
}

bool TGameSound::IsBgmPlaying() {
  return OnDevice(false, [&] { return BgmStream[BgmSlot] != nullptr && BgmStream[BgmSlot]->IsPlay(); });
}

int32_t TGameSound::GetBgmPositionMs() {
  return OnDevice(int32_t(0), [&]() -> int32_t {
    TDSoundStream* s = BgmStream[BgmSlot];
    if (s == nullptr) return 0;
    // The position is taken as bytes and divided by bytes per second: 2 channels x 44100 x 16 / 8
    // is 176400, so 352800 gives 2000 ms.
    const uint64_t rate = uint64_t(s->Channels()) * s->SamplesPerSec() * s->BitsPerSample() / 8;
    if (rate == 0) return 0;
    return int32_t(uint64_t(s->GetPosition()) * 1000 / rate);
  });
}

// ---- voice and sound effect

TDSoundBuffer* TGameSound::MakePlaced(TStream* file, TSoundPos pos) {
  // Only (0, 0) makes a 2D buffer; any other place, (5, 0) included, makes a 3D one.
  if (pos == TSoundPos{}) return device_->CreateBufferFromWave(file, false, false, false);
  TDSoundBuffer3D* b = device_->CreateBuffer3DFromWave(file, false);
  // The script's Y becomes the z axis and height stays 0: (5, -30) is placed at (0.12, 0, -0.30).
  if (b != nullptr) b->SetPosition(float(ClampSoundPos(pos.X)) * kPosScale, 0.0f, float(ClampSoundPos(pos.Y)) * kPosScale);
  return b;
}

bool TGameSound::TChannel::Play(const AnsiString& name, TFileMan* files, TSoundPos pos) {
  if (buffer_ != nullptr && name_ == name && pos_ == pos) return buffer_->Play(false);
  Stop();
  if (files == nullptr) return false;
  TStream* file = files->Open(name);
  if (file == nullptr) return false;
  TDSoundBuffer* b = owner_.MakePlaced(file, pos);
  // The file closes as soon as the buffer exists; only the BGM streams keep their files open.
  files->Close(file);
  if (b == nullptr) return false;
  owner_.memMan_->AddPtr(b);
  buffer_ = b;
  name_ = name;
  pos_ = pos;
  Apply();
  return b->Play(false);
}

void TGameSound::TChannel::Stop() {
  if (buffer_ == nullptr) return;
  owner_.FreeBuffer(buffer_);
  name_.clear();
  pos_ = {};
}

void TGameSound::TChannel::Apply() {
  // A voice at Y 20 with rear volume 90 and level 50 plays at 45 percent, which is -2200.
  if (buffer_ != nullptr) buffer_->SetVolume(VolumeLevelToDb(owner_.FrontOrRear(pos_, volume_.load()), level_.load()));
}

void TGameSound::SetVoiceVolume(int32_t v) {
  if (!Valid(v)) return;
  VoiceVolume = v;
  OnDevice([&] {
    // A channel placed behind follows the rear volume, so a front volume change leaves it as it
    // is.
    if (!Voice().Behind()) Voice().Apply();
  });
}

void TGameSound::SetVoiceLevel(int32_t v) {
  if (!Valid(v)) return;
  VoiceLevel = v;
  OnDevice([&] { Voice().Apply(); });
}

bool TGameSound::PlayVoice(const AnsiString& name, TFileMan* files, TSoundPos pos) {
  return OnDevice(true, [&] { return Voice().Play(name, files, pos); });
}

void TGameSound::StopVoice() {
  OnDevice([&] { Voice().Stop(); });
}

bool TGameSound::IsVoicePlaying() {
  return OnDevice(false, [&] { return Voice().IsPlaying(); });
}

void TGameSound::SetSeVolume(int32_t v) {
  if (!Valid(v)) return;
  SeVolume = v;
  OnDevice([&] {
    if (!Se().Behind()) Se().Apply();
    // The system sound follows the effect volume directly, with no level and no rear volume.
    if (SysSeBuffer != nullptr) SysSeBuffer->SetVolume(VolumeToDb(v));
  });
}

void TGameSound::SetSeLevel(int32_t v) {
  if (!Valid(v)) return;
  SeLevel = v;
  OnDevice([&] { Se().Apply(); });
}

bool TGameSound::PlaySe(const AnsiString& name, TFileMan* files, TSoundPos pos) {
  return OnDevice(true, [&] { return Se().Play(name, files, pos); });
}

void TGameSound::StopSe() {
  OnDevice([&] { Se().Stop(); });
}

bool TGameSound::IsSePlaying() {
  return OnDevice(false, [&] { return Se().IsPlaying(); });
}

void TGameSound::SetRearVolume(int32_t v) {
  if (!Valid(v)) return;
  RearVolume = v;
  OnDevice([&] {
    // Only channels placed behind are reapplied here; the positional effect and rain pick the new
    // value up in FadeStep.
    if (Voice().Behind()) Voice().Apply();
    if (Se().Behind()) Se().Apply();
  });
}

// ---- positional sound effect

void TGameSound::SetPosSeLevel(int32_t v) {
  if (Valid(v)) PosSeLevel = v;
}

void TGameSound::StopPosSeNow() {
  FreeBuffer(PosSeBuffer);
  PosSeName.clear();
  PosSePos = {};
  PosSeStopping = false;
}

bool TGameSound::PlayPosSe(const AnsiString& name, TFileMan* files, TSoundPos pos, bool fadeIn) {
  return OnDevice(true, [&] {
    // Replaying the same effect at the same place cancels a pending fade-out; FadeStep then raises
    // the volume back.
    if (PosSeBuffer != nullptr && PosSeName == name && PosSePos == pos) {
      PosSeStopping = false;
      return true;
    }
    StopPosSeNow();
    if (files == nullptr) return false;
    TStream* file = files->Open(name);
    if (file == nullptr) return false;
    TDSoundBuffer* b = MakePlaced(file, pos);
    files->Close(file);
    if (b == nullptr) return false;
    memMan_->AddPtr(b);
    PosSeBuffer = b;
    PosSeName = name;
    PosSePos = pos;
    PosSeVolume = fadeIn ? 0 : PosSeEffective();
    b->SetVolume(VolumeToDb(PosSeVolume));
    return b->Play(true);
  });
}

void TGameSound::StopPosSe(bool fade) {
  OnDevice([&] {
    if (PosSeBuffer != nullptr) FadeOrStop(fade, PosSeVolume, PosSeStopping, &TGameSound::StopPosSeNow);
  });
}

bool TGameSound::IsPosSePlaying() {
  return OnDevice(false, [&] { return PosSeBuffer != nullptr && !PosSeStopping && PosSeBuffer->IsPlay(); });
}

// ---- rain

void TGameSound::SetRainLevel(int32_t v) {
  if (Valid(v)) RainLevel = v;
}

void TGameSound::StopRainNow() {
  FreeBuffer(RainLeft);
  FreeBuffer(RainRight);
  // -1 matches no rain number, so an idle channel never takes the replay shortcut.
  RainNo = -1;
  RainVolume = 0;
  RainStopping = false;
}

bool TGameSound::PlayRain(int32_t number, bool fadeIn) {
  return OnDevice(true, [&] {
    if ((RainLeft != nullptr || RainRight != nullptr) && number == RainNo) {
      RainStopping = false;
      return true;
    }
    StopRainNow();
    if (mainFiles_ == nullptr) return false;
    // Numbers count from 0 but files from 1: number 0 opens rain01L.adp and rain01R.adp.
    TStream* left = mainFiles_->Open(FormatStr("rain%02dL.adp", number + 1));
    TStream* right = mainFiles_->Open(FormatStr("rain%02dR.adp", number + 1));
    if (left != nullptr && right != nullptr) {
      RainLeft = device_->CreateBuffer3DFromAdp(left, false);
      RainRight = device_->CreateBuffer3DFromAdp(right, false);
      if (RainLeft != nullptr) {
        RainLeft->SetPosition(kRainLeft[0], kRainLeft[1], kRainLeft[2]);
        memMan_->AddPtr(RainLeft);
      }
      if (RainRight != nullptr) {
        RainRight->SetPosition(kRainRight[0], kRainRight[1], kRainRight[2]);
        memMan_->AddPtr(RainRight);
      }
      // The pair is kept only whole; one missing buffer gets both deleted.
      if (RainLeft != nullptr && RainRight != nullptr) {
        RainVolume = fadeIn ? 0 : RainEffective();
        RainLeft->SetVolume(VolumeToDb(RainVolume));
        RainRight->SetVolume(VolumeToDb(RainVolume));
      } else {
        memMan_->Delete(RainLeft);
        memMan_->Delete(RainRight);
      }
    }
    mainFiles_->Close(left);
    mainFiles_->Close(right);
    if (RainLeft == nullptr) return false;
    const bool leftOk = RainLeft->Play(true);
    const bool rightOk = RainRight->Play(true);
    RainNo = number;
    return leftOk && rightOk;
  });
}

void TGameSound::StopRain(bool fade) {
  OnDevice([&] {
    if (RainLeft != nullptr || RainRight != nullptr)
      FadeOrStop(fade, RainVolume, RainStopping, &TGameSound::StopRainNow);
  });
}

bool TGameSound::IsPlayingRain() {
  return OnDevice(false, [&] {
    // Rain that is fading out already counts as stopped, like the positional effect.
    if (RainStopping) return false;
    return (RainLeft != nullptr && RainLeft->IsPlay()) || (RainRight != nullptr && RainRight->IsPlay());
  });
}

// ---- system sound

bool TGameSound::PlaySystemSe(const AnsiString& name, TFileMan* files) {
  return OnDevice(true, [&] {
    if (SysSeBuffer != nullptr && SysSeName == name) return SysSeBuffer->Play(false);
    StopSystemSe();
    if (files == nullptr) return false;
    TStream* file = files->Open(name);
    if (file == nullptr) return false;
    TDSoundBuffer* b = device_->CreateBufferFromAdp(file, false, false, false);
    files->Close(file);
    if (b == nullptr) return false;
    memMan_->AddPtr(b);
    SysSeBuffer = b;
    SysSeName = name;
    b->SetVolume(VolumeToDb(SeVolume.load()));
    return b->Play(false);
  });
}

void TGameSound::StopSystemSe() {
  OnDevice([&] {
    FreeBuffer(SysSeBuffer);
    SysSeName.clear();
  });
}

bool TGameSound::IsSystemSePlaying() {
  return OnDevice(false, [&] { return SysSeBuffer != nullptr && SysSeBuffer->IsPlay(); });
}
