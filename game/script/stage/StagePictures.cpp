// Which pictures the stage shows: a background number with the day part,
// the weather and the rain level names one file (with fallbacks), and the
// characters are tinted to the light of the background that was found.
//
// A background number B splits into area = B / 1000 and n = B % 1000, both
// truncated toward zero, so a negative B resolves by the same rules and
// finds nothing. Out-of-range day parts are kept as the script set them:
// they only name other candidates, which then usually do not exist.
#include <cstdio>

#include "game/script/stage/StageU.h"
#include "game/shell/GameGlobals.h"
#include "game/shell/assets/Pictures.h"
#include "game/shell/records/GameRecords.h"

namespace {

// Event numbers 700 to 799 show the right half of picture n - 200, drawn shifted one stage width
// to the left; 800 to 899 show the lower half of picture n - 300, shifted one stage height up. For
// 900 and above LoadBackground looks up no file at all.
constexpr int32_t kFirstRightHalf = 700;
constexpr int32_t kFirstLowerHalf = 800;
constexpr int32_t kFirstOther = 900;
// The ordinary background the map's backdrop shows.
constexpr int32_t kMapPicture = 10;
// A character slot that holds an empty 16x16 character.
constexpr int32_t kEmptyCharacter = 999;

// The tone value for ToneChange by character tone; 0 means untouched.
constexpr uint32_t kToneValues[7] = {0, 0x6d6d6d, 0x777777, 0x80705c, 0x808070, 0x5e5e6d, 0};

// The pattern must hold exactly one integer conversion. snprintf cuts the result at 31 characters.
// For example, "vlbg%03d" with 7 gives "vlbg007", with 1234 gives "vlbg1234", and with -5 gives
// "vlbg-05".
AnsiString NumberedName(const char* pattern, int32_t number) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, pattern, number);
  return buffer;
}

// Variants 0 to 3 become the letters a to d, and the name is always a .png. For example, number 12
// with variant 2 gives "vlan012c.png".
AnsiString FormatVariant(int32_t number, int variant) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "vlan%03d%c.png", number, char('a' + variant));
  return buffer;
}

// Works on the whole picture. Filter 1 is sepia and filter 2 is monochrome followed by negative;
// any other value leaves the picture unchanged.
void ApplyFilter(TZoRGBBits* picture, int filter) {
  if (picture == nullptr || !picture->Created()) return;
  const int32_t r = picture->Width() - 1, b = picture->Height() - 1;
  if (filter == 1) picture->Sepia(0, 0, r, b);
  if (filter == 2) {
    picture->Monochrome(0, 0, r, b);
    picture->Negative(0, 0, r, b);
  }
}

}  // namespace

// Variant -1 looks for the still picture vlbgNNN, trying the extensions in the listed order; the
// first that exists wins, and Row is left as it was. Any other variant is looked up in the
// animation table read from BGAnime.csv. Row is set only when that file exists, so
// LoadBackground's test found.Row >= 0 means an animated strip was found.
TStageUnit::TFoundFile TStageUnit::FindBackgroundFile(int32_t number, int variant) const {
  TFoundFile out;
  if (f_.BGFiles == nullptr) return out;
  if (variant == -1) {
    for (const char* ext : {".bmp", ".jpg", ".png", ".lzh"}) {
      const AnsiString name = NumberedName("vlbg%03d", number) + ext;
      if (f_.BGFiles->FileIsExist(name)) {
        out.Found = true;
        out.Name = name;
        return out;
      }
    }
    return out;
  }
  // Only the first row matching both number and variant decides. If its file is missing, later
  // rows with the same pair are not tried. Rows with a negative number never match.
  for (int i = 0; i < f_.BGRows; ++i) {
    const TBGATable& row = f_.BGTable[i];
    if (row.Number < 0 || row.Number != number || row.Variant != variant) continue;
    out.Name = FormatVariant(number, variant);
    out.Found = f_.BGFiles->FileIsExist(out.Name);
    if (out.Found) out.Row = i;
    return out;
  }
  return out;
}

