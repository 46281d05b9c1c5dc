// Fake screens of the flow tests with the title's three screens (the
// title, the configuration and the save screen) the real classes in their
// globals.
#pragma once

#include "core/base/Zomemman.h"
#include "game/screens/menus/PConfigMenu.h"
#include "game/screens/menus/PSaveMenu.h"
#include "game/screens/menus/PTitleMenu.h"
#include "tests/support/game/FlowFakes.h"

namespace menutest {

class TitleScreens : public zotest::FakeScreens {
 public:
  ITitleMenu* CreateTitleMenu() override { return TitleMenu = MemMan->CreateVCL<TTitleMenu>(); }
  void DeleteTitleMenu() override { MemMan->Delete(TitleMenu); }
  IConfigMenu* CreateConfigMenu() override { return ConfigMenu = MemMan->CreateVCL<TConfigMenu>(); }
  void DeleteConfigMenu() override { MemMan->Delete(ConfigMenu); }
  ISaveMenu* CreateSaveMenu() override { return SaveMenu = MemMan->CreateVCL<TSaveMenu>(); }
  void DeleteSaveMenu() override { MemMan->Delete(SaveMenu); }
};

}  // namespace menutest
