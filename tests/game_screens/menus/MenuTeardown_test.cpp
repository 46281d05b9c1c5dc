#include <filesystem>

#include "game/screens/menus/PConfigMenu.h"
#include "game/screens/menus/PSaveMenu.h"
#include "game/screens/menus/PTitleMenu.h"
#include "tests/game_screens/menus/MenuRig.h"

namespace {

using menutest::MenuTest;

class MenuTeardownTest : public MenuTest {
 protected:
  // Made and deleted: never set up, set up, set up and shown. Nothing may
  // reach a dead screen (the sanitizer build) and no record may stay.
  template <class T, class Show>
  void Cycle(Show show) {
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
};

TEST_F(MenuTeardownTest, EveryScreenGoesWholeSetUpOrNot) {
  Cycle<TTitleMenu>([](TTitleMenu* t) { t->SetSideWinVisible(true); });
  Cycle<TSaveMenu>([](TSaveMenu* s) { s->Open(TSaveMenu::kLoadMode); });
  Cycle<TConfigMenu>([](TConfigMenu*) {});
}

TEST_F(MenuTeardownTest, ConfigurationWithoutItsPartsFailsAndGoesCleanly) {
  std::filesystem::remove(Pak() / "CfgParts.png");
  const size_t before = MemMan->Count();
  TConfigMenu* menu = MemMan->CreateVCL<TConfigMenu>();
  ASSERT_NE(menu, nullptr);
  EXPECT_FALSE(menu->Setup(rig->Files()));
  EXPECT_FALSE(menu->IsCreated());
  EXPECT_EQ(menu->Parts(), nullptr);
  MemMan->Delete(menu);
  EXPECT_EQ(MemMan->Count(), before);
}

}  // namespace
