// The decoder over the codecs: MS and IMA ADPCM checked against an
// independent decoder, MPEG layer III against a one-shot libmpg123 decode
// of the same bytes and against the tone it was made from.
#include <gtest/gtest.h>
#include <lame.h>
#include <mpg123.h>
#include <sndfile.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "media/sound/Zoacm.h"
#include "plat/Mpg123Converter.h"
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

// Interleaved sines: 440 Hz on the first channel, 660 Hz on the second.
std::vector<int16_t> Tone(int channels, int rate, double seconds, double amplitude) {
  // frames is rate * seconds truncated, e.g. 22050 * 0.25 gives 5512 frames; amplitude is a
  // fraction of full scale 32767, and each sample is rounded to the nearest integer.
  std::vector<int16_t> pcm;
  const int frames = int(rate * seconds);
  for (int i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      const double f = c == 0 ? 440 : 660;
      pcm.push_back(int16_t(std::lround(amplitude * 32767 * std::sin(2 * M_PI * f * i / rate))));
    }
  }
  return pcm;
}

ByteVec ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the whole file into bytes; a file that cannot be opened gives an empty vector.
  return ByteVec(std::istreambuf_iterator<char>(in), {});
}

// What SndfileRoundTrip returns; both fields stay empty when libsndfile cannot open the file,
// which callers catch by asserting that reference is not empty.
struct Encoded {
  ByteVec file;
  std::vector<int16_t> reference;  // the independent decoder's output
};

// Writes pcm as a WAV file in the given codec with libsndfile and decodes
// it back with libsndfile.
Encoded SndfileRoundTrip(int codec, int channels, int rate, const std::vector<int16_t>& pcm) {
  // The temporary directory holds tone.wav only while the function runs, so the bytes are read
  // into memory before it returns.
  zotest::TempDir dir;
  const std::string path = dir.file("tone.wav");
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  // The WAV container is combined with the codec subtype passed in, such as SF_FORMAT_MS_ADPCM.
  info.format = SF_FORMAT_WAV | codec;
  SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &info);
  EXPECT_NE(out, nullptr);
  if (!out) return {};
  // sf_writef_short counts frames, so the interleaved sample count is divided by channels.
  sf_writef_short(out, pcm.data(), sf_count_t(pcm.size() / size_t(channels)));
  sf_close(out);
  SF_INFO readInfo{};
  SNDFILE* in = sf_open(path.c_str(), SFM_READ, &readInfo);
  EXPECT_NE(in, nullptr);
  if (!in) return {};
  Encoded e;
  // The reference is sized from the frame count the file declares, and the test compares it only
  // against a prefix of TZoAcm's whole-block output.
  e.reference.resize(size_t(readInfo.frames * readInfo.channels));
  sf_readf_short(in, e.reference.data(), readInfo.frames);
  sf_close(in);
  e.file = ReadFile(path);
  return e;
}

// The seven coefficient pairs every MS ADPCM writer stores.
const int16_t kMsCoef[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};

// Lays out the MS ADPCM extra bytes: samples per block, the declared coefficient count, then the
// given number of pairs cycling through kMsCoef. Count and stored pairs are separate arguments, so
// a header can claim more coefficients than it carries.
ByteVec MsExtra(uint16_t samplesPerBlock, uint16_t count, size_t pairs) {
  ByteVec v;
  audiofiles::AppendLE16(v, samplesPerBlock);
  audiofiles::AppendLE16(v, count);
  for (size_t i = 0; i < pairs; ++i) {
    audiofiles::AppendLE16(v, uint16_t(kMsCoef[i % 7][0]));
    audiofiles::AppendLE16(v, uint16_t(kMsCoef[i % 7][1]));
  }
  return v;
}

// A mono MS ADPCM block of 256 bytes: predictor, step 16, both samples
// 100, then codes.
ByteVec MsBlock(uint8_t predictor, uint8_t codes) {
  // The header is one predictor byte and three 16-bit fields, 7 bytes in all. The 249 code bytes
  // that fill the block therefore give 498 samples after the two stored ones.
  ByteVec b{predictor};
  audiofiles::AppendLE16(b, 16);
  audiofiles::AppendLE16(b, 100);
  audiofiles::AppendLE16(b, 100);
  b.resize(256, codes);
  return b;
}

