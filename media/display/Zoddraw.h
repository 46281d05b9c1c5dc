// The display device and its surfaces. TDDraw opens the display on the
// game window (a window copy or a full-screen flip chain), owns the
// primary surface, the flip back buffer, the back surface frames are
// composed on, every surface made on it, the dirty-rectangle sets of the
// display buffers and the sprite pages. TDSurface is a TZoRGBBits whose
// pixels live in a surface of the display layer.
//
// The display object comes from the process-wide backend
// (plat::GetDisplayBackend). No operation throws to its caller; failures
// are false or null. The device has no lock: one thread at a time uses it,
// although Flip and FlipModifyRect may come from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/base/Zorect.h"
#include "media/text/Zodrawcontext.h"
#include "media/pixels/Zorgbbits.h"
#include "plat/Display.h"
#include "rtl/Classes.h"
#include "rtl/Streams.h"

class TWinControl;

namespace DirectX {

enum TBackType : uint8_t { btNone, btSystem, btVideo };
enum TScreenSize : uint8_t {
  ss320x240,
  ss640x480,
  ss800x600,
  ss1024x768,
  ss1152x864,
  ss1280x960,
  ss1280x1024
};
constexpr int kScreenSizeCount = 7;
// Width and height of each screen size.
extern const int32_t kScreenSizes[kScreenSizeCount][2];

struct TDisplayMode {
  TBitDepth BitDepth = bdNone;
  TPixFormat PixFormat = pfNone;
  TScreenSize ScreenSize = ss640x480;
  uint32_t RBitMask = 0, GBitMask = 0, BBitMask = 0, ABitMask = 0;
  // Depth, format and size equal; the masks are not compared.
  bool ModeCmp(const TDisplayMode& other) const;
};

void PixelFormatToDepth(const plat::PixelFormat& pf, TBitDepth& depth, TPixFormat& format);
void DepthToPixelFormat(TBitDepth depth, TPixFormat format, plat::PixelFormat& pf);

class TDDraw;

class TDSurface : public TZoRGBBits {
 public:
  explicit TDSurface(TComponent* AOwner);
  TDSurface(TComponent* AOwner, TBitDepth depth, TPixFormat format, int32_t w, int32_t h, bool videoMemory);
  TDSurface(TComponent* AOwner, std::shared_ptr<plat::Surface> surface);
  ~TDSurface() override;

  TDDraw* Device() const { return device_; }
  // The layer surface (null while not made).
  plat::Surface* Surface() const { return surface_.get(); }
  bool VideoMemory() const { return videoMemory_; }
  void SetVideoMemory(bool value);
  TNotifyEvent OnRestore;

  bool Create() override;
  bool Create(TBitDepth depth, TPixFormat format, int32_t w, int32_t h, bool videoMemory);
  bool CreateSurface(int32_t w, int32_t h, std::shared_ptr<plat::Surface>& surface,
                     std::shared_ptr<plat::Palette>& palette, TBitDepth& depth, TPixFormat& format,
                     bool& videoMemory);
  void Release() override;
  bool Resize(int32_t w, int32_t h) override;
  bool Lock() override;
  bool Unlock() override;
  bool Attach(std::shared_ptr<plat::Surface> surface);
  bool SetPalette(std::shared_ptr<plat::Palette> palette);
  void ReleasePalette();
  bool SetClipper(std::shared_ptr<plat::Clipper> clipper);
  bool SetClipRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
  void ReleaseClipper();
  void Clear();
  void Fill(TZoRGB colour);
  bool HaveDC() override { return true; }
  // The surface's one drawing context, out at most once at a time. It
  // locks the surface while it draws. Release takes it back.
  bool GetDC(TDrawContext** dc) override;
  // True when dc is the context out (which is then detached); false for
  // anything else or when the surface is not made.
  bool ReleaseDC(TDrawContext* dc) override;
  bool IsLost();
  bool Restore();
  bool IsLostAndRestore();

 private:
  void Init(TComponent* AOwner);
  bool FillWith(uint32_t pixel);

