// TZoAlpha, a plane of one opacity byte per pixel (0 transparent .. 255
// opaque) kept beside a bitmap of the same size. Panels carry one as their
// mask, the bitmap blends read one as their weight, and the screen
// transitions fill, copy, cross-fade and ramp planes directly.
//
// Addressing: byte (x, y) is Bits() + y * Pitch() + x, with a signed pitch
// (a DIB plane stores its rows bottom-up). Every operation steps rows by
// the pitch, never by Width.
//
// Block operations clip against the planes involved and then work row by
// row; a block that clips away entirely is a success that draws nothing.
// A plane drawn onto itself at another position gives the result of
// reading the whole source block first. A plane belongs to one thread at a
// time; there is no shared mutable state.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "rtl/Classes.h"
#include "rtl/Types.h"

class TDrawContext;
class TStream;

class TZoAlpha : public TComponent {
 public:
  static constexpr int32_t kDefaultWidth = 640;
  static constexpr int32_t kDefaultHeight = 480;
  static constexpr size_t kIDLength = 16;
  static constexpr int32_t kCoordMin = -32768;
  static constexpr int32_t kCoordMax = 32768;

  explicit TZoAlpha(TComponent* AOwner);
  ~TZoAlpha() override;

  // The first 16 characters, the rest zero; not necessarily terminated.
  const std::array<char, kIDLength>& ID() const { return id_; }
  void SetID(const AnsiString& id);

  bool Created() const { return created_; }
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  // Resize(value, Height) and Resize(Width, value).
  void SetWidth(int32_t value);
  void SetHeight(int32_t value);
  uint8_t* Bits() const { return bits_; }
  int32_t Pitch() const { return pitch_; }
  uint8_t* BytePtr(ptrdiff_t x, ptrdiff_t y) const { return bits_ + y * ptrdiff_t(pitch_) + x; }
  // Whether the ramps and cross-fades use the twin kernels; copied from
  // ZoDefaultMmxFlag() at construction.
  bool MmxFlag() const { return mmx_; }

  // Makes Width x Height bytes, all 255. False when created already, for a
  // size below 1 or above the picture caps, or without memory.
  virtual bool Create();
  virtual void Release();
  // Both sides 1 or more and within the caps; a created plane gets new
  // bytes, all 255 (the content is not kept). Refused: nothing changes.
  virtual bool Resize(int32_t w, int32_t h);
  // A plain plane has no drawing context.
  virtual bool GetDC(TDrawContext** dc);
  virtual bool ReleaseDC(TDrawContext* dc);

  // Whole plane and single bytes; nothing happens on a plane not created.
  void Cls();
  void Fill(uint8_t v);
  bool PSet(int32_t x, int32_t y, uint8_t v);
  uint8_t PGet(int32_t x, int32_t y) const;

  // Inclusive corners in any order, clamped to kCoordMin..kCoordMax. False
  // only when not created (ToneDown also for a level outside 0..128).
  bool Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint8_t v);
  bool BoxFill(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint8_t v);
  // a = (a * level) / 128.
  bool ToneDown(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t level);

  // Blocks. The buffer pointer addresses the byte that lands on (x, y) and
  // moves with the clipped block; the caller guarantees the buffer's rows.
  bool PutAlphaPitch(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* source, int32_t pitch);
  bool PutAlpha(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* source);
  // Target rows are w bytes apart (the w given, before clipping).
  bool GetAlpha(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t* target) const;
  // The source block must lie wholly inside the created source.
  bool Draw(int32_t x, int32_t y, TZoAlpha* source, int32_t sx, int32_t sy, int32_t w, int32_t h);

  // Cross-fade a + (b - a) * level / 128, rounded down; the level is
  // clamped to 0..128 here.
  bool ZoAlphaBlend(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* a, int32_t aPitch, const uint8_t* b,
                    int32_t bPitch, int32_t level);
  // Both sources clipped at one offset; level 0..128 or false.
  bool AlphaBlend(int32_t x, int32_t y, TZoAlpha* a, int32_t ax, int32_t ay, TZoAlpha* b, int32_t bx, int32_t by,
                  int32_t w, int32_t h, int32_t level);
  // The source block faded into this plane in place.
  bool AlphaBlend(int32_t x, int32_t y, TZoAlpha* source, int32_t sx, int32_t sy, int32_t w, int32_t h, int32_t level);

  // The threshold ramp, saturating add and subtract of the 8-bit kernels
  // with the low byte of v.
  bool ZoExtract(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* source, int32_t pitch, int32_t v);
  bool ZoSAdd(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* source, int32_t pitch, int32_t v);
  bool ZoSSub(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* source, int32_t pitch, int32_t v);
  // The source block must lie wholly inside the created source; v is
  // clamped to 0..255.
  bool Extract(int32_t x, int32_t y, TZoAlpha* source, int32_t sx, int32_t sy, int32_t w, int32_t h, int32_t v);
  bool SAdd(int32_t x, int32_t y, TZoAlpha* source, int32_t sx, int32_t sy, int32_t w, int32_t h, int32_t v);
  bool SSub(int32_t x, int32_t y, TZoAlpha* source, int32_t sx, int32_t sy, int32_t w, int32_t h, int32_t v);

  // Reads an 8-bit BMP as opacity (each pixel the grey of its palette
  // entry) and puts it at (x, y), clipped. A plane that is not created is
  // first sized to x + W by y + H and created. True when the plane is
  // created at the end; a failed decode, or an x + W or y + H outside
  // 1..INT32_MAX for a plane still to be sized, is false.
  bool LoadAlphaStream(TStream* stream, int32_t x, int32_t y);

  // Raises each cut to how far area sticks out of bounds on that side.
  static void ClipRect(const TRect& area, const TRect& bounds, int32_t& cutLeft, int32_t& cutTop, int32_t& cutRight,
                       int32_t& cutBottom);

 protected:
  // The bytes of a w x h plane, or -1 when a side is below 1 or the size
  // is above the picture caps.
  static int64_t StorageBytes(int64_t w, int64_t h);

  bool created_ = false;
  int32_t width_ = kDefaultWidth;
  int32_t height_ = kDefaultHeight;
  uint8_t* bits_ = nullptr;
  int32_t pitch_ = 0;

 private:
  enum class TRowOp { Copy, Extract, SAdd, SSub };
  bool ApplyBlock(int64_t x, int64_t y, int64_t w, int64_t h, const uint8_t* source, ptrdiff_t pitch, TRowOp op,
                  int32_t v);
  bool BlendBlock(int64_t x, int64_t y, int64_t w, int64_t h, const uint8_t* a, ptrdiff_t aPitch, const uint8_t* b,
                  ptrdiff_t bPitch, int32_t level);
  bool FromPlane(int32_t x, int32_t y, TZoAlpha* source, int32_t sx, int32_t sy, int32_t w, int32_t h, TRowOp op,
                 int32_t v);
  // Whether a block of h rows of w bytes at p, rows pitch apart, shares a
  // byte with this plane's rows.
  bool Overlaps(const uint8_t* p, ptrdiff_t pitch, int64_t w, int64_t h) const;

  std::array<char, kIDLength> id_{};
  bool mmx_;
};

// Composes a and b into out at one level and writes b's share of each
// result, in 128ths, into ratio at b's coordinates. Source points outside
// a or b count as 0.
bool ComposeAlphaChannel(TZoAlpha* out, int32_t x, int32_t y, TZoAlpha* ratio, TZoAlpha* a, int32_t ax, int32_t ay,
                         TZoAlpha* b, int32_t bx, int32_t by, int32_t w, int32_t h, int32_t level);
