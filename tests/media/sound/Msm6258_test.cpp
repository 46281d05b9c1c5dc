/*
 * Checks the MSM6258 ADPCM codec, in which each byte holds two 4-bit codes that decode to two
 * 16-bit samples, low nibble first. Fixed outputs from a fresh codec pin down the first steps.
 * Long runs of extreme codes show the value and the step index held at their limits. Convert,
 * driven through TAdpStreamHeader, only takes whole source bytes whose four output bytes fit.
 * Random data decoded in one call and in random chunks must match the audiofiles model, which
 * shows that state carries over between calls.
 */
#include "media/sound/Msm6258.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

#include "tools/audiofiles/AudioFiles.h"
#include "tests/support/TestSupport.h"

namespace {

// Sizes the output at two samples a byte; the codec keeps its state between calls, so successive
// calls continue one stream.
std::vector<int16_t> DecodeMonoBytes(Msm6258Codec& codec, const std::vector<uint8_t>& bytes) {
  std::vector<int16_t> out(bytes.size() * 2);
  codec.DecodeMono(bytes.data(), out.data(), int(out.size()));
  return out;
}

// Decodes through Convert with the given source and destination sizes.
std::vector<int16_t> ConvertAll(Msm6258Codec& codec, int channels, std::vector<uint8_t> src,
                                const std::function<std::pair<size_t, size_t>()>& sizes) {
  // Feeds src to Convert one slice at a time, with slice sizes from sizes(), and keeps only the
  // bytes Convert reports as written; done advances by SourceUsed, so bytes a call leaves unused
  // come back in the next slice.
  std::vector<uint8_t> out;
  size_t done = 0;
  while (done < src.size()) {
    const auto [srcLen, dstLen] = sizes();
    std::vector<uint8_t> dst(dstLen);
    TAdpStreamHeader h;
    h.Channels = uint16_t(channels);
    h.Source = src.data() + done;
    h.SourceLength = uint32_t(std::min(srcLen, src.size() - done));
    h.Destination = dst.data();
    h.DestinationLength = uint32_t(dstLen);
    codec.Convert(&h);
    // Every source byte becomes two 16-bit samples, four bytes, so any other ratio means a byte
    // was split or lost.
    EXPECT_EQ(h.DestinationUsed, 4 * h.SourceUsed);
    out.insert(out.end(), dst.begin(), dst.begin() + h.DestinationUsed);
    done += h.SourceUsed;
  }
  // Reads the collected bytes back as 16-bit samples for comparison.
  return audiofiles::PcmSamples(out);
}

}  // namespace

