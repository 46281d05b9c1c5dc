// The mixer keeps every secondary buffer in one list and, once per chunk
// of at most kChunkFrames output frames, adds each playing buffer into a
// float accumulator under its lock, then rounds the sum to the output
// format with saturation. Everything a buffer's owner changes goes through
// the same lock, so a chunk sees each buffer in one consistent state.
//
// Cursors are 32.32 fixed-point frame positions: the source advances by
// rate / output rate per output frame and is read by linear interpolation
// between neighbouring frames. At the buffer's own rate the fraction stays
// 0 and the source passes unchanged. A trailing partial frame is never
// played.
//
// Notifications: a chunk that moves a cursor from byte a to byte b
// signals every notification offset in [a, b), in cursor order, across the
// wrap of a looping buffer. A chunk that starts a buffer therefore
// signals the offset it starts at. The stop events follow the offsets of
// the chunk in which a one-shot buffer reaches its end, and fire on Stop
// of a playing buffer; a buffer that was not playing signals nothing.
//
// The render path never allocates and signals events only; the output
// calls it on its own thread. With a real-time output the play cursor is
// interpolated between output calls (start of the call + elapsed time,
// clamped to what the call mixed), so it moves smoothly and never back.
// The start of a call is not the moment the output thread happened to run
// but the moment a steady device would have asked: a delay-locked loop
// over the calls' stamps follows the device's period and phase, so a call
// that comes late (a busy system, a scheduler tick) does not hold the
// cursor back for the whole of its block. The loop never puts a start
// later than the call itself, and begins again after a gap or a change of
// block size.
#include "plat/SoftMixer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <numbers>

static_assert(std::endian::native == std::endian::little, "samples are stored little-endian");

