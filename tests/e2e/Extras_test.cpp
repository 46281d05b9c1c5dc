// The title's other ways, each from the title and back to it on the demo
// data, in this process on headless devices (see PlayRig.h): free play
// and the song ranking, the music player, the album, the configuration
// and the online ranking. Every click aims at the middle of a panel as
// the screen laid it out, once it is on the screen and takes input.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "game/screens/extras/PAlbumMenu.h"
#include "game/screens/extras/PMusicMenu.h"
#include "game/screens/menus/PConfigMenu.h"
#include "game/screens/menus/PNameEntryMenu.h"
#include "game/screens/menus/PSongRankMenu.h"
#include "game/screens/menus/PSongSelectMenu.h"
#include "game/screens/menus/PTitleMenu.h"
#include "game/screens/net/PNetRankMenu.h"
#include "game/screens/perform/MusicUnit.h"
#include "game/screens/perform/PerformRules.h"
#include "game/shell/flow/ScreenPorts.h"
#include "game/shell/records/GameRecords.h"
#include "game/shell/records/SaveFiles.h"
#include "game/shell/records/Settings.h"
#include "game/shell/window/GameForm.h"
#include "media/widgets/Zorgbnum.h"
#include "plat/VirtualKeys.h"
#include "tests/e2e/Gallery.h"
#include "tests/e2e/PlayChecks.h"
#include "tests/e2e/PlayRig.h"
#include "tools/mkdemo/DemoStory.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// The bound in ticks for free play's song.
constexpr int kFreeSongTicks = 1800;

// System flags: the last ending seen, which also opens the music player.
constexpr int kFlagLastEnding = 60;
// The album's first slot holds event picture 500, seen flag 0.
constexpr int kPictureSeen500 = 0;

// The HID usage of the key the runs press.
constexpr int32_t kUsageEnter = 40;

// The panel and its parents up to the root panel are shown.
bool OnScreen(TGameForm& form, const TZoRGBPanel* panel) {
  for (const TZoRGBPanel* p = panel; p != nullptr; p = p->Parent()) {
    if (!p->Visible()) return false;
    if (p->Parent() == form.RootPanel) return true;
  }
  return false;
}

// The screen of panel takes input.
bool Shows(TGameForm& form, const TZoRGBPanel* panel) {
  return panel != nullptr && form.GetFormState() == fsPanel && OnScreen(form, panel);
}

using TFind = std::function<TZoRGBPanel*()>;

// Clicks the middle of the panel that find names, once its screen takes
// input and it is on the screen (a button also enabled).
bool ClickOn(PlayRig& rig, const std::string& what, const TFind& find) {
  int x = 0, y = 0;
  if (!rig.WaitFor(what + " to click", kStepTicks, [&](TGameForm& form) {
        TZoRGBPanel* panel = find();
        if (!Shows(form, panel)) return false;
        if (auto* button = dynamic_cast<TZoRGBBtn*>(panel); button != nullptr && !button->Enabled()) return false;
        x = panel->SizeX() / 2;
        y = panel->SizeY() / 2;
        panel->ClientToScreen(x, y);
        return true;
      }))
    return false;
  rig.Click(x, y);
  return true;
}

bool AtTitle(TGameForm& form) {
  return TitleMenu != nullptr && Shows(form, TitleMenu->TitleMenuPanel) && !TitleMenu->ExitWin->Visible() &&
         form.GetBgmTrack() == kTitleTrack;
}

bool BackAtTitle(PlayRig& rig) { return rig.WaitFor("the title again", kStartTicks, AtTitle); }

// A title button, by the field that holds it.
bool ChooseOnTitle(PlayRig& rig, const std::string& what, TZoRGBBtn* TTitleMenu::*button) {
  return ClickOn(rig, "the title's " + what, [button]() -> TZoRGBPanel* {
    return TitleMenu != nullptr ? TitleMenu->*button : nullptr;
  });
}

