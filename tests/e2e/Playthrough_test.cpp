// The game played through on the demo data, in this process on headless
// devices, by a driver thread (see PlayRig.h).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "game/screens/menus/PSaveMenu.h"
#include "game/screens/menus/PSongSelectMenu.h"
#include "game/screens/menus/PTitleMenu.h"
#include "game/screens/movie/EndingU.h"
#include "game/screens/perform/MusicUnit.h"
#include "game/script/adventure/AvgU.h"
#include "game/script/adventure/ExitU.h"
#include "game/script/adventure/MapU.h"
#include "game/script/adventure/SubwinU.h"
#include "game/shell/GameGlobals.h"
#include "game/shell/flow/ScreenPorts.h"
#include "game/shell/records/GameRecords.h"
#include "game/shell/records/SaveFiles.h"
#include "game/shell/window/GameForm.h"
#include "plat/VirtualKeys.h"
#include "rtl/Controls.h"
#include "tests/e2e/Gallery.h"
#include "tests/e2e/PlayChecks.h"
#include "tests/e2e/PlayRig.h"
#include "tools/mkdemo/DemoStory.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;


// The title's buttons and its quit dialog, in screen coordinates.
constexpr int kTitleStartX = 90, kTitleStartY = 47;
constexpr int kTitleLoadX = 90, kTitleLoadY = 72;
constexpr int kTitleQuitX = 90, kTitleQuitY = 372;
constexpr int kExitYesX = 216 + 78 + 23, kExitYesY = 186 + 58 + 11;

bool TitleShown(TGameForm& form) {
  return TitleMenu != nullptr && TitleMenu->TitleMenuPanel != nullptr &&
         TitleMenu->TitleMenuPanel->Parent() == form.RootPanel && form.GetFormState() == fsPanel &&
         !TitleMenu->ExitWin->Visible();
}

// The start: the opening movie, when the folder has one, ended by a
// click once it is on the screen (in the gallery when asked); then the
// title.
bool Start(PlayRig& rig, bool movie, bool gallery = false) {
  if (movie) {
    uint64_t presents = 0;
    if (!rig.WaitFor("the movie screen", kBootTicks, [&](TGameForm& form) {
          presents = rig.Presents();
          return MovieUnit != nullptr && form.GetFormState() == fsPanel;
        }))
      return false;
    if (!rig.WaitFor("a movie frame presented", kStartTicks,
                     [&](TGameForm&) { return MovieUnit != nullptr && rig.Presents() > presents; }))
      return false;
    if (gallery) Gallery(rig, "movie");
    rig.Click(320, 240);
  }
  return rig.WaitFor("the title", movie ? kStartTicks : kBootTicks, TitleShown);
}

// From the title: Quit, then Yes in its dialog.
void QuitFromTitle(PlayRig& rig) {
  rig.Click(kTitleQuitX, kTitleQuitY);
  if (!rig.WaitFor("the quit dialog", kStepTicks, [](TGameForm& form) {
        return TitleMenu != nullptr && TitleMenu->ExitWin->Visible() && form.GetFormState() == fsPanel;
      }))
    return;
  rig.Click(kExitYesX, kExitYesY);
  rig.WaitForEnd(kStepTicks);
}


