#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "game/screens/menus/PNameEntryMenu.h"
#include "game/screens/menus/PSongRankMenu.h"
#include "game/screens/menus/PSongSelectMenu.h"
#include "tests/game_screens/menus/SongMenuRig.h"

namespace {

using menutest::SongMenuTest;

// Made and deleted: never set up, set up, set up and shown, and after a
// failed Setup. Nothing may reach a dead screen (the sanitizer build), the
// memory manager must refuse no release (a picture freed twice) and no
// record may stay.
class SongMenuTeardownTest : public SongMenuTest {
 protected:
  void SetUp() override {
    SongMenuTest::SetUp();
    SysData.SongAvailable[0] = 1;
    WriteSong("VL01");
    WriteSong("ABCD");
    SysData.SetRanking(0, 900, "ABC", 1, TSongID("ABCD"));
    MemMan->SetOnError([this](TObject*, const AnsiString& message) { errors.push_back(message); });
  }
  void TearDown() override {
    MemMan->SetOnError(nullptr);
    EXPECT_TRUE(errors.empty()) << errors.front();
    SongMenuTest::TearDown();
  }

  template <class T>
  void Cycle(const std::function<void(T*)>& show) {
    const size_t before = MemMan->Count();
    for (int depth = 0; depth < 3; ++depth) {
      SCOPED_TRACE(depth);
      T* screen = MemMan->CreateVCL<T>();
      ASSERT_NE(screen, nullptr);
      if (depth >= 1) {
        ASSERT_TRUE(screen->Setup(rig->Files()));
      }
      if (depth == 2) {
        rig->Form()->AttachPanel(screen->Panel());
        show(screen);
        rig->Ticks(2);
        rig->Form()->DetachPanel(screen->Panel());
      }
      MemMan->Delete(screen);
      rig->Form()->StopSystemSe();
      EXPECT_EQ(MemMan->Count(), before);
    }
  }

  // Setup fails without the file; the runner's Release, then the delete.
  template <class T>
  void FailedSetup(const char* missing) {
    SCOPED_TRACE(missing);
    const std::filesystem::path file = Pak() / missing;
    const std::string kept = zotest::ReadFileBytes(file);
    std::filesystem::remove(file);
    const size_t before = MemMan->Count();
    for (bool released : {false, true}) {
      T* screen = MemMan->CreateVCL<T>();
      ASSERT_NE(screen, nullptr);
      EXPECT_FALSE(screen->Setup(rig->Files()));
      if (released) screen->Release();
      MemMan->Delete(screen);
      EXPECT_EQ(MemMan->Count(), before);
    }
    zotest::WriteFileBytes(file, kept);
  }

  std::vector<AnsiString> errors;
};

TEST_F(SongMenuTeardownTest, EveryScreenGoesWholeSetUpOrNot) {
  Cycle<TSongSelectMenu>([this](TSongSelectMenu* s) {
    ASSERT_TRUE(s->ShowSelection());
    rig->Click("BtnNext");
  });
  Cycle<TNameEntryMenu>([this](TNameEntryMenu* n) {
    n->SetScore(4321);
    rig->Char('q');
    rig->MoveTo(225, 94);
  });
  Cycle<TSongRankingMenu>([](TSongRankingMenu* r) { ASSERT_TRUE(r->SetLevel(0)); });
}

TEST_F(SongMenuTeardownTest, AFailedSetupGoesCleanly) {
  FailedSetup<TNameEntryMenu>("NameAlphabet.png");
  FailedSetup<TNameEntryMenu>("NameNum.png");
  FailedSetup<TSongRankingMenu>("RankBase.png");
  FailedSetup<TSongRankingMenu>("RankAlphabet.png");
  FailedSetup<TSongRankingMenu>("RankNum.png");
  // Nothing to list, and no background either.
  SysData.SongAvailable[0] = 0;
  std::filesystem::remove_all(Folder() / "Song");
  FailedSetup<TSongSelectMenu>("SSelBG.png");
}

}  // namespace
