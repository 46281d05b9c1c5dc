// One request over one TLS connection, with every wait bounded.
//
// The socket is non-blocking from the start, and every step that could
// block (the name lookup, the connect, each handshake, write and read
// step) waits through WaitFor, in poll slices of at most 50 ms that read
// the cancel latch between them. Each wait ends after timeoutMs, and the
// whole exchange after twice that, so neither a silent server nor a slow
// resolver can hold the game thread, and a closing program ends an
// exchange at once. The name lookup runs on a short-lived thread of its
// own, since getaddrinfo cannot be bounded; when we stop waiting for it,
// it frees its own result.
//
// A host may have several addresses, and one of them may swallow the
// attempt (a route that leads nowhere). The connect and the handshake
// together get one time-out for all of them, and each address in turn
// gets its share of what is left: the remaining time divided by the
// addresses not yet tried. An address that does not connect and verify
// within its share is dropped and the next one tried, so a silent first
// address can never use up the time of a live second one.
//
// Nothing is written before the handshake has verified the server's
// chain against the trusted roots and its name (or IP literal) against
// the host, so a request, with its password, never reaches a server that
// is not the ranking host.
#include "plat/OpenSslClient.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace plat {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kSliceMs = 50;
constexpr int kHttpsPort = 443;
constexpr size_t kReadChunk = 16384;

// The time limits of one exchange.
class Budget {
 public:
  explicit Budget(int32_t timeoutMs)
      : timeout_(milliseconds(std::max<int32_t>(timeoutMs, 1))), overall_(Clock::now() + 2 * timeout_) {}

  // When a wait that starts now must end.
  Clock::time_point WaitEnd() const { return std::min(Clock::now() + timeout_, overall_); }

  // The same limits, with everything ending by end at the latest.
  Budget Until(Clock::time_point end) const {
    Budget within = *this;
    within.overall_ = std::min(overall_, end);
    return within;
  }

 private:
  milliseconds timeout_;
  Clock::time_point overall_;
};

enum class Waited { Ready, TimedOut, Cancelled };

HttpsFailure FailureOf(Waited waited) {
  return waited == Waited::Cancelled ? HttpsFailure::Cancelled : HttpsFailure::TimedOut;
}

// Waits until ready() holds, calling it again after every slice.
template <typename Ready>
Waited WaitFor(Clock::time_point end, Ready ready) {
  for (;;) {
    if (NetworkCancelled()) return Waited::Cancelled;
    const auto now = Clock::now();
    if (now >= end) return Waited::TimedOut;
    const auto left = std::chrono::duration_cast<milliseconds>(end - now).count() + 1;
    if (ready(int(std::min<int64_t>(left, kSliceMs)))) return NetworkCancelled() ? Waited::Cancelled : Waited::Ready;
  }
}

Waited WaitSocket(int fd, short events, const Budget& budget) {
  return WaitFor(budget.WaitEnd(), [&](int sliceMs) {
    pollfd p{fd, events, 0};
    // A poll error other than an interrupt is left to the next socket call
    // to report.
    const int r = poll(&p, 1, sliceMs);
    return r > 0 || (r < 0 && errno != EINTR);
  });
}

struct AddrInfoFree {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};
using AddrList = std::unique_ptr<addrinfo, AddrInfoFree>;

// One address to connect to.
struct Endpoint {
  int family = AF_UNSPEC;
  sockaddr_storage addr = {};
  socklen_t size = 0;
};

std::vector<Endpoint> EndpointsOf(const addrinfo* list) {
  std::vector<Endpoint> out;
  for (const addrinfo* a = list; a != nullptr; a = a->ai_next) {
    if (a->ai_addr == nullptr || a->ai_addrlen > sizeof(sockaddr_storage)) continue;
    Endpoint e;
    e.family = a->ai_family;
    std::memcpy(&e.addr, a->ai_addr, a->ai_addrlen);
    e.size = a->ai_addrlen;
    out.push_back(e);
  }
  return out;
}