// The start on every form of the demo folder: the title with its music,
// then Quit and Yes end the program with 0.
TEST(Playthrough, ThreadedTitleThenQuitOnEveryFormOfTheFolder) {
  struct Case {
    const char* name;
    PlayOptions options;
  };
  const Case cases[] = {
      {"packs", {false, true}},
      {"folders", {true, true}},
      {"packs without the movie", {false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetGameRecords();
    PlayRig rig(c.options);
    const int status = rig.Run([&c](PlayRig& r) {
      if (!Start(r, c.options.movie)) return;
      if (!r.WaitFor("the title's music", kStepTicks,
                     [](TGameForm& form) { return form.GetBgmTrack() == kTitleTrack; }))
        return;
      QuitFromTitle(r);
    });
    EXPECT_EQ(status, 0) << rig.LogTail();
    ExpectCleanEnd(rig, c.options.movie);
  }
  ResetGameRecords();
}

// Start on the title begins a new story: the wait screen, then the
// adventure takes the window; a terminate signal then ends the program in
// order with 0.
TEST(Playthrough, ThreadedStartBeginsTheStory) {
  ResetGameRecords();
  PlayRig rig;
  const int status = rig.Run([](PlayRig& r) {
    if (!Start(r, true)) return;
    r.Click(kTitleStartX, kTitleStartY);
    r.WaitFor("the adventure", kStartTicks,
              [](TGameForm& form) { return AvgUnit != nullptr && form.GetFormState() == fsAdventure; });
  });
  EXPECT_EQ(status, 0) << rig.LogTail();
  ExpectCleanEnd(rig, true);
  ResetGameRecords();
}

// The story played through, one table row at a time: the start, a01's
// messages and choice, a02's map, the story song, what comes after it and
// the way out. "hit every note" also saves in a03, finds the story's song
// in free play and loads the save back from the title; "no keys" lets the
// song fail.
struct Row {
  const char* name;
  bool hit;
};

constexpr Row kRows[] = {{"HitEveryNote", true}, {"NoKeys", false}};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

constexpr int kEndingTrack = 26;
constexpr int kStoryFlag = 1;  // set by a01's choice of its second answer
constexpr int kBacklogItem = 3, kSaveItem = 4, kQuitItem = 8;  // the in-game menu's items
constexpr uint8_t kOverlayOpen = 2;          // the adventure's overlay states
constexpr uint8_t kOverlayClosed = 0;
// Bounds in ticks for the song and the continue prompt.
constexpr int kStorySongTicks = 1200;
// The gallery's frame of the song: when this many notes are pressed.
constexpr size_t kGalleryNote = 3;

std::string Cp932(const char8_t* utf8) { return std::string(Utf8ToCp932(reinterpret_cast<const char*>(utf8)).c_str()); }

// The record's message page as the script writes it: its lines joined by
// the line mark "\n".
std::string PageText() {
  std::string text;
  for (int i = 0; i <= GameData.PageLine && i < TGameData::kPageLines; ++i) {
    const std::string line = GameData.GetPageLine(i).c_str();
    if (line.empty()) continue;
    if (!text.empty()) text += "\\n";
    text += line;
  }
  return text;
}

// The adventure waits for a click after showing text (CP932 bytes).
bool ClickWaitWith(const std::string& text) {
  return AvgUnit != nullptr && AvgUnit->State() == asClickWait && PageText().ends_with(text);
}

bool InAdventure(TGameForm& form) {
  return AvgUnit != nullptr && form.GetFormState() == fsAdventure && AvgUnit->OverlayMode() == 0;
}

// A click wait after a message, then a click to go on.
bool ClickThrough(PlayRig& r, const std::string& what, const char8_t* text) {
  const std::string bytes = Cp932(text);
  if (!r.WaitFor(what, kStepTicks, [&bytes](TGameForm& form) { return InAdventure(form) && ClickWaitWith(bytes); }))
    return false;
  r.Click(320, 240);
  return true;
}

bool CodeAfter(PlayRig& r, size_t mark, int code, int maxTicks) {
  const std::string line = "code " + std::to_string(code);
  return r.WaitFor(line, maxTicks, [&](TGameForm&) { return r.LoggedSince(mark, line); });
}

// The in-game menu opened by a right click (open runs then), then one of
// its items.
bool MenuItem(PlayRig& r, int item, const std::function<bool()>& open = {}) {
  r.RightClick(320, 240);
  if (!r.WaitFor("the in-game menu", kStepTicks,
                 [](TGameForm&) { return AvgUnit != nullptr && AvgUnit->MenuState() == kOverlayOpen; }))
    return false;
  if (open && !open()) return false;
  return r.ClickOn("menu item " + std::to_string(item), kStepTicks,
                   [item](TGameForm&) -> TZoRGBPanel* { return AvgUnit->SubWin()->MenuBtn[item]; });
}

// The save menu takes input: over the adventure once its fade ended, from
// the title once it is the window's screen.
bool SaveMenuShown(TGameForm& form) {
  if (SaveMenu == nullptr || !SaveMenu->SaveMenuWin->Visible()) return false;
  if (AvgUnit != nullptr) return AvgUnit->SaveState() == kOverlayOpen;
  return form.GetFormState() == fsPanel && SaveMenu->SaveMenuWin->Parent() == form.RootPanel;
}

// A slot's live record, read as the game reads it.
bool ReadSlot(const fs::path& file, TGameData& live) {
  const std::string bytes = FileText(file);
  return DecodeSlotSave(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), live,
                        nullptr);
}

bool AtA03(const std::string& a03Text) {
  return std::string(GameData.GetSceneName().c_str()) == "a03" && ClickWaitWith(a03Text);
}

// The story song's notes as a listener plays them: on time, but for one
// 30 ms early and one 30 ms late, each a Good (their gauge unchanged, 42
// at the end), which a Great window of twice its width would take for
// Greats. The heard clock and the game's frames agree within about 7 ms.
std::vector<EarPlayer::Note> ByEar(const std::vector<demo::TDemoNote>& notes) {
  std::vector<EarPlayer::Note> ear;
  for (size_t i = 0; i < notes.size(); ++i)
    ear.push_back({notes[i].time, notes[i].key - 'A' + 'a', i == 5 ? -30 : i == 17 ? 30 : 0});
  return ear;
}

// The glyphs of the screens' pictures where their widgets draw them.
std::string TitleWords(const Shot& shot) {
  const std::pair<TZoRGBBtn* TTitleMenu::*, const char*> buttons[] = {
      {&TTitleMenu::BtnStart, "TitleStart.png"},         {&TTitleMenu::BtnLoad, "TitleLoad.png"},
      {&TTitleMenu::BtnAlbum, "TitleAlbum.png"},         {&TTitleMenu::BtnMusic, "TitleMusic.png"},
      {&TTitleMenu::BtnFreePlay, "TitleFree.png"},       {&TTitleMenu::BtnRanking, "TitleRanking.png"},
      {&TTitleMenu::BtnNetRanking, "TitleInternet.png"}, {&TTitleMenu::BtnConfig, "TitleOption.png"},
      {&TTitleMenu::BtnExit, "TitleQuit.png"}};
  if (TitleMenu == nullptr) return "no title";
  for (const auto& [button, picture] : buttons) {
    const TZoRGBBtn* b = TitleMenu->*button;
    if (b == nullptr || !b->Visible()) continue;
    if (std::string why = PanelShowsAFrame(shot, b, picture); !why.empty()) return why;
  }
  return {};
}

std::string MenuWords(const Shot& shot) {
  if (AvgUnit == nullptr) return "no adventure";
  for (int i = 0; i < 9; ++i)
    if (std::string why = PanelShowsAFrame(shot, AvgUnit->SubWin()->MenuBtn[i], "Menu0" + std::to_string(i + 1) + ".png");
        !why.empty())
      return why;
  return {};
}

std::string SaveWords(const Shot& shot, bool save) {
  if (SaveMenu == nullptr) return "no save menu";
  std::string why = save ? PanelShowsAFrame(shot, SaveMenu->SaveButton, "SaveSaveBtn.png")
                         : PanelShowsAFrame(shot, SaveMenu->LoadButton, "SaveLoadBtn.png");
  if (why.empty()) why = PanelShowsAFrame(shot, SaveMenu->CloseButton, "SaveCloseBtn.png");
  return why;
}

class PlaythroughTable : public testing::TestWithParam<Row> {};

TEST_P(PlaythroughTable, ThreadedStory) {
  const Row& row = GetParam();
  ResetGameRecords();
  PlayRig rig;
  const std::string a03Text = Cp932(u8"【ミナ】\\n歌を聴いてください。");
  const std::vector<demo::TDemoNote>& notes = demo::StoryNotes();
  int gauge = -1;
  const int status = rig.Run([&](PlayRig& r) {
    // start: the movie on the screen, a click that ends it (code 0), the
    // title with its music.
    size_t mark = r.LogMark();
    if (!Start(r, true, row.hit) || !CodeAfter(r, mark, 0, kStepTicks)) return;
    if (!r.WaitFor("the title's music", kStepTicks, [](TGameForm& form) { return form.GetBgmTrack() == kTitleTrack; }))
      return;
    if (row.hit && !Gallery(r, "title", TitleWords)) return;

    // Start: a new game (code 0), the wait screen, the adventure.
    mark = r.LogMark();
    r.Click(kTitleStartX, kTitleStartY);
    if (!CodeAfter(r, mark, 0, kStepTicks)) return;
    const std::string waitScreen = "form state " + std::to_string(int(fsWait));
    if (!r.WaitFor("the wait screen", kStartTicks, [&](TGameForm& form) {
          return form.GetFormState() == fsWait || r.LoggedSince(mark, waitScreen);
        }))
      return;
    if (!r.WaitFor("the adventure", kStartTicks, InAdventure)) return;

    // a01: the record holds the script's text; a click; the choice, Down
    // and Enter set the flag.
    const std::string first = Cp932(u8"【ミナ】\\nようこそ。ここは見本の物語です。");
    if (!r.WaitFor("a01's message in the record", kStepTicks, [&first](TGameForm&) {
          return AvgUnit != nullptr && std::string(GameData.GetMessageText().c_str()) == first;
        }))
      return;
    if (row.hit && !Gallery(r, "story", [&first](const Shot&) -> std::string {
          return GameForm != nullptr && InAdventure(*GameForm) && ClickWaitWith(first) ? "" : "the message is not all shown";
        }))
      return;
    if (!ClickThrough(r, "a01's first message", u8"【ミナ】\\nようこそ。ここは見本の物語です。")) return;
    if (!r.WaitFor("a01's choice, its flag clear", kStepTicks, [](TGameForm& form) {
          return InAdventure(form) && AvgUnit->State() == asSelWait && !GameData.GetFlag(kStoryFlag);
        }))
      return;
    if (row.hit) Gallery(r, "choice");
    r.Key(plat::key::kDown);
    r.Key(plat::key::kReturn);
    if (!r.WaitFor("the choice's flag", kStepTicks, [](TGameForm&) { return GameData.GetFlag(kStoryFlag); })) return;
    if (!ClickThrough(r, "a01's last message", u8"では、出かけましょう。")) return;

    // a02: the map opens; a click on a point shows the place; then a03.
    if (!ClickThrough(r, "a02's message", u8"雨が降ってきました。")) return;
    if (!r.WaitFor("the map", kStepTicks,
                   [](TGameForm& form) { return InAdventure(form) && AvgUnit->State() == asMapWait; }))
      return;
    if (row.hit) Gallery(r, "map");
    if (!r.ClickOn("the map's first point", kStepTicks,
                   [](TGameForm&) -> TZoRGBPanel* { return AvgUnit->Map()->MapBtn[0]; }))
      return;
    if (!r.WaitFor("the place", kStepTicks, [](TGameForm&) {
          return AvgUnit != nullptr && GameData.PlaceName == 1 && AvgUnit->SubWin()->PlaceState() != 0;
        }))
      return;
    if (!ClickThrough(r, "a02's last message", u8"ここで少し休みましょう。")) return;
    if (!r.WaitFor("a03's message", kStepTicks, [&](TGameForm& form) { return InAdventure(form) && AtA03(a03Text); }))
      return;

    // save: the in-game menu's item 4, slot 1, Save; the slot holds a03.
    if (row.hit) {
      if (!MenuItem(r, kSaveItem, [&r] { return Gallery(r, "menu", MenuWords); }) ||
          !r.WaitFor("the save menu", kStepTicks, SaveMenuShown) ||
          !Gallery(r, "save", [](const Shot& shot) { return SaveWords(shot, true); }))
        return;
      if (!r.ClickOn("slot 1", kStepTicks, [](TGameForm&) -> TZoRGBPanel* { return SaveMenu->SaveData[0]; })) return;
      if (!r.ClickOn("Save", kStepTicks, [](TGameForm&) -> TZoRGBPanel* { return SaveMenu->SaveButton; })) return;
      const fs::path slot = r.Folder() / "VL00.sav";
      if (!r.WaitFor("back from the save menu", kStepTicks, [&](TGameForm& form) {
            return fs::is_regular_file(slot) && InAdventure(form) && AvgUnit->SaveState() == kOverlayClosed &&
                   AtA03(a03Text);
          }))
        return;
      TGameData saved;
      EXPECT_TRUE(ReadSlot(slot, saved));
      EXPECT_EQ(std::string(saved.GetSceneName().c_str()), "a03");
      EXPECT_TRUE(saved.GetFlag(kStoryFlag));

      // backlog: the in-game menu's item 3; a click closes it.
      if (!MenuItem(r, kBacklogItem) || !r.WaitFor("the backlog", kStepTicks, [](TGameForm&) {
            return AvgUnit != nullptr && AvgUnit->BacklogState() == kOverlayOpen;
          }))
        return;
      Gallery(r, "backlog");
      r.Click(320, 240);
      if (!r.WaitFor("the backlog closed", kStepTicks,
                     [&](TGameForm& form) { return InAdventure(form) && AvgUnit->BacklogState() == kOverlayClosed; }))
        return;
    }

    // song: the performance; every note hit at its time, or no key.
    mark = r.LogMark();
    r.Click(320, 240);
    if (!r.WaitFor("the performance", kStartTicks, [](TGameForm&) { return MusicUnit != nullptr; })) return;
    if (row.hit) {
      EarPlayer ear(r, ByEar(notes));
      bool shot = false;
      if (!r.Lockstep("the song played", kStorySongTicks, [&](TGameForm&) {
            TMusicUnit* unit = MusicUnit;
            if (unit == nullptr) return false;
            const int8_t state = unit->State();
            if (state == kStateAfter || state == kStateClosing || state == kStateContinue) {
              gauge = unit->Rules().Gauge();
              return true;
            }
            // A frame of the song with notes on the sheet: the score's
            // digits and the next note's key letter.
            const size_t pressed = ear.Pressed();
            if (pressed == kGalleryNote && !shot) {
              shot = true;
              const int key = TMusicUnit::KeyCharToNumber(uint8_t(notes[pressed].key));
              GalleryNow(r, "performance", [&](const Shot& frame) {
                std::string why = Somewhere(frame, DemoPicture("SongAlphabet.png"), 27 * (key % 10), 23 * (key / 10),
                                            27, 23, std::string("the key letter ") + notes[pressed].key);
                // The frame may be one behind the score: any digit will do.
                if (why.empty() && unit->Score[0] != nullptr)
                  why = PanelShowsAFrame(frame, unit->Score[0], "SongScore.bmp");
                return why;
              });
            }
            ear.Step(state == kStatePlay);
            return false;
          }))
        return;
      EXPECT_EQ(ear.Pressed(), notes.size());
    } else {
      if (!r.WaitFor("the continue prompt", kStorySongTicks, [&](TGameForm&) {
            if (MusicUnit == nullptr || MusicUnit->State() != kStateContinue) return false;
            gauge = MusicUnit->Rules().Gauge();
            return true;
          }))
        return;
      if (!Gallery(r, "continue", [](const Shot& shot) -> std::string {
            if (MusicUnit == nullptr || MusicUnit->ContinueCount == nullptr) return "no prompt";
            return PanelShowsFrame(shot, MusicUnit->ContinueCount, "SongCount.png",
                                   MusicUnit->ContinueCount->BlockIndex());
          }))
        return;
      const size_t prompt = r.LogMark();
      if (!CodeAfter(r, prompt, 1, kStorySongTicks)) return;
    }

    // after: the ending, skipped, or the retry message; then the title.
    if (row.hit) {
      if (!CodeAfter(r, mark, 3, kStorySongTicks)) return;
      if (!r.WaitFor("the ending with its music", kStartTicks, [](TGameForm& form) {
            return EndingUnit != nullptr && form.GetBgmTrack() == kEndingTrack && EndingUnit->LastTick() > 60;
          }))
        return;
      Gallery(r, "ending");
      r.Key(plat::key::kReturn);
      if (!r.WaitFor("the ending skipped", kStepTicks,
                     [](TGameForm&) { return EndingUnit == nullptr || EndingUnit->Skipped(); }))
        return;
    } else {
      if (!ClickThrough(r, "the retry message", u8"もう一度、挑戦しましょう。")) return;
    }
    if (!r.WaitFor("the title again", kStartTicks, TitleShown)) return;

    // free play: the story has unlocked its song, so the selection lists
    // it before the extra song; its Exit leads back to the title.
    if (row.hit) {
      if (!r.ClickOn("the title's Free Play", kStepTicks, [](TGameForm& form) -> TZoRGBPanel* {
            return TitleShown(form) ? TitleMenu->BtnFreePlay : nullptr;
          }))
        return;
      if (!r.WaitFor("the song selection with both songs", kStartTicks, [](TGameForm& form) {
            return SongSelectMenu != nullptr && form.GetFormState() == fsPanel &&
                   SongSelectMenu->SongSelPanel->Parent() == form.RootPanel &&
                   SongSelectMenu->Songs() == std::vector<TSongID>{TSongID(demo::kStorySong), TSongID("DEMO")};
          }))
        return;
      if (!r.ClickOn("the selection's Exit", kStepTicks, [](TGameForm&) -> TZoRGBPanel* {
            return SongSelectMenu != nullptr ? SongSelectMenu->BtnExit : nullptr;
          }))
        return;
      if (!r.WaitFor("the title after free play", kStartTicks, TitleShown)) return;
    }

    if (!row.hit) {
      // quit: the title's Quit, Yes (code 10).
      mark = r.LogMark();
      QuitFromTitle(r);
      EXPECT_TRUE(r.LoggedSince(mark, "code 10"));
      return;
    }

    // load: the title's Load, slot 1, Load: the story at a03 with the
    // saved record.
    r.Click(kTitleLoadX, kTitleLoadY);
    if (!r.WaitFor("the load menu", kStepTicks, SaveMenuShown) ||
        !Gallery(r, "load", [](const Shot& shot) { return SaveWords(shot, false); }))
      return;
    if (!r.ClickOn("slot 1", kStepTicks, [](TGameForm&) -> TZoRGBPanel* { return SaveMenu->SaveData[0]; })) return;
    if (!r.ClickOn("Load", kStepTicks, [](TGameForm&) -> TZoRGBPanel* { return SaveMenu->LoadButton; })) return;
    if (!r.WaitFor("the story loaded at a03", kStartTicks, [&](TGameForm& form) {
          return InAdventure(form) && AtA03(a03Text) && GameData.GetFlag(kStoryFlag);
        }))
      return;

    // quit: the in-game menu's item 8, the quit dialog, Yes (code 16).
    mark = r.LogMark();
    if (!MenuItem(r, kQuitItem)) return;
    if (!r.ClickOn("Yes in the quit dialog", kStepTicks,
                   [](TGameForm&) -> TZoRGBPanel* { return ExitUnit != nullptr ? ExitUnit->ExitYes : nullptr; }))
      return;
    r.WaitForEnd(kStepTicks);
    EXPECT_TRUE(r.LoggedSince(mark, "code 16"));
  });
  EXPECT_EQ(status, 0) << rig.LogTail();
  if (row.hit) {
    EXPECT_EQ(gauge, 42) << "every note at the best grade its offset allows";
  } else {
    EXPECT_GE(gauge, 0);
    EXPECT_LT(gauge, 40);
  }
  ExpectCleanEnd(rig, true);
  ResetGameRecords();
}

INSTANTIATE_TEST_SUITE_P(Playthrough, PlaythroughTable, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
