// The calling pattern shared by the stream codecs of the pack archives, so
// that the pack code can pick an encoder or decoder by kind and run it
// through one interface. Data enters and leaves only through the callbacks.
#pragma once

#include <cstdint>
#include <functional>

// Fills the buffer with exactly count bytes of input; false is an error.
using TCodecReadIn = std::function<bool(uint8_t* buffer, int count)>;
// Takes count bytes of output; false is an error.
using TCodecWriteOut = std::function<bool(const uint8_t* buffer, int count)>;
// Reports the share of the input consumed, in percent. Optional.
using TCodecProgress = std::function<void(int percent)>;

// An encoder: inputSize bytes come from ReadIn, at most outputLimit bytes
// go to WriteOut. True when the whole input was coded within the limit.
// On false, output may already have gone to WriteOut: the caller discards
// it. A negative size gives false.
class TCodecEncode {
 public:
  virtual ~TCodecEncode() = default;
  virtual bool Encode(int inputSize, int outputLimit, const TCodecReadIn& readIn, const TCodecWriteOut& writeOut,
                      const TCodecProgress& progress) = 0;
};

// A decoder: at most inputSize coded bytes come from ReadIn, and exactly
// outputLimit bytes go to WriteOut on success; true only when all
// outputLimit bytes were produced. On false, output may already have gone
// to WriteOut: the caller discards it. A negative size gives false.
class TCodecDecode {
 public:
  virtual ~TCodecDecode() = default;
  virtual bool Decode(int inputSize, int outputLimit, const TCodecReadIn& readIn, const TCodecWriteOut& writeOut,
                      const TCodecProgress& progress) = 0;
};
