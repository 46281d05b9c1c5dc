// The stage's set-up, release and reset, its three tables and its records.
//
// Ownership: the stage owns its two file managers, the mask pictures, the
// snow picture, the table blocks and every record picture; all are made and
// freed through the memory manager. A background record either owns its
// picture and alpha or, while the shared flag is set, borrows record 0's;
// a released record holds no pointers in either case, so "has a picture"
// is a plain pointer test everywhere. Release may run at any point of a
// failed set-up: every step it undoes tolerates what was never made.
#include "game/script/stage/StageU.h"

#include <algorithm>
#include <cctype>

#include "core/base/Zolimits.h"
#include "core/text/Zocsvread.h"
#include "game/shell/GameGlobals.h"
#include "game/shell/assets/Pictures.h"
#include "game/shell/flow/PanelBuilder.h"
#include "rtl/Sysutils.h"

namespace {

// This is the height of the four mask panels at construction. Setup then moves each bottom mask so
// that it ends at the stage's lower edge.
constexpr int32_t kMaskHeight = 60;
// Table positions are clamped to this range when they are read, so that
// the offset arithmetic of the eye and feature parts stays in 32 bits.
constexpr int32_t kTableCoordMin = -32768;
constexpr int32_t kTableCoordMax = 32767;

// Every record picture takes 32-bit depth when PixelBytes is 4 and 24-bit otherwise; the line
// kernels accept only these two depths.
TBitDepth WorkingDepth() { return PixelBytes.load() == 4 ? bd32 : bd24; }

int32_t ClampCoord(int v) { return std::clamp<int32_t>(v, kTableCoordMin, kTableCoordMax); }

// The variant letter of a "BGAnime.csv" cell: a to d, in either case.
uint8_t VariantOf(const AnsiString& cell) {
  // Only the first character counts, in either case. For example, "B2" gives 1; an empty cell or a
  // letter beyond d gives kNoVariant.
  if (cell.empty()) return TBGATable::kNoVariant;
  const char c = char(std::tolower(static_cast<unsigned char>(cell[0])));
  return c >= 'a' && c <= 'd' ? uint8_t(c - 'a') : TBGATable::kNoVariant;
}

// Opens name from files and reads it as a table; rows gets the row count
// and block the rows, filled by fill(reader, row, entry).
template <class Row, class Fill>
void ReadTable(TFileMan* files, const char* name, Row*& block, int32_t& rows, Fill fill) {
  // rows is zeroed first, so a missing file manager, file, reader or block leaves an empty table,
  // and every loop over rows does nothing.
  rows = 0;
  if (files == nullptr) return;
  TStream* stream = files->Open(name);
  if (stream == nullptr) return;
  TZoCsvRead* reader = MemMan->Create<TZoCsvRead>();
  if (reader != nullptr) {
    reader->Read(stream);
    const int n = reader->GetSizeY();
    if (n > 0) {
      block = MemMan->Alloc<Row>(static_cast<unsigned long>(n));
      if (block != nullptr) {
        // rows is set only once the block exists, so a nonzero count always has rows behind it.
        rows = n;
        for (int y = 0; y < n; ++y) fill(*reader, y, block[y]);
      }
    }
    MemMan->Delete(reader);
  }
  // The stream is closed whenever it was opened, whether or not reading succeeded.
  files->Close(stream);
}

}  // namespace

