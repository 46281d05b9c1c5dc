// What the performance screen draws outside the stage, as routines over
// pictures and planes: the gauge pips' and score digits' frames, the clef
// scaled to its pose, the notes and key letters over the score sheet, and
// the lyric line in its two qualities. TMusicUnit calls them from its
// frame preparation, its judgement sink and the panels' OnDraw handlers.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "core/base/Zorect.h"
#include "game/screens/perform/PerformRules.h"
#include "media/pixels/Zorgbalpha.h"
#include "media/pixels/Zorgbbits.h"
#include "plat/Text.h"

// The score sheet, in SheetP's coordinates: where notes may be drawn, and
// the note glyphs and key letters of "SongNote.png" and "SongAlphabet.png".
constexpr TZoRect kNoteArea = {9, 0, 486, 180};
constexpr int32_t kGlyphWidth = 27;
constexpr int32_t kGlyphHeight = 66;
constexpr int32_t kGlyphsPerRow = 5;
constexpr int32_t kLetterWidth = 27;
constexpr int32_t kLetterHeight = 23;
constexpr int32_t kLettersPerRow = 10;
// A key letter stands this far down a glyph of the top row.
constexpr int32_t kLetterUnderGlyph = 43;

// The gauge's colour cycle starts at this gauge and steps every this many
// frame preparations.
constexpr int32_t kGaugeCycleFrom = 40;
constexpr int32_t kGaugeCycleCalls = 8;
constexpr int32_t kGaugePhases = 4;

// The frame of large pip i (0..4) and of small pip j (0..9) for a gauge and
// colour phase.
int32_t LargePipFrame(int32_t i, int32_t gauge, int32_t phase);
int32_t SmallPipFrame(int32_t j, int32_t gauge);
// The digit that score digit panel i (units first) shows, and whether it is
// shown.
int32_t ScoreDigit(int32_t i, int32_t score);
bool ScoreDigitShown(int32_t i, int32_t score);

// The clef for a pose 0..6 (6 fills the panel, each step less shrinks it
// by 8 x 20 about its centre): the panel's plane is cleared and the
// clef picture and plane are scaled into place. A clef without a plane is
// drawn opaque. False, with nothing changed, for a pose outside 0..6 or
// pictures of different depths.
bool ScaleClef(TZoRGBBits* clef, TZoAlpha* clefAlpha, TZoRGBBits* panel, TZoAlpha* panelAlpha, int32_t pose);

// The sheet's region (SX, SY, DX x DY in sheet space, drawn at X, Y): the
// sheet picture, then every note's glyph and then every note's key letter,
// cut to the note area and the region.
struct TSheetPictures {
  TZoRGBBits* Sheet = nullptr;
  TZoRGBBits* Notes = nullptr;
  TZoAlpha* NoteAlpha = nullptr;
  TZoRGBBits* Letters = nullptr;
  TZoAlpha* LetterAlpha = nullptr;
};
void DrawSheet(TZoRGBBits* dest, int X, int Y, int SX, int SY, int DX, int DY, const TSheetPictures& pictures,
               std::span<const TDrawnNote> notes);

// Lyrics. The text is CP932 bytes; n below is its length in bytes.
// Normal quality: the picture filled with the colour key green, the text in
// white at ((W - 12n) / 2 + 1, 1), then the dark outline.
void DrawWordsNormal(TZoRGBBits* picture, const std::shared_ptr<const plat::Font>& font, std::string_view text);
// The outline over a 24- or 32-bit picture, in place and in raster order:
// from (1, 1), a key pixel (blue 0) next to a text pixel (blue 0xFF) on
// its left or above becomes 0x444444, and so do the key pixels on the left
// of and above a text pixel. Nothing outside the picture is read or
// written.
void OutlineWords(TZoRGBBits* picture);
// High quality: the text in white on the double-size canvas at
// ((2W - 24n) / 2 + 2, 2), the text picture as its 2 x 2 averages, and the
// halo as that picture added four times, shifted.
void DrawWordsHigh(TZoAlpha* canvas, TZoRGBBits* text, TZoRGBBits* halo, const std::shared_ptr<const plat::Font>& font,
                   std::string_view text8);
// Each pixel of text: the sum of the 2 x 2 canvas bytes above it >> 2 in
// blue, green and red.
void AverageCanvas(TZoAlpha* canvas, TZoRGBBits* text);
// halo := 0, then the text picture's region from (1, 1) of W - 2 by H - 2
// added with saturation at (1, 0), (0, 1), (2, 1) and (1, 2).
void MakeHalo(TZoRGBBits* text, TZoRGBBits* halo);
// The columns of the lyric band for n bytes over a width: from
// (W - 12n) / 2 - 4 up to W minus that.
TZoRect WordBand(int32_t width, int32_t height, int32_t bytes);
// The band within the region (SX, SY, DX x DY) and the pictures: the halo
// subtracted from dest and the text added, with saturation.
void DrawWordsBand(TZoRGBBits* dest, int X, int Y, int SX, int SY, int DX, int DY, TZoRGBBits* text,
                   TZoRGBBits* halo, int32_t bytes);
