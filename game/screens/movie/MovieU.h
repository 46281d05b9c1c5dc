// TMovieUnit, the opening movie: plays a movie file from the program's
// folder over the whole screen, its pictures in step with its sound. A
// click ends it at once; Space or Enter once two seconds have played. The
// game thread's movie runner creates it, drives it frame by frame and
// deletes it.
//
// Two ways to show the pictures: custom frame mode (surface mode 0, the
// one the game uses) copies each frame straight onto the back surface
// through the window's custom frame hook; surface mode copies it into a
// 640x480 surface shown by MoviePanel.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "game/screens/perform/PlayClock.h"
#include "game/shell/flow/ScreenModule.h"
#include "game/shell/flow/ScreenPorts.h"
#include "media/display/Zoddraw.h"
#include "plat/Movie.h"
#include "plat/PcmRing.h"
#include "rtl/SyncObjs.h"

namespace DirectX {
class TDSoundPcmStream;
}

class TMovieUnit : public TScreenModule, public IMovieUnit {
 public:
  // Space and Enter are ignored this long into the movie (100 ns units).
  static constexpr int64_t kSkipGuardHns = 20000000;

  explicit TMovieUnit(TComponent* AOwner);
  ~TMovieUnit() override;
  void BeforeDestruction() override;

  TZoRGBPanel* MoviePanel = nullptr;

  // Keeps the file manager and the mode and creates the panel tree; in
  // surface mode also the panel's surface (false when it cannot be made),
  // else installs DrawFrame as the window's custom frame hook.
  bool Setup(TFileMan* files, int surfaceMode) override;
  void Release() override;
  // Opens the file (from the program's folder, not an archive), the
  // decoder and, when the movie has sound and there is a sound device,
  // its sound stream. False, with one "Movie: <reason>" line in the error
  // log, when any of them fails.
  bool OpenMovie(const AnsiString& fileName) override;
  // Starts decoding, waits for the first sound or picture and plays.
  void Play() override;
  // The update hook: puts a due frame on the screen, or ends the movie
  // when it has ended or broken.
  void UpdateMovie(int ticks) override;
  // Stops and frees the decoder and the sound; what an unfinished open
  // left behind too.
  void CloseMovie() override;
  bool IsPlaying() override { return playing_; }
  TZoRGBPanel* Panel() override { return MoviePanel; }
  // Waits at most timeoutMs for the next frame or a change of state.
  void WaitFrame(int timeoutMs) override;

  // The custom frame hook: copies the current frame onto the whole target
  // unless it was copied before; answers whether it copied.
  bool DrawFrame(TZoRGBBits* target);
  // Surface mode: the current frame into the panel's surface.
  void CopyToPanel();
  // Stops the decoder (only while it runs) and the sound, clears playing
  // and hands exit code 0 to the game thread.
  void StopMovie();
  // The movie's clock in units of 100 ns; nothing before Play or when
  // the decoder keeps no time.
  std::optional<int64_t> timeHns();

  void MoviePanelMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
  void MoviePanelKeyDown(TObject* Sender, uint16_t& Key, TShiftState Shift);

  bool Opened() const { return opened_; }
  int SurfaceMode() const { return surfaceMode_; }
  DirectX::TDSurface* PanelSurface() const { return panelSurface_; }
  DirectX::TDSoundPcmStream* SoundStream() const { return sound_; }
  plat::MovieDecoder* Decoder() const { return decoder_.get(); }
  plat::PcmRing* SoundRing() const { return ring_.get(); }

 private:
  using TScreenModule::Setup;

  // The sound's time heard since its first sample, or nothing while it
  // keeps no time: its end heard, or no real sound for too long.
  std::optional<int64_t> HeardHns();
  void Log(const std::string& reason);
  // Frees the decoder, the sound stream and the ring, in that order.
  void FreeMovie();
  void StopSound();

  int surfaceMode_ = 0;
  bool opened_ = false;
  bool playing_ = false;
  bool started_ = false;
  std::unique_ptr<plat::MovieDecoder> decoder_;
  std::unique_ptr<plat::PcmRing> ring_;
  DirectX::TDSoundPcmStream* sound_ = nullptr;
  TCriticalSection* soundLock_ = nullptr;  // the device's, taken with sound_
  DirectX::TDSurface* panelSurface_ = nullptr;
  TPlayClock clock_;
  int64_t lastHeardFrames_ = -1;
  uint64_t lastHeardMoveNs_ = 0;
};