namespace plat {

struct SoundBuffer::Data {
  std::unique_ptr<uint8_t[]> bytes;
};

namespace {

// Attenuation in hundredths of a decibel to a gain; the floor is silence.
float GainOf(int32_t attenuation) {
  if (attenuation <= kVolumeMin) return 0.0f;
  return float(std::pow(10.0, double(attenuation) / 2000.0));
}

// Both channels of source frame index as floats on the 16-bit scale; a
// mono frame gives the same value twice.
template <int Bits, int Channels>
inline void ReadFrame(const uint8_t* data, uint32_t index, float& left, float& right) {
  if constexpr (Bits == 16) {
    const uint8_t* p = data + size_t(index) * (2 * Channels);
    int16_t s;
    std::memcpy(&s, p, 2);
    left = float(s);
    if constexpr (Channels == 2) {
      std::memcpy(&s, p + 2, 2);
      right = float(s);
    } else {
      right = left;
    }
  } else {
    const uint8_t* p = data + size_t(index) * Channels;
    left = float((int(p[0]) - 128) * 256);
    right = Channels == 2 ? float((int(p[1]) - 128) * 256) : left;
  }
}

struct RunArgs {
  const uint8_t* data;
  uint32_t frames;
  bool looping;
  uint64_t step;
  float gainLeft;
  float gainRight;
};

// Adds count output frames from pos on; the caller keeps every frame
// index read below frames. Returns the position after them.
template <int Bits, int Channels, int OutChannels, bool DownMix>
uint64_t MixRun(const RunArgs& a, uint64_t pos, int count, float* acc) {
  for (int i = 0; i < count; ++i) {
    const uint32_t index = uint32_t(pos >> 32);
    float left, right;
    ReadFrame<Bits, Channels>(a.data, index, left, right);
    const uint32_t frac = uint32_t(pos);
    if (frac != 0) {
      uint32_t next = index + 1;
      if (next >= a.frames) next = a.looping ? 0 : index;
      float left1, right1;
      ReadFrame<Bits, Channels>(a.data, next, left1, right1);
      const float f = float(frac) * 0x1p-32f;
      left += (left1 - left) * f;
      right += (right1 - right) * f;
    }
    if constexpr (DownMix) left = right = (left + right) * 0.5f;
    if constexpr (OutChannels == 2) {
      acc[2 * i] += left * a.gainLeft;
      acc[2 * i + 1] += right * a.gainRight;
    } else {
      acc[i] += (left * a.gainLeft + right * a.gainRight) * 0.5f;
    }
    pos += a.step;
  }
  return pos;
}

using RunFn = uint64_t (*)(const RunArgs&, uint64_t, int, float*);

template <int Bits, int Channels>
RunFn PickRun(int outChannels, bool downMix) {
  if (outChannels == 2) return downMix ? &MixRun<Bits, Channels, 2, true> : &MixRun<Bits, Channels, 2, false>;
  return downMix ? &MixRun<Bits, Channels, 1, true> : &MixRun<Bits, Channels, 1, false>;
}

RunFn PickRun(int bits, int channels, int outChannels, bool downMix) {
  if (bits == 16) {
    return channels == 2 ? PickRun<16, 2>(outChannels, downMix) : PickRun<16, 1>(outChannels, downMix);
  }
  return channels == 2 ? PickRun<8, 2>(outChannels, downMix) : PickRun<8, 1>(outChannels, downMix);
}

bool ValidFormat(int channels, uint32_t rate, int bits) {
  return (channels == 1 || channels == 2) && (bits == 8 || bits == 16) && rate >= kMinFrequency &&
         rate <= kMaxFrequency;
}

bool Finite3(float x, float y, float z) { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }

}  // namespace

// ---------------------------------------------------------------- mixer

std::shared_ptr<SoftMixer> SoftMixer::Create() { return Create(MakeAudioOutput()); }

std::shared_ptr<SoftMixer> SoftMixer::Create(std::unique_ptr<AudioOutput> output) {
  if (!output) return nullptr;
  try {
    return std::shared_ptr<SoftMixer>(new SoftMixer(std::move(output)));
  } catch (...) {
    return nullptr;
  }
}

SoftMixer::SoftMixer(std::unique_ptr<AudioOutput> output)
    : output_(std::move(output)), realTime_(output_->RealTime()), accum_(size_t(kChunkFrames) * 2) {
  voices_.reserve(64);
}

SoftMixer::~SoftMixer() { output_->Close(); }

bool SoftMixer::SetCooperativeLevel(const void* /*window*/, uint32_t /*level*/) { return true; }

std::shared_ptr<SoundBuffer> SoftMixer::CreateSoundBuffer(const BufferDesc& desc) {
  if (desc.Size != sizeof(BufferDesc)) return nullptr;
  try {
    std::shared_ptr<SoundBuffer> buffer(new SoundBuffer(shared_from_this()));
    buffer->flags_ = desc.Flags;
    if (desc.Flags & DSBCAPS_PRIMARYBUFFER) {
      if (desc.BufferBytes != 0 || desc.Format) return nullptr;
      buffer->primary_ = true;
      std::lock_guard<std::mutex> guard(mutex_);
      buffer->volume_ = masterVolume_;
      return buffer;
    }
    const WaveFormat* f = desc.Format;
    if (!f || f->FormatTag != kWaveFormatPcm || !ValidFormat(f->Channels, f->SamplesPerSec, f->BitsPerSample) ||
        f->BlockAlign != f->Channels * f->BitsPerSample / 8 || desc.BufferBytes < kMinBufferBytes ||
        desc.BufferBytes > kMaxBufferBytes) {
      return nullptr;
    }
    buffer->channels_ = f->Channels;
    buffer->rate_ = f->SamplesPerSec;
    buffer->bits_ = f->BitsPerSample;
    buffer->blockAlign_ = f->BlockAlign;
    buffer->length_ = desc.BufferBytes;
    buffer->frames_ = desc.BufferBytes / f->BlockAlign;
    buffer->data_ = std::make_shared<SoundBuffer::Data>();
    buffer->data_->bytes.reset(new (std::nothrow) uint8_t[desc.BufferBytes]);
    if (!buffer->data_->bytes) return nullptr;
    std::memset(buffer->data_->bytes.get(), f->BitsPerSample == 8 ? 0x80 : 0, desc.BufferBytes);
    std::lock_guard<std::mutex> guard(mutex_);
    voices_.push_back(buffer.get());
    return buffer;
  } catch (...) {
    return nullptr;
  }
}

std::shared_ptr<SoundBuffer> SoftMixer::DuplicateSoundBuffer(const std::shared_ptr<SoundBuffer>& original) {
  if (!original || original->mixer_.get() != this || original->primary_) return nullptr;
  try {
    std::shared_ptr<SoundBuffer> copy(new SoundBuffer(shared_from_this()));
    copy->flags_ = original->flags_;
    copy->channels_ = original->channels_;
    copy->rate_ = original->rate_;
    copy->bits_ = original->bits_;
    copy->blockAlign_ = original->blockAlign_;
    copy->data_ = original->data_;
    copy->length_ = original->length_;
    copy->frames_ = original->frames_;
    std::lock_guard<std::mutex> guard(mutex_);
    copy->volume_ = original->volume_;
    copy->pan_ = original->pan_;
    copy->frequency_ = original->frequency_;
    copy->volumeGain_ = original->volumeGain_;
    copy->gainLeft_ = original->gainLeft_;
    copy->gainRight_ = original->gainRight_;
    std::copy(std::begin(original->position_), std::end(original->position_), copy->position_);
    std::copy(std::begin(original->velocity_), std::end(original->velocity_), copy->velocity_);
    voices_.push_back(copy.get());
    return copy;
  } catch (...) {
    return nullptr;
  }
}

bool SoftMixer::GetCaps(DeviceCaps* caps) const {
  if (!caps || caps->Size != sizeof(DeviceCaps)) return false;
  *caps = DeviceCaps{};
  caps->Flags = DSCAPS_PRIMARYMONO | DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY8BIT | DSCAPS_PRIMARY16BIT |
                DSCAPS_CONTINUOUSRATE | DSCAPS_SECONDARYMONO | DSCAPS_SECONDARYSTEREO | DSCAPS_SECONDARY8BIT |
                DSCAPS_SECONDARY16BIT;
  caps->MinSecondarySampleRate = kMinFrequency;
  caps->MaxSecondarySampleRate = kMaxFrequency;
  caps->PrimaryBuffers = 1;
  return true;
}

void SoftMixer::LoseBuffersForTest() {
  std::lock_guard<std::mutex> guard(mutex_);
  for (SoundBuffer* voice : voices_) {
    voice->lost_ = true;
    voice->playing_ = false;
  }
}

AudioFormat SoftMixer::OutputFormat() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return outFormat_;
}

