/*
 * Runs one HTTPS exchange with the ranking server. Exchange checks the settings (host present and
 * acceptable, CA file resolved), takes the installed transport, builds the request with the
 * RankProtocol builders, sends it, wipes the request text and splits the reply into lines.
 * GuardedExchange turns any std::exception into a logged failure but lets EGameStop through, and
 * HttpsGet and HttpsPost differ only in the post flag and body. IsInternetAvailable asks the
 * installed network state, telling it whether the host is local.
 */
#include "game/screens/net/Sslcom.h"

#include <arpa/inet.h>
#include <string.h>

#include "game/screens/net/RankProtocol.h"
#include "game/shell/records/GameRecords.h"
#include "plat/Network.h"
#include "rtl/PathResolver.h"

namespace {

// Clears a string's bytes where the optimiser cannot skip it.
void WipeText(AnsiString& text) {
  // The request can hold the escaped password of an upload body.
  if (!text.empty()) explicit_bzero(text.data(), text.size());
  text.clear();
}

// The log names the request and what failed, never its text.
void LogFailure(std::string_view path, const char* what) {
  ErrLog.Add("Ranking: " + AnsiString(path) + ": " + what);
}

bool Exchange(const TNetSettings& net, std::string_view path, bool post, std::string_view body,
              TStringList& lines) {
  // Cleared first, so every failure path leaves lines empty.
  lines.Clear();
  if (net.RankingHost.empty()) {
    ErrLog.Add("Ranking: no ranking host");
    return false;
  }
  if (!plat::IsAcceptableHost(net.RankingHost)) {
    ErrLog.Add("Ranking: the ranking host is not a host name");
    return false;
  }
  std::string caFile;
  if (!net.RankingCAFile.empty()) {
    // A set CA file is resolved for opening against the program's location; if it is not found,
    // the exchange fails before any connection.
    const TResolvedPath resolved = ResolvePath(net.RankingCAFile, TPathUse::Open, TPathOrigin::Program);
    if (!resolved.Found()) {
      LogFailure(path, "the CA file is missing");
      return false;
    }
    caFile = resolved.Path;
  }
  const std::shared_ptr<plat::HttpsClient> client = plat::GetHttpsClient();
  if (!client) {
    LogFailure(path, "no transport");
    return false;
  }

  // The connection goes to the port of the settings; the server is told it.
  const AnsiString host = HostField(net.RankingHost, net.RankingPort);
  AnsiString request;
  if (!(post ? BuildPostRequest(host, path, body, request) : BuildGetRequest(host, path, request))) {
    LogFailure(path, "request too long");
    return false;
  }
  plat::HttpsReply reply =
      client->Exchange(net.RankingHost, net.RankingPort, caFile, net.RankingTimeoutMs, request);
  // Wiped before the reply is checked, so both the success and failure paths clear it.
  WipeText(request);
  if (!reply.Ok()) {
    LogFailure(path, plat::HttpsFailureName(reply.failure));
    return false;
  }
  SplitLines(reply.bytes, lines);
  return true;
}

bool GuardedExchange(const TNetSettings& net, std::string_view path, bool post, std::string_view body,
                     TStringList& lines) {
  try {
    return Exchange(net, path, post, body, lines);
  } catch (const EGameStop&) {
    // Rethrown so the game's stop still reaches its handler.
    throw;
  } catch (const std::exception&) {
    // Exceptions such as bad_alloc can arrive after lines has been filled, so it is cleared again.
    lines.Clear();
    LogFailure(path, "out of resources");
    return false;
  }
}

}  // namespace

bool IsLoopbackHost(std::string_view host) {
  // The name is compared case-insensitively.
  if (AsciiUpperCase(host) == "LOCALHOST") return true;
  if (host == "::1" || host == "[::1]") return true;
  in_addr v4;
  const std::string text(host);
  return inet_pton(AF_INET, text.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

bool IsInternetAvailable(const TNetSettings& net) {
  const std::shared_ptr<plat::NetworkState> state = plat::GetNetworkState();
  return state && state->IsUp(IsLoopbackHost(net.RankingHost));
}

bool HttpsGet(const TNetSettings& net, std::string_view path, TStringList& lines) {
  return GuardedExchange(net, path, false, {}, lines);
}

bool HttpsPost(const TNetSettings& net, std::string_view path, std::string_view body, TStringList& lines) {
  return GuardedExchange(net, path, true, body, lines);
}