void TStageUnit::LoadBackground(bool forTransition) {
  const int32_t request = f_.RequestedBackground;
  const int32_t area = request / kBackgroundsPerArea;
  int32_t n = request % kBackgroundsPerArea;
  // Areas 1, 4 and 5 count as indoor. Areas 2 and 4 make rain kind 6, areas 3 and 5 kind 7, and
  // any other area kind 5. For example, request 4012 gives area 4 and n 12: indoor, with kind 6.
  const bool indoor = area == 1 || area == 4 || area == 5;
  const bool kind6 = area == 2 || area == 4;
  bool kind7 = area == 3 || area == 5;
  int variant = -1;
  int tone = 0, filter = 0, kind = 0;
  int32_t offsetX = 0, offsetY = 0;
  // The map backdrop shows ordinary picture 10 and always takes rain kind 7, whatever its area.
  if (n == kMapBackground) {
    n = kMapPicture;
    kind7 = true;
  }
  TFoundFile found;
  int32_t resolved = n;
  // For an ordinary background the last digit is replaced by day-part candidates within its group
  // of ten. For example, n 34 with weather 1 and day part 1 gives base 30 and t 5, so the
  // candidates are 35, 37, 34 and 30, tried in that order.
  if (n < kFirstEventPicture) {
    const int32_t base = (n / 10) * 10;
    int32_t t = 0;
    const int weather = f_.Weather;
    // Weathers 1 to 3 move t up by four before the day part is added. Weather 2 chooses the rain
    // kind from the area. Weather 3 gives kind 2 only outdoors, weather 4 gives kind 3 and weather
    // 5 kind 4.
    if (weather == 1 || weather == 2) {
      t = 4;
      if (weather == 2) kind = kind6 ? 6 : kind7 ? 7 : 5;
    } else if (weather == 3) {
      t = 4;
      if (!indoor) kind = 2;
    } else if (weather == 4) {
      kind = 3;
    } else if (weather == 5) {
      kind = 4;
    }
    static constexpr int kRainVariant[5] = {0, 1, 2, 3, 3};
    // Only rain picks a variant from the rain level, mapping levels 0 to 4 to 0, 1, 2, 3, 3. Every
    // other weather asks for variant 0, the "a" strip.
    variant = weather == 2 && f_.RainLevel >= 0 && f_.RainLevel < 5 ? kRainVariant[f_.RainLevel] : 0;
    t += f_.DayPart;
    std::vector<int32_t> candidates;
    if (t == 5) candidates = {5, 7, 4, 0};
    else if (t == 6) candidates = {6, 4, 0};
    else if (t == 7) candidates = {7, 5, 4, 0};
    else candidates = {t, 0};
    // Each candidate is tried as the requested variant, then as variant 0 if a rain variant 1 to 3
    // was missing, then as a still picture. The first candidate with any file wins and keeps the
    // variant that was found; if none is found, resolved stays n and variant keeps its requested
    // value.
    for (const int32_t c : candidates) {
      const int32_t m = base + c;
      int v = variant;
      found = FindBackgroundFile(m, v);
      if (!found.Found && v >= 1 && v <= 3) {
        found = FindBackgroundFile(m, 0);
        if (found.Found) v = 0;
      }
      if (!found.Found) {
        found = FindBackgroundFile(m, -1);
        if (found.Found) v = -1;
      }
      if (found.Found) {
        resolved = m;
        variant = v;
        break;
      }
    }
    // The tone follows t only when a file was found. t 0 or 3 leaves the tone at 0. Tone 6, for
    // indoor t 2 or 6, maps to 0 in kToneValues, so it also leaves characters untouched.
    if (found.Found) {
      if (t == 1) tone = indoor ? 4 : 3;
      else if (t == 2 || t == 6) tone = indoor ? 6 : 5;
      else if (t == 4 || t == 5 || t == 7) tone = indoor ? 2 : 1;
    }
    if (weather == 4) filter = 1;
    if (weather == 5) filter = 2;
  } else {
    // Event pictures are always looked up as still pictures, never as animated variants.
    variant = -1;
    if (n >= kFirstRightHalf && n < kFirstLowerHalf) {
      found = FindBackgroundFile(n - 200, -1);
      offsetX = -kAdvStageWidth;
    } else if (n >= kFirstLowerHalf && n < kFirstOther) {
      found = FindBackgroundFile(n - 300, -1);
      offsetY = -kAdvStageHeight;
    } else if (n < kFirstRightHalf) {
      found = FindBackgroundFile(n, -1);
    }
  }
  // The request is recorded as applied even when no file was found.
  f_.AppliedBackground = request;
  f_.CharTone = tone;

  // Only a new number, variant or filter reloads the picture. A change of weather kind alone keeps
  // the picture but rebuilds the weather layers below.
  const bool changed = resolved != f_.ResolvedNumber || variant != f_.ResolvedVariant || filter != f_.Filter;
  if (changed) {
    f_.ResolvedNumber = resolved;
    f_.ResolvedVariant = int8_t(variant);
    f_.Filter = filter;
  }
  TBGStat& record = f_.BG[0];
  if (changed || kind != record.WeatherKind) {
    // Only event pictures whose offset from the first event number lies within the seen-flag range
    // are marked seen.
    if (resolved >= kFirstEventPicture && resolved - kFirstEventPicture < TSysData::kSeenFlags)
      SysData.SetPictureSeen(resolved - kFirstEventPicture);
    // An animated variant takes its frame count from the table row that was found; a still picture
    // has one frame.
    const int32_t frames = variant != -1 && found.Row >= 0 ? f_.BGTable[found.Row].Frames : 1;
    // In a transition the old record 0 moves to record 1 and a fresh record 0 is made. If nothing
    // changed, record 1 shares record 0's pictures instead, through the Shared flag. In both cases
    // the second background is switched on.
    if (forTransition) {
      if (changed) {
        BGStatMove(1, 0);
        BGStatCreate(0, frames);
      } else {
        BGStatShare(1, 0);
      }
      f_.SecondBG = 1;
    } else if (!record.Created || frames != record.FrameCount) {
      BGStatRelease(0);
      BGStatCreate(0, frames);
    }
    if (changed) {
      record.FrameTicks = variant != -1 && found.Row >= 0 ? f_.BGTable[found.Row].Ticks : 0;
      record.MasksShown = 0;
      // The alpha is released before loading, so nothing of the previous picture's alpha remains
      // for the indoor rain test below.
      if (record.Alpha != nullptr) record.Alpha->Release();
      if (resolved == kBlackBackground) {
        record.Picture->BoxFill(0, 0, kAdvStageWidth - 1, kAdvStageHeight - 1, 0);
      } else if (resolved == kWhiteBackground) {
        record.Picture->BoxFill(0, 0, kAdvStageWidth - 1, kAdvStageHeight - 1, 0xffffff);
      } else if (found.Found) {
        SetGnyKey(0);
        if (!LoadPictureInto(record.Picture, record.Alpha, found.Name, offsetX, offsetY, f_.BGFiles))
          record.Picture->Cls();
        // The top and bottom masks are shown only over ordinary backgrounds, never over event
        // pictures or the map backdrop.
        if (resolved < kFirstEventPicture && request != kMapBackground) record.MasksShown = 1;
        ApplyFilter(record.Picture, filter);
      } else {
        record.Picture->Cls();
      }
    }
    record.WeatherKind = kind;
    // Indoor rain needs a background with a created alpha; without one the weather kind falls back
    // to 0 and no weather layer shows.
    if (indoor && f_.Weather == 2 && (record.Alpha == nullptr || !record.Alpha->Created())) record.WeatherKind = 0;
    record.RainLevel = f_.RainLevel;
    ShowWeatherLayers(record.WeatherKind, WeatherBack, WeatherFront);
    BGMaskTop->SetVisible(record.MasksShown != 0);
    BGMaskBtm->SetVisible(record.MasksShown != 0);
    BGPanel->SetModify();
    // Kinds 0 and 4 start no weather animation; kind 4 only hides both weather layers.
    switch (record.WeatherKind) {
      case 1: case 2: case 3: case 5: case 6: case 7: InitWeather(); break;
      default: break;
    }
  }
  // The rain level is stored even when nothing was reloaded.
  record.RainLevel = f_.RainLevel;
}