bool SoftMixer::OutputOpen() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return outputOpen_;
}

bool SoftMixer::ReopenOutput(const AudioFormat& format) {
  // The output is closed without the lock: closing waits for a render
  // call in progress, which takes it.
  output_->Close();
  {
    std::lock_guard<std::mutex> guard(mutex_);
    outFormat_ = format;
    outputOpen_ = false;
    callFrames_ = 0;
    dllLocked_ = false;
  }
  const bool opened = output_->Open(format, this);
  std::lock_guard<std::mutex> guard(mutex_);
  outputOpen_ = opened;
  return opened;
}

void SoftMixer::Render(unsigned char* out, int frames) noexcept {
  for (int done = 0; done < frames;) {
    const int n = std::min(kChunkFrames, frames - done);
    std::lock_guard<std::mutex> guard(mutex_);
    if (done == 0 && realTime_) {
      callStartNs_ = SmoothedCallStart(output_->NowNs(), frames);
      callFrames_ = frames;
      for (SoundBuffer* voice : voices_) voice->RestartTiming();
    }
    MixChunk(out + size_t(done) * size_t(outFormat_.BlockAlign()), n);
    done += n;
  }
}

uint64_t SoftMixer::SmoothedCallStart(uint64_t now, int frames) {
  // A loop bandwidth of about 1 Hz: second order, critically damped.
  constexpr double kBandwidthHz = 1.0;
  const double period = double(frames) * 1e9 / double(std::max(outFormat_.rate, 1));
  const double stamp = double(now);
  if (!dllLocked_ || frames != dllFrames_ || std::abs(stamp - dllNext_) > 4 * period) {
    dllLocked_ = true;
    dllFrames_ = frames;
    dllPeriod_ = period;
    dllNext_ = stamp + period;
    return now;
  }
  const double omega = 2 * std::numbers::pi * kBandwidthHz * period * 1e-9;
  const double error = stamp - dllNext_;
  const double start = dllNext_;
  dllNext_ += std::numbers::sqrt2 * omega * error + dllPeriod_;
  dllPeriod_ += omega * omega * error;
  return start < stamp ? uint64_t(start) : now;
}