// From reset each channel starts at value 0 and index 0, where code 0 adds 32 and code 8 takes 32
// away. In stereo the low nibble goes to the first channel and the high nibble to the second, each
// from its own reset state, so 0x70 gives 32 and 480.
TEST(Msm6258Codec, GoldenSamplesFromReset) {
  struct Case {
    const char* name;
    int channels;
    uint8_t byte;
    std::vector<int16_t> want;
  };
  const Case cases[] = {
      {"mono zero codes", 1, 0x00, {32, 64}},
      {"mono negative codes", 1, 0x88, {-32, -64}},
      {"mono largest codes", 1, 0x77, {480, 1500}},  // index 8, then 16
      {"stereo frame", 2, 0x70, {32, 480}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Msm6258Codec codec;
    int16_t out[2] = {};
    if (c.channels == 1) {
      codec.DecodeMono(&c.byte, out, 2);
    } else {
      codec.DecodeStereo(&c.byte, out, 1);
    }
    EXPECT_EQ(std::vector<int16_t>(out, out + 2), c.want);
  }
}

TEST(Msm6258Codec, ValueAndIndexStayInRange) {
  Msm6258Codec codec;
  // A run of code 7 climbs to the top and stays; the index is then 48, so
  // a code 8 steps down by 2 * 1552, and after it a code 0 up by 2 * 1411.
  std::vector<uint8_t> run(100, 0x77);
  run.push_back(0x08);
  // up holds 202 samples: 200 from the run, then code 8 from the low nibble of 0x08 and code 0
  // from its high nibble.
  const std::vector<int16_t> up = DecodeMonoBytes(codec, run);
  EXPECT_EQ(up[up.size() - 3], 32767);
  EXPECT_EQ(up[up.size() - 2], 32767 - 2 * 1552);
  EXPECT_EQ(up[up.size() - 1], 32767 - 2 * 1552 + 2 * 1411);

  // A run of code 0 lets the index fall to 0 and no further: the value
  // then climbs by 2 * 16 a sample.
  codec.Reset();
  std::vector<uint8_t> fall(26, 0x00);
  // Starting with 0x77 raises the index first, so the zeros that follow show it falling rather
  // than already sitting at 0.
  fall[0] = 0x77;
  const std::vector<int16_t> down = DecodeMonoBytes(codec, fall);
  for (size_t i = down.size() - 10; i < down.size(); ++i) EXPECT_EQ(down[i] - down[i - 1], 32) << i;
}

// Every source byte is 0x31. Convert takes a byte only when all four of its output bytes fit: with
// 10 bytes of room it takes 2 bytes and writes 8, and with 3 bytes it takes nothing.
TEST(Msm6258Codec, ConvertTakesWhatFitsTheDestination) {
  struct Case {
    const char* name;
    int channels;
    uint32_t srcLen;
    uint32_t dstLen;
    uint32_t used;
    uint32_t written;
  };
  const Case cases[] = {
      {"five mono samples are two bytes", 1, 2, 100, 2, 8},
      {"ten bytes of room for a hundred", 1, 100, 10, 2, 8},
      {"stereo, room to spare", 2, 3, 64, 3, 12},
      {"room for less than a byte", 2, 5, 3, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Eight guard bytes of 0xEE sit past DestinationLength, so a write beyond the reported count
    // shows up at dst[c.written].
    std::vector<uint8_t> src(c.srcLen, 0x31), dst(c.dstLen + 8, 0xEE);
    TAdpStreamHeader h;
    h.Channels = uint16_t(c.channels);
    h.Source = src.data();
    h.SourceLength = c.srcLen;
    h.Destination = dst.data();
    h.DestinationLength = c.dstLen;
    Msm6258Codec codec;
    codec.Convert(&h);
    EXPECT_EQ(h.SourceUsed, c.used);
    EXPECT_EQ(h.DestinationUsed, c.written);
    EXPECT_EQ(dst[c.written], 0xEE);  // nothing beyond what it reports
  }
}

// The model keeps one state per channel; mono sends both nibbles through model[0], stereo sends
// the high nibble through model[1].
TEST(Msm6258Codec, ChunkedDecodeMatchesOneShotAndModel) {
  std::mt19937 rng = zotest::SeededRandom();
  for (int channels : {1, 2}) {
    SCOPED_TRACE(channels);
    std::vector<uint8_t> src(10000);
    for (uint8_t& b : src) b = uint8_t(rng());

    audiofiles::Adp1Model model[2];
    std::vector<int16_t> want;
    for (uint8_t b : src) {
      want.push_back(int16_t(model[0].Decode(b & 0x0F)));
      want.push_back(int16_t(model[channels == 2 ? 1 : 0].Decode(b >> 4)));
    }

    Msm6258Codec once;
    // 4 MiB of destination holds the output of 1 MiB of source, so one call takes all 10000 bytes.
    EXPECT_EQ(ConvertAll(once, channels, src, [] { return std::pair<size_t, size_t>{1 << 20, 1 << 22}; }), want);
    Msm6258Codec chunked;
    // Destination slices are at least 4 bytes, so every call can take at least one source byte and
    // ConvertAll keeps advancing.
    EXPECT_EQ(ConvertAll(chunked, channels, src,
                         [&] { return std::pair<size_t, size_t>{rng() % 97 + 1, rng() % 211 + 4}; }),
              want);
  }
}
