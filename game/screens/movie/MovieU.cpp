// The opening movie over a plat::MovieDecoder.
//
// The decoder keeps the movie's clock and chooses the frame that is due;
// this screen only asks, from the update hook, whether a frame is due and
// copies it once. The clock follows the sound as it is heard: the sound
// stream counts the real bytes played (never the silence that fills an
// underrun), TPlayClock turns them into frames heard behind the output's
// latency, and while that count stands still for longer than
// kUnderrunNs, or once the sound's end has been heard, the decoder goes
// on with the process clock instead.
//
// Every frame is presented once: DrawFrame answers whether it copied a
// frame newer than the last, and the window presents a custom frame only
// then. The runner's loop waits for the decoder between passes instead
// of spinning.
//
// The sound stream lives on the window's sound device, whose buffers the
// frame step's fades free on the wait thread: the stream is made, played,
// stopped and freed under the window's sound lock, as the game's own
// channels are.
#include "game/screens/movie/MovieU.h"

#include <utility>

#include "game/shell/GameGlobals.h"
#include "game/shell/assets/GameSound.h"
#include "game/shell/flow/PanelBuilder.h"
#include "game/shell/records/GameRecords.h"
#include "game/shell/window/GameForm.h"
#include "game/shell/window/MainThread.h"
#include "media/sound/ZodsoundPcmStream.h"
#include "plat/Clock.h"
#include "plat/VirtualKeys.h"
#include "rtl/Streams.h"

namespace {

// A second of the decoder's sound waits in the ring.
constexpr size_t kRingBytes = size_t(plat::kMovieSampleRate) * plat::kMovieFrameBytes;
// The sound stands still this long before the clock stops following it.
constexpr uint64_t kUnderrunNs = 500000000;
constexpr int64_t kHnsPerSecond = 10000000;

// The movie file, read by the decoder's thread alone once opened.
class TFileSource : public plat::ByteSource {
 public:
  explicit TFileSource(std::unique_ptr<TFileStream> file) : file_(std::move(file)) {}
  int64_t Read(void* dst, int64_t bytes) override {
    try {
      return file_->Read(dst, bytes);
    } catch (...) {
      return -1;
    }
  }
  bool SeekTo(int64_t position) override {
    try {
      return file_->Seek(position, soFromBeginning) == position;
    } catch (...) {
      return false;
    }
  }
  int64_t Position() override {
    try {
      return file_->Position();
    } catch (...) {
      return -1;
    }
  }
  int64_t Size() override {
    try {
      return file_->Size();
    } catch (...) {
      return -1;
    }
  }

 private:
  std::unique_ptr<TFileStream> file_;
};

// The decoder's picture format for a surface's; nothing for the others.
std::optional<plat::MoviePixelFormat> MovieFormatOf(TPixFormat format) {
  switch (format) {
    case pf32_888: return plat::MoviePixelFormat::Bgr0;
    case pf24_888: return plat::MoviePixelFormat::Bgr24;
    case pf16_565: return plat::MoviePixelFormat::Rgb565;
    case pf16_555: return plat::MoviePixelFormat::Rgb555;
    default: return std::nullopt;
  }
}

// The whole screen of a locked picture, when it is large enough.
bool TargetOf(TZoRGBBits* bits, plat::MovieTarget& target) {
  if (bits->Width() < plat::kMovieWidth || bits->Height() < plat::kMovieHeight || bits->Bits() == nullptr)
    return false;
  target = {bits->PixelPtr(0, 0), ptrdiff_t(bits->Pitch()), plat::kMovieWidth, plat::kMovieHeight};
  return true;
}

}  // namespace

TMovieUnit::TMovieUnit(TComponent* AOwner) : TScreenModule(AOwner) {
  using S = TMovieUnit;
  TPanelBuilder<S> b(this);
  b.Panel(MoviePanel, "MoviePanel").At(0, 0).Size(kScreenWidth, kScreenHeight).KeyControl(true)
      .OnMouseDown(ZO_HANDLER(S::MoviePanelMouseDown)).OnKeyDown(ZO_HANDLER(S::MoviePanelKeyDown));
}

TMovieUnit::~TMovieUnit() {
  // Deleted without the manager: the same teardown.
  if (opened_ || decoder_) CloseMovie();
  if (IsCreated()) Release();
}

void TMovieUnit::BeforeDestruction() {
  if (opened_ || decoder_) CloseMovie();
  TScreenModule::BeforeDestruction();
}

