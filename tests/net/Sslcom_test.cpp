/*
 * Runs the ranking client's HTTPS calls end to end against an in-process TRankingServer on
 * loopback. Each test sets TServerOptions for a reply or a fault and points the client at the
 * server, through Settings(server) or an explicit host with CaFile(). It then checks the client's
 * side (lines, the ParseReply code or the HttpsFailure kind) against the server's record in
 * Requests() and Connections(). Address lists are injected through MakeOpenSslClient's resolver
 * lambda, which lets tests order silent, refused, unverified and live addresses. The last tests
 * cover loopback host detection, the installed network state and writes to a closed socket.
 */
#include "game/screens/net/Sslcom.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <thread>

#include "game/screens/net/RankProtocol.h"
#include "game/shell/records/GameRecords.h"
#include "plat/FakeNetworkState.h"
#include "tests/net/NetFixture.h"
#include "tests/net/RankingReplies.h"

namespace zotest {
namespace {

// Copies a TStringList into a std::vector so EXPECT_EQ can compare whole line sets and print them
// on failure.
std::vector<std::string> Lines(const TStringList& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(list[i]);
  return out;
}

// Gives the lines a reply's bytes make when split in one piece by SplitLines, with no TLS records
// in between; the record tests compare the received lines against it.
std::vector<std::string> SplitWhole(std::string_view bytes) {
  TStringList lines;
  SplitLines(bytes, lines);
  return Lines(lines);
}

using NetThreaded = NetFixture;

TEST_F(NetThreaded, RequestsReachTheServerByteForByte) {
  TRankingServer server;
  // The user ID and password hold '=', '&', '%' and '+', which must be percent-encoded in the form
  // body; the expected upload body below shows them as %3D, %26, %25 and %2B.
  server.AddUser("a=b&c", "p%w+");
  const TNetSettings net = Settings(server);
  TStringList lines;
  // A leftover line in the list checks that the call empties it before filling it.
  lines.Add("stale line of an earlier reply");

  ASSERT_TRUE(HttpsGet(net, kMusicListPath, lines));
  // Before ParseReply the first line is the status line; after it, 45 lines are left, which is
  // TServerOptions::titles by default.
  EXPECT_EQ(lines[0], "HTTP/1.0 200 OK");  // the stale line went first
  EXPECT_EQ(ParseReply(lines), 0);
  EXPECT_EQ(lines.Count(), 45);

  // Level index 2 goes out as level=easy, as the recorded body below shows, and the music ID's '&'
  // and '=' are escaped; 37 lines is the default TServerOptions::entries.
  ASSERT_TRUE(HttpsPost(net, kRankingPath, RankingBody("X&level=hard", 2), lines));
  EXPECT_EQ(ParseReply(lines), 0);
  EXPECT_EQ(lines.Count(), 37);

  // The server accepts an upload when error == seed - score (mod 2^32), so the check is
  // kServerCheckSeed - 89500 wrapped in uint32_t; it is sent as eight uppercase hex digits.
  const uint32_t check = kServerCheckSeed - 89500u;
  ASSERT_TRUE(HttpsPost(net, kUploadPath, UploadBody("a=b&c", "p%w+", "X&level=hard", 2, 89500, check), lines));
  ASSERT_EQ(ParseReply(lines), 0);
  int32_t rank = 0;
  ASSERT_TRUE(ReadUploadRank(lines, rank));
  // Rank 12 counts from one: the store check at the end of the test finds the same entry at index
  // 11.
  EXPECT_EQ(rank, 12);

  // The server listens on a port of its own, which the Host header names.
  const std::string host = "Host: localhost:" + std::to_string(server.Port()) + "\r\n";
  // Fixed headers, in this order, that follow Host in every request.
  const std::string head = "User-Agent: PRTNK/1.0\r\nPragma: no-cache\r\nAccept: text/*\r\n";
  // Content-Length 31 is "mid=" (4) + "X%26level%3Dhard" (16) + "&level=easy" (11). For the
  // upload, 90 is 82 bytes of fixed fields and escaped values plus the eight hex digits of the
  // check.
  const std::vector<std::string> want = {
      "GET /cgi-bin/pelunari/prtnk/getmlist_vlte.cgi HTTP/1.0\r\n" + host + head + "\r\n",
      "POST /cgi-bin/pelunari/prtnk/getranking_vlte.cgi HTTP/1.0\r\n" + host + head +
          "Content-Length: 31\r\n\r\nmid=X%26level%3Dhard&level=easy",
      "POST /cgi-bin/pelunari/prtnk/putranking_vlte.cgi HTTP/1.0\r\n" + host + head +
          "Content-Length: 90\r\n\r\nusrid=a%3Db%26c&passwd=p%25w%2B&mid=X%26level%3Dhard&level=easy&score=89500&error=" +
          FormatStr("%08X", check),
  };
  // Requests() holds one string per connection, so the three exchanges give three entries in call
  // order, each byte for byte.
  EXPECT_EQ(server.Requests(), want);
  // The server's store holds the score under the music ID as listed.
  EXPECT_EQ(server.Ranking("X&level=hard", "easy")[11], (std::pair<std::string, int32_t>("a=b&c", 89500)));
}

TEST_F(NetThreaded, RepliesReadTheSameInAnyRecordsAndLineEnds) {
  // The reply body has an empty middle line, which must survive as an empty line and not be
  // dropped.
  const std::string good = OkReply({"S001,a", "", "S002,b"});
  struct Case {
    const char* name;
    TServerOptions options;
    std::string expect;  // the reply bytes the lines must match
  };
  TServerOptions drip, bareCr, bareLf, noNotify;
  drip.cannedReply = good;
  drip.drip = true;
  // Only CR ends each line, and drip sends every byte in its own TLS record.
  bareCr.cannedReply = "HTTP/1.0 200 OK\rX: y\r\rS001,a\r\rS002,b\rOK:3\r";
  bareCr.drip = true;
  // Only LF ends each line, and the last line has no line end at all.
  bareLf.cannedReply = "HTTP/1.0 200 OK\nX: y\n\nS001,a\n\nS002,b\nOK:3";
  noNotify.cannedReply = good;
  // The server closes the socket without close_notify; the reply must still be taken whole.
  noNotify.noCloseNotify = true;
  const Case cases[] = {
      {"one byte a record", drip, good},
      {"bare CR, one byte a record", bareCr, bareCr.cannedReply},
      {"bare LF, no final end", bareLf, bareLf.cannedReply},
      {"no close_notify", noNotify, good},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TRankingServer server(c.options);
    TStringList lines;
    ASSERT_TRUE(HttpsGet(Settings(server), kMusicListPath, lines));
    // The raw lines must match a one-piece split of the bytes sent, so record boundaries and
    // line-end style change nothing. After ParseReply only the three body lines remain.
    EXPECT_EQ(Lines(lines), SplitWhole(c.expect));
    EXPECT_EQ(ParseReply(lines), 0);
    EXPECT_EQ(Lines(lines), (std::vector<std::string>{"S001,a", "", "S002,b"}));
  }
}

TEST_F(NetThreaded, FaultRepliesGiveTheirCheckResults) {
  // Every canned fault reply arrives intact over TLS (HttpsGet returns true); only the ParseReply
  // code tells each fault apart.
  for (const TFaultReply& fault : kFaultReplies) {
    SCOPED_TRACE(fault.name);
    TServerOptions options;
    options.cannedReply = std::string(fault.bytes);
    TRankingServer server(options);
    TStringList lines;
    ASSERT_TRUE(HttpsGet(Settings(server), kMusicListPath, lines));
    EXPECT_EQ(ParseReply(lines), fault.want);
  }
}

// One certificate-check case: host is the name the client connects to and checks the certificate
// against, and tls11 sets TServerOptions::tls11Only.
struct VerifyCase {
  const char* name;
  TServerCert cert;
  const char* host;
  bool tls11;
  plat::HttpsFailure want;
};

TEST_F(NetThreaded, OnlyAVerifiedServerSeesTheRequest) {
  const VerifyCase cases[] = {
      {"good, by name", TServerCert::Good, "localhost", false, plat::HttpsFailure::None},
      {"good, by IP", TServerCert::Good, "127.0.0.1", false, plat::HttpsFailure::None},
      {"untrusted CA", TServerCert::UntrustedCa, "localhost", false, plat::HttpsFailure::Verify},
      {"wrong name", TServerCert::OtherName, "localhost", false, plat::HttpsFailure::Verify},
      {"expired", TServerCert::Expired, "localhost", false, plat::HttpsFailure::Verify},
      {"no IP SAN", TServerCert::NoIpSan, "127.0.0.1", false, plat::HttpsFailure::Verify},
      {"TLS 1.1 only", TServerCert::Good, "localhost", true, plat::HttpsFailure::Tls},
  };
  // Exchange is called directly, not through HttpsGet, so the test sees the HttpsFailure kind
  // rather than a bool.
  const std::shared_ptr<plat::HttpsClient> client = plat::GetHttpsClient();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TServerOptions options;
    options.cert = c.cert;
    options.tls11Only = c.tls11;
    TRankingServer server(options);
    AnsiString request;
    ASSERT_TRUE(BuildGetRequest(c.host, kMusicListPath, request));
    const plat::HttpsReply reply = client->Exchange(c.host, server.Port(), CaFile(), 5000, request);
    EXPECT_EQ(reply.failure, c.want) << plat::HttpsFailureName(reply.failure);
    // The server is stopped before its record is read.
    server.Stop();
    // On success exactly one request was recorded. On any failure the server accepted one
    // connection, yet no request bytes reached it and the client got no bytes back.
    if (c.want == plat::HttpsFailure::None) {
      EXPECT_EQ(server.Requests().size(), 1u);
    } else {
      EXPECT_TRUE(reply.bytes.empty());
      EXPECT_TRUE(server.Requests().empty());
      EXPECT_EQ(server.Connections(), 1);
    }
  }
  // 0x0303 is the TLS 1.2 protocol version on the wire, which is why a server offering only TLS
  // 1.1 fails with Tls.
  EXPECT_EQ(plat::OpenSslClientMinProtoVersion(), 0x0303);  // TLS 1.2
}

TEST_F(NetThreaded, WaitsEndOnTheirTimeOut) {
  const std::shared_ptr<plat::HttpsClient> client = plat::GetHttpsClient();
  AnsiString request;
  ASSERT_TRUE(BuildGetRequest("localhost", kMusicListPath, request));
  // In one pass the server stays silent after accepting; in the other it sends half a reply and
  // stops. A 300 ms time-out must end both as TimedOut, long before the server's own 30000 ms
  // deadline.
  for (const bool midReply : {false, true}) {
    SCOPED_TRACE(midReply ? "mid-reply" : "after accept");
    TServerOptions options;
    options.stallAfterAccept = !midReply;
    options.stallMidReply = midReply;
    TRankingServer server(options);
    const plat::HttpsReply reply = client->Exchange("localhost", server.Port(), CaFile(), 300, request);
    EXPECT_EQ(reply.failure, plat::HttpsFailure::TimedOut);
  }
}

// A listener on 127.0.0.2 that never accepts. With its queue full, a
// connection to it is never made (the kernel drops the attempt); with room
// in it, the connection is made and the handshake is never answered.
class TSilentListener {
 public:
  TSilentListener(int port, bool full) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    inet_pton(AF_INET, "127.0.0.2", &addr.sin_addr);
    // ok_ is true only if the socket, the bind and the listen all succeed; no fillers are made
    // otherwise.
    ok_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(fd_, full ? 0 : 8) == 0;
    // A queue of length 0 holds one connection; two attempts fill it
    // whichever of them the kernel takes first.
    for (int i = 0; ok_ && full && i < 2; ++i) {
      // Non-blocking, so connect returns at once rather than waiting on a listener that never
      // accepts.
      const int filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      if (filler < 0) continue;
      // The result is not checked: a non-blocking connect normally reports it is still in
      // progress.
      connect(filler, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
      // Kept open until the destructor so they go on filling the queue.
      fillers_.push_back(filler);
    }
  }
  // Closes the fillers before the listener.
  ~TSilentListener() {
    for (const int fd : fillers_) close(fd);
    if (fd_ >= 0) close(fd_);
  }
  bool Ok() const { return ok_; }

