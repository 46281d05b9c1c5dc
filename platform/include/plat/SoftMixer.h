// Our own mixer in place of the platform's sound device: a primary output
// format, secondary buffers with play cursors, looping, volume, pan,
// frequency and a 3D position, byte ranges that are locked for writing and
// wrap at a buffer's end, events at buffer positions and at the end of
// play, duplicates that share their data, and lost buffers that report
// themselves until restored. The sound classes of the media library are
// written against it; an AudioOutput pulls the mix.
//
// Units: volume in hundredths of a decibel (-10000 silent .. 0 full), pan
// in hundredths of a decibel (-10000 left only .. 10000 right only),
// frequency in Hz (0 = the buffer's own rate).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "plat/AudioConverter.h"
#include "plat/AudioOutput.h"
#include "plat/WaitSet.h"

namespace plat {

// Buffer description and capability flags. STATIC, LOCSOFTWARE, LOCDEFER,
// GLOBALFOCUS and GETCURRENTPOSITION2 are accepted and change nothing.
constexpr uint32_t DSBCAPS_PRIMARYBUFFER = 1u << 0;
constexpr uint32_t DSBCAPS_STATIC = 1u << 1;
constexpr uint32_t DSBCAPS_LOCSOFTWARE = 1u << 2;
constexpr uint32_t DSBCAPS_LOCDEFER = 1u << 3;
constexpr uint32_t DSBCAPS_CTRL3D = 1u << 4;
constexpr uint32_t DSBCAPS_CTRLFREQUENCY = 1u << 5;
constexpr uint32_t DSBCAPS_CTRLPAN = 1u << 6;
constexpr uint32_t DSBCAPS_CTRLVOLUME = 1u << 7;
constexpr uint32_t DSBCAPS_CTRLPOSITIONNOTIFY = 1u << 8;
constexpr uint32_t DSBCAPS_GLOBALFOCUS = 1u << 9;
constexpr uint32_t DSBCAPS_GETCURRENTPOSITION2 = 1u << 10;

// Play flags.
constexpr uint32_t DSBPLAY_LOOPING = 1u << 0;

// Status bits.
constexpr uint32_t DSBSTATUS_PLAYING = 1u << 0;
constexpr uint32_t DSBSTATUS_BUFFERLOST = 1u << 1;
constexpr uint32_t DSBSTATUS_LOOPING = 1u << 2;

// The notification offset that stands for the end of play.
constexpr uint32_t DSBPN_OFFSETSTOP = 0xFFFFFFFFu;

// Cooperative levels; the mixer has no other programs to share with.
constexpr uint32_t DSSCL_NORMAL = 1;
constexpr uint32_t DSSCL_PRIORITY = 2;

// Device capability flags.
constexpr uint32_t DSCAPS_PRIMARYMONO = 1u << 0;
constexpr uint32_t DSCAPS_PRIMARYSTEREO = 1u << 1;
constexpr uint32_t DSCAPS_PRIMARY8BIT = 1u << 2;
constexpr uint32_t DSCAPS_PRIMARY16BIT = 1u << 3;
constexpr uint32_t DSCAPS_CONTINUOUSRATE = 1u << 4;
constexpr uint32_t DSCAPS_SECONDARYMONO = 1u << 8;
constexpr uint32_t DSCAPS_SECONDARYSTEREO = 1u << 9;
constexpr uint32_t DSCAPS_SECONDARY8BIT = 1u << 10;
constexpr uint32_t DSCAPS_SECONDARY16BIT = 1u << 11;

// Limits of secondary buffers, and of the primary format's rate.
constexpr uint32_t kMinFrequency = 100;
constexpr uint32_t kMaxFrequency = 200000;
constexpr uint32_t kMinBufferBytes = 4;
constexpr uint32_t kMaxBufferBytes = 0x0FFFFFFF;
constexpr int32_t kVolumeMin = -10000;
constexpr int32_t kVolumeMax = 0;
constexpr int32_t kPanLeft = -10000;
constexpr int32_t kPanRight = 10000;

// The format record of a buffer (18 bytes as stored).
struct WaveFormat {
  uint16_t FormatTag = 0;
  uint16_t Channels = 0;
  uint32_t SamplesPerSec = 0;
  uint32_t AvgBytesPerSec = 0;
  uint16_t BlockAlign = 0;
  uint16_t BitsPerSample = 0;
  uint16_t Size = 0;  // bytes of format-specific data that follow
};

// What CreateSoundBuffer makes. Size must be sizeof(BufferDesc). A primary
// buffer has no byte count and no format.
struct BufferDesc {
  uint32_t Size = sizeof(BufferDesc);
  uint32_t Flags = 0;
  uint32_t BufferBytes = 0;
  uint32_t Reserved = 0;
  const WaveFormat* Format = nullptr;
  uint32_t Algorithm3D = 0;  // 0: the default algorithm, the only one
};

// A buffer's capabilities (20 bytes). Size must be set by the caller.
struct BufferCaps {
  uint32_t Size = sizeof(BufferCaps);
  uint32_t Flags = 0;
  uint32_t BufferBytes = 0;
  uint32_t UnlockTransferRate = 0;
  uint32_t PlayCpuOverhead = 0;
};
static_assert(sizeof(BufferCaps) == 20);

// The device's capabilities (96 bytes). Size must be set by the caller.
struct DeviceCaps {
  uint32_t Size = sizeof(DeviceCaps);
  uint32_t Flags = 0;
  uint32_t MinSecondarySampleRate = 0;
  uint32_t MaxSecondarySampleRate = 0;
  uint32_t PrimaryBuffers = 0;
  uint32_t Reserved[19] = {};
};
static_assert(sizeof(DeviceCaps) == 96);

// An event signalled when the play cursor reaches Offset, or when play
// stops (Offset DSBPN_OFFSETSTOP).
struct PositionNotify {
  uint32_t Offset = 0;
  Event EventNotify;
};

class SoundBuffer;

class SoftMixer final : public AudioSink, public std::enable_shared_from_this<SoftMixer> {
 public:
  // Frames mixed under one hold of the mixer's lock.
  static constexpr int kChunkFrames = 512;