// The movie, ended by a click, then the title with its music.
bool StartToTitle(PlayRig& rig) {
  if (!rig.WaitFor("the movie on the screen", kBootTicks,
                   [](TGameForm& form) { return MovieUnit != nullptr && form.GetFormState() == fsPanel; }))
    return false;
  rig.Click(320, 240);
  return rig.WaitFor("the title", kStartTicks, AtTitle);
}

// The digits 0..9 of the name alphabet.
const demo::TPicture& DemoDigits() {
  static const demo::TPicture digits =
      Cut(DemoAlphabet(), 0, 33 * kNameCellHeight, kNameCellWidth, 10 * kNameCellHeight);
  return digits;
}

// Quit, then Yes in its dialog.
void QuitGame(PlayRig& rig) {
  if (!ChooseOnTitle(rig, "Quit", &TTitleMenu::BtnExit)) return;
  if (!ClickOn(rig, "the quit dialog's Yes",
               []() -> TZoRGBPanel* { return TitleMenu != nullptr ? TitleMenu->ExitBtnYes : nullptr; }))
    return;
  rig.WaitForEnd(kStepTicks);
}

void Key(PlayRig& rig, int32_t usage, int32_t keyCode) {
  for (plat::UiEventKind kind : {plat::UiEventKind::KeyDown, plat::UiEventKind::KeyUp}) {
    plat::UiEvent e;
    e.kind = kind;
    e.usage = usage;
    e.keyCode = keyCode;
    rig.Send(e);
  }
}

struct TPerformance {
  int gauge = -1, score = -1, pressed = 0;
};

// The song in lockstep, played by ear: each note's key goes down at the
// instant the note is heard. Ends once the song is over (or the
// performance screen gone).
bool PerformInLockstep(PlayRig& rig, const std::vector<demo::TDemoNote>& notes, TPerformance& result) {
  if (!rig.WaitFor("the performance", kStartTicks, [](TGameForm&) { return MusicUnit != nullptr; })) return false;
  std::vector<EarPlayer::Note> onTime;
  for (const demo::TDemoNote& n : notes) onTime.push_back({n.time, n.key - 'A' + 'a', 0});
  EarPlayer ear(rig, onTime);
  const bool over = rig.Lockstep("the song played", kFreeSongTicks, [&](TGameForm&) {
    TMusicUnit* unit = MusicUnit;
    if (unit == nullptr) return true;
    const int8_t state = unit->State();
    result.gauge = unit->GetGauge();
    result.score = unit->GetScore();
    if (state == kStateAfter || state == kStateClosing || state == kStateContinue) return true;
    ear.Step(state == kStatePlay);
    return false;
  });
  result.pressed = int(ear.Pressed());
  return over;
}

// Runs body with the system record the run left loaded.
void WithSavedRecords(PlayRig& rig, const std::function<void()>& body) {
  std::error_code ec;
  const fs::path here = fs::current_path(ec);
  fs::current_path(rig.Folder());
  ResetGameRecords();
  EXPECT_TRUE(LoadSysData());
  body();
  ResetGameRecords();
  fs::current_path(here, ec);
}

// A system record of a player who has seen the story's ending and its
// event picture, written before the game starts.
void SeenTheStory(PlayRig& rig) {
  std::error_code ec;
  const fs::path here = fs::current_path(ec);
  fs::current_path(rig.Folder());
  ResetGameRecords();
  SysData.SetFlag(kFlagLastEnding, true);
  SysData.SetPictureSeen(kPictureSeen500);
  EXPECT_TRUE(SaveSysData());
  ResetGameRecords();
  fs::current_path(here, ec);
}

// The game from its start to the title, the way, back at the title, and
// Quit; ProgramMain's status.
int Play(PlayRig& rig, const std::function<bool(PlayRig&)>& way) {
  return rig.Run([&](PlayRig& r) {
    if (!StartToTitle(r) || !way(r) || !BackAtTitle(r)) return;
    QuitGame(r);
  });
}

