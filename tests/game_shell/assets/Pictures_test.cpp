/*
 * Tests the picture routines that turn files into game pictures. The extension picks the decoder
 * (PNG, BMP, JPEG or the keyed "lzh" format). Pixels come out at the global PixelBytes depth, with
 * an alpha plane only for RGBA PNGs. The tests cover panels, blank pictures, loading into an
 * existing picture, part sheets and ShowPart, and the gny stream writer. A fixture swaps in its
 * own global MemMan and depth, a file manager over a temporary folder whose error messages are
 * recorded, and a picture log hook, then restores all three. MemMan->Count() checks after each
 * routine confirm that nothing allocated is left behind.
 */
#include "game/shell/assets/Pictures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/base/Zolimits.h"
#include "game/shell/GameErrors.h"
#include "game/shell/assets/GnyKey.h"
#include "game/shell/window/GameForm.h"
#include "media/pictures/Zogny.h"
#include "media/pictures/Zopng.h"
#include "tests/support/PictureFixtures.h"
#include "tests/support/TestSupport.h"

namespace {

// A w x h picture of formula colours as blue-green-red rows.
std::vector<uint8_t> FormulaBgr(int w, int h) {
  // The casts to size_t make the multiplication happen in size_t, not int. At 3 bytes a pixel, a
  // 7x5 picture needs 105 bytes.
  std::vector<uint8_t> v(size_t(w) * size_t(h) * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) v[(size_t(y) * size_t(w) + size_t(x)) * 3 + size_t(c)] = picfix::Channel(2 - c, x, y);
  return v;
}

// Encodes the formula picture with kGnyKey and returns the whole stream as bytes. A failed save
// fails the test, but the function still returns whatever the stream holds.
std::string GnyBytes(int w, int h) {
  const std::vector<uint8_t> bgr = FormulaBgr(w, h);
  TMemoryStream s;
  EXPECT_TRUE(SaveGnyStream(&s, bgr.data(), w, h, kGnyKey.data()));
  std::string out(size_t(s.Size()), '\0');
  // Rewinds before reading, because the save leaves the position at the end of the stream.
  s.SetPosition(0);
  s.Read(out.data(), s.Size());
  return out;
}

// Blue, green, red of a pixel of a created picture.
std::array<uint8_t, 3> PixelAt(TZoRGBBits* b, int x, int y) {
  // The lock is held while Bits() is read. The offset is y*Pitch + x*BitDepth, so at depth 4 the
  // fourth byte of each pixel is skipped. For example, x=3, y=2 with pitch 28 gives 56+12 = 68.
  TZoLockGuard<TZoRGBBits> lock(b);
  const uint8_t* p = b->Bits() + ptrdiff_t(y) * b->Pitch() + ptrdiff_t(x) * b->BitDepth();
  return {p[0], p[1], p[2]};
}

// The game's memory manager and depth without a window, a folder-mode file
// manager over a temporary folder whose open failures are counted, and the
// picture log collected.
class PictureTest : public ::testing::Test {
 protected:
  // The global manager and depth are saved before they are replaced, so TearDown can put them back
  // for later tests.
  void SetUp() override {
    owner_ = std::make_unique<TComponent>(nullptr);
    savedMemMan_ = MemMan;
    savedDepth_ = PixelBytes.load();
    MemMan = new TMemMan(owner_.get());
    PixelBytes = 3;
    files_ = new TFileMan(owner_.get());
    files_->InitDir(AnsiString(dir_.path().string()));
    // Every error message the file manager raises is kept. Opens() counts those that start with
    // "FileOpenErr".
    files_->SetOnError([this](TObject*, const AnsiString& mes) { reports_.push_back(mes); });
    // SetPictureLog returns the previous hook, which TearDown reinstalls.
    savedLog_ = SetPictureLog([this](const AnsiString& line) { log_.push_back(line); });
  }
  // Restoring the log hook first means nothing logged during teardown reaches this test's vector.
  void TearDown() override {
    SetPictureLog(savedLog_);
    // Every stream a routine opened must be closed: the manager reports
    // leftovers when it goes.
    reports_.clear();
    // reports_ was just cleared, so only messages raised while the manager is destroyed count.
    // gtest evaluates the streamed front() only when the expectation fails, that is, when the
    // vector is not empty.
    DestroyObject(files_);
    EXPECT_TRUE(reports_.empty()) << reports_.front();
    owner_.reset();
    MemMan = savedMemMan_;
    PixelBytes = savedDepth_;
  }

