// What the rich screen transitions need besides their two pictures: the
// water ripple tables with the ripple routine, the fade mask, the six
// halation pictures, the maker of screen pictures and the nearest-
// neighbour resamplers. The transition manager owns one holder of each;
// the frame kernels, the game thread and the stage use them.
//
// One thread at a time uses a holder (the game thread, or a frame step
// under the window's locks); there is no process-wide mutable state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/archives/Zofileman.h"
#include "media/pixels/Zorgbalpha.h"
#include "media/pixels/Zorgbbits.h"
#include "rtl/Object.h"
#include "rtl/Types.h"

// Resamplers: scale the sw x sh source rectangle onto the dw x dh
// destination rectangle by error accumulators (enlarging repeats source
// pixels; shrinking writes several source pixels onto one destination
// pixel, the last one taking effect for a copy, each in turn for a blend).
// Pointers are to the rectangles' top-left pixels; pitches are in bytes
// and negative for bottom-up pictures. No clipping: both rectangles must
// lie inside their blocks. A size below 1 draws nothing.
void ResampleCopy8(const uint8_t* src, int32_t sw, int32_t sh, ptrdiff_t srcPitch, uint8_t* dst, int32_t dw,
                   int32_t dh, ptrdiff_t dstPitch);
void ResampleCopy24(const uint8_t* src, int32_t sw, int32_t sh, ptrdiff_t srcPitch, uint8_t* dst, int32_t dw,
                    int32_t dh, ptrdiff_t dstPitch);
void ResampleCopy32(const uint8_t* src, int32_t sw, int32_t sh, ptrdiff_t srcPitch, uint8_t* dst, int32_t dw,
                    int32_t dh, ptrdiff_t dstPitch);
// Each colour byte becomes (3 * destination + source) >> 2; the 32-bit
// form clears the fourth byte.
void ResampleBlend24(const uint8_t* src, int32_t sw, int32_t sh, ptrdiff_t srcPitch, uint8_t* dst, int32_t dw,
                     int32_t dh, ptrdiff_t dstPitch);
void ResampleBlend32(const uint8_t* src, int32_t sw, int32_t sh, ptrdiff_t srcPitch, uint8_t* dst, int32_t dw,
                     int32_t dh, ptrdiff_t dstPitch);

// The three water tables: distances over one quadrant of the screen, one
// period of a wave, and per amplitude the wave value's pixel offset + 127.
class TZOWaterTable {
 public:
  static constexpr int32_t kQuadrantWidth = 320;
  static constexpr int32_t kQuadrantHeight = 240;
  static constexpr size_t kDistanceBytes = size_t(kQuadrantWidth) * kQuadrantHeight * 2;
  static constexpr size_t kSineBytes = 256;
  static constexpr int32_t kAmplitudes = 32;
  static constexpr int32_t kAmplitudeRow = 255;
  static constexpr size_t kAmplitudeBytes = size_t(kAmplitudes) * kAmplitudeRow;
  // One byte more than the file: the wave value 255 of the last row reads
  // it, and it holds offset 0.
  static constexpr size_t kAmplitudeAlloc = kAmplitudeBytes + 1;

  TZOWaterTable() = default;
  TZOWaterTable(const TZOWaterTable&) = delete;
  TZOWaterTable& operator=(const TZOWaterTable&) = delete;

  // Nothing when loaded. Allocates the three tables zero-filled (EGameErr
  // when that fails, with nothing left behind), then reads
  // "WaterDistTbl.bin", "WaterSinTbl.bin" and "WaterMultiTbl.bin" through
  // files: a file that does not open is skipped, a short one leaves the
  // rest of its table zero, a long one is cut. Null files opens nothing.
  void Load(TFileMan* files);
  void Free();
  bool Loaded() const { return loaded_; }

