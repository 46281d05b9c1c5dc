// Transition resources and pixel routines.
//
// The resamplers walk ny = max(sh, dh) row steps of nx = max(sw, dw)
// column steps, moving the source and destination cursors by error
// accumulators. They loop on indices and form a pointer only for a pixel
// that is read or written, so a bottom-up block (negative pitch) never
// sees a pointer past its rows. A copy keeps only the last write to each
// destination pixel and row, which is what the walk leaves; a blend
// applies every step in turn.
//
// The ripple indexes the amplitude table as a * 255 + w: for w = 255 that
// is the first byte of the next row, and for the last row one byte past
// the file's table, which is allocated and holds offset 0. So any table
// content stays inside the blocks.
//
// The holders keep what they own in owning pointers, and publish them
// only once everything is made: no raise leaves anything behind.
#include "game/shell/transitions/EffectRes.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "game/shell/GameErrors.h"
#include "game/shell/GameGlobals.h"
#include "rtl/Streams.h"

namespace {

template <int Bytes, bool Blend>
inline void ApplyPixel(uint8_t* d, const uint8_t* s) {
  if constexpr (Blend) {
    for (int c = 0; c < 3; ++c) d[c] = uint8_t((3 * d[c] + s[c]) >> 2);
    if constexpr (Bytes == 4) d[3] = 0;
  } else {
    std::memcpy(d, s, Bytes);
  }
}

template <int Bytes, bool Blend>
void Resample(const uint8_t* src, int32_t sw, int32_t sh, ptrdiff_t srcPitch, uint8_t* dst, int32_t dw, int32_t dh,
              ptrdiff_t dstPitch) {
  if (src == nullptr || dst == nullptr || sw < 1 || sh < 1 || dw < 1 || dh < 1) return;
  const int32_t nx = std::max(sw, dw);
  const int32_t ny = std::max(sh, dh);

  // The column walk is the same for every row: record its (source,
  // destination) byte offsets once. A copy keeps only the step after
  // which the destination cursor moves on (or the last step).
  std::vector<std::pair<ptrdiff_t, ptrdiff_t>> columns;
  columns.reserve(size_t(nx));
  {
    int32_t ex = 0, fx = 0;
    ptrdiff_t si = 0, di = 0;
    for (int32_t i = 0; i < nx; ++i) {
      const ptrdiff_t s = si, d = di;
      ex += sw;
      if (ex >= nx) {
        ++si;
        ex -= nx;
      }
      fx += dw;
      const bool moves = fx >= nx;
      if (moves) {
        ++di;
        fx -= nx;
      }
      if (Blend || moves || i == nx - 1) columns.emplace_back(s * Bytes, d * Bytes);
    }
  }
  // Equal widths copy rows whole.
  const bool wholeRows = !Blend && sw == dw;

  int32_t ey = 0, fy = 0;
  ptrdiff_t r = 0, q = 0;
  for (int32_t j = 0; j < ny; ++j) {
    const ptrdiff_t row = r, destRow = q;
    ey += sh;
    if (ey >= ny) {
      ++r;
      ey -= ny;
    }
    fy += dh;
    const bool moves = fy >= ny;
    if (moves) {
      ++q;
      fy -= ny;
    }
    if (!Blend && !moves && j != ny - 1) continue;  // a later row overwrites this one
    const uint8_t* s = src + row * srcPitch;
    uint8_t* d = dst + destRow * dstPitch;
    if (wholeRows) {
      std::memmove(d, s, size_t(dw) * Bytes);
      continue;
    }
    for (const auto& [so, dof] : columns) ApplyPixel<Bytes, Blend>(d + dof, s + so);
  }
}

// Reads up to size bytes of the named file into block; a file that does
// not open leaves the block as it is.
void ReadTable(TFileMan* files, const char* name, uint8_t* block, size_t size) {
  if (files == nullptr) return;
  TStream* s = files->Open(name);
  if (s == nullptr) return;
  size_t done = 0;
  while (done < size) {
    const int64_t got = s->Read(block + done, int64_t(size - done));
    if (got <= 0) break;
    done += size_t(got);
  }
  files->Close(s);
}

TGlobalHeapBlock ZeroBlock(size_t size) {
  TGlobalHeapBlock block(static_cast<uint8_t*>(GlobalHeapAlloc(size)));
  if (block) std::memset(block.get(), 0, size);
  return block;
}

const char* const kHaloFiles[] = {"HaloBack.bmp", "HaloBlueB.bmp", "HaloYellowB.bmp",
                                  "HaloYellowS.bmp", "HaloBlueS.bmp", "HaloGreen.bmp"};

}  // namespace