// The panels as the form declares them, in its order: a parent draws its
// children in this order, a later child over an earlier one.
TStageUnit::TStageUnit(TComponent* AOwner) : TScreenModule(AOwner) {
  using S = TStageUnit;
  TPanelBuilder<S> b(this);
  b.Panel(StagePanel, "StagePanel").Root("adventure screen").AutoSize(false)
      .OnDraw(ZO_HANDLER(S::StagePanelDraw)).OnMouseDown(ZO_HANDLER(S::StagePanelMouseDown));
  b.Panel(BGPanel, "BGPanel").AutoSize(false).OnDraw(ZO_HANDLER(S::BGPanelDraw));
  b.Panel(WeatherBack, "WeatherBack").Parent("BGPanel").Hidden().NoMouse().AutoSize(false)
      .OnDraw(ZO_HANDLER(S::WeatherBackDraw));
  b.Panel(BGMaskTop, "BGMaskTop").Parent("BGPanel").Size(kAdvStageWidth, kMaskHeight).Hidden().NoMouse();
  // The bottom masks start at offset 580; Setup moves them again once their size is known.
  b.Panel(BGMaskBtm, "BGMaskBtm").Parent("BGPanel").Size(kAdvStageWidth, kMaskHeight).Hidden().NoMouse().OffsetY(580);
  b.Panel(OutCharRight, "OutCharRight").Parent("BGPanel").Hidden().NoMouse().OnDraw(ZO_HANDLER(S::OutCharRightDraw));
  b.Panel(OutCharLeft, "OutCharLeft").Parent("BGPanel").Hidden().NoMouse().OnDraw(ZO_HANDLER(S::OutCharLeftDraw));
  b.Panel(OutCharCenter, "OutCharCenter").Parent("BGPanel").Hidden().NoMouse()
      .OnDraw(ZO_HANDLER(S::OutCharCenterDraw));
  b.Panel(CharRight, "CharRight").Parent("BGPanel").Hidden().NoMouse().OnDraw(ZO_HANDLER(S::CharRightDraw));
  b.Panel(CharLeft, "CharLeft").Parent("BGPanel").Hidden().NoMouse().OnDraw(ZO_HANDLER(S::CharLeftDraw));
  b.Panel(CharCenter, "CharCenter").Parent("BGPanel").Hidden().NoMouse().OnDraw(ZO_HANDLER(S::CharCenterDraw));
  b.Panel(WeatherFront, "WeatherFront").Parent("BGPanel").Hidden().NoMouse().AutoSize(false)
      .OnDraw(ZO_HANDLER(S::WeatherFrontDraw));
  b.Panel(BGPanel2, "BGPanel2").AutoSize(false).OnDraw(ZO_HANDLER(S::BGPanel2Draw));
  b.Panel(WeatherBack2, "WeatherBack2").Parent("BGPanel2").Hidden().NoMouse().AutoSize(false)
      .OnDraw(ZO_HANDLER(S::WeatherBack2Draw));
  b.Panel(BGMaskTop2, "BGMaskTop2").Parent("BGPanel2").Size(kAdvStageWidth, kMaskHeight).Hidden().NoMouse();
  b.Panel(BGMaskBtm2, "BGMaskBtm2").Parent("BGPanel2").Size(kAdvStageWidth, kMaskHeight).Hidden().NoMouse()
      .OffsetY(580);
  b.Panel(CharRight2, "CharRight2").Parent("BGPanel2").Hidden().NoMouse().OnDraw(ZO_HANDLER(S::CharRight2Draw));
  b.Panel(CharLeft2, "CharLeft2").Parent("BGPanel2").Hidden().NoMouse().OnDraw(ZO_HANDLER(S::CharLeft2Draw));
  b.Panel(CharCenter2, "CharCenter2").Parent("BGPanel2").Hidden().NoMouse().OnDraw(ZO_HANDLER(S::CharCenter2Draw));
  b.Panel(WeatherFront2, "WeatherFront2").Parent("BGPanel2").Hidden().NoMouse().AutoSize(false)
      .OnDraw(ZO_HANDLER(S::WeatherFront2Draw));

  // Entries 0 to 2 are the current left, centre and right characters, 3 to 5 the outgoing ones and
  // 6 to 8 those on the second background. LoadCharacter indexes slot and MarkPart indexes 6 +
  // slot.
  TZoRGBPanel* const table[9] = {CharLeft,     CharCenter,  CharRight,   OutCharLeft, OutCharCenter,
                                 OutCharRight, CharLeft2,   CharCenter2, CharRight2};
  std::copy(std::begin(table), std::end(table), PanelTable);
}

// Created is set only at the end of a successful Setup, and a failed Setup has already released
// everything.
TStageUnit::~TStageUnit() {
  if (f_.Created) Release();
}

