// TZoRGBParts cuts one sheet picture (and optionally its alpha plane) into
// separate part pictures from a table of rectangles, so that many small
// controls come from one file. A part may hold several frames of equal
// height stacked vertically, ready to be a panel's Image with NumBlock
// frames; the screens hand the parts to their panels by index.
#pragma once

#include <cstdint>
#include <vector>

#include "media/pixels/Zorgbalpha.h"
#include "media/pixels/Zorgbbits.h"
#include "media/pixels/Zorgbcolor.h"
#include "rtl/Classes.h"

// One entry of a parts table. A negative X ends a table.
struct TZoPartsData {
  int32_t X;       // left of the first frame in the sheet
  int32_t Y;       // top of the first frame
  int32_t Width;   // width of one frame
  int32_t Height;  // height of one frame
  int32_t Count;   // frames, stacked directly below each other
};

class TZoRGBParts : public TComponent {
 public:
  explicit TZoRGBParts(TComponent* AOwner);
  ~TZoRGBParts() override;

  // Both are frozen while parts exist. A depth that does not fit the
  // format moves the format to the depth's own (bd8 pfNone, bd16 pf16_565,
  // bd24 pf24_888, bd32 pf32_888), and a format that does not fit the depth
  // moves the depth to the format's; bdNone and pfNone move nothing.
  TBitDepth BitDepth() const { return bitDepth_; }
  void SetBitDepth(TBitDepth value);
  TPixFormat PixFormat() const { return pixFormat_; }
  void SetPixFormat(TPixFormat value);

  // Cuts count entries of table from sheet (and sheetAlpha, which may be
  // null). False, changing nothing, for a count below 1, a null table or a
  // sheet that is null or not created; otherwise true, also when some
  // entries do not fit the sheet (those get no part). Each part is a copy,
  // so the sheet may go afterwards. Parts of an earlier cut are kept alive
  // until this component goes, since panels may still show them.
  bool SetParts(TZoRGBBits* sheet, TZoAlpha* sheetAlpha, const TZoPartsData* table, int32_t count);
  // The table runs up to its first entry with a negative X.
  bool SetParts(TZoRGBBits* sheet, TZoAlpha* sheetAlpha, const TZoPartsData* table);
  bool SetParts(TZoRGBBits* sheet, const TZoPartsData* table);
  // Deletes the current parts and empties the table.
  void FreeParts();

  bool PartsPresent() const { return present_; }
  int32_t GetSize() const { return present_ ? count_ : 0; }
  // Null (0 for GetPattern) outside 0 .. GetSize() - 1 and for an entry
  // that did not fit the sheet; GetAlpha is also null when no alpha sheet
  // was given.
  TZoRGBBits* GetImage(int32_t i) const;
  TZoAlpha* GetAlpha(int32_t i) const;
  int32_t GetPattern(int32_t i) const;

 private:
  bool InRange(int32_t i) const { return present_ && i >= 0 && i < count_; }
  void CutPart(size_t i, TZoRGBBits* sheet, TZoAlpha* sheetAlpha, const TZoPartsData& entry);

  bool present_ = false;
  TBitDepth bitDepth_ = bd24;
  TPixFormat pixFormat_ = pf24_888;
  int32_t count_ = 0;
  std::vector<TZoRGBBits*> images_;
  std::vector<TZoAlpha*> alphas_;
  std::vector<int32_t> patterns_;
  // Parts of earlier cuts, freed with this component.
  std::vector<TComponent*> retired_;
};