bool TMovieUnit::Setup(TFileMan* files, int surfaceMode) {
  TScreenModule::Setup(files);
  surfaceMode_ = surfaceMode;
  MoviePanel->AllCreate();
  if (surfaceMode_ != 0) {
    const bool wide = PixelBytes.load() == 4;
    if (GameForm != nullptr && GameForm->DDraw != nullptr)
      panelSurface_ = GameForm->DDraw->CreateSurface(wide ? bd32 : bd24, wide ? pf32_888 : pf24_888, kScreenWidth,
                                                     kScreenHeight, false);
    if (panelSurface_ == nullptr) return false;
    MemMan->AddPtr(panelSurface_);
    MoviePanel->SetImage(panelSurface_);
  } else if (GameForm != nullptr) {
    GameForm->SetCustomFrameHook([this](TZoRGBBits* target) { return DrawFrame(target); });
  }
  return true;
}

void TMovieUnit::Release() {
  if (!IsCreated()) return;
  MoviePanel->AllRelease();
  if (surfaceMode_ != 0) {
    MoviePanel->SetImage(nullptr);
    if (panelSurface_ != nullptr) MemMan->Delete(panelSurface_);
  } else if (GameForm != nullptr) {
    GameForm->SetCustomFrameHook(nullptr);
  }
  TScreenModule::Release();
}

void TMovieUnit::Log(const std::string& reason) { ErrLog.Add("Movie: " + reason); }

bool TMovieUnit::OpenMovie(const AnsiString& fileName) {
  if (opened_ || decoder_) return false;
  TZoRGBBits* screen = nullptr;
  if (surfaceMode_ != 0)
    screen = panelSurface_;
  else if (GameForm != nullptr && GameForm->DDraw != nullptr)
    screen = GameForm->DDraw->BackSurface();
  if (screen == nullptr) {
    Log("no display");
    return false;
  }
  const std::optional<plat::MoviePixelFormat> format = MovieFormatOf(screen->PixFormat());
  if (!format) {
    Log("the display's pixel format is not supported");
    return false;
  }
  std::unique_ptr<TFileStream> file;
  try {
    file = std::make_unique<TFileStream>(fileName, fmOpenRead | fmShareDenyWrite);
  } catch (const EFOpenError&) {
    Log("cannot open " + fileName);
    return false;
  }
  decoder_ = plat::CreateMovieDecoder();
  if (!decoder_) {
    Log("no movie decoder");
    return false;
  }
  // The sound's stream is made before the decoder is given its ring: a
  // ring that nobody reads would fill up and stall the pictures.
  DirectX::TDSound* device = GameForm != nullptr ? GameForm->DSound : nullptr;
  soundLock_ = GameForm != nullptr ? GameForm->SoundLock : nullptr;
  {
    TSoundGuard g(soundLock_);
    if (device != nullptr && device->Enabled()) {
      ring_ = std::make_unique<plat::PcmRing>(kRingBytes);
      sound_ = new DirectX::TDSoundPcmStream(device, ring_.get());
      MemMan->AddPtr(sound_);
      if (!sound_->Created() || !sound_->SourceOpen()) {
        MemMan->Delete(sound_);
        ring_.reset();
      }
    }
  }
  if (!decoder_->Open(std::make_unique<TFileSource>(std::move(file)), *format, ring_.get())) {
    Log(decoder_->Refusal());
    FreeMovie();
    return false;
  }
  if (!decoder_->HasSound() && sound_ != nullptr) {
    {
      TSoundGuard g(soundLock_);
      MemMan->Delete(sound_);
    }
    ring_.reset();
  }
  opened_ = true;
  return true;
}

std::optional<int64_t> TMovieUnit::HeardHns() {
  if (sound_ == nullptr || ring_ == nullptr) return std::nullopt;
  if (const DirectX::IDirectSound* mixer = sound_->Device() != nullptr ? sound_->Device()->DirectSound() : nullptr)
    clock_.SetOutput(mixer->OutputLatencyFrames(), mixer->OutputFormat().rate);
  const uint64_t position = sound_->GetPosition();
  const int64_t frames = clock_.AudibleFrames(int64_t(position));
  // The play cursor has passed the last real byte: from here on the
  // process clock carries the movie, from where the sound left it.
  if (ring_->Ended() && position >= ring_->TotalRead()) return std::nullopt;
  const uint64_t now = plat::GetClock()->NowNs();
  if (frames != lastHeardFrames_) {
    lastHeardFrames_ = frames;
    lastHeardMoveNs_ = now;
  } else if (now - lastHeardMoveNs_ > kUnderrunNs) {
    return std::nullopt;
  }
  return frames * kHnsPerSecond / plat::kMovieSampleRate;
}