void SoftMixer::MixChunk(unsigned char* out, int frames) {
  const int channels = outFormat_.channels;
  const size_t samples = size_t(frames) * size_t(channels);
  std::fill(accum_.begin(), accum_.begin() + std::ptrdiff_t(samples), 0.0f);
  for (SoundBuffer* voice : voices_) {
    if (voice->playing_) MixVoice(*voice, frames);
  }
  if (outFormat_.bits == 16) {
    for (size_t i = 0; i < samples; ++i) {
      const int16_t s = int16_t(std::clamp<long>(std::lrint(accum_[i]), -32768, 32767));
      std::memcpy(out + 2 * i, &s, 2);
    }
  } else {
    for (size_t i = 0; i < samples; ++i) {
      out[i] = uint8_t(std::clamp<long>(std::lrint(accum_[i] * (1.0f / 256.0f)) + 128, 0, 255));
    }
  }
}

void SoftMixer::VoiceGains(const SoundBuffer& voice, float& left, float& right) const {
  if (!voice.Has(DSBCAPS_CTRL3D)) {
    left = voice.gainLeft_ * master_;
    right = voice.gainRight_ * master_;
    return;
  }
  // The default 3D algorithm: listener facing +z with +y up (x to the
  // right), distance attenuation min(1, 1/d) and a constant-power pan by
  // the sideways share a = x / d.
  const double dx = double(voice.position_[0]) - listener_[0];
  const double dy = double(voice.position_[1]) - listener_[1];
  const double dz = double(voice.position_[2]) - listener_[2];
  const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
  const double a = d > 0 ? dx / d : 0.0;
  const double distance = d > 1 ? 1 / d : 1.0;
  const double theta = (1 + a) * (std::numbers::pi / 4);
  const double base = double(voice.volumeGain_) * distance * master_;
  left = float(base * std::min(1.0, std::numbers::sqrt2 * std::cos(theta)));
  right = float(base * std::min(1.0, std::numbers::sqrt2 * std::sin(theta)));
}

void SoftMixer::MixVoice(SoundBuffer& voice, int frames) {
  const uint32_t total = voice.frames_;
  const uint64_t end = uint64_t(total) << 32;
  const uint32_t rate = voice.frequency_ ? voice.frequency_ : voice.rate_;
  RunArgs args{voice.data_->bytes.get(), total, voice.looping_, (uint64_t(rate) << 32) / uint32_t(outFormat_.rate),
               0, 0};
  VoiceGains(voice, args.gainLeft, args.gainRight);
  const bool downMix = voice.Has(DSBCAPS_CTRL3D) && voice.channels_ == 2;
  const RunFn run = PickRun(voice.bits_, voice.channels_, outFormat_.channels, downMix);

  const uint64_t start = voice.pos_;
  uint64_t pos = start;
  uint64_t travelled = 0;
  bool ended = false;
  for (int i = 0; i < frames;) {
    if (pos >= end) {
      if (!voice.looping_) {
        ended = true;
        break;
      }
      pos %= end;
      continue;
    }
    const uint64_t fit = (end - pos + args.step - 1) / args.step;
    const int count = int(std::min<uint64_t>(fit, uint64_t(frames - i)));
    pos = run(args, pos, count, accum_.data() + size_t(i) * size_t(outFormat_.channels));
    travelled += uint64_t(count) * args.step;
    i += count;
  }
  if (pos >= end) {
    if (voice.looping_) {
      pos %= end;
    } else {
      ended = true;
    }
  }
  voice.rtAdvance_ += travelled;

  const uint32_t align = uint32_t(voice.blockAlign_);
  const uint64_t startFrame = start >> 32;
  const uint32_t from = uint32_t(startFrame) * align;
  if (ended) {
    voice.Fire(from, voice.length_);
    voice.playing_ = false;
    voice.pos_ = 0;
    voice.RestartTiming();
    voice.FireStop();
    return;
  }
  const uint64_t endFrame = (start + travelled) >> 32;  // not wrapped
  if (endFrame - startFrame >= total) {
    voice.Fire(from, voice.length_);
    voice.Fire(0, from);
  } else if (endFrame < total) {
    voice.Fire(from, uint32_t(endFrame) * align);
  } else {
    voice.Fire(from, voice.length_);
    voice.Fire(0, uint32_t(endFrame - total) * align);
  }
  voice.pos_ = pos;
}

