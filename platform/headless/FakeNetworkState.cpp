/*
 * Answers a settable flag, counting each query; the loopback hint is ignored.
 */
#include "plat/FakeNetworkState.h"

namespace plat {

bool FakeNetworkState::IsUp(bool /*hostIsLoopback*/) {
  asked_.fetch_add(1);
  return up_.load();
}

}  // namespace plat