// Any step returning false, or throwing, runs Release, which tolerates a partial set-up. An
// exception is then thrown on. StageState and Created are set only after every step has succeeded.
bool TStageUnit::Setup(TFileMan* main) {
  TScreenModule::Setup(main);
  f_.MainFiles = main;
  const auto ok = [&] {
    f_.BGFiles = MemMan->CreateVCL<TFileMan>();
    f_.CharFiles = MemMan->CreateVCL<TFileMan>();
    if (f_.BGFiles == nullptr || f_.CharFiles == nullptr) return false;
    // Each file manager tries its pack first and falls back to a folder of the same contents.
    if (!f_.BGFiles->InitPack("EvBG.pak")) f_.BGFiles->InitDir("EvBG_Pak");
    if (!f_.CharFiles->InitPack("EvCG.pak")) f_.CharFiles->InitDir("EvCG_Pak");
    BGPanel->AllCreate();
    BGPanel2->AllCreate();
    StagePanel->AllCreate();
    if (!LoadPicture(f_.MaskTop, &f_.MaskTopAlpha, "StageMaskT.png", main)) return false;
    if (!LoadPicture(f_.MaskBtm, &f_.MaskBtmAlpha, "StageMaskB.png", main)) return false;
    if (!CreateBlankPanelPicture(StagePanel, 0)) return false;
    // BGStatCreate throws on failure, and the catch below releases the stage.
    BGStatCreate(0, 1);
    BGPanel->SetMaskMode(0);
    BGPanel2->SetMaskMode(0);
    for (TZoRGBPanel* weather : {WeatherBack, WeatherFront, WeatherBack2, WeatherFront2}) weather->SetMaskMode(3);
    for (TZoRGBPanel* top : {BGMaskTop, BGMaskTop2}) {
      top->SetImage(f_.MaskTop);
      top->SetAlpha(f_.MaskTopAlpha);
      top->SetMaskMode(1);
    }
    for (TZoRGBPanel* bottom : {BGMaskBtm, BGMaskBtm2}) {
      bottom->SetImage(f_.MaskBtm);
      bottom->SetAlpha(f_.MaskBtmAlpha);
      bottom->SetMaskMode(1);
      // SizeY is read after SetImage, so each bottom mask lines up with the stage's lower edge.
      bottom->SetOffsetY(kAdvStageHeight - bottom->SizeY());
    }
    // The tables are read from the background and character file managers, so this must follow
    // their initialisation above.
    ReadTables();
    for (TZoRGBPanel* panel : PanelTable) panel->SetMaskMode(3);
    if (!LoadPicture(f_.Snow, nullptr, "Snow.bmp", main)) return false;
    effect_.Reset();
    f_.StageState = 1;
    f_.Created = 1;
    return true;
  };
  bool done = false;
  try {
    done = ok();
  } catch (...) {
    Release();
    throw;
  }
  if (!done) Release();
  return done;
}

// BGAnime.csv gives number, variant letter, frame count and ticks per frame. EyeAnime.csv and
// FeaAnime.csv give number and position, with the position clamped.
void TStageUnit::ReadTables() {
  ReadTable(f_.BGFiles, "BGAnime.csv", f_.BGTable, f_.BGRows, [](const TZoCsvRead& csv, int y, TBGATable& row) {
    row.Number = csv.GetValue(0, y);
    row.Variant = VariantOf(csv.GetAnsiString(1, y));
    row.Frames = csv.GetValue(2, y);
    row.Ticks = csv.GetValue(3, y);
  });
  ReadTable(f_.CharFiles, "EyeAnime.csv", f_.EyeTable, f_.EyeRows, [](const TZoCsvRead& csv, int y, TEyeTable& row) {
    row.Number = csv.GetValue(0, y);
    row.X = ClampCoord(csv.GetValue(1, y));
    row.Y = ClampCoord(csv.GetValue(2, y));
  });
  ReadTable(f_.CharFiles, "FeaAnime.csv", f_.FeaTable, f_.FeaRows, [](const TZoCsvRead& csv, int y, TFeaTable& row) {
    row.Number = csv.GetValue(0, y);
    row.X = ClampCoord(csv.GetValue(1, y));
    row.Y = ClampCoord(csv.GetValue(2, y));
  });
}

