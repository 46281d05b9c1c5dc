#include "game/shell/window/FpsCounter.h"

void TFpsCounter::Reset() {
  for (int i = 0; i < kBuckets; ++i) {
    start_[i] = 0;
    count_[i] = 0;
  }
  index_ = 0;
  value_ = 0;
}

// Times are compared as unsigned differences from the bucket's start, so
// the millisecond clock may wrap between two frames: a frame "before" the
// start shows as a huge difference and counts as stale.
void TFpsCounter::Tick(uint32_t now) {
  const uint32_t age = now - start_[index_];
  if (age >= kStaleMs) {
    start_[index_] = now;
    count_[index_] = 1;
    value_ = 0;
    return;
  }
  if (age < kBucketMs) {
    ++count_[index_];
    return;
  }
  const int next = (index_ + 1) % kBuckets;
  start_[next] = start_[index_] + kBucketMs;
  count_[next] = 1;
  index_ = next;
  int sum = 0;
  for (int i = 0; i < kBuckets; ++i)
    if (i != next) sum += count_[i];
  value_ = sum > kMaxValue ? kMaxValue : sum;
}
