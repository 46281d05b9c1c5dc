// Where mixed sound goes: an output pulls frames from a sink (the mixer)
// at a PCM format. Backends: the pumped null output (plat/NullOutput.h)
// and the SDL output (plat/SdlOutput.h). The program installs one factory
// at start-up; the sound device asks it for an output when it opens.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace plat {

// Interleaved PCM: 1 or 2 channels, 8-bit unsigned or 16-bit signed
// native-endian samples.
struct AudioFormat {
  int channels = 2;
  int rate = 44100;
  int bits = 16;

  int BlockAlign() const { return channels * bits / 8; }
  friend bool operator==(const AudioFormat&, const AudioFormat&) = default;
};

// Fills frames of the output's format. Called on the output's thread; it
// must not block for long, allocate or throw.
class AudioSink {
 public:
  virtual void Render(unsigned char* out, int frames) noexcept = 0;

 protected:
  ~AudioSink() = default;
};

class AudioOutput {
 public:
  virtual ~AudioOutput() = default;

  // Starts pulling from sink at format (closing what was open). False when
  // the output refuses the format or cannot start.
  virtual bool Open(const AudioFormat& format, AudioSink* sink) = 0;
  // Stops pulling: no Render call runs once Close has returned.
  virtual void Close() = 0;
  // True when Render calls follow the clock; the mixer then moves its play
  // cursors smoothly between them.
  virtual bool RealTime() const = 0;
  // Output frames between rendering and hearing: 0 unless the output knows.
  virtual int64_t LatencyFrames() const { return 0; }
  // The clock the output's calls follow, in ns: by default the monotonic
  // clock that SteadyClock reads.
  virtual uint64_t NowNs() const;
};

using AudioOutputFactory = std::function<std::unique_ptr<AudioOutput>()>;

// Installs the factory (empty: none) and returns the previous one.
AudioOutputFactory SetAudioOutputFactory(AudioOutputFactory factory);
// A new output from the installed factory; null without one, or when it
// fails or throws.
std::unique_ptr<AudioOutput> MakeAudioOutput();

}  // namespace plat
