// The sound decoder front end. Opened on a stream holding a WAV, MP3 or
// ADP1 file, it hands out the sound as PCM in blocks of any size the
// caller asks for, until the data is used up, and can start over for
// looping. PCM that already has the wanted shape is copied through; other
// WAV formats and MP3 go through a platform converter; ADP1 is decoded by
// our own codec (Msm6258). The sound device's buffer factories decode
// whole files with one; every streamed sound embeds one.
#pragma once

#include <cstdint>
#include <memory>

#include "media/sound/Msm6258.h"
#include "rtl/Streams.h"
#include "rtl/Types.h"

namespace plat {
class AudioConverter;
}

// The wave format record: the 18 bytes that every format shares, then up
// to 238 bytes of the codec's own. Files hold it little-endian; it is read
// and written field by field.
constexpr int kWaveFormatHeadSize = 18;
constexpr int kWaveFormatMinSize = 14;
constexpr int kWaveFormatMaxSize = 256;

struct tWAVEFORMATEX {
  uint16_t wFormatTag = 0;
  uint16_t nChannels = 0;
  uint32_t nSamplesPerSec = 0;
  uint32_t nAvgBytesPerSec = 0;
  uint16_t nBlockAlign = 0;
  uint16_t wBitsPerSample = 0;
  uint16_t cbSize = 0;  // extra bytes the writer declared
  // The extra bytes the record really holds, which may differ from cbSize.
  uint16_t ExtraSize = 0;
  uint8_t Extra[kWaveFormatMaxSize - kWaveFormatHeadSize] = {};
};

// Reads a record from size bytes (at most kWaveFormatMaxSize); fields that
// lie beyond size are 0, bytes beyond the head are the extra bytes.
void LoadWaveFormat(const uint8_t* Bytes, size_t Size, tWAVEFORMATEX& Format);
// Writes the head and the ExtraSize extra bytes; returns the byte count.
size_t StoreWaveFormat(const tWAVEFORMATEX& Format, uint8_t* Bytes);

// The MPEG layer III format record: the wave format record with tag 0x55
// and twelve extra bytes.
struct MPEGLAYER3WAVEFORMAT {
  tWAVEFORMATEX wfx;
  uint16_t wID = 0;
  uint32_t fdwFlags = 0;
  uint16_t nBlockSize = 0;  // the MPEG-1 frame size at this bit rate; informational
  uint16_t nFramesPerBlock = 0;
  uint16_t nCodecDelay = 0;
};

// Fills the record from the first 4-byte frame header of an MP3 file.
// False when the header names no layer, a reserved rate or a bit-rate
// index of 0 or 15.
bool Mp3FrameFormat(const uint8_t* Header, MPEGLAYER3WAVEFORMAT& Format);
// The same record as a wave format record, the twelve bytes as extra.
tWAVEFORMATEX Mp3WaveFormat(const MPEGLAYER3WAVEFORMAT& Format);

// Walks the chunks of a RIFF/WAVE file from the stream's start: fills
// Format from the "fmt " chunk (whose size must lie in 14..FormatSize) and
// gives the offset and declared size of the first "data" chunk's body.
// The stream is left where the walk stopped.
bool WaveHeaderAnalysis(TStream* Stream, tWAVEFORMATEX* Format, int FormatSize,
                        uint64_t& DataOffset, uint64_t& DataSize);

// The ADP1 file: "ADP1", u32 samples per channel, u32 rate, u16 channels,
// two reserved bytes, then the 4-bit data.
constexpr int kAdp1HeaderSize = 16;

class TZoAcm {
 public:
  TZoAcm();
  ~TZoAcm();
  TZoAcm(const TZoAcm&) = delete;
  TZoAcm& operator=(const TZoAcm&) = delete;

