// The performance screen: its form, set-up and release on every failure,
// the lyric resources, the devices it holds, and the update's states from
// the opening curtain through play and the continue prompt to the result.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "game/screens/perform/CheckSeed.h"
#include "game/screens/perform/MusicUnit.h"
#include "game/shell/window/GameForm.h"
#include "media/text/Zoalphadib.h"
#include "media/text/Zorgbdib.h"
#include "plat/HeadlessUi.h"
#include "tests/game_screens/perform/PerformRig.h"

namespace {

namespace fs = std::filesystem;
using performtest::PerformSong;
using performtest::PerformTest;
using performtest::SongNote;

using performtest::Notes;

bool AllZero(const TZoAlpha* plane) {
  if (plane == nullptr) return false;
  for (int y = 0; y < plane->Height(); ++y)
    for (int x = 0; x < plane->Width(); ++x)
      if (*plane->BytePtr(x, y) != 0) return false;
  return true;
}

// The gauge's pips as shown: the large pips' frames, then the small ones'.
std::string GaugePips(const TMusicUnit* unit) {
  std::string pips;
  for (const TZoRGBPanel* pip : unit->PopBig) pips += std::to_string(pip->BlockIndex()) + " ";
  pips += "|";
  for (const TZoRGBPanel* pip : unit->PopSmall) pips += " " + std::to_string(pip->BlockIndex());
  return pips;
}

// The starting gauge of 20: large pips 0 and 1 lit, small pip 0 lit.
const std::string kStartingPips = "5 6 2 3 4 | 10 1 2 3 4 5 6 7 8 9";

class PerformScreen : public PerformTest {
 protected:
  void SetUp() override {
    PerformTest::SetUp();
    WriteSong(PerformSong("DEMO", Notes(4)));
  }
};

// The form, transcribed from its panel table.
TEST_F(PerformScreen, TreeIsTheForm) {
  TMusicUnit* unit = Make();
  std::string want =
      "MusicPanel TZoRGBPanel at=0,0 size=640x480 nomouse\n"
      "  BGPanel TZoRGBPanel at=0,0 size=640x300 nomouse OnDraw=BGPanelDraw\n";
  for (int i = 0; i < 19; ++i) {
    char line[96];
    std::snprintf(line, sizeof line, "  Curtain%02d TZoRGBPanel at=0,%d size=640x16 nomouse blocks=3\n", i, 16 * i);
    want += line;
  }
  want +=
      "  TitleP TZoRGBPanel at=82,56 size=480x188 hidden nomouse\n"
      "  SheetP TZoRGBPanel at=154,300 size=486x188 nomouse OnDraw=SheetPDraw\n"
      "  ScoreFrameP TZoRGBPanel at=0,300 size=154x180 nomouse\n";
  for (int i = 0; i < 5; ++i)
    want += "    PopBig0" + std::to_string(i) + " TZoRGBPanel at=" + std::to_string(24 + 22 * i) +
            ",108 size=19x22 nomouse blocks=20\n";
  for (int i = 0; i < 10; ++i)
    want += "    PopSmall0" + std::to_string(i) + " TZoRGBPanel at=" + std::to_string(24 + 11 * i) +
            ",142 size=8x11 nomouse blocks=20\n";
  for (int i = 0; i < 9; ++i)
    want += "    Score0" + std::to_string(i) + " TZoRGBPanel at=" + std::to_string(123 - 13 * i) + ",60 size=12x20" +
            (i == 0 ? "" : " hidden") + " nomouse blocks=10\n";
  want +=
      "  FrameBottom TZoRGBPanel at=32,284 size=576x16 nomouse\n"
      "  HitLamp TZoRGBPanel at=239,300 size=25x27 hidden nomouse\n"
      "  GClef TZoRGBPanel at=140,270 size=96x240 nomouse\n"
      "  FrameLeft TZoRGBPanel at=0,0 size=32x303 nomouse\n"
      "  FrameRight TZoRGBPanel at=608,0 size=32x303 nomouse\n"
      "  FrameTop TZoRGBPanel at=32,0 size=576x32 nomouse\n"
      "  WordP TZoRGBPanel at=32,262 size=576x26 hidden nomouse OnDraw=WordPDraw\n"
      "  ContinueCount TZoRGBPanel at=110,56 size=420x120 hidden nomouse blocks=12\n"
      "  ContinueInfo TZoRGBPanel at=194,157 size=250x100 hidden nomouse\n"
      "  PushAnyKey TZoRGBPanel at=237,40 size=166x96 hidden nomouse blocks=2\n";
  EXPECT_EQ(unit->DumpTree(), want);
  EXPECT_EQ(unit->Panel(), unit->MusicPanel);
  // A fresh screen idles with the construction defaults.
  EXPECT_EQ(unit->State(), kStateIdle);
  EXPECT_EQ(unit->TimingMode(), 1);
  EXPECT_EQ(unit->Lyrics().Mode(), kWordsNormal);
  EXPECT_EQ(unit->GetCheckValue(), 0xFFFFFFFFu);
}

TEST_F(PerformScreen, SetupSharesStripsAndReleaseLeavesNothing) {
  TMusicUnit* unit = Make();
  ASSERT_TRUE(Setup());
  EXPECT_TRUE(unit->Loaded());
  for (int i = 1; i < kCurtainStrips; ++i) {
    EXPECT_EQ(unit->Curtain[i]->Image(), unit->Curtain[0]->Image());
    EXPECT_EQ(unit->Curtain[i]->OffsetY(), 16 * i);
  }
  EXPECT_EQ(unit->PopBig[4]->Image(), unit->PopBig[0]->Image());
  EXPECT_EQ(unit->PopSmall[9]->Image(), unit->PopSmall[0]->Image());
  EXPECT_EQ(unit->Score[8]->Image(), unit->Score[0]->Image());
  ASSERT_NE(unit->NotePicture(), nullptr);
  EXPECT_EQ(unit->NotePicture()->Width(), 135);
  EXPECT_NE(unit->LetterPicture(), nullptr);
  EXPECT_NE(unit->ClefPicture(), nullptr);
  EXPECT_NE(unit->BGPanel->Image(), nullptr);
  EXPECT_EQ(unit->GetGauge(), 20);
  EXPECT_EQ(unit->GetScore(), 0);
  EXPECT_EQ(unit->GetCheckValue(), kDefaultCheckSeed);
  // Without "curtain.png" the title panel shows its blank, transparent plane.
  ASSERT_NE(unit->TitleP->Alpha(), nullptr);
  EXPECT_TRUE(AllZero(unit->TitleP->Alpha()));
  // The fixture's Drop checks the memory manager's count.
}

// One input removed per row: set-up fails and frees everything once.
TEST_F(PerformScreen, SetupFailsWithoutEachInput) {
  struct Case {
    const char* name;
    std::function<void()> spoil;
    bool ok;
  };
  plat::FakeRawKeyboard refusing;
  refusing.SetRefuse(true);
  bool useRefusing = false;
  const Case cases[] = {
      {"no SongNote.png", [&] { fs::remove(Pak() / "SongNote.png"); }, false},
      {"no SongCurtain.png", [&] { fs::remove(Pak() / "SongCurtain.png"); }, false},
      {"no SongFrameTop.png", [&] { fs::remove(Pak() / "SongFrameTop.png"); }, false},
      {"no valid folder", [&] { fs::remove_all(Folder() / "Song" / "DEMO" / "song" / "SONG.ID"); }, false},
      {"a bad Anime.txt", [&] { performtest::WriteFile(Folder() / "Song/DEMO/song/Anime.txt", "[Load]\n"); }, false},
      {"a bad key sound", [&] { performtest::WriteFile(Folder() / "Song/DEMO/key/DO.WAV", "RIFF"); }, false},
      {"a refusing keyboard", [&] { useRefusing = true; }, false},
      {"no curtain.png and no joystick", [] {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Folder() / "Song");
    WriteSong(PerformSong("DEMO", Notes(4)));
    performtest::WritePerformFiles(Pak());
    useRefusing = false;
    c.spoil();
    TMusicUnit* unit = Make();
    if (useRefusing) unit->UseInput(&refusing, nullptr);
    EXPECT_EQ(Setup(), c.ok);
    EXPECT_EQ(unit->Loaded(), c.ok);
    EXPECT_EQ(rig->GetShell().ui.TextInput(), !c.ok);
    Drop();
  }
}

TEST_F(PerformScreen, WordModesMakeTheirResources) {
  for (int mode : {0, 1, 2}) {
    SCOPED_TRACE(mode);
    TMusicUnit* unit = Make();
    unit->SetWordMode(mode);
    ASSERT_TRUE(Setup());
    TZoRGBPanel* w = unit->WordP;
    switch (mode) {
      case 0:
        EXPECT_EQ(w->Image(), nullptr);
        EXPECT_EQ(unit->Lyrics().Canvas(), nullptr);
        EXPECT_EQ(unit->Lyrics().TextPicture(), nullptr);
        EXPECT_FALSE(unit->Lyrics().Font());
        break;
      case 1:
        ASSERT_NE(dynamic_cast<TZoRGBDib*>(w->Image()), nullptr);
        EXPECT_EQ(w->Image()->Width(), 576);
        EXPECT_EQ(w->MaskMode(), 2);
        EXPECT_EQ(w->ColorKey().green, 255);
        EXPECT_EQ(w->ColorKey().red + w->ColorKey().blue, 0);
        EXPECT_EQ(unit->Lyrics().Canvas(), nullptr);
        break;
      default:
        ASSERT_NE(unit->Lyrics().Canvas(), nullptr);
        EXPECT_EQ(unit->Lyrics().Canvas()->Width(), 1152);
        EXPECT_EQ(unit->Lyrics().Canvas()->Height(), 52);
        for (TZoRGBBits* p : {unit->Lyrics().TextPicture(), unit->Lyrics().HaloPicture()}) {
          ASSERT_NE(p, nullptr);
          EXPECT_EQ(p->Width(), 576);
          EXPECT_EQ(p->Height(), 26);
        }
        EXPECT_EQ(w->MaskMode(), 3);
        break;
    }
    Drop();
  }
}

TEST_F(PerformScreen, SettersAfterSetupChangeOnlyTheDataFolder) {
  TMusicUnit* unit = Make();
  ASSERT_TRUE(Setup());
  unit->SetTimingMode(0);
  unit->SetRankMode(kLevelHard);
  unit->SetWordMode(2);
  unit->SetAutoMode(true);
  unit->SetVolumes(10, 10);
  EXPECT_EQ(unit->TimingMode(), 1);
  EXPECT_EQ(unit->Level(), kLevelNormal);
  EXPECT_EQ(unit->Lyrics().Mode(), kWordsNormal);
  EXPECT_FALSE(unit->Rules().Settings().AutoMode);
  // The data folder is stored still: in the story the closing draws no
  // strips.
  unit->SetSongFolder(1);
  StartToPlay();
  Key(performtest::kUsageEscape, true);
  for (int i = 0; i < 31; ++i) Tick();
  ASSERT_EQ(unit->State(), kStateClosing);
  for (int i = 0; i < 22; ++i) Tick();
  for (int i = 0; i < kCurtainStrips; ++i) EXPECT_FALSE(unit->Curtain[i]->Visible()) << i;
  EXPECT_EQ(Exits(), std::vector<std::string>{"exit 2"});
}

// The keyboard is held from set-up to release: no text input meanwhile,
// and a focus loss forgets a held Escape.
TEST_F(PerformScreen, TheKeyboardIsHeldFromSetupToRelease) {
  plat::HeadlessUi& ui = rig->GetShell().ui;
  TMusicUnit* unit = Make();
  ASSERT_TRUE(ui.TextInput());
  ASSERT_TRUE(Setup());
  EXPECT_FALSE(ui.TextInput());
  EXPECT_TRUE(rig->Form()->Keyboard()->Acquired());
  unit->Start();
  for (int i = 0; i < 20; ++i) {
    Key(performtest::kUsageEscape, true);
    Tick();
  }
  plat::UiEvent lost;
  lost.kind = plat::UiEventKind::FocusLost;
  rig->Form()->Keyboard()->Feed(lost);
  plat::UiEvent gained;
  gained.kind = plat::UiEventKind::FocusGained;
  rig->Form()->Keyboard()->Feed(gained);
  for (int i = 0; i < 20; ++i) Tick();
  EXPECT_TRUE(Exits().empty());
  EXPECT_FALSE(unit->Aborted());
  unit->Release();
  EXPECT_TRUE(ui.TextInput());
  EXPECT_FALSE(rig->Form()->Keyboard()->Acquired());
}

// The opening: 60 ticks closed, a tick to switch, then the curtain opens
// strip by strip while the title rises, and [Before] begins on tick 82.
TEST_F(PerformScreen, OpeningTakes82Ticks) {
  TMusicUnit* unit = Make();
  ASSERT_TRUE(Setup());
  unit->Start();
  for (int i = 0; i < 61; ++i) Tick();
  EXPECT_EQ(unit->Phase(), 1);
  Tick();  // counter 1
  EXPECT_EQ(unit->Curtain[17]->BlockIndex(), 1);
  EXPECT_EQ(unit->Curtain[18]->BlockIndex(), 2);
  EXPECT_EQ(unit->TitleP->OffsetY(), 40 - 16);
  for (int i = 0; i < 9; ++i) Tick();  // counter 10
  EXPECT_EQ(unit->Curtain[8]->BlockIndex(), 1);
  EXPECT_EQ(unit->Curtain[9]->BlockIndex(), 2);
  EXPECT_FALSE(unit->Curtain[10]->Visible());
  EXPECT_TRUE(unit->Curtain[7]->Visible());
  EXPECT_EQ(unit->TitleP->OffsetY(), 40 - 160);
  for (int i = 0; i < 6; ++i) Tick();  // counter 16
  EXPECT_FALSE(unit->TitleP->Visible());
  for (int i = 0; i < 4; ++i) Tick();  // 81 ticks
  EXPECT_EQ(unit->State(), kStateOpening);
  Tick();
  EXPECT_EQ(unit->State(), kStateBefore);
  for (int i = 0; i < kCurtainStrips; ++i) EXPECT_FALSE(unit->Curtain[i]->Visible()) << i;

  // A frame of many ticks drops those after the switch.
  TMusicUnit* again = unit;
  again->Start();
  for (int i = 0; i < 61; ++i) Tick();
  again->Update(40);
  EXPECT_EQ(again->State(), kStateBefore);
  EXPECT_EQ(again->Counter(), 0);
}

// An empty [Before]: play begins on the next update, once, with the input
// flushed.
TEST_F(PerformScreen, EmptyBeforeStartsPlayOnTheNextUpdate) {
  TMusicUnit* unit = Make();
  ASSERT_TRUE(Setup());
  unit->Start();
  for (int i = 0; i < 82; ++i) Tick();
  ASSERT_EQ(unit->State(), kStateBefore);
  EXPECT_FALSE(unit->Song().SongStream()->IsPlay());
  Key(performtest::kUsageA, true);
  unit->Update(0);
  EXPECT_EQ(unit->State(), kStatePlay);
  EXPECT_TRUE(unit->Song().SongStream()->IsPlay());
  // The press before play was flushed: the first judged frame hears nothing.
  Tick();
  EXPECT_EQ(unit->GetGauge(), 20);
  EXPECT_EQ(unit->Rules().Combo(), 0);
}

// The gauge shows the starting gauge from set-up on, through the opening,
// before any note is judged.
TEST_F(PerformScreen, TheGaugeShowsTheStartingGaugeFromTheFirstFrame) {
  TMusicUnit* unit = Make();
  ASSERT_TRUE(Setup());
  EXPECT_EQ(GaugePips(unit), kStartingPips);
  unit->Start();
  Tick();
  EXPECT_EQ(GaugePips(unit), kStartingPips);
  ASSERT_TRUE(TickWhile(kStateOpening));
  ASSERT_TRUE(TickWhile(kStateBefore));
  ASSERT_EQ(unit->State(), kStatePlay);
  EXPECT_EQ(GaugePips(unit), kStartingPips);
}

// Escape held over 30 ticks: outside play the code comes at once; in play
// the curtain closes first, 22 ticks.
TEST_F(PerformScreen, EscapeHeldAborts) {
  TMusicUnit* unit = Make();
  ASSERT_TRUE(Setup());
  unit->Start();
  for (int i = 0; i < 30; ++i) {
    Key(performtest::kUsageEscape, true);
    Tick();
  }
  EXPECT_TRUE(Exits().empty());
  Tick();
  EXPECT_EQ(Exits(), std::vector<std::string>{"exit 2"});
  EXPECT_EQ(unit->State(), kStateIdle);
  Drop();
  rig->ClearEvents();

  unit = Make();
  ASSERT_TRUE(Setup());
  StartToPlay();
  Key(performtest::kUsageEscape, true);
  // The closing starts in the frame of the abort.
  for (int i = 0; i < 31; ++i) Tick();
  EXPECT_EQ(unit->State(), kStateClosing);
  EXPECT_FALSE(unit->Song().SongStream()->IsPlay());
  for (int i = 0; i < 19; ++i) Tick();
  EXPECT_TRUE(unit->Curtain[18]->Visible());
  EXPECT_EQ(unit->Curtain[18]->BlockIndex(), 1);
  EXPECT_EQ(unit->Curtain[17]->BlockIndex(), 0);
  Tick();
  EXPECT_EQ(unit->Curtain[18]->BlockIndex(), 0);
  EXPECT_TRUE(Exits().empty());
  Tick();
  EXPECT_EQ(Exits(), std::vector<std::string>{"exit 2"});
  EXPECT_EQ(unit->Counter(), 21);
}

// The song ends with the gauge: 40 or more clears it, below opens the
// continue prompt.
TEST_F(PerformScreen, TheGaugeAtTheEndDecides) {
  struct Case {
    int autoNotes;
    const char* exit;
  };
  for (const Case c : {Case{20, "exit 0"}, Case{19, ""}}) {
    SCOPED_TRACE(c.autoNotes);
    rig->ClearEvents();
    fs::remove_all(Folder() / "Song");
    WriteSong(PerformSong("DEMO", Notes(c.autoNotes)));
    TMusicUnit* unit = Make();
    unit->SetAutoMode(true);
    ASSERT_TRUE(Setup());
    StartToPlay();
    ASSERT_TRUE(TickWhile(kStatePlay));
    EXPECT_EQ(unit->GetGauge(), 20 + c.autoNotes);
    EXPECT_EQ(unit->GetScore(), 0);
    ASSERT_TRUE(TickWhile(kStateAfter));
    if (c.autoNotes == 20) {
      EXPECT_EQ(unit->State(), kStateClosing);
      ASSERT_TRUE(TickWhile(kStateClosing));
      EXPECT_EQ(Exits(), std::vector<std::string>{c.exit});
    } else {
      EXPECT_EQ(unit->State(), kStateContinue);
      EXPECT_NE(std::find(rig->Events().begin(), rig->Events().end(), "se SysSEPage.adp"), rig->Events().end());
      EXPECT_TRUE(unit->ContinueCount->Visible());
      EXPECT_TRUE(unit->ContinueInfo->Visible());
      ASSERT_NE(unit->ContinueCount->Image(), nullptr);
      EXPECT_NE(unit->ContinueInfo->Image(), nullptr);
      EXPECT_EQ(unit->ContinueCount->BlockIndex(), 0);
    }
    Drop();
  }
}

class ContinuePrompt : public PerformTest {
 protected:
  // Play with three keyed notes nobody presses: the gauge ends at 17 and
  // the prompt is open.
  void SetUp() override {
    PerformTest::SetUp();
    WriteSong(PerformSong("DEMO", Notes(3)));
    unit = Make();
    ASSERT_TRUE(Setup());
    StartToPlay();
    ASSERT_TRUE(TickWhile(kStatePlay));
    ASSERT_EQ(unit->GetGauge(), 17);
    ASSERT_TRUE(TickWhile(kStateAfter));
    ASSERT_EQ(unit->State(), kStateContinue);
  }
  TMusicUnit* unit = nullptr;
};

TEST_F(ContinuePrompt, YesPlaysAgainFromTheStart) {
  for (int32_t yes : {performtest::kUsageY, performtest::kUsageEnter, performtest::kUsageSpace}) {
    SCOPED_TRACE(yes);
    EXPECT_EQ(GaugePips(unit), "5 1 2 3 4 | 10 11 12 13 14 15 16 17 8 9");
    Press(yes);
    Tick();
    EXPECT_EQ(unit->State(), kStatePlay);
    EXPECT_TRUE(unit->Song().SongStream()->IsPlay());
    EXPECT_FALSE(unit->ContinueCount->Visible());
    EXPECT_EQ(unit->ContinueCount->Image(), nullptr);
    EXPECT_EQ(unit->GetGauge(), 20);
    EXPECT_EQ(GaugePips(unit), kStartingPips);
    EXPECT_EQ(unit->GetScore(), 0);
    EXPECT_EQ(unit->GetCheckValue(), kDefaultCheckSeed);
    for (int i = 0; i < unit->Song().NoteCount(); ++i) EXPECT_EQ(unit->Song().Note(i).State, 0) << i;
    ASSERT_TRUE(TickWhile(kStatePlay));
    ASSERT_TRUE(TickWhile(kStateAfter));
    ASSERT_EQ(unit->State(), kStateContinue);
  }
  EXPECT_TRUE(Exits().empty());
}

TEST_F(ContinuePrompt, NoOrEscapeGivesUp) {
  Press(performtest::kUsageN);
  Tick();
  EXPECT_EQ(unit->State(), kStateClosing);
  EXPECT_EQ(unit->ContinueInfo->Image(), nullptr);
  ASSERT_TRUE(TickWhile(kStateClosing));
  EXPECT_EQ(Exits(), std::vector<std::string>{"exit 1"});
}

// No key: 60 ticks, ten steps of 30, then 60 more, each wait held while a
// system sound plays.
TEST_F(ContinuePrompt, TheCountdownEndsWithNoKey) {
  for (int i = 0; i < 59; ++i) Tick();
  EXPECT_EQ(unit->Phase(), 0);
  // The page sound still plays: the countdown waits for it.
  ASSERT_TRUE(rig->Form()->PlaySystemSe("SysSEPage.adp", rig->Files()));
  unit->Update(1);
  unit->Update(1);
  EXPECT_EQ(unit->Phase(), 0);
  Tick();
  EXPECT_EQ(unit->Phase(), 1);
  EXPECT_EQ(unit->ContinueCount->BlockIndex(), 1);
  for (int step = 2; step <= 11; ++step) {
    for (int i = 0; i < 30; ++i) Tick();
    EXPECT_EQ(unit->Phase(), step);
    EXPECT_EQ(unit->ContinueCount->BlockIndex(), step);
  }
  // Past the last step the keys count no more.
  Press(performtest::kUsageY);
  for (int i = 0; i < 59; ++i) Tick();
  EXPECT_EQ(unit->State(), kStateContinue);
  Tick();
  EXPECT_EQ(unit->State(), kStateClosing);
  ASSERT_TRUE(TickWhile(kStateClosing));
  EXPECT_EQ(Exits(), std::vector<std::string>{"exit 1"});
}

// Presses on the play clock: each key event is judged in the frame whose
// sample follows its stamp.
TEST_F(PerformScreen, PressesAreJudgedAgainstTheSongStream) {
  fs::remove_all(Folder() / "Song");
  WriteSong(PerformSong("DEMO", {{20000, "A"}, {40000, "S"}}));
  TMusicUnit* unit = Make();
  ASSERT_TRUE(Setup());
  StartToPlay();
  // Each tick moves the clock by 2940 units; press in the frame that
  // crosses each note.
  int pressed = 0;
  while (unit->State() == kStatePlay && pressed < 2) {
    const int64_t next = unit->Rules().PreviousTime() + 2 * performtest::kFramesPerTick;
    const int64_t due = pressed == 0 ? 20000 : 40000;
    if (next >= due) {
      Press(pressed == 0 ? performtest::kUsageA : performtest::kUsageS);
      ++pressed;
    }
    Tick();
  }
  EXPECT_EQ(unit->GetGauge(), 22);
  EXPECT_EQ(unit->GetScore(), 35 + 55);
  EXPECT_EQ(unit->GetCheckValue(), kDefaultCheckSeed - 90u);
  // A key event stamped after the frame's sample waits for the next frame.
  const int64_t before = unit->Rules().Score();
  plat::UiEvent late;
  late.kind = plat::UiEventKind::KeyDown;
  late.usage = performtest::kUsageD;
  late.stampNs = plat::GetClock()->NowNs() + 1;
  rig->Form()->Keyboard()->Feed(late);
  Tick();
  EXPECT_EQ(unit->Rules().Gauge(), 22);
  rig->GetShell().rig.Clock().AdvanceMs(1);
  Tick();
  EXPECT_EQ(unit->Rules().Gauge(), 21);  // a press with nothing in reach
  EXPECT_EQ(unit->Rules().Score(), before);
}

// Timing mode 0 reads the window's millisecond clock from the state's
// start, and never sets it.
TEST_F(PerformScreen, TimingModeZeroFollowsTheWindowClock) {
  TMusicUnit* unit = Make();
  unit->SetTimingMode(0);
  ASSERT_TRUE(Setup());
  TGameForm* form = rig->Form();
  for (int i = 0; i < 1000; ++i) form->GameTimerTimer(nullptr);
  const int32_t clock = form->ClockMs();
  ASSERT_GT(clock, 0);
  StartToPlay();
  EXPECT_EQ(form->ClockMs(), clock);
  for (int i = 0; i < 10; ++i) form->GameTimerTimer(nullptr);
  Tick();
  const int64_t ms = 10 * form->TimerPeriod();
  EXPECT_EQ(unit->Rules().PreviousMs(), ms);
  EXPECT_EQ(unit->Rules().PreviousTime(), 88 * ms + ms / 5);
  EXPECT_EQ(form->ClockMs(), clock + 10 * form->TimerPeriod());
}

// Play with the output's latency, each tick a tick of sound, of the
// window's millisecond clock and of the event clock (30, 35, 35 ms: 100 ms
// every three ticks, as the sound's 1470 frames a tick make).
class LatePlay : public PerformTest {
 protected:
  static constexpr int64_t kLatency = 1024;
  void SetUp() override {
    PerformTest::SetUp();
    out->SetLatencyFrames(kLatency);
    fs::remove_all(Folder() / "Song");
  }
  // The clock moves on by ms from where the last tick meant it to be, so
  // a timer period that does not divide ms never makes it drift.
  void TickWithClock(int ms) {
    TGameForm* form = rig->Form();
    if (!started_) base_ = form->ClockMs();
    started_ = true;
    target_ += ms;
    while (int64_t(form->ClockMs() - base_) < target_) form->GameTimerTimer(nullptr);
    rig->GetShell().rig.Clock().AdvanceMs(uint32_t(ms));
    Tick();
  }
  bool started_ = false;
  int32_t base_ = 0;
  int64_t target_ = 0;
  int tick_ = 0;
  void PlayTick() { TickWithClock(tick_++ % 3 == 0 ? 30 : 35); }
};

// The song's last note lies 1.1 ms before the end of its audio, so it is
// heard only after the mixer took the stream's last byte: play goes on
// until it is judged, a hit when pressed as it is heard, else a miss.
TEST_F(LatePlay, TheLastNoteIsJudgedAfterTheStreamStopped) {
  constexpr int32_t kLast = 88200 - 97;
  for (const bool press : {true, false}) {
    SCOPED_TRACE(press ? "pressed" : "not pressed");
    rig->ClearEvents();
    fs::remove_all(Folder() / "Song");
    WriteSong(PerformSong("DEMO", {{kLast, "A"}}));
    TMusicUnit* unit = Make();
    ASSERT_TRUE(Setup());
    StartToPlay();
    bool pressed = false;
    for (int i = 0; i < 200 && unit->State() == kStatePlay; ++i) {
      // The key goes down for the frame that reaches the note, stamped at
      // the instant the note is heard.
      const int64_t prev = unit->Rules().PreviousTime();
      if (press && !pressed && prev + 2940 >= kLast) {
        plat::UiEvent e;
        e.kind = plat::UiEventKind::KeyDown;
        e.usage = performtest::kUsageA;
        e.stampNs = plat::GetClock()->NowNs() + uint64_t((kLast - prev) * 1000000000 / 88200);
        rig->Form()->Keyboard()->Feed(e);
        pressed = true;
      }
      PlayTick();
    }
    EXPECT_FALSE(unit->Song().SongStream()->IsPlay());
    EXPECT_EQ(unit->State(), kStateAfter);
    EXPECT_NE(unit->Song().Note(0).State, 0) << "the note was judged";
    EXPECT_EQ(unit->GetGauge(), press ? 21 : 19);
    Drop();
  }
}

// Play ends once the song has stopped and either every keyed note is
// judged or the clock a frame's scan measures from (the previous frame's)
// has passed the latest keyed note, by time and not by place in the table,
// by the bad window: by then the scan has missed every keyed note in reach
// that waited for a key. A note that plays itself before 0 is never played
// and a note without a key sound is never judged; neither holds play. The
// stream plays its one-second ring and stops at about 85000.
TEST_F(LatePlay, PlayEndsWhenTheLatestKeyedNoteIsPastOrAllAreJudged) {
  struct Case {
    const char* name;
    std::vector<SongNote> notes;
    uint8_t level;
    bool autoMode;
    int64_t latest;   // the latest keyed note's time
    int32_t pressF;   // the time of the F pressed as it is heard, 0 none
  };
  const Case cases[] = {
      {"only a self-playing note, before 0", {{-5000, "A"}}, kLevelNormal, true, -5000, 0},
      {"a self-playing note before 0, last", {{50000, "F"}, {-5000, "A"}}, kLevelEasy, false, 50000, 0},
      {"a self-playing note before 0, first", {{-5000, "A"}, {50000, "F"}}, kLevelEasy, false, 50000, 0},
      {"out of time order", {{50000, "A"}, {200000, "S"}, {100000, "D"}}, kLevelNormal, false, 200000, 0},
      {"followed only by words",
       {{150000, "F"}, {-5000, "A"}, {160000, "", "la"}, {170000, "", "li"}},
       kLevelEasy, false, 150000, 0},
      // Notes without a key sound after the last keyed one, the last of
      // them never marked at all.
      {"missed, then notes without a key sound", {{150000, "F"}, {160000, "", "la"}, {300000, ""}},
       kLevelNormal, false, 150000, 0},
      {"hit, then notes without a key sound", {{150000, "F"}, {160000, "", "la"}, {300000, ""}},
       kLevelNormal, false, 150000, 150000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Folder() / "Song");
    WriteSong(PerformSong("DEMO", c.notes, 0.25));
    TMusicUnit* unit = Make();
    unit->SetRankMode(c.level);
    unit->SetAutoMode(c.autoMode);
    ASSERT_TRUE(Setup());
    StartToPlay();
    auto judgedF = [&] {
      for (int i = 0; i < unit->Song().NoteCount(); ++i)
        if (unit->Song().Note(i).Time == c.pressF && unit->Song().Note(i).State == 0) return false;
      return true;
    };
    bool pressed = false;
    bool stopped = false;
    int64_t from = 0;
    for (int i = 0; i < 400 && unit->State() == kStatePlay; ++i) {
      from = unit->Rules().PreviousTime();
      if (c.pressF != 0 && !pressed && from + 2940 >= c.pressF) {
        plat::UiEvent e;
        e.kind = plat::UiEventKind::KeyDown;
        e.usage = performtest::kUsageF;
        e.stampNs = plat::GetClock()->NowNs() + uint64_t((c.pressF - from) * 1000000000 / 88200);
        rig->Form()->Keyboard()->Feed(e);
        pressed = true;
      }
      PlayTick();
      stopped = !unit->Song().SongStream()->IsPlay();
      if (unit->State() != kStatePlay) break;
      // Not a frame late.
      const bool over = stopped && (from >= c.latest + kBadWindow || (c.pressF != 0 && judgedF()));
      if (over) {
        ADD_FAILURE() << "still in play measuring from " << from;
        break;
      }
    }
    EXPECT_EQ(unit->State(), kStateAfter) << "play went on measuring from " << from;
    // Not a frame early.
    EXPECT_TRUE(stopped);
    if (c.pressF != 0) {
      EXPECT_TRUE(judgedF());
      EXPECT_LT(from, c.latest + kBadWindow);
    } else {
      EXPECT_GE(from, c.latest + kBadWindow);
    }
    Drop();
  }
}

// Both timing modes hear the song late by the output's latency: the same
// presses get the same grades. Each goes down after a number of ticks of
// play, 3, 10, 30, 50, 100 and 140 ms after its note is heard, well inside
// the grades' bounds for the few ms the two clocks may differ by.
TEST_F(LatePlay, BothTimingModesJudgeAlike) {
  struct Late {
    int tick;
    int lateMs;
    int32_t usage;
  };
  const Late presses[] = {{10, 3, performtest::kUsageA},  {16, 10, performtest::kUsageS},
                           {22, 30, performtest::kUsageD}, {28, 50, performtest::kUsageF},
                           {34, 100, performtest::kUsageA}, {40, 140, performtest::kUsageS}};
  const char* const keys[] = {"A", "S", "D", "F", "A", "S"};
  std::vector<SongNote> notes;
  for (size_t i = 0; i < std::size(presses); ++i) {
    // Heard after k ticks: the frames played less the latency.
    const int64_t heard = 2 * (int64_t(performtest::kFramesPerTick) * presses[i].tick - kLatency);
    notes.push_back({int(heard - presses[i].lateMs * 441 / 5), keys[i]});
  }
  WriteSong(PerformSong("DEMO", notes, 2.0));
  for (const int mode : {1, 0}) {
    SCOPED_TRACE(mode);
    TMusicUnit* unit = Make();
    unit->SetTimingMode(mode);
    ASSERT_TRUE(Setup());
    StartToPlay();
    tick_ = 0;
    size_t next = 0;
    for (int k = 0; k <= 70 && unit->State() == kStatePlay; ++k) {
      if (next < std::size(presses) && presses[next].tick == k) Press(presses[next++].usage);
      PlayTick();
    }
    EXPECT_EQ(next, std::size(presses));
    // Great, great, good, good, bad, bad: 35 + 55 + 8 + 8 points, the gauge
    // up two and down two.
    EXPECT_EQ(unit->GetScore(), 106);
    EXPECT_EQ(unit->GetGauge(), 20);
    Drop();
  }
}

// A song file cut short still ends, and [After] follows.
TEST_F(PerformScreen, ATruncatedSongReachesAfter) {
  const fs::path wav = Folder() / "Song/DEMO/song.wav";
  const auto size = fs::file_size(wav);
  fs::resize_file(wav, size / 2);
  TMusicUnit* unit = Make();
  ASSERT_TRUE(Setup());
  StartToPlay();
  ASSERT_TRUE(TickWhile(kStatePlay));
  EXPECT_EQ(unit->State(), kStateAfter);
}

}  // namespace
