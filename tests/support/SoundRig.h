// A sound device on the pumped null output, for the sound tests: the
// device's window, the output it opened, and pumping that lets the
// notification threads catch up after every chunk.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "media/sound/Zodsound.h"
#include "plat/NullOutput.h"
#include "plat/WaitSet.h"
#include "rtl/Controls.h"

namespace zotest {

class SoundRig {
 public:
  // A window, a device on it with the game's settings, enabled.
  explicit SoundRig(bool enable = true) {
    previous_ = plat::SetAudioOutputFactory([this] {
      auto output = std::make_unique<plat::NullOutput>();
      out = output.get();
      return output;
    });
    window = new TWinControl(nullptr);
    sound = new DirectX::TDSound(window);
    if (enable) sound->SetEnabled(true);
  }
  ~SoundRig() {
    DestroyObject(window);  // owns the device
    plat::SetAudioOutputFactory(previous_);
  }
  SoundRig(const SoundRig&) = delete;
  SoundRig& operator=(const SoundRig&) = delete;

  // Mixes frames in steps, letting every notification thread finish its
  // work after each step. Returns the output bytes.
  std::vector<unsigned char> Pump(int frames, int step = 512) {
    std::vector<unsigned char> all;
    for (int done = 0; done < frames;) {
      const int n = std::min(step, frames - done);
      const std::vector<unsigned char> chunk = out->Render(n);
      all.insert(all.end(), chunk.begin(), chunk.end());
      done += n;
      EXPECT_TRUE(plat::WaitSet::Settle(std::chrono::seconds(10)));
    }
    return all;
  }

  // The same for 16-bit output, as samples.
  std::vector<int16_t> Pump16(int frames, int step = 512) {
    const std::vector<unsigned char> bytes = Pump(frames, step);
    std::vector<int16_t> samples(bytes.size() / 2);
    if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
  }

  TWinControl* window = nullptr;
  DirectX::TDSound* sound = nullptr;
  plat::NullOutput* out = nullptr;  // the output the device opened last

 private:
  plat::AudioOutputFactory previous_;
};

// Counts the calls of a notify event, which come on the notification
// threads.
struct NotifyCount {
  std::mutex mutex;
  int calls = 0;
  TNotifyEvent Handler() {
    return [this](TObject*) {
      std::lock_guard<std::mutex> guard(mutex);
      ++calls;
    };
  }
  int Calls() {
    std::lock_guard<std::mutex> guard(mutex);
    return calls;
  }
};

}  // namespace zotest