// ---------------------------------------------------------------- buffers

SoundBuffer::~SoundBuffer() {
  if (primary_) return;
  std::lock_guard<std::mutex> guard(mixer_->mutex_);
  auto& voices = mixer_->voices_;
  const auto it = std::find(voices.begin(), voices.end(), this);
  if (it != voices.end()) voices.erase(it);
}

void SoundBuffer::Fire(uint32_t from, uint32_t to) const {
  if (from >= to) return;
  auto it = std::lower_bound(notifies_.begin(), notifies_.end(), from,
                             [](const PositionNotify& n, uint32_t offset) { return n.Offset < offset; });
  for (; it != notifies_.end() && it->Offset < to; ++it) it->EventNotify.Set();
}

void SoundBuffer::FireStop() const {
  for (const Event& e : stops_) e.Set();
}

void SoundBuffer::UpdateGains() {
  const float volume = volumeGain_ = GainOf(volume_);
  gainLeft_ = volume * (pan_ > 0 ? GainOf(-pan_) : 1.0f);
  gainRight_ = volume * (pan_ < 0 ? GainOf(pan_) : 1.0f);
}

bool SoundBuffer::GetCaps(BufferCaps* caps) const {
  if (!caps || caps->Size != sizeof(BufferCaps)) return false;
  *caps = BufferCaps{};
  caps->Flags = flags_;
  if (primary_) {
    // The primary buffer stands for the output: one chunk of it.
    caps->BufferBytes = uint32_t(SoftMixer::kChunkFrames * mixer_->OutputFormat().BlockAlign());
  } else {
    caps->BufferBytes = length_;
  }
  return true;
}

bool SoundBuffer::GetFormat(WaveFormat* format) const {
  if (!format) return false;
  int channels = channels_, bits = bits_;
  uint32_t rate = rate_;
  if (primary_) {
    const AudioFormat out = mixer_->OutputFormat();
    channels = out.channels;
    bits = out.bits;
    rate = uint32_t(out.rate);
  }
  *format = WaveFormat{};
  format->FormatTag = kWaveFormatPcm;
  format->Channels = uint16_t(channels);
  format->SamplesPerSec = rate;
  format->BlockAlign = uint16_t(channels * bits / 8);
  format->AvgBytesPerSec = rate * format->BlockAlign;
  format->BitsPerSample = uint16_t(bits);
  return true;
}

bool SoundBuffer::SetFormat(const WaveFormat& format) {
  if (!primary_ || format.FormatTag != kWaveFormatPcm ||
      !ValidFormat(format.Channels, format.SamplesPerSec, format.BitsPerSample)) {
    return false;
  }
  return mixer_->ReopenOutput({format.Channels, int(format.SamplesPerSec), format.BitsPerSample});
}

bool SoundBuffer::Lock(uint32_t offset, uint32_t bytes, void** ptr1, uint32_t* bytes1, void** ptr2,
                       uint32_t* bytes2) {
  if (!ptr1 || !bytes1) return false;
  std::lock_guard<std::mutex> guard(mixer_->mutex_);
  if (primary_ || lost_ || offset >= length_ || bytes == 0 || bytes > length_) return false;
  const uint32_t first = std::min(bytes, length_ - offset);
  const uint32_t rest = bytes - first;
  if (rest != 0 && (!ptr2 || !bytes2)) return false;
  uint8_t* base = data_->bytes.get();
  *ptr1 = base + offset;
  *bytes1 = first;
  if (ptr2) *ptr2 = rest != 0 ? base : nullptr;
  if (bytes2) *bytes2 = rest;
  return true;
}

