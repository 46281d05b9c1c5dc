/*
 * Runs a TLS ranking server for tests on a local socket and its own thread, serving one connection
 * at a time: accept, an optional stall or delay, the handshake, a request read up to its headers
 * and Content-Length body, a recorded copy, and the reply from Answer written whole, byte by byte
 * or only half. A process-wide PKI made once supplies the CA and one server certificate of each
 * kind, and TestCaPem hands out the CA for clients to trust. The recorded requests, the users and
 * the rankings are shared with the test thread under lock_. Stop or the deadline ends the accept
 * loop, and the destructor joins the thread.
 */
#include "tests/net/RankingServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "tests/net/RankingReplies.h"

namespace zotest {

namespace {

// Deleters that let unique_ptr free keys and certificates with OpenSSL's own free calls.
struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
  void operator()(X509* cert) const { X509_free(cert); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;

// Setup failures throw, including the socket calls in the server's constructor, which reuse the
// same "test PKI:" prefix.
void Require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test PKI: ") + what);
}

// Builds the extension from OpenSSL's config text, with no config database, so values such as
// "hash" are worked out from the issuer and subject set in ctx; X509_add_ext copies it, so the
// local one is freed.
void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  Require(ext != nullptr, "extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A certificate for key, signed by issuerKey under issuer (itself when
// null), valid from notBeforeDays to notAfterDays around now.
CertPtr MakeCert(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, bool ca,
                 const char* san, long notBeforeDays, long notAfterDays, long serial) {
  CertPtr cert(X509_new());
  Require(cert != nullptr, "certificate");
  // Version field 2 means X.509 v3, which extensions need.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // The validity offsets are in days, turned to seconds: -1 and 30 mean from yesterday to thirty
  // days ahead.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), notBeforeDays * 86400);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), notAfterDays * 86400);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1,
                             -1, 0);
  // With no issuer the certificate is self-signed: the issuer name is its own subject and the
  // extensions refer to itself.
  X509* signer = issuer != nullptr ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  if (ca) {
    AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
  } else {
    AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    AddExtension(cert.get(), signer, NID_subject_alt_name, san);
  }
  // Signs with the issuer's key, or with the certificate's own key when self-signed.
  Require(X509_sign(cert.get(), issuerKey != nullptr ? issuerKey : key, EVP_sha256()) > 0, "signature");
  return cert;
}

KeyPtr MakeKey() {
  KeyPtr key(EVP_EC_gen("P-256"));
  Require(key != nullptr, "key");
  return key;
}

// The test CA, a second CA nobody trusts, and one server certificate of
// each kind; made once for the process.
struct Pki {
  // All server certificates share serverKey, so only the certificate differs between kinds.
  KeyPtr caKey, otherCaKey, serverKey;
  CertPtr ca, otherCa;
  std::map<TServerCert, CertPtr> servers;
  std::string caPem;