// Kinds 1 and 2 show both layers, kind 3 only the front layer, and kinds 5 and above only the back
// layer. Kinds 0 and 4 hide both. Only a visible layer is marked for redraw.
void TStageUnit::ShowWeatherLayers(int kind, TZoRGBPanel* back, TZoRGBPanel* front) {
  const bool showBack = kind == 1 || kind == 2 || kind >= 5;
  const bool showFront = kind == 1 || kind == 2 || kind == 3;
  back->SetVisible(showBack);
  front->SetVisible(showFront);
  if (showBack) back->SetModify();
  if (showFront) front->SetModify();
}

// The tone and filter come from the last LoadBackground, so characters loaded afterwards match its
// light. An out-of-range tone value tints nothing.
void TStageUnit::TintAndFilter(TZoRGBBits* picture) const {
  if (picture == nullptr || !picture->Created()) return;
  const uint32_t tone = f_.CharTone >= 0 && f_.CharTone < 7 ? kToneValues[f_.CharTone] : 0;
  if (tone != 0) picture->ToneChange(0, 0, picture->Width() - 1, picture->Height() - 1, tone);
  ApplyFilter(picture, f_.Filter);
}

// Slots 0, 1 and 2 are centred at x 160, 320 and 480 and centred vertically. For example, a panel
// 200 pixels wide in slot 1 gets offset 320 - 100 = 220.
void TStageUnit::PlaceHome(int slot, TZoRGBPanel* panel) {
  panel->SetOffsetX(160 * (slot + 1) - panel->SizeX() / 2);
  panel->SetOffsetY((kAdvStageHeight - panel->SizeY()) / 2);
}