  TDDraw* device_ = nullptr;
  std::shared_ptr<plat::Surface> surface_;
  std::shared_ptr<plat::Palette> palette_;
  std::shared_ptr<plat::Clipper> clipper_;
  bool videoMemory_ = false;
  TDrawContextSlot context_{this};
};

using TSpriteRestoreEvent = std::function<void(TDSurface* Sender, int Num)>;

class TDDraw : public TComponent {
 public:
  static constexpr int kMaxSpritePages = 16;
  static constexpr int kPatternCount = 1024;
  static constexpr int kSpriteCount = 1024;
  static constexpr int kPriorityCount = 16;

  explicit TDDraw(TComponent* AOwner);
  ~TDDraw() override;

  // Properties.
  bool FullScreen() const { return fullScreen_; }
  void SetFullScreen(bool v);
  int RefreshRate() const { return refreshRate_; }
  void SetRefreshRate(int v);
  bool TripleBuffer() const { return tripleBuffer_; }
  void SetTripleBuffer(bool v);
  bool DoNotWait = false;
  bool NoVSync = false;
  TBackType BackType() const { return backType_; }
  void SetBackType(TBackType v);
  TBitDepth BitDepth() const { return bitDepth_; }
  void SetBitDepth(TBitDepth v);
  TScreenSize ScreenSize() const { return screenSize_; }
  void SetScreenSize(TScreenSize v);
  int SpriteWidth() const { return spriteWidth_; }
  void SetSpriteWidth(int v);
  int SpriteHeight() const { return spriteHeight_; }
  void SetSpriteHeight(int v);
  int SpritePage() const { return spritePage_; }
  void SetSpritePage(int n);
  TSpriteRestoreEvent OnSpriteRestore;

  int ScreenWidth() const { return width_; }
  int ScreenHeight() const { return height_; }
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v);
  bool DDrawCreate();
  void DDrawRelease();
  bool CreateBackSurface();
  void ReleaseBackSurface();

  // What the frame drawing, screenshots and the movie reach.
  plat::Display* DisplayObject() const { return dd_.get(); }
  TDSurface* PrimarySurface() const { return primary_; }
  TDSurface* FlipBackBuffer() const { return flipBack_; }
  TDSurface* BackSurface() const { return back_; }
  TDSurface* DrawTarget() const { return target_; }
  int BufferCount() const { return bufferCount_; }
  int CurrentBuffer() const { return current_; }
  const TZoRectSet& DirtySet(int i) const { return sets_[i]; }
  bool HasFlipChain() const { return flipChain_; }

  void ENumDisplayModes(std::vector<TDisplayMode>& list, bool primaryOnly);
  bool CheckDisplayMode(TBitDepth depth, TScreenSize size);
  void GetAvailableVidMem(unsigned long& total, unsigned long& free);
  bool GetCaps(plat::DisplayCaps* driverCaps, plat::DisplayCaps* helCaps);
  TBitDepth DesktopBitDepth();

  // Frame output.
  void Flip();
  void FlipModifyRect(TZoRectSet dirty);
  void SetModifyRect(TZoRect r);
  bool CanFlip();
  void Write(TDSurface* source);
  bool WriteDisplay(TDSurface* source);
  bool WriteDisplayFast(TDSurface* source);
  bool WriteDisplayFast4Div(TDSurface* source);
  bool WriteDisplayModify(TDSurface* source);
  bool DrawPrimary(int x, int y, TDSurface* source, int sx, int sy, int w, int h);
  bool Clear();
  bool Fill(TZoRGB colour);
  bool Lock();
  bool Unlock();
  // The draw target's drawing context; false without a draw target.
  bool GetDC(TDrawContext** dc);
  bool ReleaseDC(TDrawContext* dc);

  // Surfaces.
  TDSurface* CreateSurface(int32_t w, int32_t h, bool videoMemory);
  TDSurface* CreateSurface(TBitDepth depth, TPixFormat format, int32_t w, int32_t h, bool videoMemory);
  // A surface in the primary's format holding a BMP picture; null when the
  // stream is no BMP or the surface cannot be made.
  TDSurface* CreateSurfaceFromBitmap(TStream* stream, bool videoMemory);
  bool AddSurfaceList(TDSurface* s);
  bool DelSurfaceList(TDSurface* s);
  bool RestoreAllSurfaces();
  const std::vector<TDSurface*>& SurfaceList() const { return surfaces_; }

