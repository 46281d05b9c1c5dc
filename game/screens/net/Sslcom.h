// The ranking screen's HTTPS client: the network test before each
// exchange, and one GET or POST to the ranking server whose reply comes
// back as lines. It builds the request text and hands it to the installed
// transport (plat::GetHttpsClient); the server's host, port, trusted roots
// and time-out come from the settings. Game thread; never raises but for
// the game's own stop.
#pragma once

#include <string_view>

#include "game/shell/records/Settings.h"
#include "rtl/StringList.h"

// localhost, an IPv4 literal in 127.0.0.0/8, or ::1 (bracketed or not).
bool IsLoopbackHost(std::string_view host);

// Whether a network is up (the installed plat::NetworkState), or the host
// is on this machine. False when no network state is installed.
bool IsInternetAvailable(const TNetSettings& net);

// One exchange with the ranking host. lines is cleared first, then gets
// the reply's lines; true when the exchange ran to its end. Fails at once,
// with one log line and no connection, when no host is set, the host is
// not a host name, or the request would be too long.
bool HttpsGet(const TNetSettings& net, std::string_view path, TStringList& lines);
bool HttpsPost(const TNetSettings& net, std::string_view path, std::string_view body, TStringList& lines);
