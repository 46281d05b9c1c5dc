/*
 * Exercises TZoAcm and the WAV header reader on plain PCM and ADP1 input. A TZoAcm is opened with
 * OpenWave or OpenAdp, where 0 for channels, bits or rate keeps the file's own value. GetFormat,
 * GetSize and GetInBlockSize then describe the output, and Convert, mostly through Drain, hands
 * out bytes until IsFinish; a GetInBlockSize of 0 marks a file copied through without a converter.
 * PCM reshaping is checked against ModelPcm, an integer model of the converter. Further tests
 * cover ReStart, Close, FillMute, sources shorter than declared, a converter that answers busy,
 * and a stream that throws.
 */
#include "media/sound/Zoacm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "plat/AudioConverter.h"
#include "tests/support/SoundTest.h"
#include "tools/audiofiles/AudioFiles.h"
#include "tests/support/TestSupport.h"

using soundtest::Drain;
using soundtest::StreamOf;
using audiofiles::ByteVec;
using audiofiles::FmtBody;
using audiofiles::FmtFields;
using audiofiles::RiffWave;

namespace {

// Bytes rising by 7 from start and wrapping at 256: 0, 7, 14 and so on for the default start.
ByteVec Ramp(size_t n, uint8_t start = 0) {
  ByteVec v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(start + i * 7);
  return v;
}

// Only channels, rate and bits are set; every other field keeps FmtFields' defaults.
FmtFields Pcm(uint16_t channels, uint32_t rate, uint16_t bits) {
  FmtFields f;
  f.channels = channels;
  f.rate = rate;
  f.bits = bits;
  return f;
}

// The model of the PCM converter: to 16 bits, channels mapped, then the
// straight line between neighbouring frames at k * inRate / outRate,
// rounded down, the last frame held; then to the output width.
ByteVec ModelPcm(const ByteVec& data, int inCh, int inBits, int64_t inRate, int outCh, int outBits,
                 int64_t outRate) {
  // inFrame is the byte count of one frame; only the n whole frames are used, so a torn trailing
  // frame is ignored.
  const size_t inFrame = size_t(inCh * inBits / 8);
  const size_t n = data.size() / inFrame;
  std::vector<std::vector<int64_t>> x(n, std::vector<int64_t>(size_t(outCh)));
  for (size_t f = 0; f < n; ++f) {
    const auto at = [&](int c) -> int64_t {
      const uint8_t* p = &data[f * inFrame + size_t(c * inBits / 8)];
      // 8-bit samples are unsigned around 128 and widen by 256, e.g. 0x90 becomes 4096; 16-bit
      // samples are signed little-endian.
      return inBits == 8 ? (int64_t(p[0]) - 128) * 256 : int16_t(LoadLE16(p));
    };
    for (int c = 0; c < outCh; ++c) {
      // Stereo to mono averages with an arithmetic shift that rounds down, so -1 and 0 give -1;
      // mono to stereo copies the one channel to both.
      x[f][size_t(c)] = inCh == outCh ? at(c) : inCh == 2 ? (at(0) + at(1)) >> 1 : at(0);
    }
  }
  ByteVec out;
  // Output frame k sits at k * inRate / outRate input frames: i is the whole part and frac the
  // remainder over outRate. For 22050 to 44100, k = 1 gives i = 0 and frac = 22050, the midpoint
  // of frames 0 and 1. Output ends at the first k whose i reaches n.
  for (int64_t k = 0; n > 0; ++k) {
    const int64_t p = k * inRate;
    const size_t i = size_t(p / outRate);
    const int64_t frac = p % outRate;
    if (i >= n) break;
    for (int c = 0; c < outCh; ++c) {
      const int64_t x0 = x[i][size_t(c)];
      const int64_t x1 = i + 1 < n ? x[i + 1][size_t(c)] : x0;
      const int64_t num = x0 * (outRate - frac) + x1 * frac;
      // Division rounds toward minus infinity for negative sums too, e.g. num = -3 over 2 gives
      // -2, not -1.
      const int64_t y = num >= 0 ? num / outRate : -((-num + outRate - 1) / outRate);
      if (outBits == 8) {
        // Narrowing to 8 bits keeps the top byte through an arithmetic shift and recentres it at
        // 128.
        out.push_back(uint8_t((y >> 8) + 128));
      } else {
        audiofiles::AppendLE16(out, uint16_t(y));
      }
    }
  }
  return out;
}

}  // namespace

