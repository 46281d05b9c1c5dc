// The 4-bit ADPCM codec of ADP1 sound files: each code moves a 16-bit
// value by a step from a 49-entry table and moves the step index. One or
// two channels; the decoder front end (Zoacm) feeds it block by block.
#pragma once

#include <cstdint>

// One conversion: the codec decodes as much of the source as fits the
// destination and reports what it used and wrote.
struct TAdpStreamHeader {
  uint16_t Channels = 0;
  uint8_t* Source = nullptr;
  uint32_t SourceLength = 0;
  uint32_t SourceUsed = 0;
  uint8_t* Destination = nullptr;
  uint32_t DestinationLength = 0;
  uint32_t DestinationUsed = 0;
};

class Msm6258Codec {
 public:
  static constexpr int kMaxStepIndex = 48;

  Msm6258Codec() { Reset(); }

  // Both channels back to value 0 and step index 0.
  void Reset();

  // Decodes n = min(source length, destination length / 4) bytes: each
  // source byte gives four output bytes (two 16-bit samples). One channel
  // takes two samples a byte, low nibble first; two channels take one
  // frame a byte, low nibble left. The state carries over between calls.
  void Convert(TAdpStreamHeader* Header);

  // Samples / 2 bytes into as many pairs of values on channel 0; an odd
  // Samples leaves its last value unwritten.
  void DecodeMono(const uint8_t* Source, int16_t* Destination, int Samples);
  // Bytes bytes into Bytes left-right pairs.
  void DecodeStereo(const uint8_t* Source, int16_t* Destination, int Bytes);

 private:
  int16_t Decode(int channel, int code);

  int16_t FValue[2];
  int8_t FIndex[2];
};