// The masks are deleted first, and their panels then drop their pointers to them. With shared
// records, whichever record is released first only drops its pointers and clears Shared, so the
// pictures are freed once.
void TStageUnit::Release() {
  MemMan->Delete(f_.MaskTop);
  MemMan->Delete(f_.MaskTopAlpha);
  MemMan->Delete(f_.MaskBtm);
  MemMan->Delete(f_.MaskBtmAlpha);
  for (TZoRGBPanel* panel : {BGMaskTop, BGMaskTop2, BGMaskBtm, BGMaskBtm2}) {
    panel->SetImage(nullptr);
    panel->SetAlpha(nullptr);
  }
  FreePanelPicture(StagePanel);
  BGStatRelease(1);
  BGStatRelease(0);
  for (int row = 0; row < TStageFields::kCharRows; ++row)
    for (int slot = 0; slot < TStageFields::kSlots; ++slot) CharStatRelease(row, slot);
  MemMan->Free(f_.BGTable);
  MemMan->Free(f_.EyeTable);
  MemMan->Free(f_.FeaTable);
  // Zeroing the counts keeps later table loops from reading the freed blocks.
  f_.BGRows = f_.EyeRows = f_.FeaRows = 0;
  MemMan->Delete(f_.Snow);
  EndEffect();
  StagePanel->AllRelease();
  BGPanel->AllRelease();
  BGPanel2->AllRelease();
  // The file managers go last, after everything loaded through them has been released.
  MemMan->Delete(f_.BGFiles);
  MemMan->Delete(f_.CharFiles);
  f_.StageState = 0;
  f_.Created = 0;
  TScreenModule::Release();
}

// Record 0 keeps its pictures and is only cleared. Each slot's Shown and Requested both become -1,
// so no character loads until SetCharacters asks for one.
void TStageUnit::Reset() {
  f_.SecondBG = 0;
  BGPanel->SetVisible(true);
  BGStatRelease(1);
  if (f_.BG[0].Picture != nullptr) f_.BG[0].Picture->Cls();
  f_.AppliedBackground = f_.ResolvedNumber = f_.RequestedBackground = kBlackBackground;
  f_.ResolvedVariant = -1;
  f_.CharTone = 0;
  std::fill(std::begin(f_.SecondRows), std::end(f_.SecondRows), 0);
  for (TZoRGBPanel* panel : PanelTable) panel->SetVisible(false);
  for (int row = 0; row < TStageFields::kCharRows; ++row)
    for (int slot = 0; slot < TStageFields::kSlots; ++slot) CharStatRelease(row, slot);
  std::fill(std::begin(f_.Shown), std::end(f_.Shown), -1);
  std::fill(std::begin(f_.Requested), std::end(f_.Requested), -1);
  f_.ChangeMode = 0;
  f_.DayPart = f_.Weather = f_.Filter = 0;
  // A rain level of 4 maps to variant 3 when rain is next set.
  f_.RainLevel = 4;
  for (TZoRGBPanel* weather : {WeatherBack, WeatherFront, WeatherBack2, WeatherFront2}) weather->SetVisible(false);
  f_.BG[0].WeatherKind = 0;
  f_.BG[0].RainLevel = 4;
  f_.StageState = 1;
  Redraw();
}

void TStageUnit::Attach(TZoRGBPanel* panel) { StagePanel->SetParent(panel); }

void TStageUnit::Detach() { StagePanel->SetParent(nullptr); }

void TStageUnit::SetClickHandlers(std::function<void()> left, std::function<void()> right,
                                  std::function<void()> middle) {
  f_.OnLeftClick = std::move(left);
  f_.OnRightClick = std::move(right);
  f_.OnMiddleClick = std::move(middle);
}

// Only the left, right and middle buttons are handled, and an empty handler is skipped.
void TStageUnit::StagePanelMouseDown(TObject*, TMouseButton Button, TShiftState, int, int) {
  const std::function<void()>* handler = nullptr;
  if (Button == mbLeft) handler = &f_.OnLeftClick;
  if (Button == mbRight) handler = &f_.OnRightClick;
  if (Button == mbMiddle) handler = &f_.OnMiddleClick;
  if (handler != nullptr && *handler) (*handler)();
}

void TStageUnit::SetCharacters(int32_t left, int32_t center, int32_t right, int32_t mode) {
  f_.Requested[0] = left;
  f_.Requested[1] = center;
  f_.Requested[2] = right;
  f_.ChangeMode = mode;
}

