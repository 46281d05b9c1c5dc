#include "plat/Network.h"

#include <atomic>

namespace plat {

namespace {
std::atomic<bool> g_networkCancelled{false};
}  // namespace

void CancelNetwork() { g_networkCancelled.store(true); }
bool NetworkCancelled() { return g_networkCancelled.load(); }
void ResetNetworkCancel() { g_networkCancelled.store(false); }

}  // namespace plat
