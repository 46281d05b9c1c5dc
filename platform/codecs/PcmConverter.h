// PCM to PCM: 8 or 16 bits, one or two channels, any rate in range, into
// any other such shape. The arithmetic is fixed so that a caller can model
// it exactly:
//   8-bit u to 16-bit s: s = (u - 128) << 8; back: u = (s >> 8) + 128;
//   stereo to mono: (L + R) >> 1; mono to stereo: the sample twice;
//   rate: output frame k lies at source position k * inRate / outRate and
//   is the straight line between the two frames around it, rounded toward
//   minus infinity; past the last frame the last one is held.
// The output frame count for N input frames is ceil(N * outRate / inRate),
// and converting in pieces gives what converting at once gives.
#pragma once

#include "plat/AudioConverter.h"

namespace plat {

class PcmConverter : public AudioConverter {
 public:
  bool Suggest(const CodecFormat& in, const CodecFormat& wanted, unsigned flags,
               CodecFormat& out) override;
  bool Open(const CodecFormat& in, const CodecFormat& out, bool realTime) override;
  bool Size(uint64_t srcBytes, uint64_t& dstBytes) override;
  ConvertResult Convert(const uint8_t* src, size_t srcLen, size_t& srcUsed, uint8_t* dst,
                        size_t dstLen, size_t& dstUsed, unsigned flags) override;

 private:
  // Channel c of the output from one input frame, as a 16-bit value.
  int Sample(const uint8_t* frame, int c) const;

  CodecFormat in_;
  CodecFormat out_;
  bool open_ = false;
  uint64_t nextOut_ = 0;   // index of the next output frame
  uint64_t inBase_ = 0;    // index of the input frame at the start of src
};

}  // namespace plat
