// The pumped output: nothing plays by itself; Render mixes on the caller's
// thread and hands the frames back. Tests drive the sound device with it,
// exactly and faster than real time.
#pragma once

#include <mutex>
#include <vector>

#include "plat/AudioOutput.h"

namespace plat {

class NullOutput : public AudioOutput {
 public:
  bool Open(const AudioFormat& format, AudioSink* sink) override;
  void Close() override;
  bool RealTime() const override { return false; }

  // Mixes frames and returns them (frames x block alignment bytes); empty
  // while closed.
  std::vector<unsigned char> Render(int frames);

  bool IsOpen() const;
  AudioFormat Format() const;
  // How many times Open succeeded.
  int OpenCount() const;

 private:
  mutable std::mutex lock_;
  AudioSink* sink_ = nullptr;
  AudioFormat format_;
  int openCount_ = 0;
};

}  // namespace plat