// Free play: the selection lists the demo's extra song alone; every note
// hit at its time clears it with the best grade each; the new best score
// takes a name; the song ranking lists it; the record keeps both.
void FreePlayAndRanking(PlayRig& rig) {
  const std::vector<demo::TDemoNote>& notes = demo::ExtraNotes();
  const int n = int(notes.size());
  // A Great on every note: combos 1 to 10, then 10, at 20 points a combo
  // step and 15 more a note below a full gauge.
  int expected = 0;
  for (int i = 1; i <= n; ++i) expected += 20 * std::min(i, 10) + 15;
  int shownScore = -1;

  const int status = Play(rig, [&](PlayRig& r) {
    if (!ChooseOnTitle(r, "Free Play", &TTitleMenu::BtnFreePlay)) return false;
    if (!r.WaitFor("the song selection with DEMO alone", kStartTicks, [](TGameForm& form) {
          return SongSelectMenu != nullptr && Shows(form, SongSelectMenu->SongSelPanel) &&
                 SongSelectMenu->Songs() == std::vector<TSongID>{TSongID("DEMO")};
        }) ||
        !Gallery(r, "song_selection", [](const Shot& shot) {
          return PanelShowsAFrame(shot, SongSelectMenu->BtnPlay, "SSelBtnPlay.png");
        }))
      return false;
    if (!ClickOn(r, "Play", [] { return SongSelectMenu != nullptr ? SongSelectMenu->BtnPlay : nullptr; }))
      return false;
    TPerformance result;
    if (!PerformInLockstep(r, notes, result)) return false;
    EXPECT_EQ(result.pressed, n);
    EXPECT_EQ(result.gauge, kGaugeStart + n);
    EXPECT_EQ(result.score, expected);

    if (!r.WaitFor("the name entry", kStartTicks, [](TGameForm& form) {
          return NameEntryMenu != nullptr && Shows(form, NameEntryMenu->NameEntryPanel);
        }))
      return false;
    plat::UiEvent typed;
    typed.kind = plat::UiEventKind::Text;
    typed.text = "Demo";
    r.Send(typed);
    if (!r.WaitFor("the typed name", kStepTicks,
                   [](TGameForm&) { return NameEntryMenu != nullptr && NameEntryMenu->Name() == "DEMO"; }) ||
        !Gallery(r, "name_entry", [](const Shot& shot) {
          std::string why = NameShows(shot, NameEntryMenu->PanelName0, "DEMO");
          if (why.empty()) why = NumberShows(shot, NameEntryMenu->NumScore, DemoDigits());
          return why;
        }))
      return false;
    // Typing leaves the frame on End, which Enter takes.
    Key(r, kUsageEnter, plat::key::kReturn);
    if (!r.WaitFor("the song selection again", kStartTicks, [](TGameForm& form) {
          return NameEntryMenu == nullptr && SongSelectMenu != nullptr && Shows(form, SongSelectMenu->SongSelPanel);
        }))
      return false;
    if (!ClickOn(r, "Exit", [] { return SongSelectMenu != nullptr ? SongSelectMenu->BtnExit : nullptr; })) return false;
    if (!BackAtTitle(r) || !ChooseOnTitle(r, "Ranking", &TTitleMenu::BtnRanking)) return false;
    if (!r.WaitFor("the ranking with one row", kStartTicks, [&](TGameForm& form) {
          TSongRankingMenu* m = SongRankingMenu;
          if (m == nullptr || !Shows(form, m->SongRankingPanel) || m->PageCount() != 1) return false;
          shownScore = m->NumScore[0]->Number();
          return m->PanelName[0]->Visible() && m->PanelSong[0]->Visible() && !m->PanelBase[1]->Visible() &&
                 m->PanelName[0]->SizeX() == 4 * kNameCellWidth;
        }) ||
        !Gallery(r, "song_ranking", [](const Shot& shot) {
          TSongRankingMenu* m = SongRankingMenu;
          std::string why = NameShows(shot, m->PanelName[0], "DEMO");
          if (why.empty()) why = NumberShows(shot, m->NumScore[0], DemoDigits());
          if (why.empty()) why = NumberShows(shot, m->NumCurPg, DemoPicture("RankNum.png"));
          if (why.empty()) why = NumberShows(shot, m->NumMaxPg, DemoPicture("RankNum.png"));
          return why;
        }))
      return false;
    return ClickOn(r, "the ranking's Exit",
                   [] { return SongRankingMenu != nullptr ? SongRankingMenu->BtnExit : nullptr; });
  });
  EXPECT_EQ(status, 0) << rig.LogTail();
  EXPECT_EQ(shownScore, expected);
  ExpectCleanEnd(rig, true);
  WithSavedRecords(rig, [&] {
    EXPECT_EQ(SysData.GetScore(0, TSongID("DEMO")), uint32_t(expected));
    EXPECT_STREQ(SysData.GetRankName(0, TSongID("DEMO")), "DEMO");
  });
}

