// The network state twin for tests: up or down as the test sets it,
// whatever the host.
#pragma once

#include <atomic>

#include "plat/Network.h"

namespace plat {

class FakeNetworkState final : public NetworkState {
 public:
  explicit FakeNetworkState(bool up = true) : up_(up) {}

  // Any thread.
  void SetUp(bool up) { up_.store(up); }
  int Asked() const { return asked_.load(); }

  bool IsUp(bool hostIsLoopback) override;

 private:
  std::atomic<bool> up_;
  std::atomic<int> asked_{0};
};

}  // namespace plat