  void Write(const std::string& name, const std::string& bytes) { zotest::WriteFileBytes(dir_.file(name), bytes); }
  int Opens() const {
    int n = 0;
    // rfind with position 0 is a starts-with test. The bool adds 0 or 1.
    for (const AnsiString& r : reports_) n += r.rfind("FileOpenErr", 0) == 0;
    return n;
  }
  // These are PNG colour type 2 (RGB) and type 6 (RGBA), both at 8 bits a channel.
  std::string RgbPng(int w, int h) const { return picfix::MakePng({w, h, 2, 8}); }
  std::string RgbaPng(int w, int h) const { return picfix::MakePng({w, h, 6, 8}); }

  zotest::TempDir dir_;
  std::unique_ptr<TComponent> owner_;
  TMemMan* savedMemMan_ = nullptr;
  int savedDepth_ = 3;
  TFileMan* files_ = nullptr;
  std::vector<AnsiString> reports_;
  std::vector<AnsiString> log_;
  TPictureLog savedLog_;
};

// The extension match ignores case, only the last extension counts, and names with no extension or
// an unlisted one are refused.
TEST_F(PictureTest, ExtensionPicksTheTypeAndUnknownNamesOpenNothing) {
  Write("a.png", RgbPng(4, 3));
  Write("a.PNG", RgbPng(4, 3));
  Write("a.bmp.png", RgbPng(4, 3));
  Write("a.lzh", GnyBytes(4, 3));
  Write("a.jpg", picfix::MakeJpeg({4, 3}));
  Write("a.bmp", picfix::MakeBmp({4, 3}));
  Write("a", RgbPng(4, 3));
  Write("a.gif", RgbPng(4, 3));
  const struct {
    const char* name;
    bool loads;
  } cases[] = {{"a.png", true}, {"a.PNG", true}, {"a.bmp.png", true}, {"a.lzh", true},
               {"a.jpg", true}, {"a.bmp", true}, {"a", false},        {"a.gif", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TZoRGBBits* bits = nullptr;
    EXPECT_EQ(LoadPicture(bits, nullptr, c.name, files_), c.loads);
    EXPECT_EQ(bits != nullptr, c.loads);
    if (bits != nullptr) {
      EXPECT_EQ(bits->Width(), 4);
      EXPECT_EQ(bits->Height(), 3);
    }
    // Delete is also called when bits stayed null, for the refused cases.
    MemMan->Delete(bits);
  }
  EXPECT_EQ(PictureTypeOf("x.Lzh"), TPictureType::Lzh);
  // A ".png" on a folder part of the path does not count; only the final name's extension does.
  EXPECT_EQ(PictureTypeOf("dir.png/x"), TPictureType::None);
  // A refused name leaves the caller's pointers alone and opens nothing:
  // absent names would be reported.
  reports_.clear();
  // This is a non-null sentinel that is never dereferenced. The later equality check shows that a
  // refused load did not write through the pointer.
  TZoRGBBits* kept = reinterpret_cast<TZoRGBBits*>(&reports_);
  EXPECT_FALSE(LoadPicture(kept, nullptr, "missing", files_));
  EXPECT_FALSE(LoadPicture(kept, nullptr, "missing.gif", files_));
  EXPECT_EQ(kept, reinterpret_cast<TZoRGBBits*>(&reports_));
  // No "FileOpenErr" report shows the name was refused before any open. The file is absent, so an
  // open would have been reported.
  EXPECT_EQ(Opens(), 0);
  TZoRGBParts* parts = nullptr;
  EXPECT_FALSE(LoadParts(parts, "missing.gif", files_, nullptr));
  EXPECT_EQ(parts, nullptr);
  EXPECT_EQ(Opens(), 0);
  EXPECT_TRUE(log_.empty());
}

TEST_F(PictureTest, EachDecoderAtBothDepths) {
  const int w = 7, h = 5;
  Write("p.png", RgbPng(w, h));
  Write("q.png", RgbaPng(w, h));
  Write("p.bmp", picfix::MakeBmp({w, h}));
  Write("p.lzh", GnyBytes(w, h));
  const std::string jpeg = picfix::MakeJpeg({w, h});
  Write("p.jpg", jpeg);
  std::vector<uint8_t> jpegOracle;
  int jw = 0, jh = 0;
  // JPEG is lossy, so the expected pixels come from a reference decoder rather than the formula.
  ASSERT_TRUE(picfix::DecodeJpegOracle(jpeg, &jpegOracle, &jw, &jh));
  const std::vector<uint8_t> bgr = FormulaBgr(w, h);

  for (int depth : {3, 4}) {
    SCOPED_TRACE(depth);
    PixelBytes = depth;
    // Each picture and alpha plane made below is deleted, so the count must return to this value
    // at each depth.
    const size_t before = MemMan->Count();
    for (const char* name : {"p.png", "q.png", "p.bmp", "p.lzh", "p.jpg"}) {
      SCOPED_TRACE(name);
      TZoRGBBits* bits = nullptr;
      TZoAlpha* alpha = nullptr;
      ASSERT_TRUE(LoadPicture(bits, &alpha, name, files_));
      EXPECT_EQ(bits->Width(), w);
      EXPECT_EQ(bits->Height(), h);
      EXPECT_EQ(int(bits->BitDepth()), depth);
      // Only the RGBA PNG produces an alpha plane. The other decoders leave the out pointer null.
      EXPECT_EQ(alpha != nullptr, std::string(name) == "q.png");
      // These are the two corners (0,0) and (w-1,h-1), plus an inner pixel.
      for (const auto& [x, y] : {std::pair{0, 0}, std::pair{6, 4}, std::pair{3, 2}}) {
        const auto got = PixelAt(bits, x, y);
        std::array<uint8_t, 3> want{};
        const std::string n = name;
        if (n == "p.png" || n == "q.png") {
          uint8_t a = 0;
          const RGBQUAD q = picfix::ExpectedPngQuad({w, h, n == "q.png" ? 6 : 2, 8}, x, y, &a);
          want = {q.rgbBlue, q.rgbGreen, q.rgbRed};
          if (alpha != nullptr) {
            EXPECT_EQ(alpha->PGet(x, y), a);
          }
        } else if (n == "p.bmp") {
          const RGBTRIPLE t = picfix::BmpPixel(x, y);
          want = {t.rgbtBlue, t.rgbtGreen, t.rgbtRed};
        } else if (n == "p.lzh") {
          const size_t i = (size_t(y) * w + x) * 3;
          want = {bgr[i], bgr[i + 1], bgr[i + 2]};
        } else {
          // This indexes by the decoder's width jw, not w.
          const size_t i = (size_t(y) * jw + x) * 3;
          want = {jpegOracle[i], jpegOracle[i + 1], jpegOracle[i + 2]};
        }
        EXPECT_EQ(got, want) << x << "," << y;
      }
      MemMan->Delete(bits);
      MemMan->Delete(alpha);
    }
    EXPECT_EQ(MemMan->Count(), before);
  }
}

// An RGB PNG gives mask mode 0 with no plane, and an RGBA PNG gives mode 1 with an alpha plane of
// the picture's width. The second FreePanelPicture runs on an already emptied panel.
TEST_F(PictureTest, PanelPictureTakesTheMaskFromThePng) {
  Write("rgb.png", RgbPng(6, 4));
  Write("rgba.png", RgbaPng(6, 4));
  TZoRGBPanel panel(nullptr);
  ASSERT_TRUE(LoadPanelPicture(&panel, "rgb.png", files_));
  EXPECT_EQ(panel.MaskMode(), 0);
  EXPECT_EQ(panel.Alpha(), nullptr);
  ASSERT_NE(panel.Image(), nullptr);
  FreePanelPicture(&panel);
  ASSERT_TRUE(LoadPanelPicture(&panel, "rgba.png", files_));
  EXPECT_EQ(panel.MaskMode(), 1);
  ASSERT_NE(panel.Alpha(), nullptr);
  EXPECT_EQ(panel.Alpha()->Width(), 6);
  FreePanelPicture(&panel);
  FreePanelPicture(&panel);
  EXPECT_EQ(panel.Image(), nullptr);
  EXPECT_EQ(panel.Alpha(), nullptr);
  EXPECT_EQ(MemMan->Count(), 0u);
}

TEST_F(PictureTest, FailuresLeaveNothingBehind) {
  std::string jpeg = picfix::MakeJpeg({8, 8});
  // Cutting the JPEG to a third and the gny data short by 7 bytes makes the decoders fail partway.
  // Both outputs must stay null and the count unchanged.
  jpeg.resize(jpeg.size() / 3);
  Write("bad.jpg", jpeg);
  std::string gny = GnyBytes(10, 10);
  gny.resize(gny.size() - 7);
  Write("short.lzh", gny);
  Write("notpng.png", "not a picture at all");
  for (const char* name : {"missing.png", "bad.jpg", "short.lzh", "notpng.png"}) {
    SCOPED_TRACE(name);
    const size_t before = MemMan->Count();
    TZoRGBBits* bits = nullptr;
    TZoAlpha* alpha = nullptr;
    EXPECT_FALSE(LoadPicture(bits, &alpha, name, files_));
    EXPECT_EQ(bits, nullptr);
    EXPECT_EQ(alpha, nullptr);
    EXPECT_EQ(MemMan->Count(), before);
    TZoRGBPanel panel(nullptr);
    EXPECT_FALSE(LoadPanelPicture(&panel, name, files_));
    EXPECT_EQ(panel.Image(), nullptr);
    EXPECT_EQ(MemMan->Count(), before);
  }
  // Without a memory manager nothing can be made.
  Write("ok.bmp", picfix::MakeBmp({2, 2}));
  TMemMan* saved = MemMan;
  // With no memory manager the load fails. The manager is restored before the next call, which
  // fails instead for lack of a file manager.
  MemMan = nullptr;
  TZoRGBBits* bits = nullptr;
  EXPECT_FALSE(LoadPicture(bits, nullptr, "ok.bmp", files_));
  MemMan = saved;
  EXPECT_FALSE(LoadPicture(bits, nullptr, "ok.bmp", nullptr));
}

TEST_F(PictureTest, LoadIntoExistingPictures) {
  Write("rgb.png", RgbPng(3, 2));
  Write("rgba.png", RgbaPng(3, 2));
  TZoRGBPanel panel(nullptr);
  // This is a 10x8 blank picture in mask mode 1, so it has an alpha plane.
  ASSERT_TRUE(CreateBlankPicture(&panel, 10, 8, 1));
  TZoRGBBits* bits = panel.Image();
  TZoAlpha* alpha = panel.Alpha();
  ASSERT_NE(alpha, nullptr);
  EXPECT_EQ(alpha->PGet(5, 5), 0);  // a blank plane is fully transparent

  // The 3x2 picture is placed at (4,3) inside the 10x8 one, so target (5,4) takes source pixel
  // (1,1). The width stays 10, and (0,0) keeps its blank black.
  ASSERT_TRUE(LoadPictureInto(bits, alpha, "rgb.png", 4, 3, files_));
  EXPECT_EQ(bits->Width(), 10);
  uint8_t a = 0;
  const RGBQUAD q = picfix::ExpectedPngQuad({3, 2, 2, 8}, 1, 1, &a);
  EXPECT_EQ(PixelAt(bits, 5, 4), (std::array<uint8_t, 3>{q.rgbBlue, q.rgbGreen, q.rgbRed}));
  EXPECT_EQ(PixelAt(bits, 0, 0), (std::array<uint8_t, 3>{0, 0, 0}));
  // An RGB picture leaves the plane as it was.
  EXPECT_EQ(alpha->PGet(5, 4), 0);

  // Only the RGBA source writes the plane. Target (5,4) gets the alpha of source (1,1), while
  // (0,0), outside the placed area, stays 0.
  ASSERT_TRUE(LoadPictureInto(bits, alpha, "rgba.png", 4, 3, files_));
  picfix::ExpectedPngQuad({3, 2, 6, 8}, 1, 1, &a);
  EXPECT_EQ(alpha->PGet(5, 4), a);
  EXPECT_EQ(alpha->PGet(0, 0), 0);

  EXPECT_FALSE(LoadPictureInto(bits, alpha, "missing.png", 0, 0, files_));
  // A null target is refused.
  EXPECT_FALSE(LoadPictureInto(nullptr, alpha, "rgb.png", 0, 0, files_));
  FreePanelPicture(&panel);
  EXPECT_EQ(MemMan->Count(), 0u);
}

TEST_F(PictureTest, BlankPictures) {
  const struct {
    const char* name;
    int w, h;
    TMaskMode mask;
    bool ok;
  } cases[] = {{"opaque", 8, 4, 0, true}, {"alpha", 8, 4, 1, true}, {"key", 8, 4, 2, true},
               {"no width", 0, 4, 0, false}, {"no height", 8, 0, 1, false}, {"negative", -3, 4, 1, false}};
  for (int depth : {3, 4}) {
    PixelBytes = depth;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      TZoRGBPanel panel(nullptr);
      EXPECT_EQ(CreateBlankPicture(&panel, c.w, c.h, c.mask), c.ok);
      if (c.ok) {
        ASSERT_NE(panel.Image(), nullptr);
        EXPECT_EQ(panel.Image()->Width(), c.w);
        EXPECT_EQ(int(panel.Image()->BitDepth()), depth);
        EXPECT_EQ(panel.MaskMode(), c.mask);
        EXPECT_EQ(panel.Alpha() != nullptr, c.mask == 1);
      } else {
        EXPECT_EQ(panel.Image(), nullptr);
      }
      FreePanelPicture(&panel);
      EXPECT_EQ(MemMan->Count(), 0u);
    }
  }
  // CreateBlankPanelPicture takes its size from the panel's SizeX and SizeY, here 12x9.
  TZoRGBPanel sized(nullptr);
  sized.SetSizeX(12);
  sized.SetSizeY(9);
  ASSERT_TRUE(CreateBlankPanelPicture(&sized, 0));
  EXPECT_EQ(sized.Image()->Height(), 9);
  FreePanelPicture(&sized);
  EXPECT_FALSE(CreateBlankPicture(nullptr, 4, 4, 0));
  EXPECT_EQ(MemMan->Count(), 0u);
}

TEST_F(PictureTest, PartsAreCutAndAMissingSheetIsLoggedOnce) {
  Write("sheet.png", RgbaPng(16, 12));
  // Each entry has five values, and the fifth is read back by GetPattern. The list ends with an
  // entry starting with -1.
  const TZoPartsData list[] = {{0, 0, 8, 4, 3}, {8, 0, 8, 6, 2}, {-1, 0, 0, 0, 0}};
  TZoRGBParts* parts = nullptr;
  ASSERT_TRUE(LoadParts(parts, "sheet.png", files_, list));
  ASSERT_NE(parts, nullptr);
  ASSERT_NE(parts->GetImage(1), nullptr);
  EXPECT_NE(parts->GetAlpha(1), nullptr);
  // Part 1's image has the sheet's height of 12, not the entry's 6.
  EXPECT_EQ(parts->GetImage(1)->Height(), 12);
  EXPECT_EQ(parts->GetPattern(0), 3);
  EXPECT_TRUE(log_.empty());
  // Only the parts object stays in the ledger: the sheet went.
  EXPECT_EQ(MemMan->Count(), 1u);

  TZoRGBBits* earlier = parts->GetImage(0);
  // A failed reload keeps the earlier parts object and its images, and writes exactly one log
  // line. The later failures add one line each.
  EXPECT_FALSE(LoadParts(parts, "missing.png", files_, list));
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_EQ(log_[0], "ZoRGBLoad FileOpen Error");
  EXPECT_EQ(parts->GetImage(0), earlier);
  EXPECT_EQ(MemMan->Count(), 1u);

  Write("bad.png", "broken");
  EXPECT_FALSE(LoadParts(parts, "bad.png", files_, list));
  ASSERT_EQ(log_.size(), 2u);
  EXPECT_EQ(log_[1], "ZoRGBLoad FileLoad Error");
  // A null list loads the sheet but fails at SetParts.
  EXPECT_FALSE(LoadParts(parts, "sheet.png", files_, nullptr));
  EXPECT_EQ(log_.back(), "ZoRGBLoad ZoRGBParts SetParts Error");
  EXPECT_EQ(MemMan->Count(), 1u);
  MemMan->Delete(parts);
}

TEST_F(PictureTest, ShowPartPlacesAndGuardsItsInputs) {
  Write("sheet.png", RgbaPng(16, 12));
  Write("plain.bmp", picfix::MakeBmp({16, 12}));
  // Entry 1 has a fifth value of 0.
  const TZoPartsData list[] = {{0, 0, 8, 4, 3}, {8, 0, 8, 6, 0}, {-1, 0, 0, 0, 0}};
  TZoRGBParts* parts = nullptr;
  ASSERT_TRUE(LoadParts(parts, "sheet.png", files_, list));
  TZoRGBParts* plain = nullptr;
  ASSERT_TRUE(LoadParts(plain, "plain.bmp", files_, list));

  TZoRGBPanel panel(nullptr);
  // Each place is {entry, x, y}. The panel takes the entry's image and alpha, mask mode 1, and the
  // entry's 8x4 size.
  ShowPart(&panel, parts, {0, 20, 30});
  EXPECT_EQ(panel.OffsetX(), 20);
  EXPECT_EQ(panel.Image(), parts->GetImage(0));
  EXPECT_EQ(panel.Alpha(), parts->GetAlpha(0));
  EXPECT_EQ(panel.MaskMode(), 1);
  EXPECT_EQ(panel.SizeX(), 8);
  EXPECT_EQ(panel.SizeY(), 4);

  // A BMP sheet has no alpha, so the panel switches to mode 0 with a null plane.
  ShowPart(&panel, plain, {0, 1, 2});
  EXPECT_EQ(panel.MaskMode(), 0);
  EXPECT_EQ(panel.Alpha(), nullptr);

  // Whatever the frame count 0 entry became, showing it neither divides
  // by zero nor fails to move the panel.
  ShowPart(&panel, parts, {1, 3, 4});
  EXPECT_EQ(panel.OffsetY(), 4);
  if (parts->GetImage(1) != nullptr) {
    EXPECT_EQ(panel.SizeY(), parts->GetImage(1)->Height());
  }

  TZoRGBBits* shown = panel.Image();
  // Index -1, index 2 (the closing entry) and index 99 only move the panel; the shown image stays.
  const TPartPlace onlyMoves[] = {{-1, 5, 6}, {2, 7, 8}, {99, 9, 10}};
  for (const TPartPlace& p : onlyMoves) {
    ShowPart(&panel, parts, p);
    EXPECT_EQ(panel.OffsetX(), p.X);
    EXPECT_EQ(panel.Image(), shown);
  }
  // Null parts also only move the panel, and a null panel changes nothing.
  ShowPart(&panel, nullptr, {0, 11, 12});
  EXPECT_EQ(panel.OffsetX(), 11);
  EXPECT_EQ(panel.Image(), shown);
  ShowPart(nullptr, parts, {0, 0, 0});
  // The panel is emptied before the parts objects are deleted, so it holds no pointer into them
  // afterwards.
  panel.SetImage(nullptr);
  panel.SetAlpha(nullptr);
  MemMan->Delete(parts);
  MemMan->Delete(plain);
}

TEST_F(PictureTest, GameEndPassesOut) {
  // The error handler now throws EGameEnd. It must leave both routines unlogged and unallocated.
  // The recording handler is put back at the end so TearDown's leftover check works.
  files_->SetOnError([](TObject*, const AnsiString&) { throw EGameEnd(); });
  const size_t before = MemMan->Count();
  TZoRGBBits* bits = nullptr;
  EXPECT_THROW(LoadPicture(bits, nullptr, "missing.png", files_), EGameEnd);
  TZoRGBParts* parts = nullptr;
  EXPECT_THROW(LoadParts(parts, "missing.png", files_, nullptr), EGameEnd);
  EXPECT_TRUE(log_.empty());
  // parts may still be null here, since the throw came before any assignment.
  MemMan->Delete(parts);
  EXPECT_EQ(MemMan->Count(), before);
  files_->SetOnError([this](TObject*, const AnsiString& mes) { reports_.push_back(mes); });
}

TEST_F(PictureTest, GnyKeyKinds) {
  // Every kind tried, including -1, selects the same key.
  for (int kind : {0, 1, 2, -1}) {
    SetGnyKey(kind);
    EXPECT_EQ(CurrentGnyKey(), kGnyKey.data());
  }
}

TEST(SaveGnyStream, RoundTripsThroughTheLoader) {
  for (int w : {86, 100, 1}) {
    SCOPED_TRACE(w);
    const int h = 3;
    const std::vector<uint8_t> bgr = FormulaBgr(w, h);
    TMemoryStream s;
    ASSERT_TRUE(SaveGnyStream(&s, bgr.data(), w, h, kGnyKey.data()));
    // The stream is an 8-byte header plus 3 bytes a pixel. For w=86 and h=3 that is 8+774 = 782.
    EXPECT_EQ(s.Size(), 8 + int64_t(w) * h * 3);
    s.SetPosition(0);
    unsigned char* pixels = nullptr;
    int gw = 0, gh = 0;
    ASSERT_TRUE(LoadGny(&s, &pixels, &gw, &gh, pf24_888, kGnyKey.data()));
    EXPECT_EQ(gw, w);
    EXPECT_EQ(gh, h);
    EXPECT_EQ(std::memcmp(pixels, bgr.data(), bgr.size()), 0);
    // LoadGny's buffer is released with GlobalHeapFree.
    GlobalHeapFree(pixels);
  }
}

TEST(SaveGnyStream, RefusesWithNothingWritten) {
  const std::vector<uint8_t> bgr = FormulaBgr(4, 4);
  zolimits::TLimits small = zolimits::Limits();
  small.PictureSide = 3;
  const struct {
    const char* name;
    bool stream, pixels, key;
    int w, h;
    bool lowCaps;
  } cases[] = {{"no stream", false, true, true, 4, 4, false}, {"no pixels", true, false, true, 4, 4, false},
               {"no key", true, true, false, 4, 4, false},    {"no width", true, true, true, 0, 4, false},
               {"no height", true, true, true, 4, 0, false},  {"negative", true, true, true, -4, 4, false},
               {"over caps", true, true, true, 4, 4, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<zolimits::TScopedLimits> caps;
    // Only the "over caps" case lowers PictureSide to 3, so a side of 4 exceeds it. The scoped
    // limits end with the loop iteration.
    if (c.lowCaps) caps = std::make_unique<zolimits::TScopedLimits>(small);
    TMemoryStream s;
    EXPECT_FALSE(SaveGnyStream(c.stream ? &s : nullptr, c.pixels ? bgr.data() : nullptr, c.w, c.h,
                               c.key ? kGnyKey.data() : nullptr));
    // A size of 0 shows each refusal happened before any byte was written.
    EXPECT_EQ(s.Size(), 0);
  }
}

}  // namespace
