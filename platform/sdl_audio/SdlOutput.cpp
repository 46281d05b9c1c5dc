/*
 * Plays audio through an SDL device whose callback pulls whole frames from an AudioSink and pads
 * any leftover bytes with silence. Open checks the format, starts the SDL audio subsystem and
 * opens the device with a period size that an environment variable can change. It then records a
 * latency estimate and unpauses the device. Close stops the device before it releases the
 * subsystem and forgets the sink.
 */
#include "plat/SdlOutput.h"

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace plat {
namespace {

constexpr int kDefaultPeriodFrames = 512;
constexpr int kMinPeriodFrames = 64;
constexpr int kMaxPeriodFrames = 8192;

int PeriodFrames() {
  const char* text = std::getenv("ZO_AUDIO_FRAMES");
  if (!text || !*text) return kDefaultPeriodFrames;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  // Text that is not wholly a decimal number, or lies outside 64..8192, falls back to 512 frames.
  if (*end != '\0' || value < kMinPeriodFrames || value > kMaxPeriodFrames) return kDefaultPeriodFrames;
  return int(value);
}

// Output frames between rendering and hearing. SDL cannot tell: two
// obtained periods (what it buffers past the callback), unless the
// environment variable ZO_AUDIO_LATENCY_MS gives it for tests and
// measurement.
int64_t LatencyFor(int rate, int periodFrames) {
  const char* text = std::getenv("ZO_AUDIO_LATENCY_MS");
  if (text != nullptr && *text != '\0') {
    char* end = nullptr;
    const long ms = std::strtol(text, &end, 10);
    // Milliseconds become frames at the device rate, so 20 ms at 44100 Hz gives 882 frames.
    if (*end == '\0' && ms >= 0 && ms <= 10000) return int64_t(ms) * rate / 1000;
  }
  return 2 * int64_t(periodFrames);
}

class SdlOutput final : public AudioOutput {
 public:
  ~SdlOutput() override { Close(); }

  bool Open(const AudioFormat& format, AudioSink* sink) override {
    // Reopening first closes any earlier device, so one object holds at most one device.
    Close();
    if (!sink || (format.channels != 1 && format.channels != 2) || (format.bits != 8 && format.bits != 16) ||
        format.rate <= 0) {
      return false;
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    sink_ = sink;
    blockAlign_ = format.BlockAlign();
    // Unsigned 8-bit samples rest at mid-scale and signed 16-bit ones at zero.
    silence_ = format.bits == 8 ? 0x80 : 0;
    SDL_AudioSpec want{};
    SDL_AudioSpec have{};
    want.freq = format.rate;
    want.format = format.bits == 8 ? AUDIO_U8 : AUDIO_S16SYS;
    want.channels = Uint8(format.channels);
    want.samples = Uint16(PeriodFrames());
    want.callback = &SdlOutput::Callback;
    want.userdata = this;
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) {
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      sink_ = nullptr;
      return false;
    }
    // Latency comes from the rate and period SDL granted, which can differ from the ones asked
    // for.
    latency_.store(LatencyFor(have.freq, have.samples));
    SDL_PauseAudioDevice(device_, 0);
    return true;
  }

  void Close() override {
    if (device_ != 0) {
      // Waits for a callback in progress; none runs afterwards.
      SDL_CloseAudioDevice(device_);
      device_ = 0;
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    sink_ = nullptr;
  }

  bool RealTime() const override { return true; }
  int64_t LatencyFrames() const override { return latency_.load(); }

 private:
  static void SDLCALL Callback(void* user, Uint8* stream, int length) {
    auto* self = static_cast<SdlOutput*>(user);
    // If blockAlign_ is 4, a 2050-byte buffer gives 512 frames for the sink and a 2-byte tail
    // filled with silence.
    const int frames = length / self->blockAlign_;
    self->sink_->Render(stream, frames);
    const int tail = length - frames * self->blockAlign_;
    if (tail > 0) std::memset(stream + frames * self->blockAlign_, self->silence_, size_t(tail));
  }

  SDL_AudioDeviceID device_ = 0;
  AudioSink* sink_ = nullptr;
  int blockAlign_ = 4;
  int silence_ = 0;
  std::atomic<int64_t> latency_{0};
};

}  // namespace

std::unique_ptr<AudioOutput> MakeSdlOutput() { return std::make_unique<SdlOutput>(); }

}  // namespace plat