// A first run: the title offers no music player, and the album has
// nothing to show, no ending counted.
void AlbumOfAFirstRun(PlayRig& rig) {
  const int status = Play(rig, [](PlayRig& r) {
    if (!r.WaitFor("the title without Music", kStepTicks,
                   [](TGameForm& form) { return AtTitle(form) && !TitleMenu->BtnMusic->Visible(); }) ||
        !ChooseOnTitle(r, "Album", &TTitleMenu::BtnAlbum))
      return false;
    if (!r.WaitFor("the album with nothing unlocked", kStartTicks, [](TGameForm& form) {
          TAlbumMenu* m = AlbumMenu;
          if (m == nullptr || !Shows(form, m->AlbumPanel) || m->Page() != 0) return false;
          for (int i = 0; i < TAlbumMenu::kPositions; ++i)
            if (m->Shown(i)) return false;
          return m->GoodEndNum->Number() == 0 && m->BadEndNum->Number() == 0;
        }))
      return false;
    return ClickOn(r, "the album's Exit", [] { return AlbumMenu != nullptr ? AlbumMenu->ExitBtn : nullptr; });
  });
  EXPECT_EQ(status, 0) << rig.LogTail();
  ExpectCleanEnd(rig, true);
}

// After the story's ending: the music player plays a track and follows
// the row chosen while it plays, on every row; the album shows the slot of picture 500
// and the one ending, and its viewer shows the picture and returns.
void MusicAndAlbumAfterTheStory(PlayRig& rig) {
  SeenTheStory(rig);
  const int status = Play(rig, [](PlayRig& r) {
    if (!ChooseOnTitle(r, "Music", &TTitleMenu::BtnMusic)) return false;
    if (!r.WaitFor("the music player, stopped on its first row", kStartTicks, [](TGameForm& form) {
          return MusicSelMenu != nullptr && Shows(form, MusicSelMenu->MusicSelPanel) &&
                 MusicSelMenu->Selection() == 0 && !MusicSelMenu->Playing();
        }) ||
        !Gallery(r, "music_player", [](const Shot& shot) {
          std::string why = PanelShowsAFrame(shot, MusicSelMenu->BtnEnd, "MusicBtnExit.png");
          if (why.empty()) why = PanelShowsAFrame(shot, MusicSelMenu->BtnIxPlay, "MusicBtnPlay.png");
          return why;
        }))
      return false;
    auto music = [](TZoRGBBtn* TMusicSelMenu::*button) -> TFind {
      return [button]() -> TZoRGBPanel* { return MusicSelMenu != nullptr ? MusicSelMenu->*button : nullptr; };
    };
    auto playing = [](int track) {
      return [track](TGameForm& form) { return form.GetBgmTrack() == track && form.IsBgmPlaying(); };
    };
    if (!ClickOn(r, "the player's Play", music(&TMusicSelMenu::BtnIxPlay)) ||
        !r.WaitFor("the first row's track", kStepTicks, playing(TMusicSelMenu::kTrackNumbers[0])))
      return false;
    // Next while it plays switches at once, through every row and round
    // to the first: the demo has every track the list names.
    for (int row = 1; row <= TMusicSelMenu::kTracks; ++row) {
      const int track = TMusicSelMenu::kTrackNumbers[row % TMusicSelMenu::kTracks];
      if (!ClickOn(r, "the player's Next", music(&TMusicSelMenu::BtnIxFwd)) ||
          !r.WaitFor("track " + std::to_string(track), kStepTicks, playing(track)))
        return false;
    }
    if (!ClickOn(r, "the player's Exit", music(&TMusicSelMenu::BtnEnd)) || !BackAtTitle(r)) return false;

    if (!ChooseOnTitle(r, "Album", &TTitleMenu::BtnAlbum)) return false;
    if (!r.WaitFor("the album with picture 500's slot", kStartTicks, [](TGameForm& form) {
          TAlbumMenu* m = AlbumMenu;
          if (m == nullptr || !Shows(form, m->AlbumPanel) || m->Page() != 0 || !m->Shown(0)) return false;
          for (int i = 1; i < TAlbumMenu::kPositions; ++i)
            if (m->Shown(i)) return false;
          return m->GoodEndNum->Number() == 1 && m->BadEndNum->Number() == 0;
        }) ||
        !Gallery(r, "album", [](const Shot& shot) {
          std::string why = PanelShowsAFrame(shot, AlbumMenu->ExitBtn, "AlbumBtnExit.png");
          if (why.empty()) why = NumberShows(shot, AlbumMenu->GoodEndNum, DemoPicture("AlbumNum.png"));
          return why;
        }))
      return false;
    if (!ClickOn(r, "the first thumbnail", [] { return AlbumMenu != nullptr ? AlbumMenu->ThumbNail[0] : nullptr; }) ||
        !r.WaitFor("the viewer", kStepTicks, [](TGameForm&) {
          return AlbumMenu != nullptr && AlbumMenu->ViewerState() == TAlbumMenu::kViewer &&
                 AlbumMenu->PicturePanel->Visible();
        }))
      return false;
    if (!ClickOn(r, "the picture", [] { return AlbumMenu != nullptr ? AlbumMenu->PicturePanel : nullptr; }) ||
        !r.WaitFor("the album again", kStepTicks, [](TGameForm&) {
          return AlbumMenu != nullptr && AlbumMenu->ViewerState() == TAlbumMenu::kAlbum &&
                 !AlbumMenu->PicturePanel->Visible();
        }))
      return false;
    return ClickOn(r, "the album's Exit", [] { return AlbumMenu != nullptr ? AlbumMenu->ExitBtn : nullptr; });
  });
  EXPECT_EQ(status, 0) << rig.LogTail();
  ExpectCleanEnd(rig, true);
}

