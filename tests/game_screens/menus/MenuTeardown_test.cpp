/*
 * Checks that each menu screen, never set up, set up, or set up and shown, is deleted without
 * leaving MemMan records, and that a configuration menu missing its parts picture fails Setup yet
 * still deletes cleanly.
 */
#include <filesystem>

#include "game/screens/menus/PConfigMenu.h"
#include "game/screens/menus/PSaveMenu.h"
#include "game/screens/menus/PTitleMenu.h"
#include "tests/game_screens/menus/MenuRig.h"

namespace {

using MenuTeardownTest = menutest::MenuTest;

TEST_F(MenuTeardownTest, EveryScreenGoesWholeSetUpOrNot) {
  Cycle<TTitleMenu>([](TTitleMenu* t) { t->SetSideWinVisible(true); });
  Cycle<TSaveMenu>([](TSaveMenu* s) { s->Open(TSaveMenu::kLoadMode); });
  Cycle<TConfigMenu>([](TConfigMenu*) {});
}

TEST_F(MenuTeardownTest, ConfigurationWithoutItsPartsFailsAndGoesCleanly) {
  // Taking the picture out of the rig's pak folder is what makes Setup fail.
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
