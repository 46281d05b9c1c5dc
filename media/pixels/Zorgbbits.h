// TZoRGBBits, the pixel store of the whole program: every picture, text
// buffer, screen buffer and display surface is one. It holds Width x Height
// pixels of one depth and format, records the area changed since it was
// last reported, draws lines and boxes, and moves blocks between bitmaps
// and raw buffers (plain, keyed, masked, mirrored, converted, expanded from
// palette indices). The DIB bitmaps and the display surfaces derive from it.
//
// Addressing: pixel (x, y) starts at Bits() + y * Pitch() + x * BitDepth()
// (PixelPtr), with a signed pitch that need not equal the row's bytes (a
// bottom-up DIB has a negative one). Bits() and Pitch() are valid only
// between Lock and Unlock; hold a lock with TZoLockGuard.
//
// Two layers: the raw operations (Zo...) clip against this bitmap, lock it,
// copy rows and mark nothing; the public ones check their arguments, lock
// the source bitmap where there is one, call the raw operation and, when it
// succeeds, mark the block with SetModified(x, y, x + w - 1, y + h - 1).
// Failures are results (false, or 0 for the pixel reads) and change
// nothing; a block that clips away entirely is a success that draws
// nothing. An exception from an OnChange handler passes through, with
// every lock released.
//
// A bitmap belongs to one thread at a time; there is no shared mutable
// state, so different bitmaps may be drawn on different threads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/base/Zobitmap.h"
#include "media/pixels/Zorgbalpha.h"
#include "media/pixels/Zorgbcolor.h"
#include "rtl/Classes.h"
#include "rtl/Types.h"

// The drawing context of a bitmap kind that offers one (the DIB bitmaps).
class TDrawContext;
class TStream;
class TZoAlpha;

// Holds a lock of a bitmap or plane for its lifetime: true when Lock
// succeeded, and then Unlock runs when the guard goes, also on an
// exception.
template <class T>
class TZoLockGuard {
 public:
  explicit TZoLockGuard(T* target) : target_(target), locked_(target != nullptr && target->Lock()) {}
  ~TZoLockGuard() {
    if (locked_) target_->Unlock();
  }
  TZoLockGuard(const TZoLockGuard&) = delete;
  TZoLockGuard& operator=(const TZoLockGuard&) = delete;

  explicit operator bool() const { return locked_; }

 private:
  T* target_;
  bool locked_;
};

class TZoRGBBits : public TComponent {
 public:
  static constexpr int32_t kDefaultWidth = 640;
  static constexpr int32_t kDefaultHeight = 480;
  static constexpr size_t kIDLength = 16;
  // The four-corner drawing operations clamp their coordinates to this.
  static constexpr int32_t kCoordMin = -32768;
  static constexpr int32_t kCoordMax = 32768;

  explicit TZoRGBBits(TComponent* AOwner);
  // Releases the pixels with this class's Release; a derived class that
  // overrides Release calls its own from its destructor.
  ~TZoRGBBits() override;

  // A name for diagnostics: the first 16 characters, the rest zero; not
  // necessarily zero-terminated.
  const std::array<char, kIDLength>& ID() const { return id_; }
  void SetID(const AnsiString& id);

  bool Created() const { return created_; }
  bool Attached() const { return attached_; }

  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  // Resize(value, Height) and Resize(Width, value).
  void SetWidth(int32_t value);
  void SetHeight(int32_t value);
  TBitDepth BitDepth() const { return bitDepth_; }
  TPixFormat PixFormat() const { return pixFormat_; }
  // Ignored while created. A format that does not fit the new depth
  // follows it (bd8 pfNone, bd16 pf16_565, bd24 pf24_888, bd32 pf32_888),
  // and a depth that does not fit the new format follows that.
  virtual void SetBitDepth(TBitDepth value);
  virtual void SetPixFormat(TPixFormat value);
  // Block puts into this bitmap are mirrored left to right within their
  // destination rectangle.
  bool Reverse() const { return reverse_; }
  void SetReverse(bool value) { reverse_ = value; }