// Offsets count the 12-byte RIFF header and each 8-byte chunk header, so the plain file puts data
// at 12 + 8 + 16 + 8 = 44. A 6-byte LIST chunk adds 14 for 58, and a 3-byte chunk plus its pad
// byte gives 56. fmt bodies of 14 and 256 bytes give 42 and 284. A RIFF size of 0xFFFFFFFF or one
// past the file is tolerated; one ending before data is not.
TEST(WaveHeaderAnalysis, WalksChunks) {
  const ByteVec fmt = FmtBody(Pcm(1, 8000, 8));
  const ByteVec data = Ramp(10);
  FmtFields f14 = Pcm(1, 8000, 8);
  ByteVec fmt14 = FmtBody(f14);
  fmt14.resize(14);
  ByteVec fmt257 = fmt;
  fmt257.resize(257);
  const ByteVec good = RiffWave({{"fmt ", fmt}, {"data", data}});

  struct Case {
    const char* name;
    ByteVec file;
    bool ok;
    uint64_t offset;
  };
  const Case cases[] = {
      {"plain", good, true, 44},
      {"LIST between fmt and data", RiffWave({{"fmt ", fmt}, {"LIST", Ramp(6)}, {"data", data}}), true, 58},
      {"odd chunk and its pad", RiffWave({{"fmt ", fmt}, {"junk", Ramp(3)}, {"data", data}}), true, 56},
      {"14-byte fmt", RiffWave({{"fmt ", fmt14}, {"data", data}}), true, 42},
      {"256-byte fmt", RiffWave({{"fmt ", [&] { ByteVec v = fmt; v.resize(256); return v; }()}, {"data", data}}), true, 284},
      {"257-byte fmt", RiffWave({{"fmt ", fmt257}, {"data", data}}), false, 0},
      {"13-byte fmt", RiffWave({{"fmt ", ByteVec(fmt.begin(), fmt.begin() + 13)}, {"data", data}}), false, 0},
      {"data before fmt", RiffWave({{"data", data}, {"fmt ", fmt}}), false, 0},
      {"no data", RiffWave({{"fmt ", fmt}}), false, 0},
      {"empty data", RiffWave({{"fmt ", fmt}, {"data", {}}}), false, 0},
      {"under 12 bytes", ByteVec(good.begin(), good.begin() + 11), false, 0},
      {"not RIFF", [&] { ByteVec v = good; v[0] = 'X'; return v; }(), false, 0},
      {"not WAVE", [&] { ByteVec v = good; v[8] = 'X'; return v; }(), false, 0},
      {"fmt body cut short", ByteVec(good.begin(), good.begin() + 30), false, 0},
      {"chunk size 0xFFFFFFF8", RiffWave({{"fmt ", fmt}, {"junk", {}, 0xFFFFFFF8u}, {"data", data}}), false, 0},
      {"chunk size 0xFFFFFFFF", RiffWave({{"fmt ", fmt}, {"junk", {}, 0xFFFFFFFFu}, {"data", data}}), false, 0},
      {"RIFF size 0xFFFFFFFF", RiffWave({{"fmt ", fmt}, {"data", data}}, 0xFFFFFFFFu), true, 44},
      {"RIFF size past the file", RiffWave({{"fmt ", fmt}, {"data", data}}, 4000), true, 44},
      {"RIFF size ends before data", RiffWave({{"fmt ", fmt}, {"data", data}}, 30), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = StreamOf(c.file);
    tWAVEFORMATEX format;
    // offset and size start at 99, so a successful call must overwrite them; they are checked only
    // on success.
    uint64_t offset = 99, size = 99;
    ASSERT_EQ(WaveHeaderAnalysis(s.get(), &format, kWaveFormatMaxSize, offset, size), c.ok);
    if (c.ok) {
      EXPECT_EQ(offset, c.offset);
      EXPECT_EQ(size, data.size());
      EXPECT_EQ(format.nSamplesPerSec, 8000u);
    }
  }
}

// cbSize claims 32 extra bytes while the chunk holds 5. The record keeps cbSize as declared and
// ExtraSize as stored, and StoreWaveFormat writes 18 bytes plus the 5 stored ones, giving the
// chunk body back byte for byte.
TEST(WaveHeaderAnalysis, ReadsTheFormatFieldByField) {
  FmtFields f;
  f.tag = 2;
  f.channels = 2;
  f.rate = 0x12345678;
  f.avgBytes = 0x9ABCDEF0;
  f.blockAlign = 0x1122;
  f.bits = 4;
  f.extra = ByteVec{1, 2, 3, 4, 5};
  f.declaredExtra = 32;  // more than the chunk holds
  auto s = StreamOf(RiffWave({{"fmt ", FmtBody(f)}, {"data", Ramp(4)}}));
  tWAVEFORMATEX w;
  uint64_t offset = 0, size = 0;
  ASSERT_TRUE(WaveHeaderAnalysis(s.get(), &w, kWaveFormatMaxSize, offset, size));
  EXPECT_EQ(w.wFormatTag, 2);
  EXPECT_EQ(w.nChannels, 2);
  EXPECT_EQ(w.nSamplesPerSec, 0x12345678u);
  EXPECT_EQ(w.nAvgBytesPerSec, 0x9ABCDEF0u);
  EXPECT_EQ(w.nBlockAlign, 0x1122);
  EXPECT_EQ(w.wBitsPerSample, 4);
  EXPECT_EQ(w.cbSize, 32);
  EXPECT_EQ(w.ExtraSize, 5);
  EXPECT_EQ(ByteVec(w.Extra, w.Extra + 5), (ByteVec{1, 2, 3, 4, 5}));

  uint8_t bytes[kWaveFormatMaxSize];
  ASSERT_EQ(StoreWaveFormat(w, bytes), 23u);
  EXPECT_EQ(ByteVec(bytes, bytes + 23), FmtBody(f));
}

// 600 bytes of 16-bit stereo are handed out unchanged; a GetInBlockSize of 0 shows that no
// converter is involved.
TEST(TZoAcm, CopiesPcmThrough) {
  const ByteVec data = Ramp(600);
  auto s = StreamOf(audiofiles::PcmWave(2, 44100, 16, data));
  TZoAcm acm;
  ASSERT_TRUE(acm.OpenWave(s.get(), false, 0, 0, 0));
  EXPECT_EQ(acm.GetSize(), 600u);
  EXPECT_EQ(acm.GetInBlockSize(), 0u);
  tWAVEFORMATEX f;
  ASSERT_TRUE(acm.GetFormat(&f));
  EXPECT_EQ(f.wFormatTag, 1);
  EXPECT_EQ(f.nChannels, 2);
  EXPECT_EQ(f.nSamplesPerSec, 44100u);
  EXPECT_EQ(f.nAvgBytesPerSec, 44100u * 4);
  EXPECT_EQ(f.nBlockAlign, 4);
  EXPECT_EQ(f.wBitsPerSample, 16);

  ByteVec out(1000);
  ASSERT_TRUE(acm.Convert(out.data(), 1000));
  EXPECT_EQ(acm.GetLastSize(), 600u);
  EXPECT_EQ(ByteVec(out.begin(), out.begin() + 600), data);
  EXPECT_TRUE(acm.IsFinish());
  EXPECT_EQ(acm.GetConvSize(), 600u);
  // Convert after the end still answers true, with 0 bytes handed out.
  ASSERT_TRUE(acm.Convert(out.data(), 1000));
  EXPECT_EQ(acm.GetLastSize(), 0u);

  // The same file asked for its own format is still copied through.
  ASSERT_TRUE(acm.OpenWave(s.get(), false, 2, 16, 44100));
  EXPECT_EQ(acm.GetInBlockSize(), 0u);
  // Close clears everything: no size, no format, and Convert answers false.
  EXPECT_TRUE(acm.Close());
  EXPECT_EQ(acm.GetSize(), 0u);
  EXPECT_FALSE(acm.GetFormat(&f));
  EXPECT_FALSE(acm.Convert(out.data(), 10));
}

// Each shape is opened twice and drained, once in one large piece and once in pieces of 7, 13,
// 1001 and 3 bytes; both must equal ModelPcm. The cases mix 8- and 16-bit sides, channel changes
// both ways, and output rates from 7000 to 200000.
TEST(TZoAcm, ConvertsPcmShapesLikeTheModel) {
  struct Case {
    int inCh, inBits, inRate, outCh, outBits, outRate;
  };
  const Case cases[] = {
      {2, 16, 44100, 2, 16, 22050}, {1, 16, 22050, 1, 16, 44100}, {1, 8, 11025, 1, 16, 11025},
      {1, 16, 11025, 1, 8, 11025},  {2, 16, 22050, 1, 16, 22050}, {1, 16, 22050, 2, 16, 22050},
      {2, 8, 8000, 1, 16, 44100},   {1, 16, 44100, 2, 8, 7000},   {2, 16, 1000, 2, 16, 200000},
      {1, 16, 48000, 1, 16, 44100}, {1, 8, 100, 1, 16, 1000},
  };
  std::mt19937 rng = zotest::SeededRandom();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.inCh << "ch " << c.inBits << "bit " << c.inRate << " -> "
                                    << c.outCh << "ch " << c.outBits << "bit " << c.outRate);
    // One byte past 3001 whole frames, so the file ends in a torn frame that must be dropped as
    // the model drops it.
    ByteVec data(size_t(c.inCh * c.inBits / 8) * 3001 + 1);  // a torn frame at the end
    for (uint8_t& b : data) b = uint8_t(rng());
    const ByteVec want = ModelPcm(data, c.inCh, c.inBits, c.inRate, c.outCh, c.outBits, c.outRate);
    for (const std::vector<uint64_t>& sizes :
         {std::vector<uint64_t>{1u << 22}, std::vector<uint64_t>{7, 13, 1001, 3}}) {
      auto s = StreamOf(audiofiles::PcmWave(uint16_t(c.inCh), uint32_t(c.inRate), uint16_t(c.inBits), data));
      TZoAcm acm;
      ASSERT_TRUE(acm.OpenWave(s.get(), false, uint16_t(c.outCh), uint16_t(c.outBits), uint32_t(c.outRate)));
      // A positive input block size shows that a converter, not the plain copy, is in use.
      EXPECT_GT(acm.GetInBlockSize(), 0u);
      EXPECT_EQ(acm.GetSize(), want.size());
      tWAVEFORMATEX f;
      ASSERT_TRUE(acm.GetFormat(&f));
      EXPECT_EQ(f.nSamplesPerSec, uint32_t(c.outRate));
      EXPECT_EQ(f.nChannels, c.outCh);
      EXPECT_EQ(f.wBitsPerSample, c.outBits);
      const soundtest::Drained d = Drain(acm, sizes);
      EXPECT_TRUE(d.lastAnswer);
      EXPECT_TRUE(d.finished);
      EXPECT_EQ(d.bytes, want);
    }
  }
}