void TMovieUnit::Play() {
  if (!opened_ || started_) return;
  playing_ = true;
  started_ = true;
  if (sound_ != nullptr) {
    clock_.SetFormat(DirectX::TDSoundPcmStream::kSamplesPerSec, DirectX::TDSoundPcmStream::kChannels,
                     DirectX::TDSoundPcmStream::kBitsPerSample);
    clock_.Reset();
    lastHeardFrames_ = -1;
    lastHeardMoveNs_ = plat::GetClock()->NowNs();
    decoder_->SetAudioClock([this] { return HeardHns(); });
  }
  if (!decoder_->Start()) {
    Log(decoder_->Refusal().empty() ? std::string("the movie does not start") : decoder_->Refusal());
    StopMovie();
    return;
  }
  if (sound_ != nullptr) {
    // Played at full volume: the movie's sound is outside the game's own
    // volume settings.
    TSoundGuard g(soundLock_);
    sound_->SetVolume(0);
    sound_->Play(false);
  }
  const plat::MovieStatus status = decoder_->Poll();
  if (status == plat::MovieStatus::End || status == plat::MovieStatus::Error) {
    if (status == plat::MovieStatus::Error) Log(decoder_->Refusal());
    StopMovie();
  }
}

void TMovieUnit::UpdateMovie(int) {
  if (!opened_ || !playing_) return;
  switch (decoder_->Poll()) {
    case plat::MovieStatus::Ready:
      if (surfaceMode_ != 0)
        CopyToPanel();
      else if (GameForm != nullptr)
        GameForm->DrawCustomFrame();
      break;
    case plat::MovieStatus::Pending: break;
    case plat::MovieStatus::Error: Log(decoder_->Refusal()); [[fallthrough]];
    case plat::MovieStatus::End: StopMovie(); break;
  }
}

bool TMovieUnit::DrawFrame(TZoRGBBits* target) {
  if (!opened_ || target == nullptr) return false;
  const std::optional<plat::MoviePixelFormat> format = MovieFormatOf(target->PixFormat());
  if (!format) return false;
  TZoLockGuard<TZoRGBBits> lock(target);
  plat::MovieTarget to;
  if (!lock || !TargetOf(target, to)) return false;
  return decoder_->CopyLatest(to);
}

void TMovieUnit::CopyToPanel() {
  if (!opened_ || panelSurface_ == nullptr) return;
  bool copied = false;
  {
    TZoLockGuard<TZoRGBBits> lock(panelSurface_);
    plat::MovieTarget to;
    if (lock && TargetOf(panelSurface_, to)) copied = decoder_->CopyLatest(to);
  }
  if (copied) MoviePanel->SetModify();
}

void TMovieUnit::WaitFrame(int timeoutMs) {
  if (opened_ && playing_) decoder_->WaitFrame(timeoutMs);
}

void TMovieUnit::StopMovie() {
  if (decoder_ && decoder_->Running()) decoder_->Stop();
  StopSound();
  playing_ = false;
  NotifyMainThread(0);
}

std::optional<int64_t> TMovieUnit::timeHns() {
  if (!started_ || !decoder_) return std::nullopt;
  return decoder_->TimeHns();
}

void TMovieUnit::CloseMovie() {
  if (opened_) {
    if (GameForm != nullptr) GameForm->PlaySilence();
    if (decoder_ && decoder_->Running()) decoder_->Stop();
    StopSound();
  }
  FreeMovie();
  opened_ = false;
}

void TMovieUnit::FreeMovie() {
  // The decoder's thread writes the ring and the stream's thread reads
  // it: both end before the ring goes.
  if (decoder_) decoder_->Close();
  decoder_.reset();
  if (sound_ != nullptr) {
    TSoundGuard g(soundLock_);
    MemMan->Delete(sound_);
  }
  ring_.reset();
}

void TMovieUnit::StopSound() {
  if (sound_ == nullptr) return;
  TSoundGuard g(soundLock_);
  sound_->Stop();
}

void TMovieUnit::MoviePanelMouseDown(TObject*, TMouseButton, TShiftState, int, int) {
  if (playing_) StopMovie();
}

void TMovieUnit::MoviePanelKeyDown(TObject*, uint16_t& Key, TShiftState) {
  if (!playing_) return;
  const std::optional<int64_t> now = timeHns();
  if (now && (*now < 0 || *now < kSkipGuardHns)) return;
  if (Key == plat::vk::kSpace || Key == plat::vk::kReturn) StopMovie();
}
