// The HTTPS transport over OpenSSL: TLS 1.2 or later, the server's
// certificate verified against the trusted roots and the host, every wait
// bounded and cancellable. The program installs it at start-up
// (SetHttpsClient); the network tests use it against their own server.
#pragma once

#include <memory>

#include "plat/Network.h"

namespace plat {

std::shared_ptr<HttpsClient> MakeOpenSslClient();

// The lowest protocol version (as OpenSSL numbers it) that a context made
// as each exchange makes it accepts; for tests.
int OpenSslClientMinProtoVersion();

}  // namespace plat