  bool Locked() const { return locked_; }
  int32_t LockCount() const { return lockCount_; }
  // The top row and the signed bytes from one row to the next; only
  // between Lock and Unlock.
  uint8_t* Bits() const { return bits_; }
  int32_t Pitch() const { return pitch_; }
  uint8_t* PixelPtr(ptrdiff_t x, ptrdiff_t y) const { return bits_ + y * ptrdiff_t(pitch_) + x * ptrdiff_t(bitDepth_); }
  // Whether this bitmap's blends and filters use the twin kernels; copied
  // from ZoDefaultMmxFlag() at construction.
  bool MmxFlag() const { return mmx_; }

  // Raised by ModifiedFlush with this bitmap as Sender; the handler reads
  // the area with GetModifiedRect.
  TNotifyEvent OnChange;

  // True when BitDepth is 1 to 4 and PixFormat 0 to 7.
  bool SetProcs();
  // Makes zeroed pixels for the current size, depth and format. False
  // when created already, for an invalid pair, a size below 1 or above the
  // picture caps, pfNone, or when the memory cannot be had.
  virtual bool Create();
  // Undoes open locks, frees the pixels; the properties stay.
  virtual void Release();
  // A new size (both above 0). A created bitmap gets new zeroed pixels;
  // refused while locked or attached, or above the picture caps.
  virtual bool Resize(int32_t w, int32_t h);
  // Nested; false when not created (Unlock also when not locked).
  virtual bool Lock();
  virtual bool Unlock();
  // The base class has no drawing context: HaveDC and GetDC are false
  // (GetDC leaves dc alone) and ReleaseDC is true.
  virtual bool HaveDC();
  virtual bool GetDC(TDrawContext** dc);
  virtual bool ReleaseDC(TDrawContext* dc);

