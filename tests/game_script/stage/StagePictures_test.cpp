/*
 * Tests how the stage unit resolves and loads background pictures and character pictures. The main
 * test drives LoadBackground from a table of requests. Each request gives a background number, day
 * part, weather and rain level, and the files the test writes into the fixture's EvBG_Pak folder.
 * Each row checks the resolved number and variant, the character tone, the filter, the weather
 * kind, the mask panels, the picture-seen flags and the top-left pixel, at pixel depths 3 and 4.
 * Every background file is a solid colour built from its number and variant letter, so the pixel
 * read back shows which file was chosen. The other tests cover characters taking the background's
 * tone and sepia filter, slot placement and fallbacks, clamping of extreme eye and feature
 * positions, and resolution from a packed EvBG.pak whose names differ in case.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/base/Zocpuid.h"
#include "game/script/stage/StageU.h"
#include "game/shell/records/GameRecords.h"
#include "tests/game_script/stage/StageFixture.h"
#include "tests/support/game/ShellPack.h"

namespace {

using stagefix::Bmp;
using stagefix::PixelAt;
using stagefix::Png;
using stagefix::Solid;
using Colour = std::array<uint8_t, 3>;

class StagePicturesTest : public stagefix::StageFixture {
 protected:
  // Deletes every file in EvBG_Pak except BGAnime.csv, so each table row sees only its own files
  // while the animation table written at the start of the test stays in place.
  void ClearBG() {
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path() / "EvBG_Pak"))
      if (entry.path().filename() != "BGAnime.csv") std::filesystem::remove(entry.path());
  }
};

// A background file of number m (variant letter or 's' for a still) in a
// colour that names it.
Colour ColourOf(int m, char letter) { return {uint8_t(m & 0xFF), uint8_t(letter), 0x55}; }
// An 8x8 (by default) solid BMP whose pixel reads back as {m & 0xFF, 's', 0x55}; for example
// Still(7) reads as {7, 's', 0x55}.
std::string Still(int m, int w = 8, int h = 8) {
  const Colour c = ColourOf(m, 's');
  return Bmp(w, h, Solid(c[0], c[1], c[2]));
}
// The same solid 8x8 picture as a PNG, coloured by its variant letter, so Animated(24, 'a') and
// Still(24) read back differently.
std::string Animated(int m, char letter) {
  const Colour c = ColourOf(m, letter);
  return Png(8, 8, Solid(c[0], c[1], c[2]), false);
}

// One background request and its expected outcome: resolved and variant are the expected
// ResolvedNumber and ResolvedVariant (-1 when a still is chosen); tone, filter and kind are the
// expected CharTone, Filter and weather kind; pixel is compared only when filter is 0.
struct ResolutionRow {
  const char* name;
  int32_t b;
  int day, weather, rain;
  std::vector<std::pair<std::string, std::string>> files;
  int32_t resolved;
  int variant;
  int tone, filter, kind;
  bool masks;
  int seen;  // the picture-seen flag set, -1 none
  Colour pixel;
};

// The expected top-left pixel for rows whose picture shows black.
constexpr Colour kBlack{0, 0, 0};

TEST_F(StagePicturesTest, ResolutionTable) {
  // Columns are number, variant letter, frame count and ticks per frame; number 64 appears twice,
  // and no vlan064b.png is ever written, so its row must fall back to the still.
  WriteBG("BGAnime.csv",
          "row,#number,#variant,#frames,#ticks\n"
          "#,24,a,1,0\n"
          "#,34,c,4,3\n"
          "#,44,d,1,0\n"
          "#,64,b,1,0\n"
          "#,64,b,1,0\n");
  std::string half;
  {
    // 648 columns: the first 640 are {1,2,3} and the last 8 are {7,8,9}; the row for 745 reads
    // this file as vlbg545.bmp and expects {7,8,9} at (0,0).
    half = Bmp(648, 4, [](int x, int) { return x < 640 ? stagefix::Texel{1, 2, 3, 255} : stagefix::Texel{7, 8, 9, 255}; });
  }
  // Rows that name fallbacks write only some of the candidates. For example, "rainy evening tries
  // 5, 7, 4, 0" has no 5, so 7 is taken. In "rainy night", 20 + 4 = 24 matches table row a, so
  // vlan024a.png is loaded with variant 0. The sepia row's pixel is never compared, because its
  // filter is 1.
  const ResolutionRow rows[] = {
      {"day, clear", 5, 0, 0, 4, {{"vlbg000.bmp", Still(0)}}, 0, -1, 0, 0, 0, true, -1, ColourOf(0, 's')},
      {"evening outdoors", 5, 1, 0, 4, {{"vlbg001.bmp", Still(1)}}, 1, -1, 3, 0, 0, true, -1, ColourOf(1, 's')},
      {"evening indoors", 1005, 1, 0, 4, {{"vlbg001.bmp", Still(1)}}, 1, -1, 4, 0, 0, true, -1, ColourOf(1, 's')},
      {"night outdoors", 5, 2, 0, 4, {{"vlbg002.bmp", Still(2)}}, 2, -1, 5, 0, 0, true, -1, ColourOf(2, 's')},
      {"night indoors", 1005, 2, 0, 4, {{"vlbg002.bmp", Still(2)}}, 2, -1, 6, 0, 0, true, -1, ColourOf(2, 's')},
      {"snow falls back to the day picture", 5, 0, 3, 4, {{"vlbg000.bmp", Still(0)}}, 0, -1, 1, 0, 2, true, -1,
       ColourOf(0, 's')},
      {"snow indoors", 1005, 0, 3, 4, {{"vlbg000.bmp", Still(0)}}, 0, -1, 2, 0, 0, true, -1, ColourOf(0, 's')},
      {"rainy evening tries 5, 7, 4, 0", 0, 1, 1, 4, {{"vlbg007.bmp", Still(7)}, {"vlbg004.bmp", Still(4)}}, 7, -1,
       1, 0, 0, true, -1, ColourOf(7, 's')},
      {"rainy evening, only 4", 0, 1, 1, 4, {{"vlbg004.bmp", Still(4)}, {"vlbg000.bmp", Still(0)}}, 4, -1, 1, 0, 0,
       true, -1, ColourOf(4, 's')},
      {"rainy morning tries 7, 5, 4, 0", 0, 3, 1, 4, {{"vlbg005.bmp", Still(5)}, {"vlbg004.bmp", Still(4)}}, 5, -1,
       1, 0, 0, true, -1, ColourOf(5, 's')},
      {"rainy night tries 6, 4, 0; the letter, then a, then a still", 20, 2, 2, 1,
       {{"vlan024a.png", Animated(24, 'a')}, {"vlbg020.bmp", Still(20)}}, 24, 0, 5, 0, 5, true, -1,
       ColourOf(24, 'a')},
      {"rain streaks at level 2 ask for c", 30, 0, 2, 2, {{"vlan034c.png", Animated(34, 'c')}}, 34, 2, 1, 0, 5, true,
       -1, ColourOf(34, 'c')},
      {"rain level 4 asks for d", 40, 0, 2, 4, {{"vlan044d.png", Animated(44, 'd')}}, 44, 3, 1, 0, 5, true, -1,
       ColourOf(44, 'd')},
      {"a letter without its file falls back to a still", 60, 0, 2, 1,
       {{"vlbg064.bmp", Still(64)}}, 64, -1, 1, 0, 5, true, -1, ColourOf(64, 's')},
      {"area 2 rains toward a point above", 2005, 0, 2, 4, {{"vlbg004.bmp", Still(4)}}, 4, -1, 1, 0, 6, true, -1,
       ColourOf(4, 's')},
      {"area 3 rains toward a point below", 3005, 0, 2, 4, {{"vlbg004.bmp", Still(4)}}, 4, -1, 1, 0, 7, true, -1,
       ColourOf(4, 's')},
      {"indoor rain without alpha has no streaks", 1005, 0, 2, 4, {{"vlbg004.bmp", Still(4)}}, 4, -1, 2, 0, 0, true,
       -1, ColourOf(4, 's')},
      {"997 is picture 10 without masks, kind 7", 997, 0, 2, 4, {{"vlbg014.bmp", Still(14)}}, 14, -1, 1, 0, 7,
       false, -1, ColourOf(14, 's')},
      {"sepia", 5, 0, 4, 4, {{"vlbg000.bmp", Still(0)}}, 0, -1, 0, 1, 3, true, -1,
       Colour{uint8_t((0 + 0 + 's' + 0x55) >> 3), uint8_t((0 + 0 + 's' + 0x55) / 5 + 0), 0}},
      {"event", 545, 0, 0, 4, {{"vlbg545.png", Png(8, 8, Solid(5, 4, 5), false)}}, 545, -1, 0, 0, 0, false, 45,
       Colour{5, 4, 5}},
      {"event without a flag", 640, 0, 0, 4, {{"vlbg640.jpg", ""}}, 640, -1, 0, 0, 0, false, -1, kBlack},
      {"right half", 745, 0, 0, 4, {{"vlbg545.bmp", half}}, 745, -1, 0, 0, 0, false, -1, Colour{7, 8, 9}},
      {"white", 998, 0, 0, 4, {}, 998, -1, 0, 0, 0, false, -1, Colour{255, 255, 255}},
      {"black", 999, 0, 0, 4, {{"vlbg999.bmp", Still(999)}}, 999, -1, 0, 0, 0, false, -1, kBlack},
      {"numbers from 900 find nothing", 950, 0, 0, 4, {{"vlbg950.bmp", Still(950)}}, 950, -1, 0, 0, 0, false, -1,
       kBlack},
      {"a negative number finds nothing", -15, 0, 0, 4, {}, -15, 0, 0, 0, 0, false, -1,
       kBlack},
  };
  // Creates a fresh stage at each depth, and all rows run against that one stage in order.
  for (const int depth : {3, 4}) {
    PixelBytes = depth;
    TStageUnit* stage = MakeStage();
    ASSERT_NE(stage, nullptr);
    TStageFields& f = stage->FieldsForTest();
    for (const auto& row : rows) {
      SCOPED_TRACE(::testing::Message() << row.name << " at depth " << depth);
      ClearBG();
      for (const auto& [name, bytes] : row.files) WriteBG(name, bytes);
      // A new TSysData clears the picture-seen flags, so the check below sees only the flag set by
      // this row's load.
      SysData = TSysData();
      // -999 matches no row's expected number, so the loader cannot treat the request as already
      // shown.
      f.ResolvedNumber = -999;  // force a load
      stage->SetBackground(row.b);
      stage->SetDayPart(row.day);
      stage->SetWeather(row.weather);
      stage->SetRainLevel(row.rain);
      stage->LoadBackground(false);
      EXPECT_EQ(f.ResolvedNumber, row.resolved);
      EXPECT_EQ(f.ResolvedVariant, row.variant);
      EXPECT_EQ(f.CharTone, row.tone);
      EXPECT_EQ(f.Filter, row.filter);
      EXPECT_EQ(f.BG[0].WeatherKind, row.kind);
      EXPECT_EQ(f.BG[0].MasksShown != 0, row.masks);
      EXPECT_EQ(stage->BGMaskTop->Visible(), row.masks);
      // The back weather panel shows for kind 2 (snow) and for kinds 5 to 7 (rain); the front
      // panel shows for snow and kind 3.
      EXPECT_EQ(stage->WeatherBack->Visible(), row.kind == 2 || row.kind >= 5);
      EXPECT_EQ(stage->WeatherFront->Visible(), row.kind == 2 || row.kind == 3);
      // Exactly one flag, row.seen, may be set among pictures 0..127; with seen at -1, none may be
      // set.
      for (int n = 0; n < 128; ++n) EXPECT_EQ(SysData.IsPictureSeen(n), n == row.seen) << n;
      if (row.filter == 0) {
        EXPECT_EQ(PixelAt(f.BG[0].Picture, 0, 0), row.pixel);
      }
      // Only this row uses a multi-frame entry: number 34, variant c, 4 frames of 3 ticks, stacked
      // into a strip 1920 = 4 × 480 rows high.
      if (row.name == std::string("rain streaks at level 2 ask for c")) {
        EXPECT_EQ(f.BG[0].FrameCount, 4);
        EXPECT_EQ(f.BG[0].FrameTicks, 3);
        EXPECT_EQ(f.BG[0].Picture->Height(), 1920);
      }
      // The same request again decodes nothing.
      ClearBG();
      // Every file is replaced with Still(99). A second decode would therefore change the pixel,
      // so an unchanged pixel shows the loaded picture was kept.
      for (const auto& [name, bytes] : row.files) WriteBG(name, Still(99));
      stage->LoadBackground(false);
      if (row.filter == 0) {
        EXPECT_EQ(PixelAt(f.BG[0].Picture, 0, 0), row.pixel);
      }
    }
    DropStage();
  }
}

// Checks that character bodies and eyes are scaled by the background's tone and, under sepia,
// recoloured. Both the MMX and the plain paths run and must give identical pixels.
TEST_F(StagePicturesTest, CharactersTakeToneAndFilter) {
  WriteBG("vlbg001.bmp", Still(1));
  WriteBG("vlbg000.bmp", Still(0));
  WriteCG("vlchr001.png", Png(20, 30, Solid(100, 100, 100), false));
  WriteCG("EyeAnime.csv", "row,#n,#x,#y\n#,1,2,3\n");
  WriteCG("vleye001.bmp", Bmp(4, 4, Solid(100, 100, 100)));
  for (const bool mmx : {false, true}) {
    TZoMmxOverrideScope scope(mmx);
    TStageUnit* stage = MakeStage();
    ASSERT_NE(stage, nullptr);
    const TStageFields& f = stage->Fields();
    stage->SetBackground(1);
    stage->SetDayPart(1);
    stage->LoadBackground(false);
    ASSERT_EQ(f.CharTone, 3);  // 0x80705c
    stage->SetCharacters(1, -1, -1, 0);
    stage->LoadCharacter(0, false);
    // Tone 3 scales the channels by 0x5c/128, 0x70/128 and 0x80/128: 100 becomes 9200 >> 7 = 71,
    // 11200 >> 7 = 87, and 100.
    EXPECT_EQ(PixelAt(f.Chars[0][0].Body, 5, 5), (Colour{uint8_t(100 * 0x5c >> 7), uint8_t(100 * 0x70 >> 7), 100}));
    EXPECT_EQ(PixelAt(f.Chars[0][0].Eye, 1, 1), (Colour{uint8_t(100 * 0x5c >> 7), uint8_t(100 * 0x70 >> 7), 100}));
    // Sepia under weather 4: s = 300.
    stage->SetDayPart(0);
    stage->SetWeather(4);
    stage->SetBackground(0);
    stage->LoadBackground(false);
    ASSERT_EQ(f.Filter, 1);
    // Clearing the slot first makes the next LoadCharacter decode the body again under the new
    // filter, rather than keep the toned copy.
    stage->SetCharacters(-1, -1, -1, 0);
    stage->LoadCharacter(0, false);
    stage->SetCharacters(1, -1, -1, 0);
    stage->LoadCharacter(0, false);
    // Expects 400 >> 3 = 50, 400 / 5 = 80 and 400 >> 2 = 100 for the grey body.
    EXPECT_EQ(PixelAt(f.Chars[0][0].Body, 5, 5), (Colour{400 >> 3, 400 / 5, 400 >> 2}));
    DropStage();
  }
}

TEST_F(StagePicturesTest, CharacterSlots) {
  // Number 3 has two eye rows and 5 has a row but no vleye005 file; vlchr002.png holds bytes that
  // are not a picture.
  WriteCG("EyeAnime.csv", "row,#n,#x,#y\n#,3,10,10\n#,3,20,20\n#,5,4,4\n");
  WriteCG("vleye003.bmp", Bmp(6, 8, Solid(9, 9, 9)));
  WriteCG("vlchr003.png", Png(50, 60, Solid(1, 2, 3), false));
  WriteCG("vlchr005.png", Png(50, 60, Solid(1, 2, 3), false));
  WriteCG("vlchr002.png", "not a picture");
  TStageUnit* stage = MakeStage();
  ASSERT_NE(stage, nullptr);
  const TStageFields& f = stage->Fields();

  // 999: an empty 16x16 character at the home position.
  stage->SetCharacters(999, -1, -1, 0);
  stage->LoadCharacter(0, false);
  EXPECT_TRUE(stage->CharLeft->Visible());
  EXPECT_EQ(stage->CharLeft->SizeX(), 16);
  // The 16-wide empty body is centred on x 160: 160 - 8 = 152; vertically (480 - 16) / 2 = 232.
  EXPECT_EQ(stage->CharLeft->OffsetX(), 160 - 8);
  EXPECT_EQ(stage->CharLeft->OffsetY(), (480 - 16) / 2);
  EXPECT_EQ(f.Level[0], 128);
  ASSERT_TRUE(f.Chars[0][0].BodyAlpha->Created());
  // Every alpha value of the empty body is 0, so it draws nothing.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) ASSERT_EQ(f.Chars[0][0].BodyAlpha->PGet(x, y), 0);

  // A missing body hides the slot and is tried again.
  stage->SetCharacters(-1, 4, -1, 0);
  stage->LoadCharacter(1, false);
  EXPECT_EQ(f.Shown[1], -1);
  EXPECT_FALSE(stage->CharCenter->Visible());
  WriteCG("vlchr004.png", Png(50, 60, Solid(1, 2, 3), false));
  stage->LoadCharacter(1, false);
  EXPECT_EQ(f.Shown[1], 4);
  EXPECT_TRUE(stage->CharCenter->Visible());
  // The 50-wide body is centred on the middle slot's x 320, giving 295.
  EXPECT_EQ(stage->CharCenter->OffsetX(), 320 - 25);
  EXPECT_EQ(stage->CharCenter->OffsetY(), 210);

  // An undecodable body still counts as showing.
  stage->SetCharacters(-1, -1, 2, 0);
  stage->LoadCharacter(2, false);
  EXPECT_EQ(f.Shown[2], 2);
  EXPECT_TRUE(stage->CharRight->Visible());
  EXPECT_FALSE(f.Chars[0][2].Body->Created());

  // Only the first matching eye row counts; a row without a file gives no
  // eyes.
  stage->SetCharacters(3, -1, 5, 0);
  stage->LoadCharacter(0, false);
  stage->LoadCharacter(2, false);
  // EyeX comes from the first row for number 3 (10, not 20); the BMP eye carries no alpha.
  EXPECT_EQ(f.Chars[0][0].EyeX, 10);
  EXPECT_EQ(f.Chars[0][0].EyeHasAlpha, 0);
  EXPECT_EQ(f.Chars[0][2].EyeX, -1);
  // Redraw must cope with a slot whose body never decoded and a slot without eyes.
  stage->Redraw();
}

// Table positions far outside 16 bits draw nowhere and nothing overflows.
TEST_F(StagePicturesTest, ExtremeTablePositionsDrawSafely) {
  // Row 1 holds the int32 limits and row 2 holds values beyond 32 bits. Rows 3 of both tables
  // place the third character's eye (64x96 at -40,-40) and feature (64x64 at 45,55) past every
  // edge of its 50x60 body.
  WriteCG("EyeAnime.csv",
          "row,#n,#x,#y\n#,1,2147483647,-2147483648\n#,2,-99999999999,99999999999\n#,3,-40,-40\n");
  WriteCG("FeaAnime.csv", "row,#n,#x,#y\n#,1,-2147483648,2147483647\n#,2,32767,-32768\n#,3,45,55\n");
  for (int n = 1; n <= 3; ++n) {
    WriteCG("vlchr00" + std::to_string(n) + ".png", Png(50, 60, Solid(1, 2, 3), false));
    WriteCG("vleye00" + std::to_string(n) + ".png", Png(64, 96, Solid(9, 9, 9, 200), true));
    WriteCG("vlfea00" + std::to_string(n) + ".bmp", Bmp(64, 64, Solid(7, 7, 7)));
  }
  TStageUnit* stage = MakeStage();
  ASSERT_NE(stage, nullptr);
  TStageFields& f = stage->FieldsForTest();
  stage->SetCharacters(1, 2, 3, 0);
  for (int slot = 0; slot < 3; ++slot) {
    stage->LoadCharacter(slot, false);
    f.Chars[0][slot].EyeFrame = 2;
    f.Chars[0][slot].FeatureFrame = 2;
    stage->MarkEyes(0, slot);
    stage->MarkFeature(0, slot);
  }
  // INT32_MAX and INT32_MIN from row 1 come back as the 16-bit limits 32767 and -32768.
  EXPECT_EQ(f.Chars[0][0].EyeX, 32767);
  EXPECT_EQ(f.Chars[0][0].EyeY, -32768);
  stage->Redraw();
  stage->RedrawDirty();
  // The third character's parts lie partly outside its body on every side.
  const int x0 = 480 - 25, y0 = 210;
  // The right slot's body starts at 480 - 25. Its bottom-right pixel (49, 59) lies inside the
  // feature drawn from (45, 55), so it shows the feature's {7,7,7}.
  EXPECT_EQ(PixelAt(stage->StagePanel->Image(), x0 + 49, y0 + 59), (Colour{7, 7, 7}));
}

}  // namespace

namespace {

// The same resolution from "EvBG.pak", whose names differ in case from
// the requests.
TEST_F(StagePicturesTest, ResolutionFromAPack) {
  const std::filesystem::path source = dir_.path() / "pack source";
  std::filesystem::create_directories(source);
  // Upper-case and mixed-case names test that lookups in the pack ignore case.
  zotest::WriteFileBytes(source / "BGANIME.CSV", "row,#number,#variant,#frames,#ticks\n#,24,a,1,0\n");
  zotest::WriteFileBytes(source / "VLAN024A.PNG", Animated(24, 'a'));
  zotest::WriteFileBytes(source / "VlBg020.Bmp", Still(20));
  zotest::WriteFileBytes(source / "VLBG007.BMP", Still(7));
  zotest::WriteFileBytes(source / "VLBG004.BMP", Still(4));
  ASSERT_TRUE(zotest::WriteShellPack(dir_.path() / "EvBG.pak", source));
  TStageUnit* stage = MakeStage();
  ASSERT_NE(stage, nullptr);
  TStageFields& f = stage->FieldsForTest();
  // One row shows that BGANIME.CSV was read from the pack.
  ASSERT_EQ(f.BGRows, 1);
  const struct {
    int32_t b;
    int day, weather, rain;
    int32_t resolved;
    int variant;
    Colour pixel;
  } rows[] = {
      {20, 2, 2, 1, 24, 0, ColourOf(24, 'a')},
      {0, 1, 1, 4, 7, -1, ColourOf(7, 's')},
      {0, 0, 1, 4, 4, -1, ColourOf(4, 's')},
      {20, 0, 0, 4, 20, -1, ColourOf(20, 's')},
  };
  // No load is forced here. Each row resolves to a number different from the one before it, so
  // every row decodes afresh.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.b);
    stage->SetBackground(row.b);
    stage->SetDayPart(row.day);
    stage->SetWeather(row.weather);
    stage->SetRainLevel(row.rain);
    stage->LoadBackground(false);
    EXPECT_EQ(f.ResolvedNumber, row.resolved);
    EXPECT_EQ(f.ResolvedVariant, row.variant);
    EXPECT_EQ(PixelAt(f.BG[0].Picture, 0, 0), row.pixel);
  }
}

}  // namespace