void ResampleCopy8(const uint8_t* src, int32_t sw, int32_t sh, ptrdiff_t srcPitch, uint8_t* dst, int32_t dw,
                   int32_t dh, ptrdiff_t dstPitch) {
  Resample<1, false>(src, sw, sh, srcPitch, dst, dw, dh, dstPitch);
}

void ResampleCopy24(const uint8_t* src, int32_t sw, int32_t sh, ptrdiff_t srcPitch, uint8_t* dst, int32_t dw,
                    int32_t dh, ptrdiff_t dstPitch) {
  Resample<3, false>(src, sw, sh, srcPitch, dst, dw, dh, dstPitch);
}

void ResampleCopy32(const uint8_t* src, int32_t sw, int32_t sh, ptrdiff_t srcPitch, uint8_t* dst, int32_t dw,
                    int32_t dh, ptrdiff_t dstPitch) {
  Resample<4, false>(src, sw, sh, srcPitch, dst, dw, dh, dstPitch);
}

void ResampleBlend24(const uint8_t* src, int32_t sw, int32_t sh, ptrdiff_t srcPitch, uint8_t* dst, int32_t dw,
                     int32_t dh, ptrdiff_t dstPitch) {
  Resample<3, true>(src, sw, sh, srcPitch, dst, dw, dh, dstPitch);
}

void ResampleBlend32(const uint8_t* src, int32_t sw, int32_t sh, ptrdiff_t srcPitch, uint8_t* dst, int32_t dw,
                     int32_t dh, ptrdiff_t dstPitch) {
  Resample<4, true>(src, sw, sh, srcPitch, dst, dw, dh, dstPitch);
}

// Water tables.

void TZOWaterTable::Load(TFileMan* files) {
  if (loaded_) return;
  TGlobalHeapBlock distance = ZeroBlock(kDistanceBytes);
  TGlobalHeapBlock sine = ZeroBlock(kSineBytes);
  TGlobalHeapBlock amplitude = ZeroBlock(kAmplitudeAlloc);
  if (!distance || !sine || !amplitude) throw EGameErr();
  ReadTable(files, "WaterDistTbl.bin", distance.get(), kDistanceBytes);
  ReadTable(files, "WaterSinTbl.bin", sine.get(), kSineBytes);
  ReadTable(files, "WaterMultiTbl.bin", amplitude.get(), kAmplitudeBytes);
  amplitude.get()[kAmplitudeBytes] = 127;
  distance_ = std::move(distance);
  sine_ = std::move(sine);
  amplitude_ = std::move(amplitude);
  loaded_ = true;
}

void TZOWaterTable::Free() {
  if (!loaded_) return;
  distance_.reset();
  sine_.reset();
  amplitude_.reset();
  loaded_ = false;
}

template <int Bytes>
void TZOWaterTable::Ripple(const uint8_t* src, int32_t w, int32_t h, int32_t cx, int32_t cy, ptrdiff_t srcPitch,
                           uint8_t* dst, ptrdiff_t dstPitch, int32_t phase, int32_t amplitude) const {
  if (!loaded_ || src == nullptr || dst == nullptr || w < 1 || h < 1) return;
  if (cx > kQuadrantWidth || int64_t(w) - cx > kQuadrantWidth || cy > kQuadrantHeight ||
      int64_t(h) - cy > kQuadrantHeight)
    return;
  const uint8_t* dist = distance_.get();
  const uint8_t* sine = sine_.get();
  const uint8_t* row = amplitude_.get() + ptrdiff_t(std::clamp(amplitude, 0, kAmplitudes - 1)) * kAmplitudeRow;
  const uint32_t ph = uint32_t(phase);
  for (int32_t y = 0; y < h; ++y) {
    const int32_t dy = y < cy ? cy - 1 - y : y - cy;
    const uint8_t* distRow = dist + ptrdiff_t(dy) * kQuadrantWidth * 2;
    uint8_t* d = dst + ptrdiff_t(y) * dstPitch;
    for (int32_t x = 0; x < w; ++x) {
      const int32_t dx = x < cx ? cx - 1 - x : x - cx;
      const uint32_t dv = uint32_t(distRow[2 * dx]) | uint32_t(distRow[2 * dx + 1]) << 8;
      const int32_t o = int32_t(row[sine[(dv * 4 + ph) & 255]]) - 127;
      const int32_t sx = std::clamp(x + o, 0, w - 1);
      const int32_t sy = std::clamp(y + o, 0, h - 1);
      std::memcpy(d + ptrdiff_t(x) * Bytes, src + ptrdiff_t(sy) * srcPitch + ptrdiff_t(sx) * Bytes, Bytes);
    }
  }
}

