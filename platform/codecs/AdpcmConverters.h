// The two block ADPCM codecs of wave files, decoded to 16-bit PCM at the
// source's channels and rate. Both take whole blocks only: a torn block at
// the very end of the data is dropped, so the output of N bytes is
// N / blockAlign blocks of samplesPerBlock frames each, exactly.
#pragma once

#include "plat/AudioConverter.h"

namespace plat {

// Shared by both: the output format, the block walk and the sizes.
class BlockAdpcmConverter : public AudioConverter {
 public:
  bool Suggest(const CodecFormat& in, const CodecFormat& wanted, unsigned flags,
               CodecFormat& out) override;
  bool Open(const CodecFormat& in, const CodecFormat& out, bool realTime) override;
  bool Size(uint64_t srcBytes, uint64_t& dstBytes) override;
  ConvertResult Convert(const uint8_t* src, size_t srcLen, size_t& srcUsed, uint8_t* dst,
                        size_t dstLen, size_t& dstUsed, unsigned flags) override;

 protected:
  // Checks the codec's fields of in and sets samplesPerBlock_ (and
  // whatever else the codec keeps). False for an inconsistent header.
  virtual bool ReadCodecFormat(const CodecFormat& in) = 0;
  // Decodes one whole block into samplesPerBlock_ frames at dst; false
  // when the block cannot be decoded.
  virtual bool DecodeBlock(const uint8_t* block, int16_t* dst) = 0;

  int channels_ = 0;
  size_t blockAlign_ = 0;
  size_t samplesPerBlock_ = 0;

 private:
  bool open_ = false;
};

// Microsoft ADPCM (tag 2): a predictor from a coefficient pair chosen per
// block and channel, and an adaptive step.
class MsAdpcmConverter : public BlockAdpcmConverter {
 protected:
  bool ReadCodecFormat(const CodecFormat& in) override;
  bool DecodeBlock(const uint8_t* block, int16_t* dst) override;

 private:
  std::vector<int16_t> coef1_;
  std::vector<int16_t> coef2_;
};

// IMA/DVI ADPCM (tag 0x11): an 89-step table and an index per channel.
class ImaAdpcmConverter : public BlockAdpcmConverter {
 protected:
  bool ReadCodecFormat(const CodecFormat& in) override;
  bool DecodeBlock(const uint8_t* block, int16_t* dst) override;
};

}  // namespace plat