 private:
  int fd_ = -1;
  bool ok_ = false;
  std::vector<int> fillers_;
};

TEST_F(NetThreaded, ASilentFirstAddressLeavesTheNextItsShareOfTheTimeOut) {
  // The host has a silent address before the live one, as a host whose
  // IPv6 route leads nowhere has. The second must still be reached well
  // inside one time-out.
  const auto client = plat::MakeOpenSslClient([](const std::string&) {
    // The silent address comes first, so the live one is reached only after the client gives up on
    // it.
    return std::vector<std::string>{"127.0.0.2", "127.0.0.1"};
  });
  AnsiString request;
  ASSERT_TRUE(BuildGetRequest("localhost", kMusicListPath, request));
  for (const bool full : {true, false}) {
    SCOPED_TRACE(full ? "never connects" : "connects, never answers");
    TRankingServer server;
    // Same port number as the server, so both addresses in the resolver's list lead to a listener.
    TSilentListener silent(server.Port(), full);
    ASSERT_TRUE(silent.Ok());
    // Success within 3000 ms shows the silent first address did not take the whole time-out.
    const plat::HttpsReply reply = client->Exchange("localhost", server.Port(), CaFile(), 3000, request);
    EXPECT_EQ(reply.failure, plat::HttpsFailure::None) << plat::HttpsFailureName(reply.failure);
    EXPECT_EQ(server.Requests().size(), 1u);
  }
  // With every address silent, the time-out is the answer.
  TRankingServer server;
  TSilentListener silent(server.Port(), false);
  ASSERT_TRUE(silent.Ok());
  const auto lost = plat::MakeOpenSslClient([](const std::string&) {
    return std::vector<std::string>{"127.0.0.2", "not an address"};
  });
  EXPECT_EQ(lost->Exchange("localhost", server.Port(), CaFile(), 300, request).failure,
            plat::HttpsFailure::TimedOut);
  EXPECT_EQ(server.Connections(), 0);
}

// A host whose addresses fail in turn before the last, live one (on
// 127.0.0.1): a server on 127.0.0.2 whose certificate does not verify, or
// loopback addresses where nothing listens. The exchange moves on past
// each without a byte of the request reaching it, and the last address
// gets what is left of the time-out: with three refused before it, a
// quarter would be too short for its slow handshake.
struct AddressesCase {
  const char* name;
  std::vector<std::string> addresses;
  std::optional<TServerCert> unverified;  // the server on 127.0.0.2, if any
  int handshakeDelayMs;                   // the live server's
  // The whole exchange's budget in milliseconds, shared across the addresses.
  int32_t timeoutMs;
};

TEST_F(NetThreaded, FailingAddressesPassTheExchangeAndTheirTimeToTheNext) {
  // In the last case the live server waits 1500 ms before its handshake. A quarter of 3000 would
  // be 750 ms, too short; three refused addresses fail at once and leave it nearly all 3000.
  const AddressesCase cases[] = {
      {"wrong name first", {"127.0.0.2", "127.0.0.1"}, TServerCert::OtherName, 0, 5000},
      {"untrusted CA first", {"127.0.0.2", "127.0.0.1"}, TServerCert::UntrustedCa, 0, 5000},
      {"three refused, then a slow one", {"127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.1"}, std::nullopt, 1500,
       3000},
  };
  AnsiString request;
  ASSERT_TRUE(BuildGetRequest("localhost", kMusicListPath, request));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The resolver captures c by reference; c outlives the client, which is made anew in each
    // iteration.
    const auto client = plat::MakeOpenSslClient([&c](const std::string&) { return c.addresses; });
    TServerOptions live;
    live.handshakeDelayMs = c.handshakeDelayMs;
    TRankingServer server(live);
    std::optional<TRankingServer> unverified;
    if (c.unverified) {
      TServerOptions options;
      options.cert = *c.unverified;
      options.address = "127.0.0.2";
      options.port = server.Port();
      unverified.emplace(options);
    }
    const plat::HttpsReply reply = client->Exchange("localhost", server.Port(), CaFile(), c.timeoutMs, request);
    EXPECT_EQ(reply.failure, plat::HttpsFailure::None) << plat::HttpsFailureName(reply.failure);
    server.Stop();
    EXPECT_EQ(server.Requests().size(), 1u);
    // The unverified server saw one connection and no request bytes: the exchange left it without
    // sending the request.
    if (unverified) {
      unverified->Stop();
      EXPECT_EQ(unverified->Connections(), 1);
      EXPECT_TRUE(unverified->Requests().empty());
    }
  }
}

