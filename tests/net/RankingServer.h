// The ranking server the network tests talk to: in-process, on a thread,
// TLS on 127.0.0.1 with certificates from a test CA made once per process.
// It serves the three requests of the ranking protocol from a small store,
// or a fault chosen by the test, records each connection's request bytes,
// serves a bounded number of connections and stops itself at a deadline.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "game/screens/perform/CheckSeed.h"

struct ssl_st;

namespace zotest {

// The certificate the server shows.
enum class TServerCert {
  Good,         // the test CA; SAN DNS:localhost, IP:127.0.0.1
  OtherName,    // the test CA; SAN DNS:other.example only
  Expired,      // the test CA; good names, validity over a day ago
  UntrustedCa,  // good names, signed by a second CA the client does not trust
  NoIpSan,      // the test CA; SAN DNS:localhost only
};

// The test CA's certificate as PEM, for the client's RankingCAFile.
const std::string& TestCaPem();

// The check seed the server expects: error == seed - score (mod 2^32),
// the one the game itself scores with.
inline constexpr uint32_t kServerCheckSeed = kDefaultCheckSeed;

struct TServerOptions {
  TServerCert cert = TServerCert::Good;
  // When not empty, every request gets these bytes as its reply.
  std::string cannedReply;
  // When not empty, the reply to that one request.
  std::string listReply, rankingReply, uploadReply;
  bool drip = false;              // one byte per TLS record
  bool noCloseNotify = false;     // close the socket without close_notify
  bool stallAfterAccept = false;  // take the connection, then say nothing
  bool stallMidReply = false;     // send half the reply, then say nothing
  bool hugeReply = false;         // a well-formed 2 MiB reply
  bool resetAfterHandshake = false;  // abort the connection (RST) at once
  bool tls11Only = false;         // offer nothing newer than TLS 1.1
  int handshakeDelayMs = 0;       // wait this long after accepting before the handshake
  // Where to listen: another loopback address, and a port of 0 for any
  // (or the port of another server, which the client then reaches at both).
  const char* address = "127.0.0.1";
  int port = 0;
  int titles = 45;                // titles in the music list
  int entries = 37;               // entries of every ranking
  int maxConnections = 16;
  int deadlineMs = 30000;
};

class TRankingServer {
 public:
  explicit TRankingServer(TServerOptions options = {});
  ~TRankingServer();
  TRankingServer(const TRankingServer&) = delete;
  TRankingServer& operator=(const TRankingServer&) = delete;

  int Port() const { return port_; }
  // Connections accepted so far.
  int Connections() const { return connections_.load(); }
  // The request bytes of each connection that got past the handshake.
  std::vector<std::string> Requests() const;
  // Stops accepting and ends a stalled connection; the destructor does it.
  void Stop();

  // The upload's user table and the scores it stored.
  void AddUser(const std::string& id, const std::string& password);
  // The music list's IDs and titles in order (CP932).
  std::vector<std::pair<std::string, std::string>> Titles() const;
  // The ranking of a song at a level ("normal", "hard", "easy"), best first.
  std::vector<std::pair<std::string, int32_t>> Ranking(const std::string& mid, const std::string& level) const;

 private:
  void Run();
  void Serve(ssl_st* ssl, int fd);
  std::string Answer(const std::string& request);
  std::string Upload(const std::map<std::string, std::string>& form);
  std::vector<std::pair<std::string, int32_t>>& RankingLocked(const std::string& mid, const std::string& level);
  bool Stopping() const;

  TServerOptions options_;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<int> connections_{0};
  std::atomic<bool> stop_{false};
  std::chrono::steady_clock::time_point deadline_;
  mutable std::mutex lock_;
  std::vector<std::string> requests_;
  std::map<std::string, std::string> users_;
  std::map<std::pair<std::string, std::string>, std::vector<std::pair<std::string, int32_t>>> rankings_;
  std::thread thread_;
};

}  // namespace zotest