  // The device: a mixer over a new output from the installed factory;
  // null when there is none. The output opens when the primary buffer is
  // given its format.
  static std::shared_ptr<SoftMixer> Create();
  static std::shared_ptr<SoftMixer> Create(std::unique_ptr<AudioOutput> output);
  // Closes the output. Buffers keep the mixer alive, so none is left.
  ~SoftMixer();
  SoftMixer(const SoftMixer&) = delete;
  SoftMixer& operator=(const SoftMixer&) = delete;

  // There is nothing to cooperate with: accepted and ignored.
  bool SetCooperativeLevel(const void* window, uint32_t level);
  // A new buffer, or null when the description is refused or memory runs
  // out. Secondary buffers: PCM, 1-2 channels, 8-bit unsigned or 16-bit
  // signed little-endian, kMinFrequency..kMaxFrequency, kMinBufferBytes..
  // kMaxBufferBytes bytes, created silent and stopped.
  std::shared_ptr<SoundBuffer> CreateSoundBuffer(const BufferDesc& desc);
  // A second buffer on the same data with its own cursor, volume, pan,
  // frequency and 3D position (copied from the original); stopped.
  std::shared_ptr<SoundBuffer> DuplicateSoundBuffer(const std::shared_ptr<SoundBuffer>& original);
  // Fills caps (Size must be 96) without opening anything.
  bool GetCaps(DeviceCaps* caps) const;

  // Mixes frames of the output format: the output's thread calls it.
  void Render(unsigned char* out, int frames) noexcept override;

  // Test hook: every secondary buffer is lost (stopped, refusing Lock and
  // Play) until restored.
  void LoseBuffersForTest();

  // The format the output was last opened at, and whether it is open.
  AudioFormat OutputFormat() const;
  bool OutputOpen() const;
  // Output frames between rendering and hearing, as the output tells.
  int64_t OutputLatencyFrames() const { return output_->LatencyFrames(); }

 private:
  friend class SoundBuffer;
  explicit SoftMixer(std::unique_ptr<AudioOutput> output);

  bool ReopenOutput(const AudioFormat& format);
  // The start of a real-time call as a steady device would have made it.
  uint64_t SmoothedCallStart(uint64_t now, int frames);
  void MixChunk(unsigned char* out, int frames);
  void MixVoice(SoundBuffer& voice, int frames);
  // The voice's channel gains for this chunk, master gain included.
  void VoiceGains(const SoundBuffer& voice, float& left, float& right) const;

  mutable std::mutex mutex_;
  std::unique_ptr<AudioOutput> output_;
  const bool realTime_;
  AudioFormat outFormat_;
  bool outputOpen_ = false;
  int32_t masterVolume_ = 0;
  float master_ = 1.0f;
  float listener_[3] = {0, 0, 0};
  std::vector<SoundBuffer*> voices_;
  std::vector<float> accum_;
  // The output call in progress, for cursors between calls in real time.
  uint64_t callStartNs_ = 0;  // on the output's clock
  int callFrames_ = 0;
  // The loop that smooths the calls' start times (output thread).
  bool dllLocked_ = false;
  int dllFrames_ = 0;
  double dllNext_ = 0;    // when the next call is due
  double dllPeriod_ = 0;  // ns between calls
};

class SoundBuffer final : public std::enable_shared_from_this<SoundBuffer> {
 public:
  ~SoundBuffer();
  SoundBuffer(const SoundBuffer&) = delete;
  SoundBuffer& operator=(const SoundBuffer&) = delete;

