/*
 * Defines the screen globals declared in ScreenPorts.h, each starting null. A global is non-null
 * only while its screen exists, so null means that screen is not made.
 */
#include "game/shell/flow/ScreenPorts.h"

TTitleMenu* TitleMenu = nullptr;
TConfigMenu* ConfigMenu = nullptr;
TSaveMenu* SaveMenu = nullptr;
TAvgUnit* AvgUnit = nullptr;
TExitUnit* ExitUnit = nullptr;
TMovieUnit* MovieUnit = nullptr;
TEndingUnit* EndingUnit = nullptr;
TMusicUnit* MusicUnit = nullptr;
TSongSelectMenu* SongSelectMenu = nullptr;
TNameEntryMenu* NameEntryMenu = nullptr;
TSongRankingMenu* SongRankingMenu = nullptr;
TInternetRankMenu* InternetRankMenu = nullptr;
TMusicSelMenu* MusicSelMenu = nullptr;
TAlbumMenu* AlbumMenu = nullptr;