// Values outside 0 to 4 are ignored and the previous level is kept, so LoadBackground's rain table
// index stays in range.
void TStageUnit::SetRainLevel(int value) {
  if (value >= 0 && value < 5) f_.RainLevel = value;
}

// The record becomes one vertical strip of frames, so frames 4 gives a picture four stage heights
// tall; zero or negative frames count as one. The height is checked against the picture cap in 64
// bits before narrowing. Any failure deletes both new objects and throws, leaving the record
// released. The alpha is only sized here, not created.
void TStageUnit::BGStatCreate(int record, int32_t frames) {
  if (f_.BG[record].Created) BGStatRelease(record);
  const int64_t n = std::max<int32_t>(frames, 1);
  TZoRGBBits* picture = MemMan->CreateVCL<TZoRGBBits>();
  TZoAlpha* alpha = MemMan->CreateVCL<TZoAlpha>();
  const auto fail = [&](const char* text) {
    MemMan->Delete(picture);
    MemMan->Delete(alpha);
    throw Exception(text);
  };
  if (picture == nullptr || alpha == nullptr) fail("TStageUnit::BGStatCreate Alloc Error");
  // A strip beyond the picture caps cannot be made: the same failure as a
  // refused creation.
  const int64_t height = kAdvStageHeight * n;
  if (height > zolimits::Limits().PictureSide) fail("TStageUnit::BGStatCreate Create Error");
  picture->SetBitDepth(WorkingDepth());
  picture->SetWidth(kAdvStageWidth);
  picture->SetHeight(int32_t(height));
  alpha->SetWidth(kAdvStageWidth);
  alpha->SetHeight(int32_t(height));
  if (!picture->Create()) fail("TStageUnit::BGStatCreate Create Error");
  TBGStat& r = f_.BG[record];
  r.Picture = picture;
  r.Alpha = alpha;
  r.FrameCount = int32_t(n);
  // FrameTicks starts at 1; LoadBackground overwrites it when the picture changes.
  r.FrameTicks = 1;
  r.TickCounter = 0;
  r.CurrentFrame = 0;
  r.Created = 1;
}

void TStageUnit::BGStatRelease(int record) {
  TBGStat& r = f_.BG[record];
  if (!r.Created) return;
  if (f_.Shared) {
    // The other record keeps the pictures.
    f_.Shared = 0;
    r.Picture = nullptr;
    r.Alpha = nullptr;
  } else {
    MemMan->Delete(r.Picture);
    MemMan->Delete(r.Alpha);
  }
  r.Created = 0;
}

// Both records then point at the same pictures. Shared is a single flag, so only one pair of
// records can share at a time.
void TStageUnit::BGStatShare(int destination, int source) {
  if (f_.BG[destination].Created) BGStatRelease(destination);
  f_.BG[destination] = f_.BG[source];
  f_.Shared = 1;
}

// The source is left released, holding no pictures, and sharing ends.
void TStageUnit::BGStatMove(int destination, int source) {
  if (f_.BG[destination].Created) BGStatRelease(destination);
  f_.BG[destination] = f_.BG[source];
  f_.BG[source].Picture = nullptr;
  f_.BG[source].Alpha = nullptr;
  f_.BG[source].Created = 0;
  f_.Shared = 0;
}

// If any of the six allocations failed, all six are deleted and an exception is thrown, leaving
// the record released. Only the pictures get a bit depth here.
void TStageUnit::CharStatCreate(int row, int slot) {
  TCharStat& r = Char(row, slot);
  if (r.Created) CharStatRelease(row, slot);
  TZoRGBBits* pictures[3] = {MemMan->CreateVCL<TZoRGBBits>(), MemMan->CreateVCL<TZoRGBBits>(),
                             MemMan->CreateVCL<TZoRGBBits>()};
  TZoAlpha* alphas[3] = {MemMan->CreateVCL<TZoAlpha>(), MemMan->CreateVCL<TZoAlpha>(),
                         MemMan->CreateVCL<TZoAlpha>()};
  for (int i = 0; i < 3; ++i) {
    if (pictures[i] != nullptr && alphas[i] != nullptr) continue;
    for (int j = 0; j < 3; ++j) {
      MemMan->Delete(pictures[j]);
      MemMan->Delete(alphas[j]);
    }
    throw Exception("TStageUnit::CharStatCreate Alloc Error");
  }
  for (TZoRGBBits* picture : pictures) picture->SetBitDepth(WorkingDepth());
  r.Body = pictures[0];
  r.BodyAlpha = alphas[0];
  r.Eye = pictures[1];
  r.EyeAlpha = alphas[1];
  r.Feature = pictures[2];
  r.FeatureAlpha = alphas[2];
  r.Created = 1;
}

