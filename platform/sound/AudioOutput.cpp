#include "plat/AudioOutput.h"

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

AudioOutputFactory SetAudioOutputFactory(AudioOutputFactory factory) {
  std::lock_guard<std::mutex> guard(FactoryLock());
  std::swap(Factory(), factory);
  return factory;
}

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
