// The network services: the process-wide network cancel, the HTTPS
// transport and the test of whether a network is up. Once the program
// starts to close, it sets the cancel latch before it waits for the game
// thread, and every network exchange gives up as soon as it sees it, so
// no close waits on a server. The program installs one transport and one
// network state at start-up; tests install their own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace plat {

// Sets the latch; it stays set for the rest of the process.
void CancelNetwork();
// Whether the latch is set; any thread may ask.
bool NetworkCancelled();
// Clears the latch, so that each test starts from a process that never
// closed.
void ResetNetworkCancel();

// Why an exchange gave no reply.
enum class HttpsFailure {
  None,
  BadHost,    // not a host name, IPv4 literal or bracketed IPv6 literal
  Resolve,    // the name has no address
  Connect,    // no address took the connection
  Tls,        // the handshake failed
  Verify,     // the server's certificate does not verify for the host
  Write,      // the request was not written whole
  Read,       // the reply broke off with an error
  TooLarge,   // the reply passed kMaxHttpsReplyBytes
  TimedOut,   // a wait, or the whole exchange, ran out of time
  Cancelled,  // the network cancel latch was set
};

// "timed out", "cancelled", ...: the failure's name for log lines.
const char* HttpsFailureName(HttpsFailure failure);

// The most bytes a reply may have.
constexpr size_t kMaxHttpsReplyBytes = size_t(1) << 20;

struct HttpsReply {
  HttpsFailure failure = HttpsFailure::None;
  std::string bytes;  // the whole reply, up to the server's close

  bool Ok() const { return failure == HttpsFailure::None; }
};

// True for a name of letters, digits, '.' and '-' (a host name or an IPv4
// literal) or a bracketed IPv6 literal, at most 253 bytes: nothing that can
// end a header line or change where a connection goes.
bool IsAcceptableHost(std::string_view host);

// One request over one verified TLS connection, the reply read to the
// server's close.
class HttpsClient {
 public:
  virtual ~HttpsClient() = default;
  // port 0 takes the "https" service's port, else 443. An empty caFile
  // trusts the system's store, else only the certificates in that PEM file.
  // Each wait is bounded by timeoutMs and the whole exchange by twice that;
  // the cancel latch ends it within about 50 ms. The request is written
  // from the caller's bytes, and no copy of them is kept.
  virtual HttpsReply Exchange(const std::string& host, int32_t port, const std::string& caFile,
                              int32_t timeoutMs, std::string_view request) = 0;
};

// Whether a network connection is up, without making any traffic.
class NetworkState {
 public:
  virtual ~NetworkState() = default;
  // hostIsLoopback: the server is on this machine, which needs no network.
  virtual bool IsUp(bool hostIsLoopback) = 0;
};

// The installed transport and network state (null when none); each Set
// returns the one it replaces. Any thread.
std::shared_ptr<HttpsClient> SetHttpsClient(std::shared_ptr<HttpsClient> client);
std::shared_ptr<HttpsClient> GetHttpsClient();
std::shared_ptr<NetworkState> SetNetworkState(std::shared_ptr<NetworkState> state);
std::shared_ptr<NetworkState> GetNetworkState();

// The system's own: up when an interface other than loopback is up with an
// address, or when the host is on this machine.
std::shared_ptr<NetworkState> MakePosixNetworkState();

}  // namespace plat
