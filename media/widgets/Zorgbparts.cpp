/*
 * Cuts parts out of one sheet picture, each entry of a table becoming a part with its own copy of
 * the pixels. SetParts checks its inputs and moves any current parts onto the retired list. It
 * then sizes the image, alpha and pattern vectors to the count and calls CutPart for each entry.
 * An entry that CutPart rejects keeps a null image and alpha and a pattern of 0. The destructor
 * frees the current parts, then every retired one.
 */
#include "media/widgets/Zorgbparts.h"

#include "rtl/Object.h"

TZoRGBParts::TZoRGBParts(TComponent* AOwner) : TComponent(AOwner) {}

TZoRGBParts::~TZoRGBParts() {
  FreeParts();
  for (TComponent* part : retired_) DestroyObject(part);
}

void TZoRGBParts::SetBitDepth(TBitDepth value) {
  // Ignored while parts exist, so all current parts share one depth and format.
  if (present_) return;
  bitDepth_ = value;
  MatchFormatToDepth(bitDepth_, pixFormat_);
}

void TZoRGBParts::SetPixFormat(TPixFormat value) {
  if (present_) return;
  pixFormat_ = value;
  MatchDepthToFormat(pixFormat_, bitDepth_);
}

bool TZoRGBParts::SetParts(TZoRGBBits* sheet, TZoAlpha* sheetAlpha, const TZoPartsData* table, int32_t count) {
  if (count < 1 || table == nullptr) return false;
  if (sheet == nullptr || !sheet->Created()) return false;

  if (present_) {
    // A panel may still show an old part: keep the objects, drop the table.
    for (TZoRGBBits* image : images_)
      if (image) retired_.push_back(image);
    for (TZoAlpha* alpha : alphas_)
      if (alpha) retired_.push_back(alpha);
  }
  // Resetting every slot to null and 0 makes an entry that CutPart skips read as no part.
  count_ = count;
  images_.assign(size_t(count), nullptr);
  alphas_.assign(size_t(count), nullptr);
  patterns_.assign(size_t(count), 0);
  present_ = true;

  for (size_t i = 0; i < size_t(count); ++i) CutPart(i, sheet, sheetAlpha, table[i]);
  return true;
}

bool TZoRGBParts::SetParts(TZoRGBBits* sheet, TZoAlpha* sheetAlpha, const TZoPartsData* table) {
  // Counts up to the first entry with a negative X. A table whose first entry is that end mark
  // gives 0, so SetParts returns false.
  int32_t count = 0;
  if (table)
    while (table[count].X >= 0) ++count;
  return SetParts(sheet, sheetAlpha, table, count);
}

bool TZoRGBParts::SetParts(TZoRGBBits* sheet, const TZoPartsData* table) { return SetParts(sheet, nullptr, table); }

void TZoRGBParts::CutPart(size_t i, TZoRGBBits* sheet, TZoAlpha* sheetAlpha, const TZoPartsData& e) {
  // A rejected entry leaves slot i at null with a pattern of 0.
  if (e.X < 0 || e.Y < 0 || e.Width <= 0 || e.Height <= 0 || e.Count <= 0) return;
  // In 64 bits: a far-right X or a tall frame times many frames must not
  // wrap back inside the sheet.
  const int64_t right = int64_t(e.X) + e.Width;
  // For X 600 and Width 100 on a sheet 640 wide, right is 700, so the entry is skipped. For Y 0,
  // Height 32 and Count 20 on a sheet 480 tall, bottom is 640, so it is skipped too.
  const int64_t bottom = int64_t(e.Y) + int64_t(e.Height) * e.Count;
  if (right > sheet->Width() || bottom > sheet->Height()) return;
  const int32_t h = e.Height * e.Count;  // fits: at most the sheet's height

  patterns_[i] = e.Count;
  // The part's depth and format come from this component, not from the sheet.
  auto* image = new TZoRGBBits(this);
  image->SetBitDepth(bitDepth_);
  image->SetPixFormat(pixFormat_);
  image->Resize(e.Width, h);
  images_[i] = image;
  if (image->Create()) image->Draw(0, 0, sheet, e.X, e.Y, e.Width, h);

  // Without a created alpha sheet, alphas_[i] stays null.
  if (sheetAlpha && sheetAlpha->Created()) {
    auto* alpha = new TZoAlpha(this);
    alpha->Resize(e.Width, h);
    alphas_[i] = alpha;
    if (alpha->Create()) alpha->Draw(0, 0, sheetAlpha, e.X, e.Y, e.Width, h);
  }
}

void TZoRGBParts::FreeParts() {
  if (present_) {
    for (TZoRGBBits* image : images_) DestroyObject(image);
    for (TZoAlpha* alpha : alphas_) DestroyObject(alpha);
  }
  images_.clear();
  alphas_.clear();
  patterns_.clear();
  count_ = 0;
  present_ = false;
}

// InRange includes present_, so after FreeParts every getter answers null or 0.
TZoRGBBits* TZoRGBParts::GetImage(int32_t i) const { return InRange(i) ? images_[size_t(i)] : nullptr; }
TZoAlpha* TZoRGBParts::GetAlpha(int32_t i) const { return InRange(i) ? alphas_[size_t(i)] : nullptr; }
int32_t TZoRGBParts::GetPattern(int32_t i) const { return InRange(i) ? patterns_[size_t(i)] : 0; }
