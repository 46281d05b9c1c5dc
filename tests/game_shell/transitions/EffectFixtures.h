// Pictures, folders and readers shared by the transition tests.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/archives/Zofileman.h"
#include "game/shell/transitions/EffectRes.h"
#include "game/shell/window/GameForm.h"
#include "media/pixels/Zorgbbits.h"
#include "tests/support/TestSupport.h"

namespace fxtest {

constexpr int32_t kW = 640;
constexpr int32_t kH = 480;

// Sets PixelBytes for the scope.
class PixelBytesScope {
 public:
  explicit PixelBytesScope(int bytes) : saved_(PixelBytes.load()) { PixelBytes = bytes; }
  ~PixelBytesScope() { PixelBytes = saved_; }

 private:
  int saved_;
};

// A created w x h picture of the given bytes per pixel, every pixel fill.
inline TBitsPtr MakePicture(int bytes, uint32_t fill, int32_t w = kW, int32_t h = kH) {
  TBitsPtr p(new TZoRGBBits(nullptr));
  p->SetBitDepth(TBitDepth(bytes));
  p->Resize(w, h);
  p->Create();
  p->BoxFill(0, 0, w - 1, h - 1, fill);
  return p;
}

// Pixel (x, y) as a little-endian number of the picture's bytes.
inline uint32_t Px(TZoRGBBits* p, int32_t x, int32_t y) {
  TZoLockGuard<TZoRGBBits> lock(p);
  uint32_t v = 0;
  std::memcpy(&v, p->PixelPtr(x, y), size_t(p->BitDepth()));
  return v;
}

inline void SetPx(TZoRGBBits* p, int32_t x, int32_t y, uint32_t v) {
  TZoLockGuard<TZoRGBBits> lock(p);
  std::memcpy(p->PixelPtr(x, y), &v, size_t(p->BitDepth()));
}

// Every pixel, top row first, without padding.
inline std::vector<uint8_t> Pixels(TZoRGBBits* p) {
  TZoLockGuard<TZoRGBBits> lock(p);
  const size_t row = size_t(p->Width()) * size_t(p->BitDepth());
  std::vector<uint8_t> out(row * size_t(p->Height()));
  for (int32_t y = 0; y < p->Height(); ++y) std::memcpy(out.data() + row * size_t(y), p->PixelPtr(0, y), row);
  return out;
}

inline void SetPixels(TZoRGBBits* p, const std::vector<uint8_t>& v) {
  TZoLockGuard<TZoRGBBits> lock(p);
  const size_t row = size_t(p->Width()) * size_t(p->BitDepth());
  for (int32_t y = 0; y < p->Height(); ++y) std::memcpy(p->PixelPtr(0, y), v.data() + row * size_t(y), row);
}

// A picture whose colour bytes follow x and y (the fourth byte stays 0).
inline TBitsPtr MakeGradient(int bytes, int salt) {
  TBitsPtr p = MakePicture(bytes, 0);
  for (int32_t y = 0; y < kH; ++y) {
    for (int32_t x = 0; x < kW; ++x) {
      const uint32_t b = uint32_t(x + salt) & 255, g = uint32_t(y * 2 + salt) & 255, r = uint32_t(x + y) & 255;
      SetPx(p.get(), x, y, b | g << 8 | r << 16);
    }
  }
  return p;
}

// A temporary folder behind a TFileMan.
class Folder {
 public:
  Folder() : files_(new TFileMan(nullptr)) { files_->InitDir(AnsiString(dir_.path().string() + "/")); }
  ~Folder() { delete files_; }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  TFileMan* Files() const { return files_; }
  std::string Path(const std::string& name) const { return dir_.file(name); }
  void Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream out(dir_.file(name), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  void Remove(const std::string& name) const { std::filesystem::remove(dir_.file(name)); }

 private:
  zotest::TempDir dir_;
  TFileMan* files_;
};

}  // namespace fxtest