void TZOWaterTable::Ripple24(const uint8_t* src, int32_t w, int32_t h, int32_t cx, int32_t cy, ptrdiff_t srcPitch,
                             uint8_t* dst, ptrdiff_t dstPitch, int32_t phase, int32_t amplitude) const {
  Ripple<3>(src, w, h, cx, cy, srcPitch, dst, dstPitch, phase, amplitude);
}

void TZOWaterTable::Ripple32(const uint8_t* src, int32_t w, int32_t h, int32_t cx, int32_t cy, ptrdiff_t srcPitch,
                             uint8_t* dst, ptrdiff_t dstPitch, int32_t phase, int32_t amplitude) const {
  Ripple<4>(src, w, h, cx, cy, srcPitch, dst, dstPitch, phase, amplitude);
}

// Fade mask.

void TZOFadeAlphaMask::Load(TFileMan* files, const AnsiString& name) {
  Free();
  TAlphaPtr mask(new (std::nothrow) TZoAlpha(nullptr));
  TAlphaPtr work(new (std::nothrow) TZoAlpha(nullptr));
  if (!mask || !work) throw EGameErr();
  TStream* s = files != nullptr ? files->Open(name) : nullptr;
  if (s == nullptr) throw EGameErr();
  const bool read = mask->LoadAlphaStream(s, 0, 0);
  files->Close(s);
  if (!read || !mask->Created()) throw EGameErr();
  work->Resize(mask->Width(), mask->Height());
  if (!work->Create()) throw EGameErr();
  mask_ = std::move(mask);
  work_ = std::move(work);
  loaded_ = true;
}

void TZOFadeAlphaMask::Free() {
  mask_.reset();
  work_.reset();
  loaded_ = false;
}

void TZOFadeAlphaMask::Extract(int32_t v) {
  if (loaded_) work_->Extract(0, 0, mask_.get(), 0, 0, work_->Width(), work_->Height(), v);
}

void TZOFadeAlphaMask::SAdd(int32_t v) {
  if (loaded_) work_->SAdd(0, 0, mask_.get(), 0, 0, work_->Width(), work_->Height(), v);
}

void TZOFadeAlphaMask::SSub(int32_t v) {
  if (loaded_) work_->SSub(0, 0, mask_.get(), 0, 0, work_->Width(), work_->Height(), v);
}

// Halation pictures.

void TZOHalationImage::Load(TFileMan* files, TBitDepth depth) {
  Free();
  TBitsPtr pictures[1 + kSprites];
  for (int i = 0; i <= kSprites; ++i) {
    pictures[i].reset(new (std::nothrow) TZoRGBBits(nullptr));
    if (!pictures[i]) throw EGameErr();
    pictures[i]->SetBitDepth(depth);
    TStream* s = files != nullptr ? files->Open(kHaloFiles[i]) : nullptr;
    if (s == nullptr) continue;
    const bool drawn = pictures[i]->DrawBmpStream(s, 0, 0);
    files->Close(s);
    if (!drawn) throw EGameErr();
  }
  back_ = std::move(pictures[0]);
  for (int i = 0; i < kSprites; ++i) sprites_[i] = std::move(pictures[1 + i]);
  loaded_ = true;
}

void TZOHalationImage::Free() {
  back_.reset();
  for (auto& p : sprites_) p.reset();
  loaded_ = false;
}

namespace {
thread_local int screenBitsFailIn = 0;
}  // namespace

void FailScreenBitsAt(int n) { screenBitsFailIn = n > 0 ? n : 0; }

TZoRGBBits* CreateScreenBits() {
  if (screenBitsFailIn > 0 && --screenBitsFailIn == 0) throw EGameErr();
  if (MemMan == nullptr) throw EGameErr();
  TZoRGBBits* bits = MemMan->CreateVCL<TZoRGBBits>();
  if (bits == nullptr) throw EGameErr();
  bits->SetBitDepth(TBitDepth(PixelBytes.load()));
  bits->Resize(kScreenWidth, kScreenHeight);
  if (!bits->Create()) {
    MemMan->Delete(bits);
    throw EGameErr();
  }
  return bits;
}
