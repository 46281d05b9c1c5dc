#include "app/GameScreens.h"

#include "core/base/Zomemman.h"
#include "game/screens/net/PNetRankMenu.h"
#include "game/shell/GameGlobals.h"

namespace {

// Each entry makes its class with MemMan->CreateVCL into the global and
// deletes it with MemMan->Delete, which nulls the global. Until a screen's
// class exists its entry makes nothing, so its runner ends the game.
class TGameScreens : public IScreenFactory {
 public:
  ITitleMenu* CreateTitleMenu() override { return nullptr; }
  void DeleteTitleMenu() override {}
  IConfigMenu* CreateConfigMenu() override { return nullptr; }
  void DeleteConfigMenu() override {}
  ISaveMenu* CreateSaveMenu() override { return nullptr; }
  void DeleteSaveMenu() override {}
  ISongSelectMenu* CreateSongSelectMenu() override { return nullptr; }
  void DeleteSongSelectMenu() override {}
  IMusicUnit* CreateMusicUnit() override { return nullptr; }
  void DeleteMusicUnit() override {}
  INameEntryMenu* CreateNameEntryMenu() override { return nullptr; }
  void DeleteNameEntryMenu() override {}
  ISongRankingMenu* CreateSongRankingMenu() override { return nullptr; }
  void DeleteSongRankingMenu() override {}
  IInternetRankMenu* CreateInternetRankMenu() override {
    InternetRankMenu = MemMan->CreateVCL<TInternetRankMenu>();
    return InternetRankMenu;
  }
  void DeleteInternetRankMenu() override { MemMan->Delete(InternetRankMenu); }
  IMusicSelMenu* CreateMusicSelMenu() override { return nullptr; }
  void DeleteMusicSelMenu() override {}
  IAlbumMenu* CreateAlbumMenu() override { return nullptr; }
  void DeleteAlbumMenu() override {}
};

}  // namespace

IScreenFactory& GameScreens() {
  static TGameScreens screens;
  return screens;
}