  bool GetCaps(BufferCaps* caps) const;
  bool GetFormat(WaveFormat* format) const;
  // Primary buffer only: reopens the output at this PCM format.
  bool SetFormat(const WaveFormat& format);

  // One or two regions for bytes at offset: the second when the range
  // runs past the end and continues at the start. Refused on the primary
  // buffer, a lost buffer, offset >= length, bytes 0 or bytes > length.
  bool Lock(uint32_t offset, uint32_t bytes, void** ptr1, uint32_t* bytes1, void** ptr2, uint32_t* bytes2);
  // Publishes what was written to the mixer.
  bool Unlock(void* ptr1, uint32_t bytes1, void* ptr2, uint32_t bytes2);

  // Starts (or changes the looping of) play from the cursor. The primary
  // buffer only keeps a flag: the output runs while the device is open.
  bool Play(uint32_t flags);
  // Stops at the cursor; the stop events fire when it was playing.
  bool Stop();
  bool SetCurrentPosition(uint32_t offset);
  // Play cursor and write cursor (the end of what was mixed) in bytes.
  bool GetCurrentPosition(uint32_t* play, uint32_t* write) const;
  bool GetStatus(uint32_t* status) const;
  bool Restore();

  // Need the matching control flag (the primary's volume is the master
  // gain); values out of range are refused.
  bool SetVolume(int32_t volume);
  bool GetVolume(int32_t* volume) const;
  bool SetPan(int32_t pan);
  bool GetPan(int32_t* pan) const;
  bool SetFrequency(uint32_t frequency);
  bool GetFrequency(uint32_t* frequency) const;

  // The notification part: this buffer when made with
  // DSBCAPS_CTRLPOSITIONNOTIFY, else null.
  std::shared_ptr<SoundBuffer> QueryNotify();
  // Replaces the notification positions; only while stopped. Offsets lie
  // below the length or are DSBPN_OFFSETSTOP; events must not be null.
  bool SetNotificationPositions(const PositionNotify* positions, uint32_t count);

  // The 3D part: this buffer when made with DSBCAPS_CTRL3D, else null.
  // For a secondary buffer it is its place in space; for the primary
  // buffer it is the listener.
  std::shared_ptr<SoundBuffer> Query3D();
  bool SetPosition(float x, float y, float z);
  bool GetPosition(float* x, float* y, float* z) const;
  bool SetVelocity(float x, float y, float z);

 private:
  friend class SoftMixer;
  struct Data;

  explicit SoundBuffer(std::shared_ptr<SoftMixer> mixer) : mixer_(std::move(mixer)) {}

  bool Has(uint32_t flag) const { return (flags_ & flag) != 0; }
  // Cursor as a whole frame inside the buffer; the lock is held.
  uint32_t PlayFrame() const;
  void RestartTiming() { rtStart_ = pos_, rtAdvance_ = 0; }
  void UpdateGains();
  void Fire(uint32_t from, uint32_t to) const;  // offsets in [from, to)
  void FireStop() const;

  // Fixed after creation.
  std::shared_ptr<SoftMixer> mixer_;
  uint32_t flags_ = 0;
  bool primary_ = false;
  int channels_ = 0;
  uint32_t rate_ = 0;
  int bits_ = 0;
  int blockAlign_ = 0;
  std::shared_ptr<Data> data_;
  uint32_t length_ = 0;
  uint32_t frames_ = 0;

  // Guarded by the mixer's lock.
  bool playing_ = false;
  bool looping_ = false;
  bool lost_ = false;
  uint64_t pos_ = 0;  // frames, 32.32 fixed point, below frames_ << 32
  uint64_t rtStart_ = 0;
  uint64_t rtAdvance_ = 0;
  int32_t volume_ = 0;
  int32_t pan_ = 0;
  uint32_t frequency_ = 0;
  float volumeGain_ = 1.0f;
  float gainLeft_ = 1.0f;
  float gainRight_ = 1.0f;
  float position_[3] = {0, 0, 0};
  float velocity_[3] = {0, 0, 0};
  std::vector<PositionNotify> notifies_;  // by offset
  std::vector<Event> stops_;
};

}  // namespace plat
