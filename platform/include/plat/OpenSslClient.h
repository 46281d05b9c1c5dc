// The HTTPS transport over OpenSSL: TLS 1.2 or later, the server's
// certificate verified against the trusted roots and the host, every wait
// bounded and cancellable. The program installs it at start-up
// (SetHttpsClient); the network tests use it against their own server.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plat/Network.h"

namespace plat {

// The numeric addresses (IPv4 or IPv6 literals) of a host, in the order
// to try them.
using AddressLookup = std::function<std::vector<std::string>(const std::string& host)>;

// Looks the host up with the system's resolver, or with lookup when one is
// given (tests put a silent address before a live one through it).
std::shared_ptr<HttpsClient> MakeOpenSslClient(AddressLookup lookup = nullptr);

// The lowest protocol version (as OpenSSL numbers it) that a context made
// as each exchange makes it accepts; for tests.
int OpenSslClientMinProtoVersion();

}  // namespace plat