  Pki() {
    caKey = MakeKey();
    otherCaKey = MakeKey();
    serverKey = MakeKey();
    ca = MakeCert(caKey.get(), "Ranking Test CA", nullptr, nullptr, true, nullptr, -1, 30, 1);
    otherCa = MakeCert(otherCaKey.get(), "Other Test CA", nullptr, nullptr, true, nullptr, -1, 30, 2);
    const char* good = "DNS:localhost,IP:127.0.0.1";
    servers[TServerCert::Good] = MakeCert(serverKey.get(), "localhost", ca.get(), caKey.get(), false, good, -1, 30, 10);
    servers[TServerCert::OtherName] =
        MakeCert(serverKey.get(), "other.example", ca.get(), caKey.get(), false, "DNS:other.example", -1, 30, 11);
    // Valid from three days ago to yesterday, so it has already expired.
    servers[TServerCert::Expired] = MakeCert(serverKey.get(), "localhost", ca.get(), caKey.get(), false, good, -3, -1, 12);
    servers[TServerCert::UntrustedCa] =
        MakeCert(serverKey.get(), "localhost", otherCa.get(), otherCaKey.get(), false, good, -1, 30, 13);
    servers[TServerCert::NoIpSan] =
        MakeCert(serverKey.get(), "localhost", ca.get(), caKey.get(), false, "DNS:localhost", -1, 30, 14);

    // The CA goes out as PEM through a memory BIO; data points into the BIO, so it is copied
    // before the BIO is freed.
    BIO* bio = BIO_new(BIO_s_mem());
    Require(bio != nullptr && PEM_write_bio_X509(bio, ca.get()) == 1, "PEM");
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    caPem.assign(data, size_t(size));
    BIO_free(bio);
  }
};

// A function-local static: built on the first call, once per process, with thread-safe
// initialisation.
Pki& ThePki() {
  static Pki pki;
  return pki;
}

// Only "%" followed by two hex digits becomes a byte: "%41" gives "A", while "%4" at the end or
// "%zz" stay as they are; "+" is not turned into a space.
std::string PercentDecode(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out += char(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Splits on "&" and then on the first "="; pairs without "=" are dropped and a repeated key keeps
// its last value, so "mid=S001&x&mid=S002" gives {mid: S002}.
std::map<std::string, std::string> ParseForm(std::string_view body) {
  std::map<std::string, std::string> form;
  while (!body.empty()) {
    const size_t amp = body.find('&');
    const std::string_view pair = body.substr(0, amp);
    const size_t eq = pair.find('=');
    if (eq != std::string_view::npos) form[PercentDecode(pair.substr(0, eq))] = PercentDecode(pair.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    body.remove_prefix(amp + 1);
  }
  return form;
}

}  // namespace

const std::string& TestCaPem() { return ThePki().caPem; }

// The deadline is fixed at construction, so a server stops by itself deadlineMs later even without
// Stop.
TRankingServer::TRankingServer(TServerOptions options)
    : options_(std::move(options)),
      deadline_(std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.deadlineMs)) {
  // Building the PKI here makes its failures throw on the caller's thread; thrown inside the
  // server thread they would terminate the process.
  ThePki();
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  Require(listenFd_ >= 0, "socket");
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  Require(inet_pton(AF_INET, options_.address, &addr.sin_addr) == 1, "address");
  addr.sin_port = htons(uint16_t(options_.port));
  Require(bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0, "bind");
  Require(listen(listenFd_, 8) == 0, "listen");
  socklen_t size = sizeof addr;
  // Reads back the port actually bound, which the kernel chooses when options_.port is zero.
  getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &size);
  port_ = ntohs(addr.sin_port);
  // The thread starts last, once listenFd_ and port_ are set.
  thread_ = std::thread([this] { Run(); });
}

// The listening socket closes only after the join, so Run never polls a closed descriptor.
TRankingServer::~TRankingServer() {
  Stop();
  if (thread_.joinable()) thread_.join();
  close(listenFd_);
}

void TRankingServer::Stop() { stop_.store(true); }

bool TRankingServer::Stopping() const {
  return stop_.load() || std::chrono::steady_clock::now() >= deadline_;
}

std::vector<std::string> TRankingServer::Requests() const {
  std::lock_guard<std::mutex> hold(lock_);
  return requests_;
}

void TRankingServer::AddUser(const std::string& id, const std::string& password) {
  std::lock_guard<std::mutex> hold(lock_);
  users_[id] = password;
}

// Ids run S001, S002, and so on. The long titles are i = 1, 4, 7 and so on: i = 1 gets 30 'T's and
// i = 4 gets 29, so the six-byte double-byte tail starts at byte 30 or 29.
std::vector<std::pair<std::string, std::string>> TRankingServer::Titles() const {
  std::vector<std::pair<std::string, std::string>> titles;
  for (int i = 0; i < options_.titles; ++i) {
    char id[16];
    std::snprintf(id, sizeof id, "S%03d", i + 1);
    // Every third title is long and ends with double-byte characters that
    // straddle the 32-byte cut; the others are short, in CP932.
    std::string title = "\x8b\xc8 " + std::to_string(i + 1);  // "曲 n"
    if (i % 3 == 1) title = std::string(29 + i % 2, 'T') + "\x83\x65\x83\x58\x83\x67";  // "テスト"
    titles.emplace_back(id, title);
  }
  return titles;
}

// The caller holds lock_. The first use of a (mid, level) pair fills it with entries players
// scoring 100000, 99000 and so on downwards; the reference points into rankings_.
std::vector<std::pair<std::string, int32_t>>& TRankingServer::RankingLocked(const std::string& mid,
                                                                           const std::string& level) {
  auto [at, made] = rankings_.try_emplace({mid, level});
  if (made)
    for (int i = 0; i < options_.entries; ++i)
      at->second.emplace_back("player" + std::to_string(i + 1), int32_t(100000 - 1000 * i));
  return at->second;
}

std::vector<std::pair<std::string, int32_t>> TRankingServer::Ranking(const std::string& mid,
                                                                     const std::string& level) const {
  std::lock_guard<std::mutex> hold(lock_);
  // The lazy fill changes rankings_, so the const reader casts away const under the lock.
  auto& self = const_cast<TRankingServer&>(*this);
  return self.RankingLocked(mid, level);
}

// Runs under lock_, taken by Answer. A missing usrid or a wrong password gives ERROR:3; the error
// field is hex and must equal kServerCheckSeed minus the score with unsigned wrap-around, or the
// reply is ERROR:4.
std::string TRankingServer::Upload(const std::map<std::string, std::string>& form) {
  auto field = [&](const char* name) {
    const auto at = form.find(name);
    return at == form.end() ? std::string() : at->second;
  };
  const std::string id = field("usrid");
  const auto user = users_.find(id);
  if (user == users_.end() || user->second != field("passwd")) return ErrorReply("3");
  const int32_t score = int32_t(std::strtol(field("score").c_str(), nullptr, 10));
  const uint32_t check = uint32_t(std::strtoul(field("error").c_str(), nullptr, 16));
  if (check != kServerCheckSeed - uint32_t(score)) return ErrorReply("4");
  auto& ranking = RankingLocked(field("mid"), field("level"));
  // Each id keeps one entry, and the new score replaces the old one even when it is lower.
  ranking.erase(std::remove_if(ranking.begin(), ranking.end(), [&](const auto& e) { return e.first == id; }),
                ranking.end());
  ranking.emplace_back(id, score);
  // The sort is stable and the new entry was appended last, so it ranks below earlier equal
  // scores.
  std::stable_sort(ranking.begin(), ranking.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  int rank = 0;
  for (size_t i = 0; i < ranking.size(); ++i)
    if (ranking[i].first == id) rank = i < 100 ? int(i + 1) : 0;
  if (ranking.size() > 100) ranking.resize(100);
  std::vector<std::string> body = {"RANKIS:" + std::to_string(rank)};
  for (const auto& [name, points] : ranking) body.push_back(name + "," + std::to_string(points));
  return OkReply(body);
}

// canned replies win over hugeReply, which wins over routing by request line; an unknown line gets
// a 404 with an empty body.
std::string TRankingServer::Answer(const std::string& request) {
  if (!options_.cannedReply.empty()) return options_.cannedReply;
  if (options_.hugeReply) {
    std::vector<std::string> body;
    // 2 MiB in 64-byte steps gives 32768 lines of 62 bytes, each 64 with its CR LF.
    for (size_t bytes = 0; bytes < (size_t(2) << 20); bytes += 64) body.push_back(std::string(62, 'h'));
    return OkReply(body);
  }
  const size_t lineEnd = request.find("\r\n");
  const std::string line = request.substr(0, lineEnd);
  const size_t bodyAt = request.find("\r\n\r\n");
  const std::string body = bodyAt == std::string::npos ? "" : request.substr(bodyAt + 4);
  // Held from here to the return, so RankingLocked and Upload run under the lock.
  std::lock_guard<std::mutex> hold(lock_);
  if (line == "GET /cgi-bin/pelunari/prtnk/getmlist_vlte.cgi HTTP/1.0") {
    if (!options_.listReply.empty()) return options_.listReply;
    std::vector<std::string> lines;
    for (const auto& [id, title] : Titles()) lines.push_back(id + "," + title);
    return OkReply(lines);
  }
  if (line == "POST /cgi-bin/pelunari/prtnk/getranking_vlte.cgi HTTP/1.0") {
    if (!options_.rankingReply.empty()) return options_.rankingReply;
    const auto form = ParseForm(body);
    const auto mid = form.find("mid"), level = form.find("level");
    // Missing either form field gives ERROR:2.
    if (mid == form.end() || level == form.end()) return ErrorReply("2");
    std::vector<std::string> lines;
    for (const auto& [name, points] : RankingLocked(mid->second, level->second))
      lines.push_back(name + "," + std::to_string(points));
    return OkReply(lines);
  }
  if (line == "POST /cgi-bin/pelunari/prtnk/putranking_vlte.cgi HTTP/1.0")
    return options_.uploadReply.empty() ? Upload(ParseForm(body)) : options_.uploadReply;
  return "HTTP/1.0 404 Not Found\r\nContent-Type: text/plain\r\n\r\n";
}

void TRankingServer::Run() {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  Pki& pki = ThePki();
  SSL_CTX_use_certificate(ctx, pki.servers.at(options_.cert).get());
  SSL_CTX_use_PrivateKey(ctx, pki.serverKey.get());
  if (options_.tls11Only) {
    // Security level 0 is needed for OpenSSL to agree to TLS 1.0 or 1.1 at all.
    SSL_CTX_set_security_level(ctx, 0);
    SSL_CTX_set_min_proto_version(ctx, TLS1_VERSION);
    SSL_CTX_set_max_proto_version(ctx, TLS1_1_VERSION);
  }
  SSL_CTX_set_mode(ctx, SSL_MODE_AUTO_RETRY);

  int served = 0;
  // The 20 ms poll lets Stopping be checked often while no client connects; a failed accept is not
  // counted against maxConnections.
  while (!Stopping() && served < options_.maxConnections) {
    pollfd p{listenFd_, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++served;
    connections_.fetch_add(1);
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    Serve(ssl, fd);
    SSL_free(ssl);
    close(fd);
  }
  SSL_CTX_free(ctx);
}

void TRankingServer::Serve(SSL* ssl, int fd) {
  // Blocking calls give up every 50 ms, so a stop is seen while a client
  // says nothing.
  timeval slice{0, 50000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &slice, sizeof slice);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &slice, sizeof slice);
  auto waitForStop = [&] {
    while (!Stopping()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  };
  // With the socket time-outs a quiet peer shows up as want-read or want-write, so the loops keep
  // trying until data arrives or a stop is due.
  auto retry = [&](int r) {
    const int error = SSL_get_error(ssl, r);
    return (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) && !Stopping();
  };
  // Keeps writing after partial writes; false means a hard error or a stop.
  auto write = [&](const char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
      size_t n = 0;
      const int r = SSL_write_ex(ssl, data + done, size - done, &n);
      if (r == 1) done += n;
      else if (!retry(r)) return false;
    }
    return true;
  };

  // Holds the connection open without a handshake until stopped.
  if (options_.stallAfterAccept) return waitForStop();
  const auto handshakeAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.handshakeDelayMs);
  // The handshake delay gives way to a stop.
  while (!Stopping() && std::chrono::steady_clock::now() < handshakeAt)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  for (;;) {
    const int r = SSL_accept(ssl);
    if (r == 1) break;
    if (!retry(r)) return;
  }
  if (options_.resetAfterHandshake) {
    // Closing with a zero linger sends a reset instead of a goodbye.
    linger abort{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    return;
  }

  std::string request;
  char buffer[4096];
  // Reads until the blank line after the headers and then as many body bytes as Content-Length
  // gives; the header name is matched exactly and case-sensitively. An error or close also ends
  // the loop, and the partial request is still recorded.
  for (;;) {
    size_t n = 0;
    const int r = SSL_read_ex(ssl, buffer, sizeof buffer, &n);
    if (r != 1) {
      if (retry(r)) continue;
      break;
    }
    request.append(buffer, n);
    const size_t headEnd = request.find("\r\n\r\n");
    if (headEnd == std::string::npos) continue;
    size_t length = 0;
    const size_t at = request.find("Content-Length: ");
    if (at != std::string::npos && at < headEnd) length = std::strtoul(request.c_str() + at + 16, nullptr, 10);
    // Headers ending at offset 100 with Content-Length 20 need 100 + 4 + 20 = 124 bytes.
    if (request.size() >= headEnd + 4 + length) break;
  }
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Recorded before answering, so Requests() shows it even while the reply is held back.
    requests_.push_back(request);
  }
  const std::string reply = Answer(request);
  // Sends half the reply and then holds the connection until stopped, leaving the client waiting
  // on a partial reply.
  if (options_.stallMidReply) {
    write(reply.data(), reply.size() / 2);
    return waitForStop();
  }
  if (options_.drip) {
    // One byte per write.
    for (size_t i = 0; i < reply.size(); ++i)
      if (!write(reply.data() + i, 1)) return;
  } else if (!write(reply.data(), reply.size())) {
    return;
  }
  // Without the close_notify alert the client sees the connection end with no TLS goodbye.
  if (!options_.noCloseNotify) SSL_shutdown(ssl);
}

}  // namespace zotest