  // Dirty-rectangle reports. SetModified unites an area (clipped to the
  // bitmap) into the dirty rectangle and reports it at once while
  // ModifiedSw is on; ModifiedOff/ModifiedOn pairs nest, and the outermost
  // ModifiedOn reports everything gathered meanwhile in one call.
  void Change();
  virtual void ModifiedFlush();
  void ChgModifiedSw(bool on);
  void SetModified(const RECT* r);
  // Inclusive corners in any order.
  void SetModified(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  // The whole bitmap.
  void SetModified();
  void ModifiedOff();
  void ModifiedOn();
  void GetModifiedRect(RECT* out) const;
  bool ModifiedSw() const { return modifiedSw_; }
  bool ModifiedPending() const { return pending_; }
  int32_t ModifiedOffCount() const { return offCount_; }

  // The pixel of this bitmap's format for a colour (0 without a format),
  // and the colour of a raw pixel (black without a format).
  uint32_t TZoRGBtoPixel(TZoRGB colour) const;
  TZoRGB PixeltoTZoRGB(uint32_t pixel) const;

  // Raises each cut to how far area sticks out of bounds on that side.
  static void ClipRect(const TRect& area, const TRect& bounds, int32_t& cutLeft, int32_t& cutTop, int32_t& cutRight,
                       int32_t& cutBottom);

  // Simple drawing. Corners are inclusive, in any order, clamped to
  // kCoordMin..kCoordMax; pixels are raw values of this bitmap's format.
  // The Zo forms mark nothing.
  void Cls();
  bool ZoLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t pixel);
  bool ZoBoxFill(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t pixel);
  bool PSet(int32_t x, int32_t y, uint32_t pixel);
  uint32_t PGet(int32_t x, int32_t y);
  uint32_t TopLeftGet();
  bool Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t pixel);
  bool Box(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t pixel);
  bool BoxFill(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t pixel);

  // Raw block layer. Sources are pixels of this bitmap's format (ZoConvert:
  // of sourceFormat; ZoIndexColor: palette indices, one byte each) with a
  // signed pitch; that the block lies inside the caller's buffer is the
  // caller's contract. A key is a raw pixel; a mask is maskW x maskH bits,
  // rows of ceil(maskW / 8) bytes read from the top bit, tiled over the
  // block. The R forms are the mirrored puts that ZoPutPat and ZoPutPatM
  // hand over to when Reverse is set; on their own they are false unless
  // Reverse is set.
  bool ZoPutPat(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* source, int32_t pitch, bool useKey,
                uint32_t key);
  bool ZoPutPatR(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* source, int32_t pitch, bool useKey,
                 uint32_t key);
  bool ZoPutPatM(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* source, int32_t pitch, const uint8_t* mask,
                 int32_t maskW, int32_t maskH);
  bool ZoPutPatMR(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* source, int32_t pitch,
                  const uint8_t* mask, int32_t maskW, int32_t maskH);
  // Copies the part of the block inside this bitmap into dest, whose rows
  // are packed at BitDepth x w bytes; the rest of dest is left alone.
  bool ZoGetPat(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t* dest);
  bool ZoConvert(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* source, TPixFormat sourceFormat,
                 int32_t pitch);
  // palette: 256 entries.
  bool ZoIndexColor(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* source, const RGBQUAD* palette,
                    int32_t pitch);

  // Public block layer. Without a pitch the source rows are packed.
  bool PutPat(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* source);
  bool PutPatPitch(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* source, int32_t pitch);
  bool PasPat(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* source, uint32_t key);
  bool PasPatPitch(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* source, int32_t pitch, uint32_t key);
  bool PasMPat(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* source, const uint8_t* mask, int32_t maskW,
               int32_t maskH);
  // Marks nothing.
  bool GetPat(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t* dest);

  // From another bitmap (or this one: overlapping blocks are copied as if
  // the source were read first). Draw and its keyed and masked forms need
  // a compatible format and the source block wholly inside the source;
  // ClipDraw and ConvertCopy clip the source block to the source instead.
  // ClipDraw is false into a Reverse bitmap; ConvertCopy takes any format.
  bool Draw(int32_t x, int32_t y, TZoRGBBits* source, int32_t sx, int32_t sy, int32_t w, int32_t h);
  bool ClipDraw(int32_t x, int32_t y, TZoRGBBits* source, int32_t sx, int32_t sy, int32_t w, int32_t h);
  // Skips source pixels of the key colour (as a pixel of this bitmap).
  bool DrawKey(int32_t x, int32_t y, TZoRGBBits* source, int32_t sx, int32_t sy, int32_t w, int32_t h, TZoRGB key);
  // Skips source pixels equal to the source's pixel (0, 0).
  bool DrawTLKey(int32_t x, int32_t y, TZoRGBBits* source, int32_t sx, int32_t sy, int32_t w, int32_t h);
  bool DrawMask(int32_t x, int32_t y, TZoRGBBits* source, int32_t sx, int32_t sy, int32_t w, int32_t h,
                const uint8_t* mask, int32_t maskW, int32_t maskH);
  bool ConvertCopy(int32_t x, int32_t y, TZoRGBBits* source, int32_t sx, int32_t sy, int32_t w, int32_t h);
  // Puts the block (sx, sy, w, h) of an 8-bit index buffer through a
  // 256-entry palette. The caller guarantees that the block lies inside
  // its buffer; negative sx or sy, a null buffer or palette are refused.
  bool IndexColorCopy(int32_t x, int32_t y, const uint8_t* source, const RGBQUAD* palette, int32_t sx, int32_t sy,
                      int32_t w, int32_t h, int32_t pitch);

  // Colour filters, in place over the rectangle with inclusive corners in
  // any order (clamped, then clipped to the bitmap). Each marks the whole
  // bitmap, also when the rectangle clips away. Rows of 16-bit bitmaps go
  // through a 24-bit work row and keep their alpha bits; the fourth byte
  // of 32-bit pixels is never changed. False, with nothing changed or
  // marked, when not created, without a pixel format, or when the work row
  // or the lock cannot be had; false too when an exception is raised
  // inside (rows done stay done).
  // Tone: each of blue, green and red becomes min(255, (c * t) >> 7) with
  // its byte of the tone (0x80 keeps a channel); bits 24-31 are ignored.
  bool ToneChange(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t tone);
  // Grey: blue, green and red become (B + G + R) / 3.
  bool Monochrome(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  // With s = B + G + R: B = (B + s) >> 3, G = (G + s) / 5, R = (R + s) >> 2.
  bool Sepia(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  // Each of blue, green and red becomes 255 minus itself.
  bool Negative(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  // Raw blends. Each source addresses the pixel that lands on (x, y), with
  // a signed pitch; the caller guarantees its rows. A and B and the
  // saturation source are in this bitmap's format; the mask forms take any
  // source format and pass rows that are not 3 or 4 bytes on both sides
  // through 32-bit working rows. Levels are clamped to 0..128. A source
  // that is this bitmap at another block is read as it was before the call.
  // ZoAlphaBlend: A + ((B - A) * level >> 7).
  bool ZoAlphaBlend(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* a, int32_t aPitch, const uint8_t* b,
                    int32_t bPitch, int32_t level);
  bool ZoSaturationAdd(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* source, int32_t pitch);
  bool ZoSaturationSub(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* source, int32_t pitch);
  // Source over this bitmap with weight (a + 1) >> 1 of the plane byte a.
  bool ZoAlphaMask(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* source, int32_t pitch,
                   TPixFormat format, const uint8_t* alpha, int32_t alphaPitch);
  // A pf32_8888 source weighted by its own fourth byte; any other format
  // is a converting copy.
  bool ZoAlphaMask(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* source, int32_t pitch,
                   TPixFormat format);
  // A's block, then B over it through the plane; A and B both in format.
  bool ZoAlphaMask(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* a, int32_t aPitch, const uint8_t* b,
                   int32_t bPitch, TPixFormat format, const uint8_t* alpha, int32_t alphaPitch);
  // Weight level * a / 255 of 128.
  bool ZoDoubleAlphaMask(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* source, int32_t pitch,
                         TPixFormat format, const uint8_t* alpha, int32_t alphaPitch, int32_t level);

  // Blends from other bitmaps (any of which may be this one). Every source
  // block is clipped against its bitmap and plane at one shared offset,
  // the sources are locked in argument order, and a successful blend marks
  // the block as it was before clipping against this bitmap.
  // AlphaBlend: level 0..128 (else false), sources compatible with this.
  bool AlphaBlend(int32_t x, int32_t y, TZoRGBBits* a, int32_t ax, int32_t ay, TZoRGBBits* b, int32_t bx, int32_t by,
                  int32_t w, int32_t h, int32_t level);
  bool AlphaBlend(int32_t x, int32_t y, TZoRGBBits* source, int32_t sx, int32_t sy, int32_t w, int32_t h,
                  int32_t level);
  bool SaturationAdd(int32_t x, int32_t y, TZoRGBBits* source, int32_t sx, int32_t sy, int32_t w, int32_t h);
  bool SaturationSub(int32_t x, int32_t y, TZoRGBBits* source, int32_t sx, int32_t sy, int32_t w, int32_t h);
  // The plane is addressed at the source's coordinates.
  bool DrawAlphaMask(int32_t x, int32_t y, TZoRGBBits* source, int32_t sx, int32_t sy, int32_t w, int32_t h,
                     TZoAlpha* alpha);
  bool DrawAlphaMask(int32_t x, int32_t y, TZoRGBBits* source, int32_t sx, int32_t sy, int32_t w, int32_t h);
  // The plane is addressed at B's coordinates; B must be compatible with A.
  bool DrawAlphaMask(int32_t x, int32_t y, TZoRGBBits* a, int32_t ax, int32_t ay, TZoRGBBits* b, int32_t bx,
                     int32_t by, int32_t w, int32_t h, TZoAlpha* alpha);
  bool DrawDoubleAlphaMask(int32_t x, int32_t y, TZoRGBBits* source, int32_t sx, int32_t sy, int32_t w, int32_t h,
                           TZoAlpha* alpha, int32_t level);

  // Stream drawing: decode the picture at the stream's position in this
  // bitmap's PixFormat and put it at (x, y), clipped. A bitmap that is not
  // created is first sized to x + W by y + H and created; one that exists
  // keeps its size. True when the bitmap is created at the end; a failed
  // decode, or an x + W or y + H outside 1..INT32_MAX for a bitmap still
  // to be sized, is false. DrawPngWMStream takes RGBA colours back out of
  // a white matte; DrawGnyStream reads the scrambled raw stream under the
  // 256-byte key.
  bool DrawBmpStream(TStream* stream, int32_t x, int32_t y);
  bool DrawJpegStream(TStream* stream, int32_t x, int32_t y);
  // With a plane, the picture's alpha goes into it the same way (an
  // uncreated plane is sized to x + W by y + H and created), and the
  // result is true only when the bitmap and the plane are both created.
  bool DrawPngStream(TStream* stream, int32_t x, int32_t y, TZoAlpha* alpha = nullptr);
  bool DrawPngWMStream(TStream* stream, int32_t x, int32_t y, TZoAlpha* alpha = nullptr);
  bool DrawGnyStream(TStream* stream, int32_t x, int32_t y, const uint8_t* key);

 protected:
  // The bytes of a w x h block at depth d, or -1 when a side is below 1 or
  // the size is above the picture caps.
  static int64_t StorageBytes(int64_t w, int64_t h, TBitDepth d);
  // The state of a freshly made bitmap: unlocked, reports on with nothing
  // pending, not attached, created.
  void SetCreatedState();
  // Reports on, nothing pending, no ModifiedOff open.
  void ResetModifiedState();

  bool created_ = false;
  bool attached_ = false;
  int32_t width_ = kDefaultWidth;
  int32_t height_ = kDefaultHeight;
  TBitDepth bitDepth_ = bd24;
  TPixFormat pixFormat_ = pf24_888;
  bool locked_ = false;
  int32_t lockCount_ = 0;
  uint8_t* bits_ = nullptr;
  int32_t pitch_ = 0;

 private:
  // The int64 cores of the block operations: coordinates and sizes that
  // arrive as 32-bit values may have been moved or summed, and pitches of
  // packed rows may exceed 32 bits.
  bool PutBlock(int64_t x, int64_t y, int64_t w, int64_t h, const uint8_t* source, ptrdiff_t pitch, bool useKey,
                uint32_t key);
  bool PutBlockR(int64_t x, int64_t y, int64_t w, int64_t h, const uint8_t* source, ptrdiff_t pitch, bool useKey,
                 uint32_t key);
  bool PutBlockM(int64_t x, int64_t y, int64_t w, int64_t h, const uint8_t* source, ptrdiff_t pitch,
                 const uint8_t* mask, int32_t maskW, int32_t maskH);
  bool PutBlockMR(int64_t x, int64_t y, int64_t w, int64_t h, const uint8_t* source, ptrdiff_t pitch,
                  const uint8_t* mask, int32_t maskW, int32_t maskH);
  // What PutBlockM and PutBlockMR share; Reversed mirrors the columns.
  template <bool Reversed>
  bool PutMaskedBlock(int64_t x, int64_t y, int64_t w, int64_t h, const uint8_t* source, ptrdiff_t pitch,
                      const uint8_t* mask, int32_t maskW, int32_t maskH);
  bool GetBlock(int64_t x, int64_t y, int64_t w, int64_t h, uint8_t* dest);
  bool ConvertBlock(int64_t x, int64_t y, int64_t w, int64_t h, const uint8_t* source, TPixFormat sourceFormat,
                    ptrdiff_t pitch);
  bool IndexBlock(int64_t x, int64_t y, int64_t w, int64_t h, const uint8_t* source, const RGBQUAD* palette,
                  ptrdiff_t pitch);

  struct TBlendArgs;
  bool BlendBlock(const TBlendArgs& args);
  struct TBlendFrom;
  bool BlendFrom(const TBlendFrom& args);

  enum class TDrawKind { Plain, Key, Mask, Convert };
  struct TDrawArgs;
  // Locks the source, reads an overlapping block of this bitmap into a
  // temporary copy first, puts the block and marks it.
  bool DrawFrom(int64_t x, int64_t y, TZoRGBBits* source, int64_t sx, int64_t sy, int64_t w, int64_t h,
                const TDrawArgs& args);
  bool DrawChecked(int64_t x, int64_t y, TZoRGBBits* source, int64_t sx, int64_t sy, int64_t w, int64_t h,
                   const TDrawArgs& args);

  // Records the area (left, top, right, bottom; right and bottom
  // exclusive), computed without overflow.
  void Record(int64_t left, int64_t top, int64_t right, int64_t bottom);
  void MarkCorners(int64_t x1, int64_t y1, int64_t x2, int64_t y2);
  void MarkBlock(int64_t x, int64_t y, int64_t w, int64_t h) { MarkCorners(x, y, x + w - 1, y + h - 1); }

  std::array<char, kIDLength> id_{};
  bool reverse_ = false;
  bool pending_ = false;
  bool modifiedSw_ = true;
  int32_t offCount_ = 0;
  RECT modifiedRect_{0, 0, 0, 0};
  bool mmx_;
};