// The endpoints of numeric addresses given by an installed lookup; a text
// that is not an IPv4 or IPv6 literal is skipped.
std::vector<Endpoint> EndpointsOf(const std::vector<std::string>& literals, int port) {
  std::vector<Endpoint> out;
  for (const std::string& text : literals) {
    Endpoint e;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&e.addr);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&e.addr);
    if (inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
      e.family = v4->sin_family = AF_INET;
      v4->sin_port = htons(uint16_t(port));
      e.size = sizeof *v4;
    } else if (inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) == 1) {
      e.family = v6->sin6_family = AF_INET6;
      v6->sin6_port = htons(uint16_t(port));
      e.size = sizeof *v6;
    } else {
      continue;
    }
    out.push_back(e);
  }
  return out;
}

// A lookup shared by its thread and the exchange that waits for it; the
// one that comes second frees the result it does not take.
struct Lookup {
  std::mutex lock;
  std::condition_variable finished;
  bool done = false;
  bool abandoned = false;
  addrinfo* result = nullptr;
};

HttpsFailure Resolve(const std::string& name, int port, const Budget& budget, AddrList& out) {
  auto lookup = std::make_shared<Lookup>();
  try {
    std::thread([lookup, name, service = std::to_string(port)] {
      addrinfo hints = {};
      hints.ai_family = AF_UNSPEC;
      hints.ai_socktype = SOCK_STREAM;
      hints.ai_flags = AI_NUMERICSERV;
      addrinfo* result = nullptr;
      if (getaddrinfo(name.c_str(), service.c_str(), &hints, &result) != 0) result = nullptr;
      std::lock_guard<std::mutex> hold(lookup->lock);
      if (lookup->abandoned) {
        if (result != nullptr) freeaddrinfo(result);
        return;
      }
      lookup->result = result;
      lookup->done = true;
      lookup->finished.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return HttpsFailure::Resolve;
  }
  std::unique_lock<std::mutex> hold(lookup->lock);
  const Waited waited = WaitFor(budget.WaitEnd(), [&](int sliceMs) {
    return lookup->finished.wait_for(hold, milliseconds(sliceMs), [&] { return lookup->done; });
  });
  if (!lookup->done || waited != Waited::Ready) {
    lookup->abandoned = true;
    if (lookup->result != nullptr) freeaddrinfo(lookup->result);
    lookup->result = nullptr;
    return waited == Waited::Ready ? HttpsFailure::Resolve : FailureOf(waited);
  }
  out.reset(lookup->result);
  lookup->result = nullptr;
  return out ? HttpsFailure::None : HttpsFailure::Resolve;
}

class Socket {
 public:
  Socket() = default;
  ~Socket() { Close(); }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  int fd() const { return fd_; }
  void Reset(int fd) {
    Close();
    fd_ = fd;
  }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
};

// Starts the connection to one address and waits until it is made.
HttpsFailure Connect(const Endpoint& e, const Budget& budget, Socket& socketOut) {
  Socket s;
  s.Reset(socket(e.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (s.fd() < 0) return HttpsFailure::Connect;
  if (connect(s.fd(), reinterpret_cast<const sockaddr*>(&e.addr), e.size) != 0) {
    if (errno != EINPROGRESS) return HttpsFailure::Connect;
    const Waited waited = WaitSocket(s.fd(), POLLOUT, budget);
    if (waited != Waited::Ready) return FailureOf(waited);
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(s.fd(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) return HttpsFailure::Connect;
  }
  socketOut.Reset(s.Release());
  return HttpsFailure::None;
}

void InitOpenSsl() {
  static std::once_flag once;
  std::call_once(once, [] { OPENSSL_init_ssl(0, nullptr); });
}

struct CtxFree {
  void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
struct SslFree {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};
using CtxPtr = std::unique_ptr<SSL_CTX, CtxFree>;
using SslPtr = std::unique_ptr<SSL, SslFree>;

// The client context: TLS 1.2 or later, the peer verified, a close without
// close_notify read as the end of the reply, partial writes allowed.
// Null when it cannot be made or the trusted roots cannot be loaded.
CtxPtr NewClientContext(const std::string& caFile) {
  InitOpenSsl();
  CtxPtr ctx(SSL_CTX_new(TLS_client_method()));
  if (!ctx) return nullptr;
  if (SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION) != 1) return nullptr;
  SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_options(ctx.get(), SSL_OP_IGNORE_UNEXPECTED_EOF);
  SSL_CTX_set_mode(ctx.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  const int loaded = caFile.empty() ? SSL_CTX_set_default_verify_paths(ctx.get())
                                    : SSL_CTX_load_verify_locations(ctx.get(), caFile.c_str(), nullptr);
  if (loaded != 1) return nullptr;
  return ctx;
}

// The name to look up and to check the certificate against: the host
// without the brackets of an IPv6 literal.
std::string BareHost(const std::string& host) {
  if (!host.empty() && host.front() == '[') return host.substr(1, host.size() - 2);
  return host;
}

bool IsIpLiteral(const std::string& bare) {
  unsigned char addr[sizeof(in6_addr)];
  return inet_pton(AF_INET, bare.c_str(), addr) == 1 || inet_pton(AF_INET6, bare.c_str(), addr) == 1;
}

int PortOf(int32_t port) {
  if (port > 0 && port <= 65535) return port;
  servent entry;
  servent* found = nullptr;
  char buffer[1024];
  if (getservbyname_r("https", "tcp", &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr)
    return ntohs(uint16_t(found->s_port));
  return kHttpsPort;
}

// One step of OpenSSL that may want to wait: WANT_READ and WANT_WRITE
// wait on the socket and ask again; anything else is the step's result.
enum class Step { Done, Failed, End };

template <typename Call>
HttpsFailure RunStep(SSL* ssl, int fd, const Budget& budget, HttpsFailure onError, Call call, Step& step) {
  for (;;) {
    ERR_clear_error();
    const int r = call();
    if (r == 1) {
      step = Step::Done;
      return HttpsFailure::None;
    }
    const int error = SSL_get_error(ssl, r);
    short events = 0;
    if (error == SSL_ERROR_WANT_READ) events = POLLIN;
    else if (error == SSL_ERROR_WANT_WRITE) events = POLLOUT;
    else if (error == SSL_ERROR_ZERO_RETURN) {
      step = Step::End;
      return HttpsFailure::None;
    } else {
      step = Step::Failed;
      return onError;
    }
    const Waited waited = WaitSocket(fd, events, budget);
    if (waited != Waited::Ready) {
      step = Step::Failed;
      return FailureOf(waited);
    }
  }
}

// A connection whose handshake has verified the server.
struct Connection {
  Socket sock;
  SslPtr ssl;  // freed before the socket closes
};

// Connects to one address and runs the handshake, both within budget.
HttpsFailure ConnectAndVerify(const Endpoint& e, const std::string& bare, SSL_CTX* ctx, const Budget& budget,
                              Connection& out) {
  Connection c;
  HttpsFailure failure = Connect(e, budget, c.sock);
  if (failure != HttpsFailure::None) return failure;
  c.ssl.reset(SSL_new(ctx));
  if (!c.ssl || SSL_set_fd(c.ssl.get(), c.sock.fd()) != 1) return HttpsFailure::Tls;
  SSL* ssl = c.ssl.get();
  if (IsIpLiteral(bare)) {
    if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), bare.c_str()) != 1) return HttpsFailure::Tls;
  } else if (SSL_set_tlsext_host_name(ssl, bare.c_str()) != 1 || SSL_set1_host(ssl, bare.c_str()) != 1) {
    return HttpsFailure::Tls;
  }

  Step step = Step::Failed;
  failure = RunStep(ssl, c.sock.fd(), budget, HttpsFailure::Tls, [&] { return SSL_connect(ssl); }, step);
  if (failure == HttpsFailure::Tls && SSL_get_verify_result(ssl) != X509_V_OK) return HttpsFailure::Verify;
  if (failure != HttpsFailure::None) return failure;
  if (step != Step::Done) return HttpsFailure::Tls;
  if (SSL_get_verify_result(ssl) != X509_V_OK || SSL_get0_peer_certificate(ssl) == nullptr)
    return HttpsFailure::Verify;
  out.sock.Reset(c.sock.Release());
  out.ssl = std::move(c.ssl);
  return HttpsFailure::None;
}

// Tries the addresses in order, each within its share of one time-out; the
// first that connects and verifies wins. When none does, the failure told
// is the last one that got further than a refused connection.
HttpsFailure ConnectAny(const std::vector<Endpoint>& endpoints, const std::string& bare, SSL_CTX* ctx,
                        const Budget& budget, Connection& out) {
  const Clock::time_point end = budget.WaitEnd();
  HttpsFailure told = HttpsFailure::Connect;
  for (size_t i = 0; i < endpoints.size(); ++i) {
    const auto now = Clock::now();
    if (now >= end) return HttpsFailure::TimedOut;
    const auto share = (end - now) / int64_t(endpoints.size() - i);
    const HttpsFailure failure = ConnectAndVerify(endpoints[i], bare, ctx, budget.Until(now + share), out);
    if (failure == HttpsFailure::None || failure == HttpsFailure::Cancelled) return failure;
    if (failure != HttpsFailure::Connect) told = failure;
  }
  return told;
}

class OpenSslClient final : public HttpsClient {
 public:
  explicit OpenSslClient(AddressLookup lookup) : lookup_(std::move(lookup)) {}

  HttpsReply Exchange(const std::string& host, int32_t port, const std::string& caFile, int32_t timeoutMs,
                      std::string_view request) override {
    HttpsReply reply;
    try {
      reply.failure = Run(host, port, caFile, timeoutMs, request, reply.bytes);
    } catch (const std::exception&) {
      reply.failure = HttpsFailure::Read;
    }
    if (!reply.Ok()) reply.bytes.clear();
    return reply;
  }

 private:
  HttpsFailure Run(const std::string& host, int32_t port, const std::string& caFile, int32_t timeoutMs,
                   std::string_view request, std::string& out) const {
    if (NetworkCancelled()) return HttpsFailure::Cancelled;
    if (!IsAcceptableHost(host)) return HttpsFailure::BadHost;
    const Budget budget(timeoutMs);
    const std::string bare = BareHost(host);

    std::vector<Endpoint> endpoints;
    if (lookup_) {
      endpoints = EndpointsOf(lookup_(bare), PortOf(port));
    } else {
      AddrList addresses;
      const HttpsFailure failure = Resolve(bare, PortOf(port), budget, addresses);
      if (failure != HttpsFailure::None) return failure;
      endpoints = EndpointsOf(addresses.get());
    }
    if (endpoints.empty()) return HttpsFailure::Resolve;

    CtxPtr ctx = NewClientContext(caFile);
    if (!ctx) return HttpsFailure::Verify;
    Connection connection;
    HttpsFailure failure = ConnectAny(endpoints, bare, ctx.get(), budget, connection);
    if (failure != HttpsFailure::None) return failure;
    SSL* const ssl = connection.ssl.get();
    const int fd = connection.sock.fd();
    Step step = Step::Failed;

    size_t written = 0;
    while (written < request.size()) {
      size_t n = 0;
      failure = RunStep(ssl, fd, budget, HttpsFailure::Write, [&] {
        return SSL_write_ex(ssl, request.data() + written, request.size() - written, &n);
      }, step);
      if (failure != HttpsFailure::None) return failure;
      if (step != Step::Done) return HttpsFailure::Write;
      written += n;
    }

    char buffer[kReadChunk];
    for (;;) {
      size_t n = 0;
      failure = RunStep(ssl, fd, budget, HttpsFailure::Read,
                        [&] { return SSL_read_ex(ssl, buffer, sizeof buffer, &n); }, step);
      if (failure != HttpsFailure::None) return failure;
      if (step == Step::End) break;
      if (n > kMaxHttpsReplyBytes - out.size()) return HttpsFailure::TooLarge;
      out.append(buffer, n);
    }
    // Say goodbye without waiting for the server's answer.
    ERR_clear_error();
    SSL_shutdown(ssl);
    ERR_clear_error();
    return HttpsFailure::None;
  }

  AddressLookup lookup_;
};

}  // namespace

std::shared_ptr<HttpsClient> MakeOpenSslClient(AddressLookup lookup) {
  return std::make_shared<OpenSslClient>(std::move(lookup));
}

int OpenSslClientMinProtoVersion() {
  const CtxPtr ctx = NewClientContext("");
  return ctx ? int(SSL_CTX_get_min_proto_version(ctx.get())) : 0;
}

}  // namespace plat
