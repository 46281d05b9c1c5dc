// The process's text service for the media tests: FreeType, with the test
// bitmap font registered.
#pragma once

#include <memory>

#include "tests/support/TextTestFont.h"
#include "tests/support/TestSupport.h"

namespace zotest {

// The service with the test font, installed as the process's service on
// first use.
inline plat::FreeTypeTextService& InstallTestTextService() {
  static TempDir dir;
  static std::shared_ptr<plat::FreeTypeTextService> service = [] {
    auto made = MakeTestTextService(dir.file("zotest8.bdf"));
    plat::SetTextService(made);
    return made;
  }();
  return *service;
}

}  // namespace zotest
