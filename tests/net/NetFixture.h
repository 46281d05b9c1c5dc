// The fixture of the network tests: the OpenSSL transport installed, the
// cancel latch clear, and the test CA's certificate in a file the client
// trusts through RankingCAFile.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "game/shell/records/Settings.h"
#include "plat/Network.h"
#include "plat/OpenSslClient.h"
#include "tests/net/RankingServer.h"
#include "tests/support/TestSupport.h"

namespace zotest {

class NetFixture : public testing::Test {
 protected:
  void SetUp() override {
    plat::ResetNetworkCancel();
    previousClient_ = plat::SetHttpsClient(plat::MakeOpenSslClient());
    WriteFileBytes(temp_.file("ca.pem"), TestCaPem());
  }
  void TearDown() override {
    plat::SetHttpsClient(previousClient_);
    plat::ResetNetworkCancel();
  }

  TNetSettings Settings(const TRankingServer& server, const std::string& host = "localhost",
                        int32_t timeoutMs = 5000) const {
    TNetSettings net;
    net.RankingHost = host;
    net.RankingPort = server.Port();
    net.RankingCAFile = CaFile();
    net.RankingTimeoutMs = timeoutMs;
    return net;
  }
  std::string CaFile() const { return temp_.file("ca.pem"); }

  TempDir temp_;

 private:
  std::shared_ptr<plat::HttpsClient> previousClient_;
};

}  // namespace zotest