  // Sprites.
  bool SpriteShow();
  bool SpriteHide();
  bool SpritesShown() const { return spritesShown_; }
  TDSurface* GetSpSurface(int page);
  bool SpPatLoadBmp(int page, TStream* stream, int x, int y);
  bool SpPatCopy(int page, TZoRGBBits* source);
  bool SpSetPattern(int pattern, int page, int x, int y, int w, int h, TZoRGB key);
  bool SpSetPattern(int pattern, int page, int x, int y, int w, int h);
  // Puts a BMP picture into the page at (x, y) and makes it a pattern
  // keyed by its top-left pixel.
  bool SpSetPatternBmp(int pattern, int page, TStream* stream, int x, int y);
  bool SpClrPattern(int pattern);
  bool SpSetSprite(int sprite, int x, int y, int pattern, int priority);
  bool SpClrSprite(int sprite);
  int SpAddSprite(int x, int y, int pattern, int priority);
  bool SpMoveSprite(int sprite, int x, int y);
  bool SpChangeSprite(int sprite, int pattern);
  void SpSetModifySprite(int sprite);
  bool SpritePatternWrite(TDSurface* dest, int pattern, int x, int y);
  bool SpriteDraw(TDSurface* dest);
  bool SpritePatternWrite(TZoRGBBits* dest, TZoRGBBits** pages, int pattern, int x, int y);
  bool SpriteDraw(TZoRGBBits* dest, TZoRGBBits** pages);

 private:
  struct TPattern {
    int32_t used, page, x, y, w, h;
    uint32_t key;  // colour, packed
  };
  struct TSprite {
    int32_t used, x, y, pattern, priority;
  };

  void CommonFirstStep();
  TZoRect ScreenRect() const { return ZoRect(0, 0, width_, height_); }
  bool PrimaryLost();
  void FlipAndPresent();
  void Present();
  bool Blt(TDSurface* dest, const plat::Rect& d, TDSurface* src, const plat::Rect& s);
  bool BltFast(TDSurface* dest, int x, int y, TDSurface* src, const plat::Rect& s);
  // Clips the pattern's rectangle against a destination of w x h; false
  // when nothing is left.
  bool ClipPattern(const TPattern& p, int& x, int& y, int& sx, int& sy, int& w, int& h, int destW,
                   int destH) const;
  void DestroyPages(int from);
  void DestroySurface(TDSurface*& s);
  void FreeTables();
  void ReleaseDisplayObject() { dd_.reset(); }
  std::shared_ptr<plat::Display> TempDisplay();

  TWinControl* window_ = nullptr;
  bool fullScreen_ = true;
  int refreshRate_ = 0;
  bool tripleBuffer_ = true;
  TBackType backType_ = btNone;
  TBitDepth bitDepth_ = bd16;
  TScreenSize screenSize_ = ss640x480;
  int spriteWidth_ = 640;
  int spriteHeight_ = 480;
  int spritePage_ = 0;
  int width_ = 640;
  int height_ = 480;
  bool enabled_ = false;
  std::shared_ptr<plat::Display> dd_;
  TDSurface* primary_ = nullptr;
  TDSurface* flipBack_ = nullptr;
  TDSurface* back_ = nullptr;
  TDSurface* target_ = nullptr;
  bool flipChain_ = false;
  bool busy_ = false;
  int busyCount_ = 0;
  bool spritesShown_ = false;
  TPattern* patterns_ = nullptr;
  TSprite* sprites_ = nullptr;
  TDSurface* pages_[kMaxSpritePages] = {};
  std::vector<TDSurface*> surfaces_;
  TZoRectSet sets_[3];
  int bufferCount_ = 0;
  int current_ = 0;
  bool lost_ = false;
};

}  // namespace DirectX
