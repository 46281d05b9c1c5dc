// The pumped output: nothing plays by itself; Render mixes on the caller's
// thread and hands the frames back. Tests drive the sound device with it,
// exactly and faster than real time.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "plat/AudioOutput.h"

namespace plat {

class NullOutput : public AudioOutput {
 public:
  // The exact pumped output.
  NullOutput() = default;
  // Simulated real time: each Render is a device callback at now(), the
  // mixer interpolates between them as under a real device, and the
  // latency is the test's.
  explicit NullOutput(std::function<uint64_t()> now, int64_t latencyFrames = 0)
      : now_(std::move(now)), latency_(latencyFrames) {}

  bool Open(const AudioFormat& format, AudioSink* sink) override;
  void Close() override;
  bool RealTime() const override { return bool(now_); }
  int64_t LatencyFrames() const override { return latency_.load(); }
  uint64_t NowNs() const override { return now_ ? now_() : AudioOutput::NowNs(); }
  void SetLatencyFrames(int64_t frames) { latency_.store(frames); }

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
  const std::function<uint64_t()> now_;
  std::atomic<int64_t> latency_{0};
};

}  // namespace plat