// The configuration over the title: place names switched on take effect
// at once and are in "VL.ini" at the end.
void Configuration(PlayRig& rig) {
  const char* const kPlaceNamesOn = "ShowPlaceName=ON";
  EXPECT_EQ(FileText(rig.Folder() / "VL.ini").find(kPlaceNamesOn), std::string::npos);
  auto control = [](const char* name) -> TFind {
    return [name]() { return ConfigMenu != nullptr ? ConfigMenu->Find(name) : nullptr; };
  };
  const int status = Play(rig, [&](PlayRig& r) {
    if (!ChooseOnTitle(r, "Option", &TTitleMenu::BtnConfig) || !ClickOn(r, "place names ON", control("PlaceON")))
      return false;
    if (!r.WaitFor("place names on", kStepTicks, [](TGameForm&) {
          auto* on = dynamic_cast<TZoRGBBtn*>(ConfigMenu->Find("PlaceON"));
          return UserConfig.ShowPlaceName == 1 && on != nullptr && on->Selected();
        }) ||
        !Gallery(r, "configuration", [](const Shot& shot) {
          // Each control's words or digits, part by part.
          const std::pair<const char*, size_t> controls[] = {
              {"DispFullBtn", 0},    {"DispWindowBtn", 1},  {"Fps30Btn", 3},          {"EffectSimple", 5},
              {"PlaceON", 6},        {"PlaceOFF", 7},       {"RankEasy", 8},          {"RankHard", 9},
              {"WordHiQuality", 10}, {"TimingSound", 11},   {"TimingTimer", 12},      {"SysBtnNormalSet", 13},
              {"BtnExit", 14}};
          for (const auto& [name, part] : controls)
            if (std::string why = PanelShowsPart(shot, ConfigMenu->Find(name), "CfgParts.png", part); !why.empty())
              return std::string(name) + ": " + why;
          const demo::TPicture strip = Cut(DemoPicture("CfgParts.png"), 483, 112, 8, 100);
          auto* volume = dynamic_cast<TZoRGBNum*>(ConfigMenu->Find("BGMVNum"));
          return volume == nullptr ? std::string("no BGM volume") : NumberShows(shot, volume, strip);
        }))
      return false;
    return ClickOn(r, "the configuration's Exit", control("BtnExit"));
  });
  EXPECT_EQ(status, 0) << rig.LogTail();
  ExpectCleanEnd(rig, true);
  EXPECT_NE(FileText(rig.Folder() / "VL.ini").find(kPlaceNamesOn), std::string::npos);
}