  // Destination pixel (x, y) of the W x H block := source pixel (x + o,
  // y + o) clamped, o the table's offset at the pixel's distance from
  // (cx, cy). Nothing when not loaded or when the quadrant table does not
  // cover the block (cx > 320, W - cx > 320, cy > 240, H - cy > 240).
  void Ripple24(const uint8_t* src, int32_t w, int32_t h, int32_t cx, int32_t cy, ptrdiff_t srcPitch, uint8_t* dst,
                ptrdiff_t dstPitch, int32_t phase, int32_t amplitude) const;
  void Ripple32(const uint8_t* src, int32_t w, int32_t h, int32_t cx, int32_t cy, ptrdiff_t srcPitch, uint8_t* dst,
                ptrdiff_t dstPitch, int32_t phase, int32_t amplitude) const;

  // The tables while loaded (tests and tools).
  const uint8_t* Distance() const { return distance_.get(); }
  const uint8_t* Sine() const { return sine_.get(); }
  const uint8_t* Amplitude() const { return amplitude_.get(); }

 private:
  template <int Bytes>
  void Ripple(const uint8_t* src, int32_t w, int32_t h, int32_t cx, int32_t cy, ptrdiff_t srcPitch, uint8_t* dst,
              ptrdiff_t dstPitch, int32_t phase, int32_t amplitude) const;

  bool loaded_ = false;
  TGlobalHeapBlock distance_;
  TGlobalHeapBlock sine_;
  TGlobalHeapBlock amplitude_;
};

using TAlphaPtr = std::unique_ptr<TZoAlpha, TObjectDeleter>;
using TBitsPtr = std::unique_ptr<TZoRGBBits, TObjectDeleter>;

// A fade mask: the rule picture as read, and a work plane of its size into
// which each frame's alpha is computed.
class TZOFadeAlphaMask {
 public:
  TZOFadeAlphaMask() = default;
  TZOFadeAlphaMask(const TZOFadeAlphaMask&) = delete;
  TZOFadeAlphaMask& operator=(const TZOFadeAlphaMask&) = delete;

  // Replaces a loaded mask with the named 8-bit BMP read through files.
  // A missing or unreadable file raises EGameErr, with both planes gone.
  void Load(TFileMan* files, const AnsiString& name);
  void Free();
  bool Loaded() const { return loaded_; }

  // The work plane from the mask, when loaded: Extract gives
  // s = min(255, mask + v), then 0 below 240, else (s - 240) * 17; SAdd
  // min(255, mask + v); SSub max(0, mask - v); v clamped to 0..255.
  void Extract(int32_t v);
  void SAdd(int32_t v);
  void SSub(int32_t v);

  TZoAlpha* Mask() const { return mask_.get(); }
  TZoAlpha* Work() const { return work_.get(); }

 private:
  bool loaded_ = false;
  TAlphaPtr mask_;
  TAlphaPtr work_;
};

// The halation pictures: the glow over the whole old picture and five
// sprites that fly along the screen's diagonal.
class TZOHalationImage {
 public:
  static constexpr int kSprites = 5;

  TZOHalationImage() = default;
  TZOHalationImage(const TZOHalationImage&) = delete;
  TZOHalationImage& operator=(const TZOHalationImage&) = delete;

  // Replaces loaded pictures with "HaloBack.bmp", "HaloBlueB.bmp",
  // "HaloYellowB.bmp", "HaloYellowS.bmp", "HaloBlueS.bmp" and
  // "HaloGreen.bmp" decoded at depth. A file that does not open leaves its
  // picture uncreated; one that does not decode raises EGameErr, with all
  // six pictures gone.
  void Load(TFileMan* files, TBitDepth depth);
  void Free();
  bool Loaded() const { return loaded_; }

  TZoRGBBits* Back() const { return back_.get(); }
  TZoRGBBits* Sprite(int i) const { return i >= 0 && i < kSprites ? sprites_[i].get() : nullptr; }

 private:
  bool loaded_ = false;
  TBitsPtr back_;
  TBitsPtr sprites_[kSprites];
};

// A 640x480 picture at PixelBytes made through MemMan (the caller deletes
// it through MemMan). Raises EGameErr when it cannot be made or created.
TZoRGBBits* CreateScreenBits();
// Tests: the n-th call of CreateScreenBits from now on this thread raises
// EGameErr as a failed make would; 0 turns it off.
void FailScreenBitsAt(int n);