TEST_F(NetThreaded, TheCancelEndsAStalledExchangeAndEveryLaterOne) {
  TServerOptions options;
  options.stallMidReply = true;
  TRankingServer server(options);
  const std::shared_ptr<plat::HttpsClient> client = plat::GetHttpsClient();
  AnsiString request;
  ASSERT_TRUE(BuildGetRequest("localhost", kMusicListPath, request));
  // Waits until the server has recorded the request. The stalled reply has then begun, so the
  // cancel lands mid-exchange.
  std::thread closer([&] {
    while (server.Requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    plat::CancelNetwork();
  });
  // A 60000 ms time-out means only the cancel can end this call within the test.
  const plat::HttpsReply reply = client->Exchange("localhost", server.Port(), CaFile(), 60000, request);
  closer.join();
  EXPECT_EQ(reply.failure, plat::HttpsFailure::Cancelled);

  // After the cancel, a later exchange also fails as Cancelled without opening a connection, so
  // the count stays unchanged.
  const int before = server.Connections();
  EXPECT_EQ(client->Exchange("localhost", server.Port(), CaFile(), 60000, request).failure,
            plat::HttpsFailure::Cancelled);
  EXPECT_EQ(server.Connections(), before);
}

TEST_F(NetThreaded, OversizedRepliesAndResetsFail) {
  TServerOptions huge, reset;
  huge.hugeReply = true;
  reset.resetAfterHandshake = true;
  const std::shared_ptr<plat::HttpsClient> client = plat::GetHttpsClient();
  AnsiString request;
  ASSERT_TRUE(BuildGetRequest("localhost", kMusicListPath, request));
  {
    // A well-formed 2 MiB reply is refused as TooLarge.
    TRankingServer server(huge);
    EXPECT_EQ(client->Exchange("localhost", server.Port(), CaFile(), 5000, request).failure,
              plat::HttpsFailure::TooLarge);
  }
  {
    TRankingServer server(reset);
    TStringList lines;
    lines.Add("stale");
    // A reset right after the handshake makes HttpsGet fail, and the list is emptied, the stale
    // line included.
    EXPECT_FALSE(HttpsGet(Settings(server), kMusicListPath, lines));
    EXPECT_EQ(lines.Count(), 0);
  }
}

TEST_F(NetThreaded, RefusedRequestsOpenNoConnection) {
  TRankingServer server;
  TStringList lines;
  // One good request first confirms the server is reachable by name.
  ASSERT_TRUE(HttpsGet(Settings(server, "localhost"), kMusicListPath, lines));
  ASSERT_EQ(server.Connections(), 1);

  const int before = ErrLog.Count();
  // A space, an embedded CRLF, an empty name, an underscore and an unclosed bracket are each
  // refused. Each refusal adds exactly one log line, and the last reads "not a host name".
  for (const char* host : {"bad host", "x\r\ny", "", "local_host", "[::1"}) {
    SCOPED_TRACE(testing::PrintToString(host));
    EXPECT_FALSE(HttpsGet(Settings(server, host), kMusicListPath, lines));
  }
  EXPECT_EQ(ErrLog.Count(), before + 5);
  EXPECT_EQ(ErrLog.Lines().back(), "Ranking: the ranking host is not a host name");
  EXPECT_FALSE(HttpsGet(Settings(server, ""), kMusicListPath, lines));
  EXPECT_EQ(ErrLog.Lines().back(), "Ranking: no ranking host");

  // A request of 1023 bytes goes; one of 1024 is refused before any
  // connection.
  AnsiString empty;
  ASSERT_TRUE(BuildPostRequest(HostField("localhost", server.Port()), kRankingPath, "", empty));
  // empty is the request with an empty body. A body of room bytes makes the request exactly
  // kMaxRequestBytes long, because Content-Length then takes two digits more than the "0" it had.
  const size_t room = kMaxRequestBytes - empty.size() - 2;  // Content-Length grows by two digits
  ASSERT_TRUE(HttpsPost(Settings(server), kRankingPath, std::string(room, 'm'), lines));
  EXPECT_EQ(server.Requests().back().size(), kMaxRequestBytes);
  const int connections = server.Connections();
  // One byte over the limit is refused before connecting, so Connections() is unchanged.
  EXPECT_FALSE(HttpsPost(Settings(server), kRankingPath, std::string(room + 1, 'm'), lines));
  EXPECT_EQ(server.Connections(), connections);
}

TEST_F(NetThreaded, FailureLogLinesNameTheRequestAndNeverThePassword) {
  TServerOptions options;
  options.stallAfterAccept = true;
  // The server takes the connection and never answers, and Settings' third argument of 200 makes
  // the upload time out.
  TRankingServer server(options);
  const AnsiString body = UploadBody("someone", "Secret+Pw", "S001", 0, 10, 0);
  TStringList lines;
  EXPECT_FALSE(HttpsPost(Settings(server, "localhost", 200), kUploadPath, body, lines));
  const std::vector<AnsiString> log = ErrLog.Lines();
  // The failure line names the request path and the outcome; no log line holds the password or the
  // user ID.
  EXPECT_EQ(log.back(), "Ranking: /cgi-bin/pelunari/prtnk/putranking_vlte.cgi: timed out");
  for (const AnsiString& line : log) {
    EXPECT_EQ(line.find("Secret"), AnsiString::npos);
    EXPECT_EQ(line.find("someone"), AnsiString::npos);
  }
}

TEST(NetworkState, LoopbackHostsAndTheInstalledState) {
  // Any 127.x.y.z address, ::1 with or without brackets, and "localhost" in any case count as
  // loopback; look-alike names and addresses do not.
  for (const char* host : {"localhost", "LocalHost", "127.0.0.1", "127.9.8.7", "::1", "[::1]"})
    EXPECT_TRUE(IsLoopbackHost(host)) << host;
  for (const char* host : {"128.0.0.1", "localhost.example", "", "[::2]", "1.127.0.0"})
    EXPECT_FALSE(IsLoopbackHost(host)) << host;

  TNetSettings net;
  net.RankingHost = "rank.example";
  // With a fake network state installed, IsInternetAvailable follows it for a non-loopback host.
  // With none installed (nullptr) it reports unavailable, and the previous state is put back at
  // the end.
  const auto fake = std::make_shared<plat::FakeNetworkState>(false);
  const auto previous = plat::SetNetworkState(fake);
  EXPECT_FALSE(IsInternetAvailable(net));
  fake->SetUp(true);
  EXPECT_TRUE(IsInternetAvailable(net));
  EXPECT_TRUE(plat::MakePosixNetworkState()->IsUp(true));
  plat::SetNetworkState(nullptr);
  EXPECT_FALSE(IsInternetAvailable(net));
  plat::SetNetworkState(previous);
}

// By default a write to a socket whose peer has closed raises SIGPIPE, which ends the process.
// This test passes only if the program has that signal ignored or handled; the write then fails
// with EPIPE, and errno is cleared first so the check sees this write's error.
TEST(BrokenPipe, AWriteToAClosedPeerFailsAndTheProcessLives) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  close(pair[1]);
  errno = 0;
  EXPECT_EQ(write(pair[0], "x", 1), -1);
  EXPECT_EQ(errno, EPIPE);
  close(pair[0]);
}

}  // namespace
}  // namespace zotest