// The online ranking with no server configured: on a network that is up
// the music list cannot be had, which the box says; OK leaves. The game
// tried no exchange and noted the missing host.
void InternetRanking(PlayRig& rig) {
  const int status = Play(rig, [](PlayRig& r) {
    if (!ChooseOnTitle(r, "Internet ranking", &TTitleMenu::BtnNetRanking)) return false;
    if (!r.WaitFor("the box: no music list", kStartTicks, [](TGameForm& form) {
          TInternetRankMenu* m = InternetRankMenu;
          return m != nullptr && Shows(form, m->InternetRankingPanel) && m->State() == TInternetRankMenu::kMessage &&
                 m->OkAction() == TInternetRankMenu::kOkLeave && m->MesText[0]->GetText() == "通信に失敗しました。" &&
                 m->MesText[1]->GetText() == "サーバーから曲リストが" && OnScreen(form, m->BtnOK);
        }) ||
        !Gallery(r, "online_ranking", [](const Shot& shot) {
          return PanelShowsAFrame(shot, InternetRankMenu->BtnOK, "RankBtnOK.png");
        }))
      return false;
    return ClickOn(r, "OK", [] { return InternetRankMenu != nullptr ? InternetRankMenu->BtnOK : nullptr; });
  });
  EXPECT_EQ(status, 0) << rig.LogTail();
  ExpectCleanEnd(rig, true, {"Ranking: no ranking host"});
  EXPECT_EQ(rig.NetworkExchanges(), 0);
}

struct TWay {
  const char* name;
  void (*run)(PlayRig& rig);
};

void PrintTo(const TWay& way, std::ostream* out) { *out << way.name; }

class Extras : public ::testing::TestWithParam<TWay> {};

// Each way from the title and back to it, then Quit and Yes: status 0 and
// a clean end.
TEST_P(Extras, ThreadedFromTheTitleAndBack) {
  ResetGameRecords();
  PlayRig rig;
  GetParam().run(rig);
  ResetGameRecords();
}

INSTANTIATE_TEST_SUITE_P(Ways, Extras,
                         ::testing::Values(TWay{"FreePlayAndRanking", FreePlayAndRanking},
                                           TWay{"AlbumOfAFirstRun", AlbumOfAFirstRun},
                                           TWay{"MusicAndAlbumAfterTheStory", MusicAndAlbumAfterTheStory},
                                           TWay{"Configuration", Configuration},
                                           TWay{"InternetRanking", InternetRanking}),
                         [](const ::testing::TestParamInfo<TWay>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