TEST(TZoAcm, RefusesPcmShapesNoConverterGives) {
  // No converter is found for 3 channels, 24 bits, or rates 99 and 200001, while other tests
  // accept rates 100 and 200000; a failed open leaves TZoAcm closed.
  auto s = StreamOf(audiofiles::PcmWave(1, 22050, 16, Ramp(100)));
  TZoAcm acm;
  EXPECT_FALSE(acm.OpenWave(s.get(), false, 3, 0, 0));
  EXPECT_FALSE(acm.OpenWave(s.get(), false, 0, 24, 0));
  EXPECT_FALSE(acm.OpenWave(s.get(), false, 0, 0, 99));
  EXPECT_FALSE(acm.OpenWave(s.get(), false, 0, 0, 200001));
  EXPECT_FALSE(acm.IsOpen());
  EXPECT_EQ(acm.GetInBlockSize(), 0u);
}

TEST(TZoAcm, RefusesFormatsAndHeadersAtOpen) {
  struct Case {
    const char* name;
    FmtFields fmt;
  };
  const auto with = [](auto change) {
    FmtFields f = Pcm(1, 22050, 16);
    change(f);
    return f;
  };
  // Each header must fail OpenWave: unsupported tags, a PCM width with no converter, and tag 0x11
  // headers, the IMA ADPCM tag used elsewhere, with a zero or out-of-range field.
  const Case cases[] = {
      {"IEEE float", with([](FmtFields& f) { f.tag = 3; f.bits = 32; })},
      {"extensible", with([](FmtFields& f) { f.tag = 0xFFFE; f.extra = ByteVec(22); })},
      {"MPEG layer I/II", with([](FmtFields& f) { f.tag = 0x50; f.bits = 0; f.blockAlign = 1; })},
      {"unknown tag", with([](FmtFields& f) { f.tag = 0x1234; })},
      {"PCM of 24 bits to 16", with([](FmtFields& f) { f.bits = 24; })},
      {"block alignment 0", with([](FmtFields& f) { f.tag = 0x11; f.bits = 4; f.blockAlign = 0; f.avgBytes = 1000; })},
      {"average bytes 0", with([](FmtFields& f) { f.tag = 0x11; f.bits = 4; f.blockAlign = 256; f.avgBytes = 0; })},
      {"three channels", with([](FmtFields& f) { f.tag = 0x11; f.bits = 4; f.channels = 3; f.blockAlign = 768; })},
      {"rate 99", with([](FmtFields& f) { f.tag = 0x11; f.bits = 4; f.rate = 99; f.blockAlign = 256; })},
      {"blocks past 16 MiB", with([](FmtFields& f) { f.tag = 0x11; f.bits = 4; f.blockAlign = 256; f.avgBytes = 0xFFFFFFFF; })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = StreamOf(RiffWave({{"fmt ", FmtBody(c.fmt)}, {"data", Ramp(4096)}}));
    TZoAcm acm;
    // Asking for 16 bits sends even PCM to a converter.
    EXPECT_FALSE(acm.OpenWave(s.get(), false, 0, 16, 0));
    EXPECT_FALSE(acm.IsOpen());
    EXPECT_EQ(acm.GetSize(), 0u);
  }
}

// Each source is read 333 bytes first, then to the end. After ReStart, IsFinish and GetConvSize
// are reset and the first 333 bytes must come out again.
TEST(TZoAcm, ReStartHandsOutTheFirstBytesAgain) {
  const ByteVec adp = audiofiles::Adp1File(4000, 8000, 1, Ramp(2000));
  const ByteVec wav = audiofiles::PcmWave(1, 8000, 16, Ramp(4000));
  struct Case {
    const char* name;
    ByteVec file;
    bool adp;
    uint32_t rate;
  };
  const Case cases[] = {
      {"copied through", wav, false, 0},
      {"converted", wav, false, 11025},
      {"ADP1", adp, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = StreamOf(c.file);
    TZoAcm acm;
    ASSERT_TRUE(c.adp ? acm.OpenAdp(s.get(), 0, 0, 0) : acm.OpenWave(s.get(), false, 0, 0, c.rate));
    ByteVec first(333), again(333), rest(1000000);
    ASSERT_TRUE(acm.Convert(first.data(), first.size()));
    ASSERT_TRUE(acm.Convert(rest.data(), rest.size()));
    EXPECT_TRUE(acm.IsFinish());
    ASSERT_TRUE(acm.ReStart());
    EXPECT_FALSE(acm.IsFinish());
    EXPECT_EQ(acm.GetConvSize(), 0u);
    ASSERT_TRUE(acm.Convert(again.data(), again.size()));
    EXPECT_EQ(again, first);
  }
  // ReStart on a TZoAcm that was never opened answers false.
  TZoAcm closed;
  EXPECT_FALSE(closed.ReStart());
}

TEST(TZoAcm, FillsSilenceForTheOutputWidth) {
  // FillMute writes the silence of the output width, whatever the input width: 0x80 for 8-bit
  // output, and 0 for 16-bit output or with nothing open.
  const auto mute = [](TZoAcm& acm) {
    ByteVec v(8, 0x55);
    acm.FillMute(v.data(), int64_t(v.size()));
    return v;
  };
  TZoAcm acm;
  EXPECT_EQ(mute(acm), ByteVec(8, 0));
  auto eight = StreamOf(audiofiles::PcmWave(1, 8000, 8, Ramp(10)));
  ASSERT_TRUE(acm.OpenWave(eight.get(), false, 0, 0, 0));
  EXPECT_EQ(mute(acm), ByteVec(8, 0x80));
  ASSERT_TRUE(acm.OpenWave(eight.get(), false, 0, 16, 0));
  EXPECT_EQ(mute(acm), ByteVec(8, 0));
  auto sixteen = StreamOf(audiofiles::PcmWave(1, 8000, 16, Ramp(10)));
  ASSERT_TRUE(acm.OpenWave(sixteen.get(), false, 0, 8, 0));
  EXPECT_EQ(mute(acm), ByteVec(8, 0x80));
  acm.Close();
  EXPECT_EQ(mute(acm), ByteVec(8, 0));
}

TEST(TZoAcm, ShortSourceOpensAndEndsWithFalse) {
  struct Case {
    const char* name;
    ByteVec file;
    bool adp;
    uint16_t bits;
    uint64_t declared;
    uint64_t handedOut;
    uint32_t inBlock;  // four seconds of source at most
  };
  // Each data chunk declares more than the file holds. Copied through, 1000 bytes are announced
  // and 600 come out; converted to 8 bits, both halve to 500 and 300. The ADP1 header declares
  // 0xFFFFFFFF mono samples, announced as 0x1FFFFFFFE bytes, while its 600 bytes decode to 2400.
  const Case cases[] = {
      {"copied through", RiffWave({{"fmt ", FmtBody(Pcm(1, 8000, 16))}, {"data", Ramp(600), 1000}}), false, 0, 1000, 600, 0},
      {"converted to 8 bits", RiffWave({{"fmt ", FmtBody(Pcm(1, 8000, 16))}, {"data", Ramp(600), 1000}}), false, 8, 500, 300, 64000},
      {"ADP1", audiofiles::Adp1File(0xFFFFFFFF, 8000, 1, Ramp(600)), true, 0, 0x1FFFFFFFEull, 2400, 16000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = StreamOf(c.file);
    TZoAcm acm;
    ASSERT_TRUE(c.adp ? acm.OpenAdp(s.get(), 0, 0, 0) : acm.OpenWave(s.get(), false, 0, c.bits, 0));
    EXPECT_FALSE(acm.IsSourceComplete());
    EXPECT_EQ(acm.GetSize(), c.declared);
    // Four seconds of input at most: 64000 is 4 s of 16-bit mono at 8000 Hz, and 16000 is 4 s of
    // 4-bit mono ADP1.
    EXPECT_EQ(acm.GetInBlockSize(), c.inBlock);
    // Draining in pieces of 7 and then 1 MiB reaches the end of the data, and the last Convert
    // answers false because the source ran short.
    const soundtest::Drained d = Drain(acm, {7, 1 << 20});
    EXPECT_FALSE(d.lastAnswer);
    EXPECT_FALSE(d.finished);
    EXPECT_EQ(d.bytes.size(), c.handedOut);
    EXPECT_EQ(acm.GetConvSize(), c.handedOut);
    ByteVec more(64);
    EXPECT_FALSE(acm.Convert(more.data(), more.size()));
    EXPECT_EQ(acm.GetLastSize(), 0u);
    // A restart plays what there is once more.
    ASSERT_TRUE(acm.ReStart());
    EXPECT_EQ(Drain(acm, {1 << 20}).bytes, d.bytes);
  }
}

TEST(TZoAcm, OpensAdp1Files) {
  std::vector<int16_t> tone;
  // An 8001-frame stereo tone is encoded with audiofiles, mono taking the first 8001 interleaved
  // values; TZoAcm must reproduce the model's decode of those bytes.
  for (int i = 0; i < 8001; ++i) {
    tone.push_back(int16_t(12000 * std::sin(i * 0.05)));
    tone.push_back(int16_t(9000 * std::sin(i * 0.031 + 1)));
  }
  for (uint16_t channels : {1, 2}) {
    SCOPED_TRACE(channels);
    const std::vector<int16_t> pcm = channels == 2 ? tone : std::vector<int16_t>(tone.begin(), tone.begin() + 8001);
    const uint32_t samples = uint32_t(pcm.size() / channels);
    const ByteVec data = audiofiles::Adp1Encode(pcm, channels);
    // The encoder's own decode is the expected sound.
    audiofiles::Adp1Model model[2];
    std::vector<int16_t> want;
    for (uint8_t b : data) {
      want.push_back(int16_t(model[0].Decode(b & 0x0F)));
      want.push_back(int16_t(model[channels - 1].Decode(b >> 4)));
    }
    auto s = StreamOf(audiofiles::Adp1File(samples, 8000, channels, data));
    TZoAcm acm;
    ASSERT_TRUE(acm.OpenAdp(s.get(), channels, 16, 8000));
    EXPECT_TRUE(acm.IsSourceComplete());
    // An odd mono count announces one sample more than the data holds.
    EXPECT_EQ(acm.GetSize(), uint64_t(samples) * channels * 2);
    // The input block is four seconds of codes at one byte for two samples, 16000 bytes mono and
    // 32000 stereo; each byte becomes four output bytes.
    EXPECT_EQ(acm.GetInBlockSize(), channels * 8000u / 2 * 4);
    EXPECT_EQ(acm.GetOutBlockSize(), 4 * acm.GetInBlockSize());
    tWAVEFORMATEX f;
    ASSERT_TRUE(acm.GetFormat(&f));
    EXPECT_EQ(f.nChannels, channels);
    EXPECT_EQ(f.nAvgBytesPerSec, 8000u * channels * 2);
    EXPECT_EQ(f.nBlockAlign, channels * 2);
    EXPECT_EQ(f.cbSize, 18);
    // Piece sizes of 1001 and 17 bytes end in the middle of samples, so partial samples must carry
    // over between calls.
    const soundtest::Drained d = Drain(acm, {1001, 17, 40000});
    EXPECT_TRUE(d.lastAnswer);
    EXPECT_TRUE(d.finished);
    EXPECT_EQ(audiofiles::PcmSamples(d.bytes), want);
  }
}

TEST(TZoAcm, RefusesAdp1Headers) {
  struct Case {
    const char* name;
    ByteVec file;
    uint16_t channels, bits;
    uint32_t rate;
  };
  const ByteVec data(100, 0x11);
  // Refused headers: 0 and 3 channels, rates 0 and 200001, a changed magic byte, and a header cut
  // to 15 bytes. Any request for another rate, another channel count or 8 bits is refused as well.
  const Case cases[] = {
      {"channels 0", audiofiles::Adp1File(200, 8000, 0, data), 0, 0, 0},
      {"channels 3", audiofiles::Adp1File(200, 8000, 3, data), 0, 0, 0},
      {"rate 0", audiofiles::Adp1File(200, 0, 1, data), 0, 0, 0},
      {"rate 200001", audiofiles::Adp1File(200, 200001, 1, data), 0, 0, 0},
      {"another rate wanted", audiofiles::Adp1File(200, 8000, 1, data), 0, 0, 22050},
      {"another channel count wanted", audiofiles::Adp1File(200, 8000, 1, data), 2, 0, 0},
      {"8 bits wanted", audiofiles::Adp1File(200, 8000, 1, data), 0, 8, 0},
      {"wrong magic", [&] { ByteVec v = audiofiles::Adp1File(200, 8000, 1, data); v[3] = '2'; return v; }(), 0, 0, 0},
      {"header cut short", [] { ByteVec v = audiofiles::Adp1File(200, 8000, 1, {}); v.resize(15); return v; }(), 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = StreamOf(c.file);
    TZoAcm acm;
    EXPECT_FALSE(acm.OpenAdp(s.get(), c.channels, c.bits, c.rate));
    EXPECT_FALSE(acm.IsOpen());
    EXPECT_EQ(acm.GetInBlockSize(), 0u);
  }
}

namespace {

// A converter that answers busy a given number of times before each
// conversion, then copies.
class BusyConverter : public plat::AudioConverter {
 public:
  static inline int busyAnswers = 0;

  bool Suggest(const plat::CodecFormat& in, const plat::CodecFormat&, unsigned, plat::CodecFormat& out) override {
    out = in;
    out.tag = plat::kWaveFormatPcm;
    return true;
  }
  bool Open(const plat::CodecFormat&, const plat::CodecFormat&, bool) override { return true; }
  bool Size(uint64_t srcBytes, uint64_t& dstBytes) override {
    dstBytes = srcBytes;
    return true;
  }
  plat::ConvertResult Convert(const uint8_t* src, size_t srcLen, size_t& srcUsed, uint8_t* dst, size_t dstLen,
                              size_t& dstUsed, unsigned) override {
    // left_ is -1 between conversions; a new conversion loads busyAnswers, the static count the
    // test sets before each open.
    if (left_ < 0) left_ = busyAnswers;
    if (left_ > 0) {
      --left_;
      return plat::ConvertResult::Busy;
    }
    // Back to -1, so the next conversion is held up by busyAnswers again.
    left_ = -1;
    // Copies as much as both buffers allow and reports the same count as used and written.
    srcUsed = dstUsed = std::min(srcLen, dstLen);
    std::memcpy(dst, src, dstUsed);
    return plat::ConvertResult::Done;
  }

 private:
  int left_ = -1;
};

}  // namespace

// Three busy answers are waited out and the 100 bytes arrive intact; 1000 are too many, and
// Convert gives up with false. Registering nullptr removes the converter, after which the tag no
// longer opens.
TEST(TZoAcm, AsksABusyConverterAgainABoundedNumberOfTimes) {
  constexpr uint16_t kTag = 0x7F01;
  plat::RegisterAudioConverter(kTag, [] { return std::make_unique<BusyConverter>(); });
  FmtFields f = Pcm(1, 8000, 16);
  f.tag = kTag;
  auto s = StreamOf(RiffWave({{"fmt ", FmtBody(f)}, {"data", Ramp(100)}}));
  ByteVec out(100);
  TZoAcm acm;

  BusyConverter::busyAnswers = 3;
  ASSERT_TRUE(acm.OpenWave(s.get(), false, 0, 0, 0));
  ASSERT_TRUE(acm.Convert(out.data(), out.size()));
  EXPECT_EQ(out, Ramp(100));

  BusyConverter::busyAnswers = 1000;
  ASSERT_TRUE(acm.OpenWave(s.get(), false, 0, 0, 0));
  EXPECT_FALSE(acm.Convert(out.data(), out.size()));
  acm.Close();
  plat::RegisterAudioConverter(kTag, nullptr);
  EXPECT_FALSE(acm.OpenWave(s.get(), false, 0, 0, 0));
}

namespace {

// A stream whose reads raise past a given position.
class FailingStream : public TMemoryStream {
 public:
  explicit FailingStream(int64_t failFrom) : failFrom_(failFrom) {}
  // Raises EReadError for any read that would reach past failFrom_, even when part of it lies
  // before.
  int64_t Read(void* buffer, int64_t count) override {
    if (Position() + count > failFrom_) throw EReadError("disk gone");
    return TMemoryStream::Read(buffer, count);
  }

 private:
  int64_t failFrom_;
};

}  // namespace

TEST(TZoAcm, LetsTheSourceStreamsExceptionsThrough) {
  const ByteVec file = audiofiles::PcmWave(1, 8000, 16, Ramp(100000));
  // Reads fail from byte 60, just past the 44-byte header, or from byte 50000 in the middle of the
  // data, with and without conversion to 8 bits. The exception must come out of OpenWave or
  // Convert as EReadError, and Close afterwards leaves no input block size.
  for (const auto& [name, failFrom, bits] :
       {std::tuple{"on open", int64_t(60), uint16_t(8)}, std::tuple{"on convert", int64_t(50000), uint16_t(8)},
        std::tuple{"copying through", int64_t(50000), uint16_t(0)}}) {
    SCOPED_TRACE(name);
    FailingStream s(failFrom);
    s.WriteBuffer(file.data(), int64_t(file.size()));
    s.SetPosition(0);
    TZoAcm acm;
    ByteVec out(200000);
    EXPECT_THROW(
        {
          if (acm.OpenWave(&s, false, 0, bits, 0)) acm.Convert(out.data(), out.size());
        },
        EReadError);
    acm.Close();
    EXPECT_EQ(acm.GetInBlockSize(), 0u);
  }
}