// Decodes the whole buffer in a single feed, with output fixed to signed 16-bit at the given rate
// and channel count. Gapless mode is removed, so the encoder's delay and padding stay in the
// output.
std::vector<int16_t> LibMpg123Decode(const ByteVec& mp3, long rate, int channels) {
  mpg123_init();
  int err = 0;
  mpg123_handle* h = mpg123_new(nullptr, &err);
  mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  mpg123_param(h, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
  mpg123_format_none(h);
  mpg123_format(h, rate, channels == 1 ? MPG123_MONO : MPG123_STEREO, MPG123_ENC_SIGNED_16);
  mpg123_open_feed(h);
  mpg123_feed(h, mp3.data(), mp3.size());
  std::vector<int16_t> out;
  for (;;) {
    off_t num = 0;
    unsigned char* audio = nullptr;
    size_t bytes = 0;
    const int r = mpg123_decode_frame(h, &num, &audio, &bytes);
    // A format announcement is skipped; any result other than MPG123_OK, including running out of
    // fed data, ends the loop.
    if (r == MPG123_NEW_FORMAT) continue;
    if (r != MPG123_OK) break;
    const auto* s = reinterpret_cast<const int16_t*>(audio);
    // bytes counts bytes of 16-bit samples, hence the halving.
    out.insert(out.end(), s, s + bytes / 2);
  }
  mpg123_delete(h);
  return out;
}

// One second of a 1000 Hz sine at -6 dB, 44100 Hz mono, as 64 kbit/s MP3
// that starts with an information frame (no sound of its own).
ByteVec LameSine(std::vector<int16_t>& pcm) {
  constexpr int kRate = 44100;
  pcm.clear();
  // pcm receives the source tone, 44100 samples at amplitude 16384, so the caller can compare
  // levels against it.
  for (int i = 0; i < kRate; ++i) pcm.push_back(int16_t(std::lround(16384 * std::sin(2 * M_PI * 1000 * i / kRate))));
  lame_t lame = lame_init();
  lame_set_in_samplerate(lame, kRate);
  lame_set_num_channels(lame, 1);
  lame_set_mode(lame, MONO);
  lame_set_brate(lame, 64);
  lame_set_quality(lame, 5);
  EXPECT_EQ(lame_init_params(lame), 0);
  // Two bytes a sample plus 7200 leaves ample room for a 64 kbit/s mono stream; after encoding and
  // flushing, the buffer is cut to the n + m bytes actually written.
  ByteVec mp3(pcm.size() * 2 + 7200);
  const int n = lame_encode_buffer(lame, pcm.data(), nullptr, int(pcm.size()), mp3.data(), int(mp3.size()));
  const int m = lame_encode_flush(lame, mp3.data() + n, int(mp3.size()) - n);
  mp3.resize(size_t(n + m));
  // The first frame was kept free for the encoder's information frame, as
  // the command-line encoder writes it when it is done.
  uint8_t info[2048];
  const size_t infoSize = lame_get_lametag_frame(lame, info, sizeof info);
  // The information frame must be exactly as long as the first frame it overwrites, or the frames
  // after it would no longer line up.
  EXPECT_EQ(infoSize, audiofiles::Mp3FrameBytes(mp3.data()));
  std::copy_n(info, std::min(infoSize, mp3.size()), mp3.begin());
  lame_close(lame);
  return mp3;
}

// Root mean square over samples [from, to); from must be below to.
double Rms(const std::vector<int16_t>& v, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += double(v[i]) * v[i];
  return std::sqrt(sum / double(to - from));
}

}  // namespace

