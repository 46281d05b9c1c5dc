// 32 voices (mono and stereo, 22050 and 44100 Hz, volumes -2000..0, spread
// pans, half at a frequency of their own, four placed in 3D) mixed into
// 10 s of 44.1 kHz 16-bit stereo in 512-frame chunks, against
// SDL_MixAudioFormat summing the same number of voices already converted
// to the output format. Counters (shown as times): "cpu_per_audio_s" is the
// CPU time per second of audio (the goal: at most 10ms, 1 % of a core);
// "chunk" the mean time of one chunk, which is how long the mixer holds
// its lock.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "plat/NullOutput.h"
#include "plat/SoftMixer.h"

namespace {

constexpr int kVoices = 32;
constexpr int kRate = 44100;
constexpr int kChunk = 512;
constexpr int kSeconds = 10;
constexpr int kChunks = kRate * kSeconds / kChunk;

std::vector<uint8_t> Noise(size_t bytes, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> data(bytes);
  for (auto& b : data) b = uint8_t(rng());
  return data;
}

void SetCounters(benchmark::State& state) {
  state.counters["cpu_per_audio_s"] =
      benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["chunk"] =
      benchmark::Counter(kChunks, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

static void BM_Mix32_Ours(benchmark::State& state) {
  auto output = std::make_unique<plat::NullOutput>();
  plat::NullOutput* out = output.get();
  auto mixer = plat::SoftMixer::Create(std::move(output));
  plat::BufferDesc desc;
  desc.Flags = plat::DSBCAPS_PRIMARYBUFFER | plat::DSBCAPS_CTRLVOLUME;
  auto primary = mixer->CreateSoundBuffer(desc);
  plat::WaveFormat f{plat::kWaveFormatPcm, 2, kRate, kRate * 4, 4, 16, 0};
  primary->SetFormat(f);

  std::vector<std::shared_ptr<plat::SoundBuffer>> voices;
  for (int i = 0; i < kVoices; ++i) {
    const int channels = i % 2 + 1;
    const uint32_t rate = (i / 2) % 2 ? 22050 : 44100;
    const bool threeD = i % 8 == 3;
    const bool freq = i % 4 >= 2;
    plat::WaveFormat vf{plat::kWaveFormatPcm, uint16_t(channels), rate, rate * channels * 2,
                        uint16_t(channels * 2), 16, 0};
    plat::BufferDesc vd;
    vd.Flags = plat::DSBCAPS_CTRLVOLUME | (threeD ? plat::DSBCAPS_CTRL3D : plat::DSBCAPS_CTRLPAN) |
               (freq ? plat::DSBCAPS_CTRLFREQUENCY : 0);
    vd.BufferBytes = rate * vf.BlockAlign;  // one second
    vd.Format = &vf;
    auto voice = mixer->CreateSoundBuffer(vd);
    const std::vector<uint8_t> data = Noise(vd.BufferBytes, uint32_t(i));
    void *p1, *p2;
    uint32_t n1, n2;
    voice->Lock(0, vd.BufferBytes, &p1, &n1, &p2, &n2);
    std::memcpy(p1, data.data(), n1);
    voice->Unlock(p1, n1, p2, n2);
    voice->SetVolume(-2000 + i * 2000 / (kVoices - 1));
    if (threeD) {
      voice->SetPosition(float(i % 3) - 1, 0, float(i % 5) - 2);
    } else {
      voice->SetPan(-10000 + i * 20000 / (kVoices - 1));
    }
    if (freq) voice->SetFrequency(rate + rate / 10);
    voice->Play(plat::DSBPLAY_LOOPING);
    voices.push_back(std::move(voice));
  }
  for (auto _ : state) {
    for (int c = 0; c < kChunks; ++c) benchmark::DoNotOptimize(out->Render(kChunk));
  }
  SetCounters(state);
}
BENCHMARK(BM_Mix32_Ours)->Unit(benchmark::kMillisecond);

static void BM_Mix32_Base(benchmark::State& state) {
  const size_t chunkBytes = kChunk * 4;
  std::vector<std::vector<uint8_t>> voices;
  for (int i = 0; i < kVoices; ++i) voices.push_back(Noise(size_t(kRate) * 4, uint32_t(i)));
  std::vector<uint8_t> out(chunkBytes);
  for (auto _ : state) {
    size_t at = 0;
    for (int c = 0; c < kChunks; ++c) {
      std::memset(out.data(), 0, chunkBytes);
      for (int i = 0; i < kVoices; ++i) {
        SDL_MixAudioFormat(out.data(), voices[size_t(i)].data() + at, AUDIO_S16SYS, Uint32(chunkBytes),
                           64 + i * 2);
      }
      benchmark::DoNotOptimize(out.data());
      at = (at + chunkBytes) % (voices[0].size() - chunkBytes);
    }
  }
  SetCounters(state);
}
BENCHMARK(BM_Mix32_Base)->Unit(benchmark::kMillisecond);
