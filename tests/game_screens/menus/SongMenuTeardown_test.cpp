/*
 * Checks that each song screen leaves the memory manager without an error report: a full open, use
 * and close cycle for each of the three screens, and a Setup that fails for a missing picture
 * followed by the delete, once without and once with Release. The fixture collects every error the
 * memory manager reports into a list, and TearDown requires that list to be empty. FailedSetup
 * puts the removed file back afterwards, so each call starts from the whole set of pictures.
 */
#include <filesystem>
#include <string>
#include <vector>

#include "game/screens/menus/PNameEntryMenu.h"
#include "game/screens/menus/PSongRankMenu.h"
#include "game/screens/menus/PSongSelectMenu.h"
#include "tests/game_screens/menus/SongMenuRig.h"

namespace {

using menutest::SongMenuTest;

// The menus' teardown cycle, and the delete after a failed Setup; the
// memory manager must refuse no release (a picture freed twice).
class SongMenuTeardownTest : public SongMenuTest {
 protected:
  void SetUp() override {
    SongMenuTest::SetUp();
    SysData.SongAvailable[0] = 1;
    WriteSong("VL01");
    WriteSong("ABCD");
    // One stored entry gives the ranking screen a row to fill during its cycle.
    SysData.SetRanking(0, 900, "ABC", 1, TSongID("ABCD"));
    MemMan->SetOnError([this](TObject*, const AnsiString& message) { errors.push_back(message); });
  }
  void TearDown() override {
    // Unhooked before the parent teardown, so errors from that teardown are not pushed into a list
    // that is being destroyed.
    MemMan->SetOnError(nullptr);
    // The streamed message is evaluated only when the expectation fails, so front() is read only
    // from a non-empty list.
    EXPECT_TRUE(errors.empty()) << errors.front();
    SongMenuTest::TearDown();
  }

  // Setup fails without the file; the runner's Release, then the delete.
  template <class T>
  void FailedSetup(const char* missing) {
    SCOPED_TRACE(missing);
    const std::filesystem::path file = Pak() / missing;
    const std::string kept = zotest::ReadFileBytes(file);
    std::filesystem::remove(file);
    // Both passes must bring the count back to this value: the first deletes straight after the
    // failed Setup, the second calls Release first as the runner does.
    const size_t before = MemMan->Count();
    for (bool released : {false, true}) {
      T* screen = MemMan->CreateVCL<T>();
      ASSERT_NE(screen, nullptr);
      EXPECT_FALSE(screen->Setup(rig->Files()));
      if (released) screen->Release();
      MemMan->Delete(screen);
      EXPECT_EQ(MemMan->Count(), before);
    }
    // Restored so the next FailedSetup call and the other tests see the full set of pictures.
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