bool SoundBuffer::Unlock(void* /*ptr1*/, uint32_t /*bytes1*/, void* /*ptr2*/, uint32_t /*bytes2*/) {
  // Taking the lock orders the caller's writes before the next chunk.
  std::lock_guard<std::mutex> guard(mixer_->mutex_);
  return !primary_;
}

bool SoundBuffer::Play(uint32_t flags) {
  std::lock_guard<std::mutex> guard(mixer_->mutex_);
  if (lost_) return false;
  if (!playing_) RestartTiming();
  playing_ = true;
  looping_ = (flags & DSBPLAY_LOOPING) != 0;
  return true;
}

bool SoundBuffer::Stop() {
  std::lock_guard<std::mutex> guard(mixer_->mutex_);
  if (!playing_) return true;
  playing_ = false;
  RestartTiming();
  if (!primary_) FireStop();
  return true;
}

bool SoundBuffer::SetCurrentPosition(uint32_t offset) {
  std::lock_guard<std::mutex> guard(mixer_->mutex_);
  if (primary_ || offset >= length_) return false;
  pos_ = uint64_t(offset / uint32_t(blockAlign_)) << 32;
  if (pos_ >= uint64_t(frames_) << 32) pos_ = 0;  // inside the trailing partial frame
  RestartTiming();
  return true;
}

uint32_t SoundBuffer::PlayFrame() const {
  if (!mixer_->realTime_ || !playing_ || mixer_->callFrames_ == 0) return uint32_t(pos_ >> 32);
  const uint64_t now = mixer_->output_->NowNs();
  const double elapsed = now > mixer_->callStartNs_ ? double(now - mixer_->callStartNs_) * 1e-9 : 0.0;
  const double outFrames = std::min(elapsed * mixer_->outFormat_.rate, double(mixer_->callFrames_));
  const uint32_t rate = frequency_ ? frequency_ : rate_;
  const uint64_t step = (uint64_t(rate) << 32) / uint32_t(mixer_->outFormat_.rate);
  const uint64_t advance = std::min(rtAdvance_, uint64_t(std::max(0.0, outFrames)) * step);
  return uint32_t(((rtStart_ + advance) >> 32) % frames_);
}

bool SoundBuffer::GetCurrentPosition(uint32_t* play, uint32_t* write) const {
  std::lock_guard<std::mutex> guard(mixer_->mutex_);
  if (primary_) {
    if (play) *play = 0;
    if (write) *write = 0;
    return true;
  }
  const uint32_t align = uint32_t(blockAlign_);
  if (play) *play = PlayFrame() * align;
  if (write) {
    const uint64_t mixed = mixer_->realTime_ && playing_ ? rtStart_ + rtAdvance_ : pos_;
    *write = uint32_t((mixed >> 32) % frames_) * align;
  }
  return true;
}

bool SoundBuffer::GetStatus(uint32_t* status) const {
  if (!status) return false;
  std::lock_guard<std::mutex> guard(mixer_->mutex_);
  *status = (playing_ ? DSBSTATUS_PLAYING : 0) | (playing_ && looping_ ? DSBSTATUS_LOOPING : 0) |
            (lost_ ? DSBSTATUS_BUFFERLOST : 0);
  return true;
}

bool SoundBuffer::Restore() {
  std::lock_guard<std::mutex> guard(mixer_->mutex_);
  lost_ = false;
  return true;
}

bool SoundBuffer::SetVolume(int32_t volume) {
  if (!Has(DSBCAPS_CTRLVOLUME) || volume < kVolumeMin || volume > kVolumeMax) return false;
  std::lock_guard<std::mutex> guard(mixer_->mutex_);
  volume_ = volume;
  if (primary_) {
    mixer_->masterVolume_ = volume;
    mixer_->master_ = GainOf(volume);
  } else {
    UpdateGains();
  }
  return true;
}

bool SoundBuffer::GetVolume(int32_t* volume) const {
  if (!volume || !Has(DSBCAPS_CTRLVOLUME)) return false;
  std::lock_guard<std::mutex> guard(mixer_->mutex_);
  *volume = primary_ ? mixer_->masterVolume_ : volume_;
  return true;
}

