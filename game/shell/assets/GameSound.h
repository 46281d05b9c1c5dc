// The game's sound channels: one streamed BGM that cross-fades between two
// stream slots, one voice, one sound effect, one positional looping
// effect, the rain ambience (a pair of 3D buffers) and the system sound of
// the menus, each at the user's volume times the scripts' level. The game
// window owns one TGameSound and forwards its sound operations to it; the
// frame loop drives the fades through FadeStep.
//
// Threads: every operation that touches a buffer or stream takes the sound
// lock (re-entrant), so the game thread's plays and stops and the frame
// step's fades (game thread or wait thread) never meet on a channel. The
// volumes and levels are atomics: their setters and getters need no lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/archives/Zofileman.h"
#include "core/base/Zomemman.h"
#include "media/sound/Zodsound.h"
#include "rtl/SyncObjs.h"
#include "rtl/Types.h"

// Percent (0 to 100) to hundredths of a decibel: below 1 is silence,
// 100 and above full, in between percent x 40 - 4000.
long VolumeToDb(int32_t volume);
// VolumeToDb of volume x level / 100.
long VolumeLevelToDb(int32_t volume, int32_t level);
// A coordinate that is not 0 but lies within -11..11 is pushed out to -12
// or 12, so that no placed sound sits closer than 0.12 on an axis.
int32_t ClampSoundPos(int32_t v);

// Takes the sound lock when there is one. The device keeps its list of
// buffers unguarded, so whoever makes, plays, stops or frees a buffer on
// it holds this lock: the channels below, the frame step's fades and the
// screens that keep buffers of their own. The lock is the innermost: its
// holder takes no other lock of the window's.
class TSoundGuard {
 public:
  explicit TSoundGuard(TCriticalSection* lock) : lock_(lock) {
    if (lock_ != nullptr) lock_->Acquire();
  }
  ~TSoundGuard() {
    if (lock_ != nullptr) lock_->Release();
  }
  TSoundGuard(const TSoundGuard&) = delete;
  TSoundGuard& operator=(const TSoundGuard&) = delete;

 private:
  TCriticalSection* lock_;
};

// A voice's or effect's place set by the script; (0, 0) is no place.
struct TSoundPos {
  int32_t X = 0;
  int32_t Y = 0;
  friend bool operator==(const TSoundPos&, const TSoundPos&) = default;
};

class TGameSound {
 public:
  static constexpr int32_t kFadePointsPerTick = 2;
  static constexpr int kSilentSeconds = 1;

  // Any of the objects may be null: without a device, memory manager or
  // lock the channels act as with no sound device (plays and stops return
  // at once, true where a result is due). None is owned.
  TGameSound(DirectX::TDSound* device, TMemMan* memMan, TFileMan* bgmFiles, TFileMan* mainFiles,
             TCriticalSection* soundLock);
  // Frees nothing: ReleaseAll does, while the device still lives.
  ~TGameSound() = default;
  TGameSound(const TGameSound&) = delete;
  TGameSound& operator=(const TGameSound&) = delete;

  // Forgets the device, memory manager, file managers and lock (before
  // they go), keeping the volumes: the channels then act as with no sound
  // device.
  void Detach() { device_ = nullptr, memMan_ = nullptr, bgmFiles_ = nullptr, mainFiles_ = nullptr, lock_ = nullptr; }

  // Life cycle: the silent keep-alive buffer (one second, registered) when
  // the window is shown; every buffer and stream stopped and deleted, the
  // silent one included, and both BGM files closed when it is hidden.
  bool CreateSilentBuffer();
  void ReleaseAll();
  // Moves every fading volume by 2 x ticks points toward its target
  // (never past it) and stops what faded out.
  void FadeStep(int ticks);
  void PlaySilence();

  void SetBgmVolume(int32_t v);
  int32_t GetBgmVolume() const { return BgmVolume.load(); }
  void SetBgmLevel(int32_t v);
  int32_t GetBgmLevel() const { return BgmLevel.load(); }
  bool PlayBgm(int32_t track, bool loop, bool crossFade);
  void StopBgm(bool fade);
  int32_t GetBgmTrack();
  bool IsBgmPlaying();
  int32_t GetBgmPositionMs();

  void SetVoiceVolume(int32_t v);
  int32_t GetVoiceVolume() const { return VoiceVolume.load(); }
  void SetVoiceLevel(int32_t v);
  int32_t GetVoiceLevel() const { return VoiceLevel.load(); }
  bool PlayVoice(const AnsiString& name, TFileMan* files, TSoundPos pos);
  void StopVoice();
  bool IsVoicePlaying();

  void SetSeVolume(int32_t v);
  int32_t GetSeVolume() const { return SeVolume.load(); }
  void SetSeLevel(int32_t v);
  int32_t GetSeLevel() const { return SeLevel.load(); }
  bool PlaySe(const AnsiString& name, TFileMan* files, TSoundPos pos);
  void StopSe();
  bool IsSePlaying();

  void SetPosSeLevel(int32_t v);
  int32_t GetPosSeLevel() const { return PosSeLevel.load(); }
  bool PlayPosSe(const AnsiString& name, TFileMan* files, TSoundPos pos, bool fadeIn);
  void StopPosSe(bool fade);
  bool IsPosSePlaying();

