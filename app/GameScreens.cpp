/*
 * Every screen goes through one TGameScreens, built on the first call to GameScreens(). Each
 * Create entry stores the new object in that screen's global and returns it. Each Delete entry
 * hands the global to MemMan->Delete, which nulls it. A Create must therefore come before its
 * Delete, and a screen exists only while its global is non-null. The adventure unit is the one
 * screen that gets more set-up after it is made: a stage maker, and the game window and game data
 * when there is a window.
 */
#include "app/GameScreens.h"

#include "core/base/Zomemman.h"
#include "game/screens/extras/PAlbumMenu.h"
#include "game/screens/extras/PMusicMenu.h"
#include "game/script/adventure/AvgU.h"
#include "game/script/adventure/ExitU.h"
#include "game/script/stage/StageU.h"
#include "game/screens/menus/PConfigMenu.h"
#include "game/screens/menus/PNameEntryMenu.h"
#include "game/screens/menus/PSaveMenu.h"
#include "game/screens/menus/PSongRankMenu.h"
#include "game/screens/menus/PSongSelectMenu.h"
#include "game/screens/menus/PTitleMenu.h"
#include "game/screens/movie/EndingU.h"
#include "game/screens/movie/MovieU.h"
#include "game/screens/net/PNetRankMenu.h"
#include "game/screens/perform/MusicUnit.h"
#include "game/shell/GameGlobals.h"
#include "game/shell/records/GameRecords.h"
#include "game/shell/window/GameForm.h"

namespace {

// Each entry makes its class with MemMan->CreateVCL into the global and
// deletes it with MemMan->Delete, which nulls the global. Until a screen's
// class exists its entry makes nothing, so its runner ends the game.
class TGameScreens : public IScreenFactory {
 public:
  ITitleMenu* CreateTitleMenu() override { return Make(TitleMenu); }
  void DeleteTitleMenu() override { Drop(TitleMenu); }
  IConfigMenu* CreateConfigMenu() override { return Make(ConfigMenu); }
  void DeleteConfigMenu() override { Drop(ConfigMenu); }
  ISaveMenu* CreateSaveMenu() override { return Make(SaveMenu); }
  void DeleteSaveMenu() override { Drop(SaveMenu); }
  ISongSelectMenu* CreateSongSelectMenu() override { return Make(SongSelectMenu); }
  void DeleteSongSelectMenu() override { Drop(SongSelectMenu); }
  IMusicUnit* CreateMusicUnit() override { return Make(MusicUnit); }
  void DeleteMusicUnit() override { Drop(MusicUnit); }
  INameEntryMenu* CreateNameEntryMenu() override { return Make(NameEntryMenu); }
  void DeleteNameEntryMenu() override { Drop(NameEntryMenu); }
  ISongRankingMenu* CreateSongRankingMenu() override { return Make(SongRankingMenu); }
  void DeleteSongRankingMenu() override { Drop(SongRankingMenu); }
  // Same effect as Make: the global holds the new menu, and the global is what is returned.
  IInternetRankMenu* CreateInternetRankMenu() override {
    InternetRankMenu = MemMan->CreateVCL<TInternetRankMenu>();
    return InternetRankMenu;
  }
  void DeleteInternetRankMenu() override { MemMan->Delete(InternetRankMenu); }
  IMusicSelMenu* CreateMusicSelMenu() override { return Make(MusicSelMenu); }
  void DeleteMusicSelMenu() override { Drop(MusicSelMenu); }
  IAlbumMenu* CreateAlbumMenu() override { return Make(AlbumMenu); }
  void DeleteAlbumMenu() override { Drop(AlbumMenu); }
  // The adventure works on the game window and the live game-state
  // record; without a window its set-up fails.
  IAvgUnit* CreateAvgUnit() override {
    // When Make yields null there is no unit to configure, so the caller gets null and the
    // adventure's runner treats it as not made.
    if (Make(AvgUnit) == nullptr) return nullptr;
    // The stage maker is set on every unit that is made, including one that gets no window ports
    // below.
    AvgUnit->SetStageMaker(MakeStageUnit);
    // SetPorts takes the form by reference, so it is skipped while GameForm is null; the unit then
    // has no window and its later set-up fails.
    if (GameForm != nullptr) AvgUnit->SetPorts(*GameForm, GameData);
    return AvgUnit;
  }
  void DeleteAvgUnit() override { Drop(AvgUnit); }
  IExitUnit* CreateExitUnit() override { return Make(ExitUnit); }
  void DeleteExitUnit() override { Drop(ExitUnit); }
  IMovieUnit* CreateMovieUnit() override { return Make(MovieUnit); }
  void DeleteMovieUnit() override { Drop(MovieUnit); }
  IEndingUnit* CreateEndingUnit() override { return Make(EndingUnit); }
  void DeleteEndingUnit() override { Drop(EndingUnit); }

 private:
  // Takes the global by reference so the new object is written straight into it and is visible to
  // the rest of the game.
  template <class T>
  static T* Make(T*& global) {
    global = MemMan->CreateVCL<T>();
    return global;
  }
  // Deleting through the reference lets MemMan->Delete null the global itself.
  template <class T>
  static void Drop(T*& global) {
    // A Delete with no matching Create, or a second Delete, finds null and does nothing.
    if (global != nullptr) MemMan->Delete(global);
  }
};

}  // namespace

// A function-local static is built once, on the first call, and C++ makes that first
// initialisation thread-safe; every caller shares the same factory and so the same globals.
IScreenFactory& GameScreens() {
  static TGameScreens screens;
  return screens;
}