bool SoundBuffer::SetPan(int32_t pan) {
  if (primary_ || !Has(DSBCAPS_CTRLPAN) || pan < kPanLeft || pan > kPanRight) return false;
  std::lock_guard<std::mutex> guard(mixer_->mutex_);
  pan_ = pan;
  UpdateGains();
  return true;
}

bool SoundBuffer::GetPan(int32_t* pan) const {
  if (!pan || primary_ || !Has(DSBCAPS_CTRLPAN)) return false;
  std::lock_guard<std::mutex> guard(mixer_->mutex_);
  *pan = pan_;
  return true;
}

bool SoundBuffer::SetFrequency(uint32_t frequency) {
  if (primary_ || !Has(DSBCAPS_CTRLFREQUENCY)) return false;
  if (frequency != 0 && (frequency < kMinFrequency || frequency > kMaxFrequency)) return false;
  std::lock_guard<std::mutex> guard(mixer_->mutex_);
  frequency_ = frequency;
  return true;
}

bool SoundBuffer::GetFrequency(uint32_t* frequency) const {
  if (!frequency || primary_ || !Has(DSBCAPS_CTRLFREQUENCY)) return false;
  std::lock_guard<std::mutex> guard(mixer_->mutex_);
  *frequency = frequency_ ? frequency_ : rate_;
  return true;
}

std::shared_ptr<SoundBuffer> SoundBuffer::QueryNotify() {
  if (primary_ || !Has(DSBCAPS_CTRLPOSITIONNOTIFY)) return nullptr;
  return shared_from_this();
}

bool SoundBuffer::SetNotificationPositions(const PositionNotify* positions, uint32_t count) {
  if (primary_ || !Has(DSBCAPS_CTRLPOSITIONNOTIFY) || (count != 0 && !positions)) return false;
  std::vector<PositionNotify> notifies;
  std::vector<Event> stops;
  try {
    for (uint32_t i = 0; i < count; ++i) {
      const PositionNotify& p = positions[i];
      if (p.EventNotify.IsNull()) return false;
      if (p.Offset == DSBPN_OFFSETSTOP) {
        stops.push_back(p.EventNotify);
      } else if (p.Offset < length_) {
        notifies.push_back(p);
      } else {
        return false;
      }
    }
  } catch (...) {
    return false;
  }
  std::stable_sort(notifies.begin(), notifies.end(),
                   [](const PositionNotify& x, const PositionNotify& y) { return x.Offset < y.Offset; });
  std::lock_guard<std::mutex> guard(mixer_->mutex_);
  if (playing_) return false;
  // The old lists are freed after the lock is given back.
  notifies_.swap(notifies);
  stops_.swap(stops);
  return true;
}

std::shared_ptr<SoundBuffer> SoundBuffer::Query3D() {
  if (!Has(DSBCAPS_CTRL3D)) return nullptr;
  return shared_from_this();
}

bool SoundBuffer::SetPosition(float x, float y, float z) {
  if (!Has(DSBCAPS_CTRL3D) || !Finite3(x, y, z)) return false;
  std::lock_guard<std::mutex> guard(mixer_->mutex_);
  float* target = primary_ ? mixer_->listener_ : position_;
  target[0] = x;
  target[1] = y;
  target[2] = z;
  return true;
}

bool SoundBuffer::GetPosition(float* x, float* y, float* z) const {
  if (!x || !y || !z || !Has(DSBCAPS_CTRL3D)) return false;
  std::lock_guard<std::mutex> guard(mixer_->mutex_);
  const float* source = primary_ ? mixer_->listener_ : position_;
  *x = source[0];
  *y = source[1];
  *z = source[2];
  return true;
}

bool SoundBuffer::SetVelocity(float x, float y, float z) {
  // Kept, but the default algorithm has no Doppler shift.
  if (!Has(DSBCAPS_CTRL3D) || !Finite3(x, y, z)) return false;
  std::lock_guard<std::mutex> guard(mixer_->mutex_);
  velocity_[0] = x;
  velocity_[1] = y;
  velocity_[2] = z;
  return true;
}

}  // namespace plat
