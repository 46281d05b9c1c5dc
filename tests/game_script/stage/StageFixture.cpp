/*
 * Builds the picture files and the swapped-in game state that the stage tests run against. Png and
 * Bmp turn a per-pixel colour function into encoded file bytes, and PixelAt and Pixels read the
 * first three bytes of pixels back out of a created picture. SetUp moves into a temporary folder,
 * installs a fresh memory manager and a pixel depth of 4, writes the mask and snow pictures into
 * the main folder, and records the manager's object count. TearDown drops any stage and checks
 * that count came back, then restores the saved manager, depth and folder. MakeStage relies on the
 * manager and main file manager that SetUp created.
 */
#include "tests/game_script/stage/StageFixture.h"

#include "media/pictures/Zopng.h"
#include "rtl/Classes.h"
#include "tools/fxdata/FxData.h"

namespace stagefix {

std::string Png(int w, int h, const TexelFn& texel, bool withAlpha) {
  // Colour goes into four bytes per pixel in blue, green, red order, and alpha goes into a
  // separate one-byte-per-pixel plane. The alpha plane is handed to SavePng only when withAlpha is
  // set.
  std::vector<uint8_t> pixels(size_t(w) * size_t(h) * 4), alpha(size_t(w) * size_t(h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const Texel t = texel(x, y);
      const size_t i = size_t(y) * size_t(w) + size_t(x);
      pixels[i * 4 + 0] = t.b;
      pixels[i * 4 + 1] = t.g;
      pixels[i * 4 + 2] = t.r;
      alpha[i] = t.a;
    }
  TMemoryStream s;
  const bool ok = withAlpha ? SavePng(&s, pixels.data(), alpha.data(), w, h, pf32_888)
                            : SavePng(&s, pixels.data(), w, h, pf32_888);
  EXPECT_TRUE(ok);
  std::string out(size_t(s.Size()), '\0');
  // Writing leaves the stream positioned at its end, so it is rewound before the whole content is
  // read back.
  s.Seek(0, soFromBeginning);
  s.Read(out.data(), int32_t(out.size()));
  return out;
}

std::string Bmp(int w, int h, const TexelFn& texel) {
  fxdata::TRgbPicture picture;
  picture.width = w;
  picture.height = h;
  picture.bgr.resize(size_t(w) * size_t(h) * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const Texel t = texel(x, y);
      uint8_t* p = &picture.bgr[(size_t(y) * size_t(w) + size_t(x)) * 3];
      p[0] = t.b;
      p[1] = t.g;
      p[2] = t.r;
    }
  const std::vector<uint8_t> bytes = fxdata::EncodeBmp24(picture);
  return std::string(bytes.begin(), bytes.end());
}

TexelFn Solid(uint8_t b, uint8_t g, uint8_t r, uint8_t a) {
  return [=](int, int) { return Texel{b, g, r, a}; };
}

TexelFn Gradient(uint8_t tag, uint8_t a) {
  // Values wrap through the uint8_t casts. For example, at (4, 1) the texel is b = 4*3+1 = 13 and
  // g = 1*5+4 = 9, with r set to tag.
  return [=](int x, int y) { return Texel{uint8_t(x * 3 + y), uint8_t(y * 5 + x), tag, a}; };
}

std::array<uint8_t, 3> PixelAt(TZoRGBBits* bits, int x, int y) {
  TZoLockGuard<TZoRGBBits> lock(bits);
  const uint8_t* p = bits->PixelPtr(x, y);
  return {p[0], p[1], p[2]};
}

std::vector<uint8_t> Pixels(TZoRGBBits* bits) {
  TZoLockGuard<TZoRGBBits> lock(bits);
  std::vector<uint8_t> out(size_t(bits->Width()) * size_t(bits->Height()) * 3);
  const int bpp = bits->BitDepth();
  uint8_t* o = out.data();
  for (int y = 0; y < bits->Height(); ++y) {
    const uint8_t* p = bits->PixelPtr(0, y);
    // The source pointer advances by BitDepth() bytes per pixel while the output always takes
    // three, so 3- and 4-byte pictures produce the same layout.
    for (int x = 0; x < bits->Width(); ++x, p += bpp, o += 3) {
      o[0] = p[0];
      o[1] = p[1];
      o[2] = p[2];
    }
  }
  return out;
}

void StageFixture::SetUp() {
  savedDir_ = std::filesystem::current_path();
  std::filesystem::current_path(dir_.path());
  for (const char* folder : {"EvBG_Pak", "EvCG_Pak", "main"}) std::filesystem::create_directories(dir_.path() / folder);
  owner_ = std::make_unique<TComponent>(nullptr);
  // The global manager and depth are saved before being replaced, so TearDown can put them back.
  savedMemMan_ = MemMan;
  savedDepth_ = PixelBytes.load();
  MemMan = new TMemMan(owner_.get());
  PixelBytes = 4;
  main_ = new TFileMan(owner_.get());
  main_->InitDir("main");
  WriteMain("StageMaskT.png", Png(640, 60, [](int x, int y) { return Texel{40, 50, 60, uint8_t(x + y * 4)}; }, true));
  WriteMain("StageMaskB.png", Png(640, 60, [](int x, int y) { return Texel{70, 80, 90, uint8_t(x * 2 + y)}; }, true));
  WriteMain("Snow.bmp", Bmp(44, 14, Solid(200, 200, 200)));
  // The count is taken after the main file manager and the files exist, so only objects made by
  // the test itself must be gone by TearDown.
  baseCount_ = MemMan->Count();
}

void StageFixture::TearDown() {
  DropStage();
  EXPECT_EQ(MemMan->Count(), baseCount_);
  owner_.reset();
  MemMan = savedMemMan_;
  PixelBytes = savedDepth_;
  std::filesystem::current_path(savedDir_);
}

void StageFixture::WriteBG(const std::string& name, const std::string& bytes) {
  zotest::WriteFileBytes(dir_.path() / "EvBG_Pak" / name, bytes);
}
void StageFixture::WriteCG(const std::string& name, const std::string& bytes) {
  zotest::WriteFileBytes(dir_.path() / "EvCG_Pak" / name, bytes);
}
void StageFixture::WriteMain(const std::string& name, const std::string& bytes) {
  zotest::WriteFileBytes(dir_.path() / "main" / name, bytes);
}
void StageFixture::Remove(const std::string& folder, const std::string& name) {
  std::filesystem::remove(dir_.path() / folder / name);
}

TStageUnit* StageFixture::MakeStage() {
  // Any earlier stage is deleted first, so the fixture holds at most one stage.
  DropStage();
  stage_ = MemMan->CreateVCL<TStageUnit>();
  if (stage_ == nullptr) return nullptr;
  // A stage whose Setup fails is deleted here, so the object count checked in TearDown still
  // matches.
  if (!stage_->Setup(main_)) {
    MemMan->Delete(stage_);
    return nullptr;
  }
  stage_->Reset();
  return stage_;
}

void StageFixture::DropStage() {
  if (stage_ != nullptr) MemMan->Delete(stage_);
}

}  // namespace stagefix