  void SetRainLevel(int32_t v);
  int32_t GetRainLevel() const { return RainLevel.load(); }
  bool PlayRain(int32_t number, bool fadeIn);
  void StopRain(bool fade);
  bool IsPlayingRain();

  void SetRearVolume(int32_t v);
  int32_t GetRearVolume() const { return RearVolume.load(); }

  bool PlaySystemSe(const AnsiString& name, TFileMan* files);
  void StopSystemSe();
  bool IsSystemSePlaying();

  // The effective volumes (percent) of the channels.
  int32_t BgmEffective() const;
  int32_t PosSeEffective() const;
  int32_t RainEffective() const;

  // Whether the channels have a device to play on.
  bool HasDevice() const { return device_ != nullptr && memMan_ != nullptr && lock_ != nullptr; }

  // The channels, read under the sound lock.
  DirectX::TDSoundBuffer* SilentBuffer = nullptr;
  DirectX::TDSoundStream* BgmStream[2] = {nullptr, nullptr};
  TStream* BgmFile[2] = {nullptr, nullptr};
  int32_t BgmTrack = 0;
  bool BgmLoop = false;
  int32_t BgmSlot = 0;
  int32_t BgmCurVolume = 0;
  int32_t BgmFadeVolume = 0;
  DirectX::TDSoundBuffer* VoiceBuffer = nullptr;
  AnsiString VoiceName;
  TSoundPos VoicePos;
  DirectX::TDSoundBuffer* SeBuffer = nullptr;
  AnsiString SeName;
  TSoundPos SePos;
  DirectX::TDSoundBuffer* PosSeBuffer = nullptr;
  AnsiString PosSeName;
  TSoundPos PosSePos;
  int32_t PosSeVolume = 0;
  bool PosSeStopping = false;
  DirectX::TDSoundBuffer3D* RainLeft = nullptr;
  DirectX::TDSoundBuffer3D* RainRight = nullptr;
  int32_t RainNo = -1;
  int32_t RainVolume = 0;
  bool RainStopping = false;
  DirectX::TDSoundBuffer* SysSeBuffer = nullptr;
  AnsiString SysSeName;

  // The user volumes and the scripts' levels, 0 to 100.
  std::atomic<int32_t> BgmVolume{70}, BgmLevel{100}, VoiceVolume{100}, VoiceLevel{100}, SeVolume{100},
      SeLevel{100}, PosSeLevel{100}, RainLevel{100}, RearVolume{90};

 private:
  // One of the voice-like channels (voice, sound effect): its buffer,
  // name and place, played once at its volume times its level. Call with
  // the sound lock held and a device.
  class TChannel {
   public:
    TChannel(TGameSound& owner, DirectX::TDSoundBuffer*& buffer, AnsiString& name, TSoundPos& pos,
             std::atomic<int32_t>& volume, std::atomic<int32_t>& level)
        : owner_(owner), buffer_(buffer), name_(name), pos_(pos), volume_(volume), level_(level) {}
    // The same sound at the same place plays again from where it is.
    bool Play(const AnsiString& name, TFileMan* files, TSoundPos pos);
    void Stop();
    // Its volume and level on the buffer; rear volume when placed behind.
    void Apply();
    bool IsPlaying() const { return buffer_ != nullptr && buffer_->IsPlay(); }
    bool Behind() const { return pos_.Y > 0; }

   private:
    TGameSound& owner_;
    DirectX::TDSoundBuffer*& buffer_;
    AnsiString& name_;
    TSoundPos& pos_;
    std::atomic<int32_t>& volume_;
    std::atomic<int32_t>& level_;
  };
  TChannel Voice() { return {*this, VoiceBuffer, VoiceName, VoicePos, VoiceVolume, VoiceLevel}; }
  TChannel Se() { return {*this, SeBuffer, SeName, SePos, SeVolume, SeLevel}; }

  // Without a device returns noDevice; else runs body under the sound lock.
  template <class R, class Body>
  R OnDevice(R noDevice, Body&& body);
  template <class Body>
  void OnDevice(Body&& body);
  // A looping channel's stop: a fade when asked and audible (the fade step
  // stops it at silence), else stopNow at once.
  void FadeOrStop(bool fade, int32_t volume, bool& stopping, void (TGameSound::*stopNow)());
  // The voice's or effect's volume: rear when its y is above 0.
  int32_t FrontOrRear(TSoundPos pos, int32_t front) const { return pos.Y > 0 ? RearVolume.load() : front; }

  // A 2D buffer at (0, 0), else a 3D buffer placed there.
  DirectX::TDSoundBuffer* MakePlaced(TStream* file, TSoundPos pos);
  // Starts the silent buffer, stops and deletes the buffer.
  template <class T>
  void FreeBuffer(T*& buffer);
  void FreeSlot(int slot);
  bool StartSlot(int slot, int32_t track, int32_t volume, bool loop);
  // Step 2 of PlayBgm: the current slot's stream moves to the other slot,
  // fading out from its volume when fade allows, else freed.
  void RetireCurrent(bool fade);
  void StopPosSeNow();
  void StopRainNow();
  static bool Valid(int32_t v) { return v >= 0 && v <= 100; }

  DirectX::TDSound* device_;
  TMemMan* memMan_;
  TFileMan* bgmFiles_;
  TFileMan* mainFiles_;
  TCriticalSection* lock_;
};
