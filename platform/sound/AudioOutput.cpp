/*
 * Keeps the process-wide factory that builds audio outputs, swapped and read under one mutex, and
 * the default monotonic clock outputs report.
 */
#include "plat/AudioOutput.h"

#include <time.h>

#include <mutex>

namespace plat {
namespace {

std::mutex& FactoryLock() {
  static std::mutex lock;
  return lock;
}
AudioOutputFactory& Factory() {
  static AudioOutputFactory factory;
  return factory;
}

}  // namespace

uint64_t AudioOutput::NowNs() const {
  // The monotonic clock, as SteadyClock reads it.
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

AudioOutputFactory SetAudioOutputFactory(AudioOutputFactory factory) {
  std::lock_guard<std::mutex> guard(FactoryLock());
  // The previous factory is returned so a caller can restore it.
  std::swap(Factory(), factory);
  return factory;
}

// The factory is copied under the lock and run unlocked; a missing factory or one that throws
// yields null.
std::unique_ptr<AudioOutput> MakeAudioOutput() {
  AudioOutputFactory factory;
  {
    std::lock_guard<std::mutex> guard(FactoryLock());
    factory = Factory();
  }
  if (!factory) return nullptr;
  try {
    return factory();
  } catch (...) {
    return nullptr;
  }
}

}  // namespace plat
