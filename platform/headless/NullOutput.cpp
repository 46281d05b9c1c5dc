/*
 * Plays nothing: Render pulls frames from the sink only when a test pumps it and returns the
 * bytes. One mutex covers every call, so no sink Render runs once Close has returned.
 */
#include "plat/NullOutput.h"

namespace plat {

bool NullOutput::Open(const AudioFormat& format, AudioSink* sink) {
  std::lock_guard<std::mutex> guard(lock_);
  // Only 1 or 2 channels, 8 or 16 bits and a positive rate are accepted; a refusal also drops any
  // earlier sink.
  if (!sink || (format.channels != 1 && format.channels != 2) || (format.bits != 8 && format.bits != 16) ||
      format.rate <= 0) {
    sink_ = nullptr;
    return false;
  }
  sink_ = sink;
  format_ = format;
  // Counts successful opens only.
  ++openCount_;
  return true;
}

void NullOutput::Close() {
  std::lock_guard<std::mutex> guard(lock_);
  sink_ = nullptr;
}

std::vector<unsigned char> NullOutput::Render(int frames) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!sink_ || frames <= 0) return {};
  // For example, 10 frames of 2-channel 16-bit audio give 10 × 4 = 40 bytes.
  std::vector<unsigned char> out(size_t(frames) * size_t(format_.BlockAlign()));
  sink_->Render(out.data(), frames);
  return out;
}

bool NullOutput::IsOpen() const {
  std::lock_guard<std::mutex> guard(lock_);
  return sink_ != nullptr;
}

AudioFormat NullOutput::Format() const {
  std::lock_guard<std::mutex> guard(lock_);
  return format_;
}

int NullOutput::OpenCount() const {
  std::lock_guard<std::mutex> guard(lock_);
  return openCount_;
}

}  // namespace plat
