/*
 * Tests of the text-window unit, mostly through the SubWin fixture, which attaches the unit to a
 * solid background panel on the screen rig. Each test drives a window with ShowWindow, HideWindow,
 * ShowText and FrameUpdate, or calls the unit's mouse handlers, and checks the result in one of
 * two ways. LitColumns counts opaque pixels in a text panel's alpha plane, and with the block font
 * each byte lights 10 columns of 20 rows, so column counts give bytes drawn. Shot() draws the
 * whole tree into a fresh 640x480 picture for colour checks at fixed points.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/shell/records/GameRecords.h"
#include "rtl/Sysutils.h"
#include "tests/game_script/adventure/SubwinFixture.h"

namespace subwin {
namespace {

// "あ" and "い" in Shift-JIS: full-width, two bytes, 20 columns each.
const std::string kA = "\x82\xA0";
const std::string kI = "\x82\xA2";

// The unit is built with no Setup. The expected dump comes from the included text and passes
// through Cp932ToUtf8 before the comparison.
TEST(SubWinTree, FreshUnitMatchesItsTables) {
  std::unique_ptr<TComponent> owner = std::make_unique<TComponent>(nullptr);
  TSubWinUnit* unit = new TSubWinUnit(owner.get());
  const std::string want = Cp932ToUtf8(
#include "tests/game_script/adventure/SubwinU_tree.inc"
  );
  EXPECT_EQ(unit->DumpTree(), want);
}

// Each picture panel must have an image at its table size, and after Attach the background panel's
// children must be the eight windows in this order.
TEST_F(SubWin, PicturePanelsKeepTheirTableSizesAndAttachInOrder) {
  struct Size { TZoRGBPanel* p; int w, h; };
  const Size sizes[] = {
      {unit->MesBack, 540, 120}, {unit->MesFrame, 545, 120}, {unit->MesRain, 540, 4},  {unit->MesLook, 17, 17},
      {unit->MesAuto, 17, 17},   {unit->MesSkip, 17, 17},    {unit->MesWait, 20, 20},  {unit->NovelWait, 20, 20},
      {unit->BacklogBar, 20, 340}, {unit->BacklogPos, 18, 18}, {unit->BacklogUp, 20, 20}, {unit->BacklogDown, 20, 20},
      {unit->SelWin, 540, 120},  {unit->SelCur, 520, 20},     {unit->Month1, 26, 24},   {unit->Month2, 26, 24},
      {unit->DateSep, 19, 26},   {unit->Day1, 26, 24},        {unit->Day2, 26, 24},     {unit->Week, 80, 14},
      {unit->Hour1, 22, 26},     {unit->Hour2, 22, 26},       {unit->TimeSep, 11, 21},  {unit->Min1, 22, 26},
      {unit->Min2, 22, 26},      {unit->MenuBtn[0], 180, 24}, {unit->MenuBtn[8], 180, 24},
  };
  for (const Size& s : sizes) {
    SCOPED_TRACE(s.p->Name());
    ASSERT_NE(s.p->Image(), nullptr);
    EXPECT_EQ(s.p->SizeX(), s.w);
    EXPECT_EQ(s.p->SizeY(), s.h);
  }
  std::vector<std::string> order;
  for (int i = 0; i < bg->GetChildCount(); ++i) order.push_back(bg->GetChild(i)->Name());
  EXPECT_EQ(order, (std::vector<std::string>{"DateWin", "TimeWin", "PlaceWin", "MesWin", "MesWait", "NovelWin",
                                             "SelWin", "MenuWin"}));
  // Reattaching afterwards leaves the unit attached, as TearDown expects when it calls Detach.
  unit->Detach();
  EXPECT_EQ(bg->GetChildCount(), 0);
  unit->Attach(bg);
}

TEST_F(SubWin, EmptyWindowsShowNoWhite) {
  // ShowWindow(true) shows at once, with no opening frames to step through; the tests that pass
  // false step until the window is idle.
  unit->MesWindow().ShowWindow(true);
  unit->NovelWindow().ShowWindow(true);
  // Only the windows' backs and text panels remain to be sampled. Every third pixel on both axes
  // is checked, and no white means no glyph was drawn.
  unit->MesFrame->SetVisible(false);
  TZoRGBBits* shot = Shot();
  ASSERT_NE(shot, nullptr);
  int white = 0;
  for (int y = 0; y < 480; y += 3)
    for (int x = 0; x < 640; x += 3) white += At(shot, x, y) == kWhite ? 1 : 0;
  EXPECT_EQ(white, 0);
}

struct RevealCase {
  const char* name;
  // Passed to ShowText as the reveal time.
  int32_t time;
  // Ticks handed to each FrameUpdate.
  int ticks;
  std::string piece;
  std::vector<int> lit;  // lit columns after each frame; the last frame makes the window idle
};

// The table shows reveal advancing by whole characters. In "mixed" the half-width A lights 10
// columns on the second frame, the full-width character's 20 columns appear together on the fifth
// (30), and B completes 40 on the sixth.
TEST_F(SubWin, RevealLightsTenColumnsPerByteOnTime) {
  const RevealCase cases[] = {
      {"full-width", 100, 1, kA + kI, {20, 40}},
      {"half-width", 100, 1, "ABAB", {20, 40}},
      {"slow full-width", 300, 1, kA + kI, {0, 0, 20, 20, 20, 40}},
      {"slow half-width", 300, 1, "AB", {0, 10, 20}},
      {"mixed", 300, 1, "A" + kA + "B", {0, 10, 10, 10, 30, 40}},
      {"two ticks a frame", 100, 2, kA + kA + kA + kA, {40, 80}},
  };
  unit->MesWindow().ShowWindow(true);
  for (const RevealCase& c : cases) {
    SCOPED_TRACE(c.name);
    TTextWindow& w = unit->MesWindow();
    w.Clear();
    EXPECT_TRUE(w.ShowText(c.piece, c.time));
    EXPECT_EQ(w.State(), wsRevealing);
    std::vector<int> lit;
    int frames = 0;
    // The 20-frame cap keeps a reveal that never finishes from looping forever.
    while (w.IsBusy() && frames < 20) {
      w.FrameUpdate(c.ticks, false);
      lit.push_back(LitColumns(unit->MesText, 0));
      ++frames;
    }
    EXPECT_EQ(lit, c.lit);
    // Row 19 is a glyph's last row and row 20 lies below it, so the whole piece is drawn and
    // nothing spills over.
    EXPECT_EQ(LitColumns(unit->MesText, 19), int(c.piece.size()) * 10);
    EXPECT_EQ(LitColumns(unit->MesText, 20), 0);
  }
}

TEST_F(SubWin, RevealStartsAfterTheLineSoFar) {
  TTextWindow& w = unit->MesWindow();
  w.ShowWindow(true);
  // A time of 0 draws at once and returns false, since there is nothing left to reveal.
  EXPECT_FALSE(w.ShowText("AB", 0));
  EXPECT_EQ(LitColumns(unit->MesText, 0), 20);
  EXPECT_TRUE(w.ShowText(kA, 100));
  // The reveal begins at byte 2, after "AB", and LineLength counts bytes: 2 + 2 = 4.
  EXPECT_EQ(w.RevealStart(), 2);
  EXPECT_EQ(w.LineLength(), 4);
  EXPECT_EQ(LitColumns(unit->MesText, 0), 20);
  w.FrameUpdate(1, false);
  EXPECT_EQ(LitColumns(unit->MesText, 0), 40);
  EXPECT_EQ(w.State(), wsIdle);
}

TEST_F(SubWin, HiddenWindowAndSkippingShowAtOnce) {
  TTextWindow& w = unit->MesWindow();
  // A hidden window ignores the reveal time, so ShowText returns false and all 4 bytes light 40
  // columns.
  EXPECT_FALSE(w.ShowText(kA + kA, 1000));  // hidden: at once
  EXPECT_EQ(LitColumns(unit->MesText, 0), 40);
  w.Clear();
  w.ShowWindow(true);
  EXPECT_TRUE(w.ShowText(kA + kA + kA, 1000));
  // Ten ticks of a 1000 reveal light only the first character. The skip frame below then finishes
  // all 6 bytes, 60 columns.
  w.FrameUpdate(10, false);
  EXPECT_EQ(LitColumns(unit->MesText, 0), 20);
  w.FrameUpdate(1, true);
  EXPECT_EQ(LitColumns(unit->MesText, 0), 60);
  EXPECT_EQ(w.State(), wsIdle);
}

// Each window is given four lines of "A", then "AB". The message window keeps four lines and drops
// the fifth, while the novel window draws it 4 × 24 rows down.
TEST_F(SubWin, MessageWindowIgnoresAFifthLineTheNovelWindowShows) {
  for (TTextWindow* w : {static_cast<TTextWindow*>(&unit->MesWindow()), static_cast<TTextWindow*>(&unit->NovelWindow())}) {
    for (int i = 0; i < 4; ++i) {
      w->ShowText("A", 0);
      w->LineFeed();
    }
    w->ShowText("AB", 0);
  }
  EXPECT_EQ(unit->MesWindow().Line(3), "A");
  EXPECT_EQ(unit->MesWindow().Line(4), "");
  EXPECT_EQ(unit->NovelWindow().Line(4), "AB");
  EXPECT_EQ(LitColumns(unit->NovelText, 4 * 24), 20);
  EXPECT_EQ(LitColumns(unit->NovelText, 4 * 24 + 19), 20);
  // The four "A" lines end at row 3 × 24 + 20 = 92, and no row above that shows more than one
  // byte, so the dropped "AB" was drawn nowhere.
  for (int y = 0; y < 92; ++y) ASSERT_LE(LitColumns(unit->MesText, y), 10) << y;
}

// However many line feeds a script gives, the count stops one past the
// last line, and a clear starts from the top again.
TEST_F(SubWin, LineFeedsStopOnePastTheLastLine) {
  for (TTextWindow* w : {static_cast<TTextWindow*>(&unit->MesWindow()), static_cast<TTextWindow*>(&unit->NovelWindow())}) {
    for (int i = 0; i < 1000; ++i) w->LineFeed();
    EXPECT_EQ(w->CurrentLine(), w->Lines());
    w->ShowText("A", 0);
    EXPECT_EQ(w->LineLength(), 0);
    w->Clear();
    w->ShowText("A", 0);
    EXPECT_EQ(w->Line(0), "A");
  }
}

TEST_F(SubWin, LinesKeepWholeCharactersOfAtMost52Bytes) {
  TTextWindow& w = unit->MesWindow();
  w.ShowWindow(true);
  // 50 bytes and a 4-byte piece: one character of it fits.
  w.ShowText(std::string(50, 'A'), 0);
  EXPECT_TRUE(w.ShowText(kA + kI, 100));
  EXPECT_EQ(w.Line(0), std::string(50, 'A') + kA);
  EXPECT_EQ(w.RevealStart(), 50);
  EXPECT_EQ(w.LineLength(), 52);
  // Skipping lights all 52 bytes at 10 columns each: 520.
  w.FrameUpdate(5, true);
  EXPECT_EQ(LitColumns(unit->MesText, 0), 520);
  // 51 bytes and a full-width character: nothing fits, nothing to reveal.
  w.LineFeed();
  w.ShowText(std::string(51, 'B'), 0);
  // 51 + 2 would make 53 bytes, over the cap, so nothing is added and ShowText returns false.
  EXPECT_FALSE(w.ShowText(kA, 100));
  EXPECT_EQ(w.Line(1), std::string(51, 'B'));
  EXPECT_EQ(w.LineLength(), 51);
  EXPECT_EQ(LitColumns(unit->MesText, 24), 510);
  // A stray lead byte at the end (a line from elsewhere) stays alone and
  // lights nothing.
  w.LineFeed();
  w.ShowText("A\x82", 0);
  EXPECT_EQ(w.LineLength(), 2);
  // Only "A" lights; the lone lead byte draws no glyph.
  EXPECT_EQ(LitColumns(unit->MesText, 48), 10);
}

TEST_F(SubWin, MessageWindowOpensAndClosesInABandAboutItsMiddle) {
  TTextWindow& w = unit->MesWindow();
  unit->MesFrame->SetVisible(false);
  const uint32_t back = ColourOf("MesBack.png");
  // Column 55 lies inside the message back, which starts at x 50, y 322 and is 120 rows high.
  const int x = 50 + 5, top = 322, bottom = 322 + 120;
  w.ShowWindow(false);
  std::vector<int> rows;
  for (;;) {
    rows.push_back(RowsOf(Shot(), x, top, bottom, back));
    if (!w.IsBusy()) break;
    w.FrameUpdate(1, false);
  }
  // Opening grows the band by 24 rows a frame over five frames; closing below shrinks it the same
  // way.
  EXPECT_EQ(rows, (std::vector<int>{0, 24, 48, 72, 96, 120}));
  rows.clear();
  w.HideWindow(false);
  for (;;) {
    rows.push_back(RowsOf(Shot(), x, top, bottom, back));
    if (!w.IsBusy()) break;
    w.FrameUpdate(1, false);
  }
  EXPECT_EQ(rows, (std::vector<int>{120, 96, 72, 48, 24, 0}));
  EXPECT_FALSE(unit->MesWin->Visible());
  // Skipping ends an animation in one frame.
  w.ShowWindow(false);
  w.FrameUpdate(1, true);
  EXPECT_EQ(w.State(), wsIdle);
  // The frame follows the same band.
  unit->MesFrame->SetVisible(true);
  unit->MesBack->SetVisible(false);
  w.HideWindow(false);
  w.FrameUpdate(1, false);
  w.FrameUpdate(1, false);
  // Two closing frames leave 120 − 2 × 24 = 72 rows of frame.
  EXPECT_EQ(RowsOf(Shot(), x, top, bottom, ColourOf("MesFrame.png")), 72);
}

TEST_F(SubWin, NovelWindowDimsWhatLiesBeneathOverFiveFrames) {
  TTextWindow& w = unit->NovelWindow();
  auto tone = [](int v) {
    // Each channel is scaled by v/128 and clamped at 255. A channel of 128 at v 64 becomes 128 ×
    // 64 >> 7 = 64.
    auto ch = [v](uint32_t c) { return std::min<uint32_t>(255, (c * uint32_t(v)) >> 7); };
    return (ch(kBackground >> 16) << 16) | (ch((kBackground >> 8) & 0xFF) << 8) | ch(kBackground & 0xFF);
  };
  w.ShowWindow(false);
  std::vector<uint32_t> seen, want;
  for (int v : {128, 116, 103, 90, 77, 64}) want.push_back(tone(v));
  for (;;) {
    seen.push_back(At(Shot(), 5, 5));
    if (!w.IsBusy()) break;
    w.FrameUpdate(1, false);
  }
  EXPECT_EQ(seen, want);
  seen.clear();
  want.clear();
  w.HideWindow(false);
  // Closing is sampled only while busy, so the last sample is 116. Once idle the background shows
  // untouched.
  for (int v : {64, 77, 90, 103, 116}) want.push_back(tone(v));
  while (w.IsBusy()) {
    seen.push_back(At(Shot(), 5, 5));
    w.FrameUpdate(1, false);
  }
  EXPECT_EQ(seen, want);
  EXPECT_EQ(At(Shot(), 5, 5), kBackground);
}

TEST_F(SubWin, TransparencyBlendsTheBackgroundOnly) {
  struct Case { int percent, level; };
  // The cases fit a level of 128 − percent × 128 / 100, with percent held to 0..100: 25 gives 96,
  // and −5 and 150 give 128 and 0.
  const Case cases[] = {{25, 96}, {100, 0}, {0, 128}, {-5, 128}, {150, 0}};
  TTextWindow& w = unit->MesWindow();
  w.ShowWindow(true);
  w.ShowText(kA, 0);
  const uint32_t back = ColourOf("MesBack.png"), frame = ColourOf("MesFrame.png");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.percent);
    unit->SetTransparency(c.percent);
    EXPECT_EQ(unit->Transparency(), c.level);
    unit->MesFrame->SetVisible(false);
    TZoRGBBits* shot = Shot();
    // Row 110 of the 120-row back lies below the text, so this point shows only the back blended
    // over the background.
    const uint32_t under = At(shot, 50 + 300, 322 + 110);
    const uint32_t want = c.level == 128 ? back : c.level == 0 ? kBackground : under;
    EXPECT_EQ(under, want);
    if (c.level == 96) {
      EXPECT_NE(under, back);
      EXPECT_NE(under, kBackground);
    }
    // Five pixels into the first glyph, which starts 10 right and 14 down from the window's
    // corner.
    EXPECT_EQ(At(shot, 50 + 10 + 5, 322 + 14 + 5), kWhite);  // the text stays
    unit->MesFrame->SetVisible(true);
    EXPECT_EQ(At(Shot(), 50 + 300, 322 + 110), frame);  // and so does the frame
  }
}

TEST_F(SubWin, RainStripWidthFollowsTheIntensity) {
  unit->SetRainStrip(0);
  // Intensity 0 gives a 30-pixel strip, and 255 gives the back's full 540.
  EXPECT_EQ(unit->MesRain->SizeX(), 30);
  unit->SetRainStrip(255);
  EXPECT_EQ(unit->MesRain->SizeX(), 540);
  unit->SetRainStrip(256);
  unit->SetRainStrip(-1);
  // The width stays 540 after −1, not the 30 that intensity 0 gives.
  EXPECT_EQ(unit->MesRain->SizeX(), 540);
}

TEST_F(SubWin, BacklogBarClampsEveryWayIn) {
  TNovelWindow& n = unit->NovelWindow();
  int calls = 0;
  unit->SetNovelCallbacks(nullptr, nullptr, nullptr, [&] { ++calls; });
  // Range 0 hides the bar and both buttons; range 24 shows them, with the position at the end.
  n.SetBacklogRange(0);
  EXPECT_FALSE(unit->BacklogBar->Visible());
  EXPECT_FALSE(unit->BacklogUp->Visible());
  EXPECT_FALSE(unit->BacklogDown->Visible());
  n.SetBacklogRange(24);
  EXPECT_TRUE(unit->BacklogBar->Visible() && unit->BacklogUp->Visible() && unit->BacklogDown->Visible());
  EXPECT_EQ(n.GetBacklogPos(), 24);
  EXPECT_EQ(unit->BacklogPos->OffsetY(), 322);
  for (int p = 0; p <= 24; ++p) {
    n.SetBacklogPos(p);
    // The thumb's y is p × 322 / 24, so position 12 sits at 161.
    ASSERT_EQ(unit->BacklogPos->OffsetY(), p * 322 / 24) << p;
  }
  struct Press { int y, pos; };
  for (const Press& p : {Press{-40, 0}, Press{0, 0}, Press{170, 12}, Press{340, 24}, Press{400, 24}}) {
    // The bar is 340 rows high, so the position is y × 24 / 340 held to 0..24: y 170 gives 12, and
    // y −40 and 400 give 0 and 24.
    unit->BacklogBarMouseDown(unit->BacklogBar, mbLeft, {}, 5, p.y);
    EXPECT_EQ(n.GetBacklogPos(), p.pos) << p.y;
    unit->BacklogBarMouseMove(unit->BacklogBar, TShiftState{ssLeft}, 5, p.y);
    EXPECT_EQ(n.GetBacklogPos(), p.pos) << p.y;
  }
  // Five presses, each with a down and a move, make 10 callback calls.
  EXPECT_EQ(calls, 10);
  n.SetBacklogPos(0);
  unit->BacklogUpClick(unit->BacklogUp);
  EXPECT_EQ(n.GetBacklogPos(), 0);
  unit->BacklogDownClick(unit->BacklogDown);
  EXPECT_EQ(n.GetBacklogPos(), 1);
  // The up click at position 0 leaves it there but still calls the callback, so up and down add
  // two calls.
  EXPECT_EQ(calls, 12);
}

TEST_F(SubWin, BacklogShowsInLightBlueAndBackToWhite) {
  TNovelWindow& n = unit->NovelWindow();
  // Reset leaves the one "AB" entry as the only backlog.
  GameData.Reset();
  GameData.AppendBacklog("AB");
  GameData.AdvanceBacklog();
  n.ShowWindow(true);
  n.ShowBacklog(0);
  EXPECT_TRUE(n.TextColour());
  // Backlog text is drawn in 0xD0D0FF, and its 2 bytes light 20 columns; SetTextColour(false)
  // redraws it white.
  EXPECT_EQ(At(unit->NovelText->Image(), 0, 0), 0xD0D0FFu);
  EXPECT_EQ(LitColumns(unit->NovelText, 0), 20);
  n.SetTextColour(false);
  EXPECT_EQ(At(unit->NovelText->Image(), 0, 0), kWhite);
}

TEST_F(SubWin, ClickCursorShowsOnceIdleAndVisible) {
  TTextWindow& m = unit->MesWindow();
  m.SetClickCursor(true);
  // The cursor stays hidden while the window is hidden and while it is still opening; it shows
  // only after the skip frame makes it idle.
  EXPECT_FALSE(unit->MesWait->Visible());
  m.ShowWindow(false);
  EXPECT_FALSE(unit->MesWait->Visible());
  m.FrameUpdate(1, true);
  EXPECT_TRUE(unit->MesWait->Visible());
  m.SetClickCursor(false);
  EXPECT_FALSE(unit->MesWait->Visible());
  TTextWindow& n = unit->NovelWindow();
  n.ShowWindow(true);
  n.LineFeed();
  n.ShowText("AB" + kA, 0);
  n.SetClickCursor(true);
  EXPECT_TRUE(unit->NovelWait->Visible());
  EXPECT_EQ(unit->NovelWait->OffsetX(), 60 + 4 * 10);
  EXPECT_EQ(unit->NovelWait->OffsetY(), 48 + 24);
}

TEST_F(SubWin, MouseButtonsReachTheirClosures) {
  std::vector<std::string> log;
  auto note = [&log](const char* what) { return [&log, what] { log.push_back(what); }; };
  unit->SetMesCallbacks(note("left"), note("right"), note("middle"), note("look"), note("auto"), note("skip"));
  unit->SetNovelCallbacks(note("nleft"), note("nright"), note("nmiddle"), nullptr);
  unit->MesWindow().ShowWindow(true);
  // Right and middle downs go to the message handler directly, and the novel left down to its own
  // handler. The rig's clicks then reach the skip, look and back panels.
  unit->MesWinMouseDown(unit->MesBack, mbRight, {}, 0, 0);
  unit->MesWinMouseDown(unit->MesBack, mbMiddle, {}, 0, 0);
  unit->NovelWinMouseDown(unit->NovelWin, mbLeft, {}, 0, 0);
  rig->Step();
  EXPECT_TRUE(rig->Click("MesSkip"));
  EXPECT_TRUE(rig->Click("MesLook"));
  EXPECT_TRUE(rig->Click("MesBack"));
  EXPECT_EQ(log, (std::vector<std::string>{"right", "middle", "nleft", "skip", "look", "left"}));
}

// Both windows are left opening and a reveal is under way when the unit is deleted.
TEST_F(SubWin, DeletedMidAnimationLeavesNothingBehind) {
  unit->MesWindow().ShowWindow(false);
  unit->NovelWindow().ShowWindow(false);
  unit->MesWindow().ShowText(kA + kA, 100);
  unit->MesWindow().FrameUpdate(1, false);
  EXPECT_GT(MemMan->Count(), 0u);
  unit->Detach();
  MemMan->Delete(unit);
  // countBefore was taken before the unit was made, so every object it created, including the
  // animation's, is freed by the delete.
  EXPECT_EQ(MemMan->Count(), countBefore);
  // A frame then runs with the unit gone.
  rig->Step();
}

}  // namespace
}  // namespace subwin