void TStageUnit::CharStatRelease(int row, int slot) {
  TCharStat& r = Char(row, slot);
  MemMan->Delete(r.Body);
  MemMan->Delete(r.BodyAlpha);
  MemMan->Delete(r.Eye);
  MemMan->Delete(r.EyeAlpha);
  MemMan->Delete(r.Feature);
  MemMan->Delete(r.FeatureAlpha);
  r.EyeX = -1;
  r.EyeHasAlpha = 0;
  r.FeatureX = -1;
  r.FeatureHasAlpha = 0;
  r.Created = 0;
}

// The destination takes over the source's pictures, and the source is left released with the part
// positions at -1.
void TStageUnit::CharStatMove(int destRow, int destSlot, int srcRow, int srcSlot) {
  if (Char(destRow, destSlot).Created) CharStatRelease(destRow, destSlot);
  TCharStat& source = Char(srcRow, srcSlot);
  Char(destRow, destSlot) = source;
  source.Body = source.Eye = source.Feature = nullptr;
  source.BodyAlpha = source.EyeAlpha = source.FeatureAlpha = nullptr;
  source.EyeX = -1;
  source.EyeHasAlpha = 0;
  source.FeatureX = -1;
  source.FeatureHasAlpha = 0;
  source.Created = 0;
}

// Record 0 always marks the first panel, and also the second while no second background is in use.
// Record 1 marks the second panel only while the second background is in use and the record
// exists.
void TStageUnit::MarkLayer(int record, TZoRGBPanel* first, TZoRGBPanel* second) {
  if (record == 0) {
    first->SetModify();
    if (f_.SecondBG == 0 && f_.BG[0].Created) second->SetModify();
  } else if (f_.SecondBG == 1 && f_.BG[1].Created) {
    second->SetModify();
  }
}

void TStageUnit::MarkBackground(int record) { MarkLayer(record, BGPanel, BGPanel2); }
void TStageUnit::MarkWeatherBack(int record) { MarkLayer(record, WeatherBack, WeatherBack2); }
void TStageUnit::MarkWeatherFront(int record) { MarkLayer(record, WeatherFront, WeatherFront2); }

// The rectangle is the part's width and half its height at its table position. For example, an eye
// 40x60 at (100, 50) marks {100, 50, 140, 80}. The second-background panel for the slot is
// PanelTable[6 + slot].
void TStageUnit::MarkPart(int row, int slot, bool feature) {
  const TCharStat& r = Char(row, slot);
  const TZoRGBBits* picture = feature ? r.Feature : r.Eye;
  if (picture == nullptr) return;
  const int32_t x = feature ? r.FeatureX : r.EyeX;
  const int32_t y = feature ? r.FeatureY : r.EyeY;
  const TZoRect rect{x, y, x + picture->Width(), y + picture->Height() / 2};
  TZoRGBPanel* second = PanelTable[6 + slot];
  if (row == 0) {
    PanelTable[slot]->SetModifyRect(rect);
    if (f_.SecondRows[slot] == 0 && Char(0, slot).Created) second->SetModifyRect(rect);
  } else if (row == 1 && f_.SecondRows[slot] == 1 && Char(1, slot).Created) {
    second->SetModifyRect(rect);
  }
}

void TStageUnit::MarkEyes(int row, int slot) { MarkPart(row, slot, false); }
void TStageUnit::MarkFeature(int row, int slot) { MarkPart(row, slot, true); }

// A construction failure gives null, except EGameStop, which is thrown on.
IStage* MakeStageUnit(TComponent* owner) {
  try {
    return new TStageUnit(owner);
  } catch (EGameStop&) {
    throw;
  } catch (...) {
    return nullptr;
  }
}