  // Opens on Source, which stands at the first data byte, for DataSize
  // bytes in Format. Channels, BitsPerSample and SamplesPerSec name the
  // wanted output; 0 leaves each free.
  bool Open(const tWAVEFORMATEX* Format, uint64_t DataSize, bool RealTime, uint16_t Channels,
            uint16_t BitsPerSample, uint32_t SamplesPerSec);
  bool OpenStream(const tWAVEFORMATEX* Format, uint64_t DataSize, TStream* Stream, bool RealTime,
                  uint16_t Channels, uint16_t BitsPerSample, uint32_t SamplesPerSec);
  // A WAV, MP3 or ADP1 file from the stream's start. ADP1 always decodes
  // to 16-bit PCM at the file's rate and channels.
  bool OpenWave(TStream* Stream, bool RealTime, uint16_t Channels, uint16_t BitsPerSample,
                uint32_t SamplesPerSec);
  bool OpenMp3(TStream* Stream, bool RealTime, uint16_t Channels, uint16_t BitsPerSample,
               uint32_t SamplesPerSec);
  bool OpenAdp(TStream* Stream, uint16_t Channels, uint16_t BitsPerSample, uint32_t SamplesPerSec);

  // Back to the first data byte, as just opened.
  bool ReStart();

  // Decoded bytes in all (0 when closed).
  uint64_t GetSize() const { return Opened ? OutTotal : 0; }
  // The 18-byte output format; false when closed.
  bool GetFormat(tWAVEFORMATEX* Format) const;

  // Hands out up to Size decoded bytes into Dst; GetLastSize() tells how
  // many. False when closed, when the conversion fails and when the source
  // ends before its declared size (what it held is still handed out).
  bool Convert(uint8_t* Dst, uint64_t Size);

  // Gives everything back; true.
  bool Close();

  bool IsOpen() const { return Opened; }
  bool IsFinish() const { return Finished; }
  uint64_t GetLastSize() const { return LastSize; }
  uint64_t GetConvSize() const { return Opened ? Produced : 0; }

  // True when the source holds every declared data byte after the data
  // start; the factories ask before they allocate the whole sound.
  bool IsSourceComplete();

  // Silence: 0x80 bytes when open with an output width other than 16 bits,
  // else zeros.
  void FillMute(uint8_t* Dst, int64_t Size) const;

  // The decoding blocks (0 when closed or copying through).
  uint32_t GetInBlockSize() const { return InBlockSize; }
  uint32_t GetOutBlockSize() const { return OutBlockSize; }

 private:
  // The platform converter's side of one conversion.
  struct TAcmStreamHeader {
    uint8_t* Source = nullptr;
    uint32_t SourceLength = 0;
    uint32_t SourceUsed = 0;
    uint8_t* Destination = nullptr;
    uint32_t DestinationLength = 0;
    uint32_t DestinationUsed = 0;
  };
  // However an open ends short of success (a refusal or an exception from
  // the source), nothing stays allocated.
  struct TCloseUnlessOpened {
    TZoAcm& Acm;
    ~TCloseUnlessOpened();
  };

  bool OpenConverter(const tWAVEFORMATEX* Format, bool RealTime, uint16_t Channels,
                     uint16_t BitsPerSample, uint32_t SamplesPerSec);
  bool MeasureSource(plat::AudioConverter& converter, uint8_t* block);
  void ResetCounters();

  // Refills the source block behind Keep bytes that wait at its front.
  // False when the source ends short of its declared size.
  bool ReadData(uint32_t Keep);
  bool NoChange(uint8_t* Dst, uint64_t Size);
  bool ACMConvert(uint8_t* Dst, uint64_t Size);
  bool ADPConvert(uint8_t* Dst, uint64_t Size);
  template <class THeader, class TStep>
  bool ConvertBlocks(THeader& Header, uint8_t* Dst, uint64_t Size, TStep Step);

  bool Opened = false;
  uint8_t Mode = 0;  // 0 copied through, 1 platform converter, 2 ADP1
  bool FirstBlock = false;
  bool Finished = false;
  bool SourceEnded = false;  // the source ended before its declared size
  std::unique_ptr<plat::AudioConverter> AcmStream;
  TAcmStreamHeader AcmHeader;
  Msm6258Codec Codec;
  TAdpStreamHeader AdpHeader;
  TGlobalHeapBlock InBlock;
  uint32_t InBlockSize = 0;
  uint64_t InRead = 0;
  uint64_t InTotal = 0;
  tWAVEFORMATEX OutFormat;
  TGlobalHeapBlock OutBlock;
  uint32_t OutBlockSize = 0;
  uint64_t Produced = 0;
  uint64_t OutTotal = 0;
  TStream* Source = nullptr;
  uint64_t DataStart = 0;
  uint32_t Pending = 0;
  uint64_t LastSize = 0;
};
