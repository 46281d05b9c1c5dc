/*
 * Holds process-wide network settings: a cancel flag read and written atomically, and one
 * installed HttpsClient and one NetworkState, each swapped in or copied out under one shared
 * mutex. It also names HttpsFailure values for messages and screens host strings by their bytes.
 * It also offers a POSIX NetworkState that asks the system's interface list whether any
 * non-loopback link is up.
 */
#include "plat/Network.h"

#include <ifaddrs.h>
#include <net/if.h>

#include <atomic>
#include <mutex>

namespace plat {

namespace {

std::atomic<bool> g_networkCancelled{false};

std::mutex g_lock;
std::shared_ptr<HttpsClient> g_client;
std::shared_ptr<NetworkState> g_state;

bool IsNameByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

bool IsIpv6Byte(char c) {
  return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || (c >= '0' && c <= '9') || c == ':' || c == '.';
}

class PosixNetworkState final : public NetworkState {
 public:
  bool IsUp(bool hostIsLoopback) override {
    if (hostIsLoopback) return true;
    ifaddrs* list = nullptr;
    // If the interface list cannot be read, the network counts as down.
    if (getifaddrs(&list) != 0) return false;
    bool up = false;
    // The loop stops at the first interface that is up, is IPv4 or IPv6, and is not loopback;
    // entries without an address are skipped.
    for (const ifaddrs* i = list; i != nullptr && !up; i = i->ifa_next) {
      if (i->ifa_addr == nullptr) continue;
      const int family = i->ifa_addr->sa_family;
      up = (family == AF_INET || family == AF_INET6) && (i->ifa_flags & IFF_UP) != 0 &&
           (i->ifa_flags & IFF_LOOPBACK) == 0;
    }
    freeifaddrs(list);
    return up;
  }
};

}  // namespace

void CancelNetwork() { g_networkCancelled.store(true); }
bool NetworkCancelled() { return g_networkCancelled.load(); }
void ResetNetworkCancel() { g_networkCancelled.store(false); }

const char* HttpsFailureName(HttpsFailure failure) {
  switch (failure) {
    case HttpsFailure::None: return "none";
    case HttpsFailure::BadHost: return "bad host";
    case HttpsFailure::Resolve: return "resolve";
    case HttpsFailure::Connect: return "connect";
    case HttpsFailure::Tls: return "TLS";
    case HttpsFailure::Verify: return "verify";
    case HttpsFailure::Write: return "write";
    case HttpsFailure::Read: return "read";
    case HttpsFailure::TooLarge: return "too large";
    case HttpsFailure::TimedOut: return "timed out";
    case HttpsFailure::Cancelled: return "cancelled";
  }
  return "unknown";
}

bool IsAcceptableHost(std::string_view host) {
  // Only length and the byte set are checked, not label lengths or layout, so "a..b" passes.
  if (host.empty() || host.size() > 253) return false;
  if (host.front() == '[') {
    // A bracketed literal needs at least two bytes inside, as in "[::]". Those bytes are checked
    // only against hex digits, ':' and '.'.
    if (host.size() < 4 || host.back() != ']') return false;
    for (const char c : host.substr(1, host.size() - 2))
      if (!IsIpv6Byte(c)) return false;
    return true;
  }
  for (const char c : host)
    if (!IsNameByte(c)) return false;
  return true;
}

std::shared_ptr<HttpsClient> SetHttpsClient(std::shared_ptr<HttpsClient> client) {
  std::lock_guard<std::mutex> hold(g_lock);
  // The swap leaves the previous client in the argument, which is returned so the caller can keep
  // it or drop it.
  g_client.swap(client);
  return client;
}

std::shared_ptr<HttpsClient> GetHttpsClient() {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_client;
}

std::shared_ptr<NetworkState> SetNetworkState(std::shared_ptr<NetworkState> state) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_state.swap(state);
  return state;
}

std::shared_ptr<NetworkState> GetNetworkState() {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_state;
}

std::shared_ptr<NetworkState> MakePosixNetworkState() { return std::make_shared<PosixNetworkState>(); }

}  // namespace plat