// Each file is decoded once in a single piece large enough for all of it and once in pieces of
// 1001, 37 and 5 bytes. Both must give the same format, size and samples.
TEST(TZoAcm, DecodesAdpcmLikeAnIndependentDecoder) {
  struct Case {
    const char* name;
    int codec;
    int channels;
  };
  const Case cases[] = {
      {"MS ADPCM mono", SF_FORMAT_MS_ADPCM, 1},
      {"MS ADPCM stereo", SF_FORMAT_MS_ADPCM, 2},
      {"IMA ADPCM mono", SF_FORMAT_IMA_ADPCM, 1},
      {"IMA ADPCM stereo", SF_FORMAT_IMA_ADPCM, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Encoded e = SndfileRoundTrip(c.codec, c.channels, 22050, Tone(c.channels, 22050, 0.25, 0.7));
    ASSERT_FALSE(e.reference.empty());
    auto s = StreamOf(e.file);
    tWAVEFORMATEX fmt;
    uint64_t offset = 0, size = 0;
    ASSERT_TRUE(WaveHeaderAnalysis(s.get(), &fmt, kWaveFormatMaxSize, offset, size));
    // The first field of the extra bytes is the number of samples each block decodes to.
    const uint64_t perBlock = LoadLE16(fmt.Extra);
    // Only whole blocks count: size / nBlockAlign drops a trailing partial block, and each block
    // gives perBlock frames of channels 16-bit samples.
    const uint64_t whole = size / fmt.nBlockAlign * perBlock * uint64_t(c.channels) * 2;

    for (const std::vector<uint64_t>& pieces : {std::vector<uint64_t>{1 << 21}, std::vector<uint64_t>{1001, 37, 5}}) {
      TZoAcm acm;
      ASSERT_TRUE(acm.OpenWave(s.get(), false, 0, 0, 0));
      tWAVEFORMATEX out;
      ASSERT_TRUE(acm.GetFormat(&out));
      EXPECT_EQ(out.wFormatTag, 1);
      EXPECT_EQ(out.nChannels, c.channels);
      EXPECT_EQ(out.nSamplesPerSec, 22050u);
      EXPECT_EQ(out.wBitsPerSample, 16);
      EXPECT_EQ(out.nBlockAlign, c.channels * 2);
      EXPECT_EQ(out.nAvgBytesPerSec, 22050u * c.channels * 2);
      EXPECT_EQ(acm.GetSize(), whole);
      const soundtest::Drained d = Drain(acm, pieces);
      EXPECT_TRUE(d.lastAnswer);
      EXPECT_TRUE(d.finished);
      ASSERT_EQ(d.bytes.size(), whole);
      // Whole blocks come out; the independent decoder stops at the
      // sample count the file declares.
      const std::vector<int16_t> ours = audiofiles::PcmSamples(d.bytes);
      ASSERT_GE(ours.size(), e.reference.size());
      EXPECT_EQ(std::vector<int16_t>(ours.begin(), ours.begin() + int64_t(e.reference.size())), e.reference);
    }
  }
}

// The good header describes 256-byte mono blocks of 500 samples with seven coefficient pairs.
// Every other case spoils one field and must be refused at open, while the good one opens.
TEST(TZoAcm, RefusesHostileMsAdpcmHeaders) {
  FmtFields good;
  good.tag = 2;
  good.channels = 1;
  good.rate = 8000;
  good.avgBytes = 4096;
  good.blockAlign = 256;
  good.bits = 4;
  good.extra = MsExtra(500, 7, 7);  // 2 + (256 - 7) * 2 samples a block
  const auto with = [&](auto change) {
    FmtFields f = good;
    change(f);
    return f;
  };
  // Two blocks: the second uses predictor 6, the last of the seven pairs, and different codes.
  ByteVec twoBlocks = MsBlock(0, 0x12);
  const ByteVec second = MsBlock(6, 0x9F);
  twoBlocks.insert(twoBlocks.end(), second.begin(), second.end());

  struct Case {
    const char* name;
    FmtFields fmt;
    bool opens;
  };
  const Case cases[] = {
      {"good", good, true},
      {"block alignment 0", with([](FmtFields& f) { f.blockAlign = 0; }), false},
      {"average bytes 0", with([](FmtFields& f) { f.avgBytes = 0; }), false},
      {"coefficient count past the chunk", with([](FmtFields& f) { f.extra = MsExtra(500, 8, 7); }), false},
      {"declared extra past the chunk", with([](FmtFields& f) { f.extra = MsExtra(500, 7, 4); f.declaredExtra = 32; }), false},
      {"no coefficients", with([](FmtFields& f) { f.extra = MsExtra(500, 0, 0); }), false},
      {"no extra bytes", with([](FmtFields& f) { f.extra = ByteVec{}; }), false},
      {"more samples than a block carries", with([](FmtFields& f) { f.extra = MsExtra(501, 7, 7); }), false},
      {"one sample a block", with([](FmtFields& f) { f.extra = MsExtra(1, 7, 7); }), false},
      {"block smaller than its header", with([](FmtFields& f) { f.blockAlign = 6; f.extra = MsExtra(2, 7, 7); }), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = StreamOf(RiffWave({{"fmt ", FmtBody(c.fmt)}, {"data", twoBlocks}}));
    TZoAcm acm;
    ASSERT_EQ(acm.OpenWave(s.get(), false, 0, 0, 0), c.opens);
    if (c.opens) {
      // Two blocks of 500 samples at 2 bytes each give 2000 bytes.
      EXPECT_EQ(acm.GetSize(), 2000u);
      EXPECT_TRUE(Drain(acm, {1 << 20}).finished);
    }
  }

  // A predictor index past the coefficients: the block before it is
  // handed out, then the conversion fails.
  ByteVec bad = MsBlock(0, 0x12);
  // Predictor 7 points past the seven stored pairs, which are numbered 0 to 6.
  const ByteVec badBlock = MsBlock(7, 0x12);
  bad.insert(bad.end(), badBlock.begin(), badBlock.end());
  auto s = StreamOf(RiffWave({{"fmt ", FmtBody(good)}, {"data", bad}}));
  TZoAcm acm;
  ASSERT_TRUE(acm.OpenWave(s.get(), false, 0, 0, 0));
  const soundtest::Drained d = Drain(acm, {1 << 20});
  EXPECT_FALSE(d.lastAnswer);
  EXPECT_FALSE(d.finished);
  // The 1000 bytes are the 500 samples of the first, good block.
  EXPECT_EQ(d.bytes.size(), 1000u);
}

TEST(TZoAcm, ClampsImaStepIndexes) {
  // Builds one mono IMA ADPCM block: first sample 100, the given step index, a zero byte, then 252
  // bytes of codes. Its 505 samples come out as 1010 bytes.
  const auto decode = [](uint8_t index) {
    FmtFields f;
    f.tag = 0x11;
    f.channels = 1;
    f.rate = 8000;
    f.avgBytes = 4055;
    f.blockAlign = 256;
    f.bits = 4;
    f.extra = ByteVec{0xF9, 0x01};  // 505 samples a block
    ByteVec block;
    audiofiles::AppendLE16(block, 100);
    block.push_back(index);
    block.push_back(0);
    block.resize(256, 0x73);
    auto s = StreamOf(RiffWave({{"fmt ", FmtBody(f)}, {"data", block}}));
    TZoAcm acm;
    EXPECT_TRUE(acm.OpenWave(s.get(), false, 0, 0, 0));
    return Drain(acm, {1 << 20}).bytes;
  };
  const ByteVec top = decode(88);
  EXPECT_EQ(top.size(), 1010u);
  // Indexes 89 and 255 decode exactly as 88 does, so indexes above 88 are held at 88, while 87
  // still gives different sound.
  EXPECT_EQ(decode(89), top);
  EXPECT_EQ(decode(255), top);
  EXPECT_NE(decode(87), top);
}

// Each header yields the channel count, rate, average bytes and frame length shown; all the other
// fields of the record are the same for both headers.
TEST(Mp3FrameFormat, FillsTheRecordFromTheFirstHeader) {
  struct Case {
    const char* header;
    uint16_t channels;
    uint32_t rate, average;
    uint16_t blockSize;
  };
  const Case cases[] = {
      {"FF FB 90 64", 2, 44100, 16000, 417},
      {"FF F3 48 C4", 1, 16000, 4000, 288},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    MPEGLAYER3WAVEFORMAT m;
    ASSERT_TRUE(Mp3FrameFormat(zotest::Bytes(c.header).data(), m));
    EXPECT_EQ(m.wfx.wFormatTag, 0x55);
    EXPECT_EQ(m.wfx.nChannels, c.channels);
    EXPECT_EQ(m.wfx.nSamplesPerSec, c.rate);
    EXPECT_EQ(m.wfx.nAvgBytesPerSec, c.average);
    EXPECT_EQ(m.wfx.nBlockAlign, 1);
    EXPECT_EQ(m.wfx.wBitsPerSample, 0);
    EXPECT_EQ(m.wfx.cbSize, 12);
    EXPECT_EQ(m.wID, 1);
    EXPECT_EQ(m.fdwFlags, 2u);
    EXPECT_EQ(m.nBlockSize, c.blockSize);
    EXPECT_EQ(m.nFramesPerBlock, 1);
    EXPECT_EQ(m.nCodecDelay, 1393);
    // The stored record is the 18-byte base plus cbSize 12 bytes: wID at offset 18, fdwFlags at
    // 20, nBlockSize at 24, nFramesPerBlock at 26 and nCodecDelay at 28.
    const tWAVEFORMATEX w = Mp3WaveFormat(m);
    uint8_t bytes[kWaveFormatMaxSize];
    ASSERT_EQ(StoreWaveFormat(w, bytes), 30u);
    EXPECT_EQ(LoadLE16(bytes + 18), 1);
    EXPECT_EQ(LoadLE16(bytes + 24), c.blockSize);
    EXPECT_EQ(LoadLE16(bytes + 28), 1393);
  }
}

TEST(TZoAcm, RefusesMp3FilesItCannotDecode) {
  // Installs the MP3 converter before any MP3 is opened; the other MP3 tests do the same.
  plat::InstallMpg123Converter();
  // Each spoiled header is followed by zeros up to 1000 bytes.
  const auto frames = [](const char* header) {
    ByteVec v = zotest::Bytes(header);
    v.resize(1000);
    return v;
  };
  // Four silent frames with the header the previous test showed to give 417-byte stereo frames at
  // 44100 Hz.
  const ByteVec silent = audiofiles::SilentMp3(zotest::Bytes("FF FB 90 64"), 4);
  struct Case {
    const char* name;
    ByteVec file;
  };
  const Case cases[] = {
      {"128 bytes", ByteVec(silent.begin(), silent.begin() + 128)},
      {"first byte not 0xFF", frames("FE FB 90 64")},
      {"layer bits 00", frames("FF F9 90 64")},
      {"reserved rate", frames("FF FB 9C 64")},
      {"bit-rate index 0", frames("FF FB 00 64")},
      {"bit-rate index 15", frames("FF FB F0 64")},
      {"layer II frames", frames("FF FD 90 64")},
      {"no whole frame", ByteVec(silent.begin(), silent.begin() + 300)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = StreamOf(c.file);
    TZoAcm acm;
    EXPECT_FALSE(acm.OpenMp3(s.get(), true, 0, 0, 0));
    // A refused open leaves no input block size behind.
    EXPECT_EQ(acm.GetInBlockSize(), 0u);
  }
  auto s = StreamOf(silent);
  TZoAcm acm;
  ASSERT_TRUE(acm.OpenMp3(s.get(), true, 0, 0, 0));
  // Four frames of 1152 samples, two channels and two bytes each: 18432 bytes.
  EXPECT_EQ(acm.GetSize(), 4u * 1152 * 2 * 2);
  EXPECT_FALSE(acm.OpenMp3(s.get(), true, 1, 0, 0));  // a codec does not mix down
}

TEST(TZoAcm, TrimsTheId3v1Tag) {
  plat::InstallMpg123Converter();
  // 36-byte frames (8 kbit/s at 16 kHz), so that one fits in the tag too.
  const ByteVec header = zotest::Bytes("FF F3 18 C4");
  ByteVec file = audiofiles::SilentMp3(header, 10);
  ByteVec tag = {'T', 'A', 'G'};
  const ByteVec inside = audiofiles::SilentMp3(header, 1);
  tag.insert(tag.end(), inside.begin(), inside.end());
  tag.resize(128);
  // Opens and drains a buffer and returns how many bytes came out, after checking that they match
  // what GetSize announced.
  const auto decodedSize = [](const ByteVec& bytes) {
    auto s = StreamOf(bytes);
    TZoAcm acm;
    EXPECT_TRUE(acm.OpenMp3(s.get(), true, 0, 0, 0));
    const soundtest::Drained d = Drain(acm, {1 << 20});
    EXPECT_EQ(d.bytes.size(), acm.GetSize());
    return d.bytes.size();
  };
  // Ten mono frames of 576 samples at 2 bytes each.
  EXPECT_EQ(decodedSize(file), 10u * 576 * 2);
  tag[0] = 'X';  // not a tag: the frame in it is sound
  ByteVec untagged = file;
  untagged.insert(untagged.end(), tag.begin(), tag.end());
  // The frame at offset 3 of the trailer that is not a tag is found and decoded, which makes
  // eleven frames.
  EXPECT_EQ(decodedSize(untagged), 11u * 576 * 2);
  tag[0] = 'T';
  file.insert(file.end(), tag.begin(), tag.end());
  // With TAG restored, the last 128 bytes are dropped as a tag, frame and all.
  EXPECT_EQ(decodedSize(file), 10u * 576 * 2);
}

// The MP3 is decoded as a bare stream and wrapped in a WAV file, each in one large read and in
// pieces of 4099, 3 and 777 bytes. Every run must match libmpg123 sample for sample.
TEST(TZoAcm, DecodesMp3LikeLibmpg123) {
  plat::InstallMpg123Converter();
  std::vector<int16_t> source;
  const ByteVec mp3 = LameSine(source);
  ASSERT_GT(mp3.size(), 1000u);
  const std::vector<int16_t> want = LibMpg123Decode(mp3, 44100, 1);
  // libmpg123 keeps the encoder's delay and padding, so it gives more samples than the tone had.
  ASSERT_GT(want.size(), source.size());

  // The same frames as a WAV file with an MPEG layer III format record.
  MPEGLAYER3WAVEFORMAT record;
  ASSERT_TRUE(Mp3FrameFormat(mp3.data(), record));
  uint8_t fmt[kWaveFormatMaxSize];
  const size_t fmtSize = StoreWaveFormat(Mp3WaveFormat(record), fmt);
  // The fact chunk of four arbitrary bytes sits between fmt and data and has to be stepped over.
  const ByteVec wav = RiffWave({{"fmt ", ByteVec(fmt, fmt + fmtSize)}, {"fact", {1, 2, 3, 4}}, {"data", mp3}});

  for (bool asWave : {false, true}) {
    for (const std::vector<uint64_t>& pieces : {std::vector<uint64_t>{1 << 21}, std::vector<uint64_t>{4099, 3, 777}}) {
      SCOPED_TRACE(testing::Message() << (asWave ? "WAV" : "MP3") << " in " << pieces.size() << " piece sizes");
      auto s = StreamOf(asWave ? wav : mp3);
      TZoAcm acm;
      // OpenMp3 asks for 0 channels, 16 bits and 44100 Hz; 0 keeps the file's own channel count,
      // and the rest match the file.
      ASSERT_TRUE(asWave ? acm.OpenWave(s.get(), false, 0, 0, 0) : acm.OpenMp3(s.get(), true, 0, 16, 44100));
      EXPECT_TRUE(acm.IsSourceComplete());
      tWAVEFORMATEX f;
      ASSERT_TRUE(acm.GetFormat(&f));
      EXPECT_EQ(f.nChannels, 1);
      EXPECT_EQ(f.nSamplesPerSec, 44100u);
      EXPECT_EQ(f.wBitsPerSample, 16);
      EXPECT_EQ(acm.GetSize(), want.size() * 2);
      const soundtest::Drained d = Drain(acm, pieces);
      EXPECT_TRUE(d.lastAnswer);
      EXPECT_TRUE(d.finished);
      // Once everything is drained, the converted byte count equals the size announced at open.
      EXPECT_EQ(acm.GetConvSize(), acm.GetSize());
      const std::vector<int16_t> got = audiofiles::PcmSamples(d.bytes);
      EXPECT_EQ(got, want);

      // After a restart the same bytes come out again, this time in one piece.
      ASSERT_TRUE(acm.ReStart());
      EXPECT_EQ(Drain(acm, {1 << 21}).bytes, d.bytes);
    }
  }

  // The level of the tone survives, within half a decibel, away from the
  // encoder's delay at the start.
  const double db = 20 * std::log10(Rms(want, 4096, source.size()) / Rms(source, 4096, source.size() - 2048));
  EXPECT_LT(std::abs(db), 0.5) << db;
}