// The first table row matching the character number decides. A .png supplies an alpha and takes
// priority over a .bmp, which loads without one. If neither file exists the part is not loaded and
// the result is false, and later rows are not tried. On success the part's table position is
// stored and its animation counters are reset.
bool TStageUnit::LoadPart(TCharStat& record, int32_t number, bool feature) {
  const int32_t rows = feature ? f_.FeaRows : f_.EyeRows;
  for (int i = 0; i < rows; ++i) {
    const int32_t rowNumber = feature ? f_.FeaTable[i].Number : f_.EyeTable[i].Number;
    if (rowNumber < 0 || rowNumber != number) continue;
    const char* stem = feature ? "vlfea%03d" : "vleye%03d";
    TZoRGBBits* picture = feature ? record.Feature : record.Eye;
    TZoAlpha* alpha = feature ? record.FeatureAlpha : record.EyeAlpha;
    const AnsiString png = NumberedName(stem, number) + ".png";
    const AnsiString bmp = NumberedName(stem, number) + ".bmp";
    uint8_t hasAlpha = 0;
    if (f_.CharFiles->FileIsExist(png)) {
      LoadPictureInto(picture, alpha, png, 0, 0, f_.CharFiles);
      hasAlpha = 1;
    } else if (f_.CharFiles->FileIsExist(bmp)) {
      LoadPictureInto(picture, nullptr, bmp, 0, 0, f_.CharFiles);
    } else {
      return false;
    }
    TintAndFilter(picture);
    const int32_t x = feature ? f_.FeaTable[i].X : f_.EyeTable[i].X;
    const int32_t y = feature ? f_.FeaTable[i].Y : f_.EyeTable[i].Y;
    if (feature) {
      record.FeatureHasAlpha = hasAlpha;
      record.FeatureX = x;
      record.FeatureY = y;
      record.FeatureCounter = 0;
      record.FeatureFrame = 0;
    } else {
      record.EyeHasAlpha = hasAlpha;
      record.EyeX = x;
      record.EyeY = y;
      record.BlinkTimer = 0;
      record.EyeFrame = 0;
    }
    return true;
  }
  return false;
}

// Nothing happens while the slot already shows its request. In a transition the current record
// moves to row 1, so the outgoing character can still be drawn while row 0 is rebuilt.
void TStageUnit::LoadCharacter(int slot, bool forTransition) {
  if (f_.Shown[slot] == f_.Requested[slot]) return;
  if (forTransition) {
    CharStatMove(1, slot, 0, slot);
    f_.SecondRows[slot] = 1;
  }
  f_.Shown[slot] = f_.Requested[slot];
  CharStatCreate(0, slot);
  TCharStat& record = Char(0, slot);
  TZoRGBPanel* panel = PanelTable[slot];
  const int32_t n = f_.Shown[slot];
  // A negative number hides the slot. Number 999 gives an empty 16x16 character with a fully
  // cleared alpha.
  if (n < 0) {
    panel->SetVisible(false);
  } else if (n == kEmptyCharacter) {
    panel->SetSizeX(16);
    panel->SetSizeY(16);
    record.Body->SetWidth(16);
    record.Body->SetHeight(16);
    record.Body->Create();
    record.BodyAlpha->SetWidth(16);
    record.BodyAlpha->SetHeight(16);
    record.BodyAlpha->Create();
    record.BodyAlpha->Fill(0);
    PlaceHome(slot, panel);
    panel->SetVisible(true);
    f_.Level[slot] = 128;
  } else {
    const AnsiString name = NumberedName("vlchr%03d.png", n);
    if (!f_.CharFiles->FileIsExist(name)) {
      // Shown becomes -1 while Requested keeps the number, so a later call tries the load again.
      f_.Shown[slot] = -1;
      panel->SetVisible(false);
    } else {
      LoadPictureInto(record.Body, record.BodyAlpha, name, 0, 0, f_.CharFiles);
      if (record.Body->Created()) {
        panel->SetSizeX(record.Body->Width());
        panel->SetSizeY(record.Body->Height());
      }
      TintAndFilter(record.Body);
      PlaceHome(slot, panel);
      panel->SetVisible(true);
      f_.Level[slot] = 128;
      // The eye and feature parts are found by the same number as the body and are tinted the same
      // way in LoadPart.
      LoadPart(record, n, false);
      LoadPart(record, n, true);
    }
  }
  panel->SetModify();
}
