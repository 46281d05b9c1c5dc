// The music player's and the album's test fixture: the screen rig over
// the screen's placeholder files and the leave sound, the game records
// fresh, and a screen made through MemMan, set up on the rig's files and
// attached.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/base/Zomemman.h"
#include "game/shell/GameGlobals.h"
#include "game/shell/records/GameRecords.h"
#include "plat/WaitSet.h"
#include "tests/support/game/ExtrasFiles.h"
#include "tests/support/game/ScreenRig.h"

namespace extrastest {

// The pixel at (x, y) as 0xRRGGBB.
inline uint32_t PixelAt(TZoRGBBits* bits, int x, int y) {
  TZoLockGuard<TZoRGBBits> lock(bits);
  if (!lock) return 0xFFFFFFFFu;
  const uint8_t* p = bits->Bits() + ptrdiff_t(y) * bits->Pitch() + ptrdiff_t(x) * bits->BitDepth();
  return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

class ExtrasTest : public ::testing::Test {
 protected:
  void SetUp() override { Make({}); }
  void TearDown() override {
    rig.reset();
    ResetGameRecords();
  }

  // The rig again, on other display modes.
  void Make(zotest::GameRigOptions options) {
    rig.reset();
    ResetGameRecords();
    rig = std::make_unique<zotest::ScreenRig>(Pictures(), options);
    WriteScreenFiles();
    zotest::WriteExtrasSounds(Pak());
    counted_ = false;
  }

  // The screen's own picture table and its other files.
  virtual std::vector<zotest::ScreenPicture> Pictures() const = 0;
  virtual void WriteScreenFiles() = 0;

  std::filesystem::path Folder() { return rig->GetShell().rig.Folder(); }
  std::filesystem::path Pak() { return Folder() / "VL_Pak"; }
  std::filesystem::path Viewer() { return Folder() / "EvBG_Pak"; }

  // Made and set up (true expected) and attached.
  template <class T>
  T* Open() {
    Count();
    T* screen = MemMan->CreateVCL<T>();
    EXPECT_NE(screen, nullptr);
    EXPECT_TRUE(screen->Setup(rig->Files()));
    rig->Form()->AttachPanel(screen->Panel());
    rig->Step();
    return screen;
  }
  // Detached, released as the runner does, deleted; no record may stay.
  template <class T>
  void Close(T*& screen) {
    rig->Form()->DetachPanel(screen->Panel());
    screen->Release();
    MemMan->Delete(screen);
    rig->Form()->StopSystemSe();
    rig->Form()->StopBgm(false);
    EXPECT_EQ(MemMan->Count(), records_) << "records left by the screen";
  }
  // The records before the screen: the window's own.
  void Count() {
    if (counted_) return;
    rig->Step();
    records_ = MemMan->Count();
    counted_ = true;
  }
  size_t Records() const { return records_; }

  // Output of the null device, in chunks of a tenth of a second, letting
  // the stream's refill catch up after each.
  void Pump(double seconds) {
    plat::NullOutput* out = rig->GetShell().rig.Output();
    ASSERT_NE(out, nullptr);
    const int rate = int(out->Format().rate);
    const int total = int(seconds * rate);
    for (int done = 0; done < total;) {
      const int n = std::min(rate / 10, total - done);
      out->Render(n);
      done += n;
      ASSERT_TRUE(plat::WaitSet::Settle(std::chrono::seconds(10)));
    }
  }

  // Events of a kind ("bgm ", "cursor ") in order.
  std::vector<std::string> EventsOf(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& e : rig->Events())
      if (e.rfind(prefix, 0) == 0) out.push_back(e);
    return out;
  }

  std::unique_ptr<zotest::ScreenRig> rig;

 private:
  size_t records_ = 0;
  bool counted_ = false;
};

}  // namespace extrastest
