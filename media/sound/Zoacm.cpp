// The front end keeps one source block and one decoded block. Decoded
// bytes that do not fit the caller's request wait at the back of the
// decoded block (Pending) and go out first on the next call; the unused
// tail of the source block moves to its front before each refill. Every
// size that comes from a file is computed in 64 bits and checked before
// anything is allocated, and both blocks stay below kMaxBlockBytes.
#include "media/sound/Zoacm.h"

#include <time.h>

#include <algorithm>
#include <cstring>

#include "plat/AudioConverter.h"
#include "rtl/Types.h"

namespace {

// Mode values stored in Mode and dispatched on by Convert; any value other than 0 and 1 takes the
// ADP1 path.
constexpr uint8_t kModePass = 0;
constexpr uint8_t kModeConverter = 1;
constexpr uint8_t kModeAdp = 2;

// A source block holds four seconds of data.
constexpr uint64_t kBlockSeconds = 4;
// 16 MiB (16777216 bytes), the cap on both the converter's source block and its decoded block.
constexpr uint64_t kMaxBlockBytes = uint64_t(16) << 20;

// A converter that answers busy is asked again after a pause, a bounded
// number of times.
constexpr int kBusyTries = 100;
// 10 ms per pause, so 100 busy answers in a row wait about one second before the step gives up.
constexpr long kBusyPauseNs = 10 * 1000 * 1000;

// The output format record of a converted sound carries this extra size.
constexpr uint16_t kOutFormatExtraSize = 18;

// The frame header is read from the file's first bytes; the 128-byte ID3v1 tag is the trailer that
// starts with "TAG".
constexpr int kMp3HeaderBytes = 4;
constexpr int64_t kId3v1Size = 128;

constexpr uint16_t kMpegId = 1;
constexpr uint32_t kMpegPaddingOff = 2;
constexpr uint16_t kMpegCodecDelay = 1393;
constexpr uint16_t kMpegExtraSize = 12;

// Bit rates in kbit/s by version (MPEG-1, MPEG-2), layer (I, II, III) and
// index 1..14; index 0 and 15 are refused before the lookup.
constexpr int kBitRate[2][3][15] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
// Sample rates by version and the two-bit rate index; index 3 is reserved, gives 0 and is refused
// by Mp3FrameFormat.
constexpr int kSampleRate[2][4] = {{44100, 48000, 32000, 0}, {22050, 24000, 16000, 0}};

// Always compares exactly four bytes, so p must hold four readable bytes and tag must have four
// characters.
bool HasTag(const uint8_t* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }

// Extra bytes are limited to the smaller of the declared cbSize and the bytes really held: cbSize
// 32 with ExtraSize 2 copies 2 bytes, so a large declared size never reads past what was loaded.
plat::CodecFormat ToAudioFormat(const tWAVEFORMATEX& f) {
  plat::CodecFormat a;
  a.tag = f.wFormatTag;
  a.channels = f.nChannels;
  a.samplesPerSec = f.nSamplesPerSec;
  a.avgBytesPerSec = f.nAvgBytesPerSec;
  a.blockAlign = f.nBlockAlign;
  a.bitsPerSample = f.wBitsPerSample;
  a.extra.assign(f.Extra, f.Extra + std::min(f.cbSize, f.ExtraSize));
  return a;
}

// Derives alignment and byte rate: 2 channels of 16 bits give nBlockAlign 4, and at 44100 Hz
// nAvgBytesPerSec 176400; cbSize and the extra bytes are left as they are.
void SetPcmFormat(tWAVEFORMATEX& f, uint16_t channels, uint32_t samplesPerSec, uint16_t bits) {
  f.wFormatTag = plat::kWaveFormatPcm;
  f.nChannels = channels;
  f.nSamplesPerSec = samplesPerSec;
  f.wBitsPerSample = bits;
  f.nBlockAlign = uint16_t(channels * bits / 8);
  f.nAvgBytesPerSec = samplesPerSec * f.nBlockAlign;
}

// A wanted value of 0 means the caller leaves it free, so it matches anything.
bool Wanted(uint32_t wanted, uint32_t have) { return wanted == 0 || wanted == have; }

// Reads count bytes; a failed read counts as none.
uint64_t ReadSome(TStream& stream, uint8_t* buffer, uint64_t count) {
  if (count == 0) return 0;
  // The stream takes a signed count, so the request is clamped to INT64_MAX, and a negative result
  // becomes 0.
  const int64_t got = stream.Read(buffer, int64_t(std::min<uint64_t>(count, INT64_MAX)));
  return got > 0 ? uint64_t(got) : 0;
}

}  // namespace

void LoadWaveFormat(const uint8_t* Bytes, size_t Size, tWAVEFORMATEX& Format) {
  Size = std::min<size_t>(Size, kWaveFormatMaxSize);
  // The head is copied into a zeroed local buffer, so a short record leaves the missing fields 0:
  // a 14-byte record gives wBitsPerSample and cbSize 0.
  uint8_t head[kWaveFormatHeadSize] = {};
  std::memcpy(head, Bytes, std::min<size_t>(Size, kWaveFormatHeadSize));
  Format.wFormatTag = LoadLE16(head);
  Format.nChannels = LoadLE16(head + 2);
  Format.nSamplesPerSec = LoadLE32(head + 4);
  Format.nAvgBytesPerSec = LoadLE32(head + 8);
  Format.nBlockAlign = LoadLE16(head + 12);
  Format.wBitsPerSample = LoadLE16(head + 14);
  Format.cbSize = LoadLE16(head + 16);
  // Bytes past the 18-byte head: a 16-byte record gives 0, a 50-byte one 32, and the clamp above
  // keeps it within the 238-byte Extra.
  Format.ExtraSize = uint16_t(Size > kWaveFormatHeadSize ? Size - kWaveFormatHeadSize : 0);
  // Cleared first so every byte past ExtraSize reads as 0.
  std::memset(Format.Extra, 0, sizeof Format.Extra);
  std::memcpy(Format.Extra, Bytes + std::min<size_t>(Size, kWaveFormatHeadSize), Format.ExtraSize);
}

// Bytes must have room for 18 + ExtraSize bytes, at most 256; plain PCM with no extra returns 18.
size_t StoreWaveFormat(const tWAVEFORMATEX& Format, uint8_t* Bytes) {
  StoreLE16(Bytes, Format.wFormatTag);
  StoreLE16(Bytes + 2, Format.nChannels);
  StoreLE32(Bytes + 4, Format.nSamplesPerSec);
  StoreLE32(Bytes + 8, Format.nAvgBytesPerSec);
  StoreLE16(Bytes + 12, Format.nBlockAlign);
  StoreLE16(Bytes + 14, Format.wBitsPerSample);
  StoreLE16(Bytes + 16, Format.cbSize);
  const size_t extra = std::min<size_t>(Format.ExtraSize, sizeof Format.Extra);
  std::memcpy(Bytes + kWaveFormatHeadSize, Format.Extra, extra);
  return kWaveFormatHeadSize + extra;
}

bool Mp3FrameFormat(const uint8_t* Header, MPEGLAYER3WAVEFORMAT& Format) {
  // Only the first byte of the sync is checked. Byte 1 bits 1-2 give the layer as 4 minus the
  // field, so the reserved field 0 yields 4 and is refused; bit 3 set picks the MPEG-1 row, clear
  // the second row.
  if (Header[0] != 0xFF) return false;
  // Example: byte 1 0xFB gives (0xFB >> 1) & 3 = 1, layer III, and 0xFB & 0x08 is set, so MPEG-1.
  const int layer = 4 - ((Header[1] >> 1) & 3);
  if (layer == 4) return false;
  const int version = (Header[1] & 0x08) ? 0 : 1;  // MPEG-1, else MPEG-2
  // The bit-rate index is the top four bits of byte 2: 0x90 gives 9, which for MPEG-1 layer III is
  // 128 kbps.
  const int bitIndex = Header[2] >> 4;
  if (bitIndex == 0 || bitIndex == 15) return false;
  const int kbps = kBitRate[version][layer - 1][bitIndex];
  // The rate index is bits 2-3 of byte 2: 0x90 gives 0, so 44100 Hz.
  const int rate = kSampleRate[version][(Header[2] >> 2) & 3];
  if (rate == 0) return false;
  Format = MPEGLAYER3WAVEFORMAT{};
  Format.wfx.wFormatTag = plat::kWaveFormatMpegLayer3;
  // The channel mode is the top two bits of byte 3; only mode 3 gives one channel.
  Format.wfx.nChannels = (Header[3] >> 6) == 3 ? 1 : 2;
  Format.wfx.nSamplesPerSec = uint32_t(rate);
  // Example: 128 kbps gives 16000 bytes per second.
  Format.wfx.nAvgBytesPerSec = uint32_t(kbps * 1000 / 8);
  Format.wfx.nBlockAlign = 1;
  Format.wfx.wBitsPerSample = 0;
  Format.wfx.cbSize = kMpegExtraSize;
  Format.wID = kMpegId;
  Format.fdwFlags = kMpegPaddingOff;
  // Example: 144000 * 128 / 44100 = 417 after integer division.
  Format.nBlockSize = uint16_t(144000 * kbps / rate);
  Format.nFramesPerBlock = 1;
  Format.nCodecDelay = kMpegCodecDelay;
  return true;
}

// Packs the five trailing fields little-endian at offsets 0, 2, 6, 8 and 10, twelve bytes in all;
// cbSize and ExtraSize both 12 let ToAudioFormat pass all of them on.
tWAVEFORMATEX Mp3WaveFormat(const MPEGLAYER3WAVEFORMAT& Format) {
  tWAVEFORMATEX f = Format.wfx;
  f.cbSize = kMpegExtraSize;
  f.ExtraSize = kMpegExtraSize;
  StoreLE16(f.Extra, Format.wID);
  StoreLE32(f.Extra + 2, Format.fdwFlags);
  StoreLE16(f.Extra + 6, Format.nBlockSize);
  StoreLE16(f.Extra + 8, Format.nFramesPerBlock);
  StoreLE16(f.Extra + 10, Format.nCodecDelay);
  return f;
}

bool WaveHeaderAnalysis(TStream* Stream, tWAVEFORMATEX* Format, int FormatSize,
                        uint64_t& DataOffset, uint64_t& DataSize) {
  if (!Stream || !Format) return false;
  const int64_t streamSize = Stream->Size();
  // The 12-byte RIFF head is "RIFF", a u32 size counted from byte 8, and "WAVE".
  if (streamSize < 12) return false;
  uint8_t head[12];
  Stream->Seek(0, soBeginning);
  if (ReadSome(*Stream, head, sizeof head) != sizeof head) return false;
  if (!HasTag(head, "RIFF") || !HasTag(head + 8, "WAVE")) return false;

  DataOffset = 0;
  DataSize = 0;
  bool haveFormat = false;
  // FormatSize is clamped to 0..256, so any fmt chunk that passes the check fits the 256-byte body
  // buffer below.
  const uint64_t limit = uint64_t(std::clamp(FormatSize, 0, kWaveFormatMaxSize));
  // The walk ends at the RIFF end or the stream's end, whichever is first;
  // positions are 64-bit, so no chunk size can wrap them back.
  const uint64_t end = std::min<uint64_t>(uint64_t(LoadLE32(head + 4)) + 8, uint64_t(streamSize));
  uint64_t position = 12;
  // The walk stops at the first data chunk, so a fmt chunk placed after it is never read and the
  // call fails; each chunk needs its whole 8-byte header before end.
  while (DataOffset == 0 && position + 8 <= end) {
    uint8_t chunk[8];
    Stream->Seek(int64_t(position), soBeginning);
    if (ReadSome(*Stream, chunk, sizeof chunk) != sizeof chunk) return false;
    const uint32_t size = LoadLE32(chunk + 4);
    position += 8;
    if (HasTag(chunk, "fmt ")) {
      // A 16-byte PCM fmt chunk passes; 14 is the least accepted, and the upper bound keeps the
      // read inside body.
      if (size < kWaveFormatMinSize || size > limit) return false;
      uint8_t body[kWaveFormatMaxSize];
      if (ReadSome(*Stream, body, size) != size) return false;
      *Format = tWAVEFORMATEX{};
      LoadWaveFormat(body, size, *Format);
      haveFormat = true;
    } else if (HasTag(chunk, "data")) {
      // position is already past the chunk header, so this is the body's offset; the size is taken
      // as declared, and a shorter file shows up later as a short read or in IsSourceComplete.
      DataOffset = position;
      DataSize = size;
    }
    // Chunk bodies are padded to an even size: a 7-byte body advances 8 bytes.
    position += uint64_t(size) + (size & 1);
  }
  return haveFormat && DataOffset != 0 && DataSize != 0;
}

// Runs on every way out of the scope that holds it, exceptions included; only when Opened was
// never set does it close, so a successful open keeps its converter and blocks.
TZoAcm::TCloseUnlessOpened::~TCloseUnlessOpened() {
  if (!Acm.Opened) Acm.Close();
}

TZoAcm::TZoAcm() = default;

TZoAcm::~TZoAcm() { Close(); }

// Called at the end of each successful open and by ReStart; totals, blocks, format and mode stay
// as they are.
void TZoAcm::ResetCounters() {
  InRead = 0;
  Produced = 0;
  Pending = 0;
  LastSize = 0;
  FirstBlock = true;
  Finished = false;
  SourceEnded = false;
}

bool TZoAcm::Open(const tWAVEFORMATEX* Format, uint64_t DataSize, bool RealTime,
                  uint16_t Channels, uint16_t BitsPerSample, uint32_t SamplesPerSec) {
  // Closing first drops any earlier converter and blocks; Close leaves Source as it is, so the
  // stream set by the caller stays.
  Close();
  if (!Source || !Format) return false;
  // The current position is taken as the data start; ReStart and MeasureSource seek back to it.
  const int64_t start = Source->Position();
  if (start < 0) return false;
  DataStart = uint64_t(start);

  // Copying through needs PCM input and every wanted value 0 or equal: asking 8 bits of 16-bit PCM
  // goes to the converter.
  if (Format->wFormatTag == plat::kWaveFormatPcm && Wanted(Channels, Format->nChannels) &&
      Wanted(SamplesPerSec, Format->nSamplesPerSec) && Wanted(BitsPerSample, Format->wBitsPerSample)) {
    OutFormat = *Format;
    OutFormat.ExtraSize = 0;
    std::memset(OutFormat.Extra, 0, sizeof OutFormat.Extra);
    Mode = kModePass;
    // In and out totals are equal because bytes go out unchanged.
    InTotal = DataSize;
    OutTotal = DataSize;
    ResetCounters();
    Opened = true;
    return true;
  }

  Mode = kModeConverter;
  InTotal = DataSize;
  // Declared after Mode and InTotal are set, so a false answer or an exception from OpenConverter
  // closes everything.
  const TCloseUnlessOpened guard{*this};
  return OpenConverter(Format, RealTime, Channels, BitsPerSample, SamplesPerSec);
}

bool TZoAcm::OpenConverter(const tWAVEFORMATEX* Format, bool RealTime, uint16_t Channels,
                           uint16_t BitsPerSample, uint32_t SamplesPerSec) {
  // Cleared so a failed open leaves only the PCM tag and cbSize, with no shape.
  OutFormat = tWAVEFORMATEX{};
  AcmHeader = TAcmStreamHeader{};
  OutTotal = 0;
  OutFormat.wFormatTag = plat::kWaveFormatPcm;
  OutFormat.cbSize = kOutFormatExtraSize;

  // Blocks are counted in block alignments and seconds of data: neither
  // may be 0, and the shape must be one any converter can give.
  if (Format->nBlockAlign == 0 || Format->nAvgBytesPerSec == 0 ||
      !plat::IsSupportedShape(Format->nChannels, Format->nSamplesPerSec))
    return false;
  std::unique_ptr<plat::AudioConverter> converter = plat::CreateAudioConverter(Format->wFormatTag);
  if (!converter) return false;

  const plat::CodecFormat in = ToAudioFormat(*Format);
  plat::CodecFormat out;
  // MS ADPCM whose wanted values fit gets 16-bit PCM at its own channels and rate; any other input
  // asks the converter to suggest an output, with flags marking only the values the caller fixed.
  if (Format->wFormatTag == plat::kWaveFormatMsAdpcm && Wanted(Channels, Format->nChannels) &&
      Wanted(SamplesPerSec, Format->nSamplesPerSec) && Wanted(BitsPerSample, 16)) {
    tWAVEFORMATEX pcm;
    SetPcmFormat(pcm, Format->nChannels, Format->nSamplesPerSec, 16);
    out = ToAudioFormat(pcm);
  } else {
    plat::CodecFormat wanted;
    unsigned flags = 0;
    if (Channels != 0) {
      wanted.channels = Channels;
      flags |= plat::kSuggestChannels;
    }
    if (SamplesPerSec != 0) {
      wanted.samplesPerSec = SamplesPerSec;
      flags |= plat::kSuggestSamplesPerSec;
    }
    if (BitsPerSample != 0) {
      wanted.bitsPerSample = BitsPerSample;
      flags |= plat::kSuggestBitsPerSample;
    }
    if (!converter->Suggest(in, wanted, flags, out)) return false;
  }
  OutFormat.wFormatTag = out.tag;
  OutFormat.nChannels = out.channels;
  OutFormat.nSamplesPerSec = out.samplesPerSec;
  OutFormat.nAvgBytesPerSec = out.avgBytesPerSec;
  OutFormat.nBlockAlign = out.blockAlign;
  OutFormat.wBitsPerSample = out.bitsPerSample;
  if (!converter->Open(in, out, RealTime)) return false;

  // Four seconds of source in whole block alignments, at least one.
  const uint64_t align = Format->nBlockAlign;
  // Example: 22311 bytes/s with alignment 1024 gives 89244 / 1024 = 87 alignments, 89088 bytes;
  // 100 bytes/s gives 400 / 1024 = 0, so the max keeps one alignment of 1024.
  const uint64_t inBlock =
      std::max(uint64_t(Format->nAvgBytesPerSec) * kBlockSeconds / align * align, align);
  if (inBlock > kMaxBlockBytes) return false;
  TGlobalHeapBlock inMemory(static_cast<uint8_t*>(GlobalHeapAlloc(size_t(inBlock))));
  if (!inMemory) return false;
  InBlockSize = uint32_t(inBlock);

  // Measuring reads the whole source, so it runs before the first block is filled; MeasureSource
  // seeks back to the data start.
  if (converter->NeedsMeasure() && !MeasureSource(*converter, inMemory.get())) return false;

  uint64_t total = 0, outBlock = 0;
  // Size maps an input byte count to its output byte count: once for the whole data, once for the
  // capacity the decoded block needs.
  if (!converter->Size(InTotal, total) || total == 0) return false;
  if (!converter->Size(inBlock, outBlock) || outBlock == 0 || outBlock > kMaxBlockBytes) return false;
  TGlobalHeapBlock outMemory(static_cast<uint8_t*>(GlobalHeapAlloc(size_t(outBlock))));
  if (!outMemory) return false;

  // The converter and both blocks stay in locals until every check has passed, and only then move
  // into the members.
  OutTotal = total;
  OutBlockSize = uint32_t(outBlock);
  AcmStream = std::move(converter);
  InBlock = std::move(inMemory);
  OutBlock = std::move(outMemory);
  AcmHeader.Source = InBlock.get();
  AcmHeader.SourceLength = InBlockSize;
  AcmHeader.Destination = OutBlock.get();
  AcmHeader.DestinationLength = OutBlockSize;
  ResetCounters();
  // The refill's answer is ignored, so a source shorter than declared still opens.
  ReadData(0);  // a source shorter than declared still opens
  Opened = true;
  return true;
}

// Runs the whole data through the converter's measure once, in source
// blocks as Convert will see it, and goes back to the data start.
bool TZoAcm::MeasureSource(plat::AudioConverter& converter, uint8_t* block) {
  uint64_t read = 0;
  size_t keep = 0;
  for (;;) {
    // Never more than the block's free space behind keep, nor more than the data left.
    const uint64_t want = std::min<uint64_t>(InBlockSize - keep, InTotal - read);
    const uint64_t got = ReadSome(*Source, block + keep, want);
    read += got;
    const size_t length = keep + size_t(got);
    // The end comes when all declared data is read or a read comes up short; only then is
    // kConvertEnd passed, else block alignment.
    const bool end = read >= InTotal || got < want;
    size_t used = 0;
    const bool ok = converter.Measure(block, length, used,
                                      end ? plat::kConvertEnd : plat::kConvertBlockAlign);
    // Stopping when nothing is used keeps a block the measure cannot advance from looping forever.
    if (!ok || end || used == 0) break;
    // The unused tail moves to the front and the next read fills behind it, the same way
    // ConvertBlocks refills.
    keep = length - used;
    std::memmove(block, block + used, keep);
  }
  // The answer depends only on the seek back landing on DataStart.
  return Source->Seek(int64_t(DataStart), soBeginning) == int64_t(DataStart);
}

bool TZoAcm::OpenStream(const tWAVEFORMATEX* Format, uint64_t DataSize, TStream* Stream,
                        bool RealTime, uint16_t Channels, uint16_t BitsPerSample,
                        uint32_t SamplesPerSec) {
  // Set before Open, which takes the stream's current position as the data start.
  Source = Stream;
  return Open(Format, DataSize, RealTime, Channels, BitsPerSample, SamplesPerSec);
}

bool TZoAcm::OpenWave(TStream* Stream, bool RealTime, uint16_t Channels, uint16_t BitsPerSample,
                      uint32_t SamplesPerSec) {
  Close();
  Source = Stream;
  if (!Stream) return false;
  tWAVEFORMATEX format;
  uint64_t offset = 0, size = 0;
  // The walk leaves the stream where it stopped, so the seek to the data body is needed before
  // Open reads the position.
  if (!WaveHeaderAnalysis(Stream, &format, kWaveFormatMaxSize, offset, size)) return false;
  if (Stream->Seek(int64_t(offset), soBeginning) != int64_t(offset)) return false;
  return Open(&format, size, RealTime, Channels, BitsPerSample, SamplesPerSec);
}

bool TZoAcm::OpenMp3(TStream* Stream, bool RealTime, uint16_t Channels, uint16_t BitsPerSample,
                     uint32_t SamplesPerSec) {
  Close();
  Source = Stream;
  if (!Stream) return false;
  int64_t size = Stream->Size();
  // The file must be longer than an ID3v1 tag.
  if (size <= kId3v1Size) return false;
  uint8_t header[kMp3HeaderBytes];
  Stream->Seek(0, soBeginning);
  if (ReadSome(*Stream, header, sizeof header) != sizeof header) return false;
  MPEGLAYER3WAVEFORMAT record;
  // Only the first four bytes are looked at, so the file must begin with a frame header.
  if (!Mp3FrameFormat(header, record)) return false;
  uint8_t tag[3];
  Stream->Seek(size - kId3v1Size, soBeginning);
  // A "TAG" at 128 bytes from the end shortens the data so the decoder never sees the tag.
  if (ReadSome(*Stream, tag, sizeof tag) == sizeof tag && std::memcmp(tag, "TAG", 3) == 0)
    size -= kId3v1Size;
  // The decoder gets the file from its first byte, first frame included.
  Stream->Seek(0, soBeginning);
  const tWAVEFORMATEX format = Mp3WaveFormat(record);
  // Open reads position 0 as the data start and gets the whole file, less any tag.
  return Open(&format, uint64_t(size), RealTime, Channels, BitsPerSample, SamplesPerSec);
}

bool TZoAcm::OpenAdp(TStream* Stream, uint16_t Channels, uint16_t BitsPerSample,
                     uint32_t SamplesPerSec) {
  Close();
  Source = Stream;
  if (!Stream) return false;
  // From here every false answer below, and any exception, closes what was set up.
  const TCloseUnlessOpened guard{*this};
  uint8_t header[kAdp1HeaderSize];
  Stream->Seek(0, soBeginning);
  if (ReadSome(*Stream, header, sizeof header) != sizeof header || !HasTag(header, "ADP1"))
    return false;
  // Samples per channel. Example: 2 channels and 1000 samples give InTotal 1000 source bytes of
  // 4-bit codes and OutTotal 4000 bytes of 16-bit PCM.
  const uint64_t samples = LoadLE32(header + 4);
  const uint32_t rate = LoadLE32(header + 8);
  const uint16_t channels = LoadLE16(header + 12);
  // The data follows the 16-byte header; the header read already left the stream there, so no seek
  // is made.
  DataStart = kAdp1HeaderSize;
  Mode = kModeAdp;
  if (!plat::IsSupportedShape(channels, rate)) return false;
  InTotal = channels * samples / 2;
  OutFormat = tWAVEFORMATEX{};
  OutFormat.cbSize = kOutFormatExtraSize;
  SetPcmFormat(OutFormat, channels, rate, 16);
  AdpHeader = TAdpStreamHeader{};
  AdpHeader.Channels = channels;
  OutTotal = channels * samples * 2;
  // ADP1 always decodes to the file's own shape, so any wanted value that differs fails the open.
  if (!Wanted(Channels, channels) || !Wanted(SamplesPerSec, rate) || !Wanted(BitsPerSample, 16))
    return false;

  // Four seconds of 4-bit data, and the four times larger decoded block.
  const uint64_t inBlock = uint64_t(channels) * rate / 2 * kBlockSeconds;
  const uint64_t outBlock = 4 * inBlock;
  TGlobalHeapBlock inMemory(static_cast<uint8_t*>(GlobalHeapAlloc(size_t(inBlock))));
  TGlobalHeapBlock outMemory(static_cast<uint8_t*>(GlobalHeapAlloc(size_t(outBlock))));
  if (!inMemory || !outMemory) return false;
  InBlock = std::move(inMemory);
  OutBlock = std::move(outMemory);
  InBlockSize = uint32_t(inBlock);
  OutBlockSize = uint32_t(outBlock);
  AdpHeader.Source = InBlock.get();
  AdpHeader.Destination = OutBlock.get();
  // SourceLength is set by ReadData below, not here.
  AdpHeader.DestinationLength = OutBlockSize;
  ResetCounters();
  ReadData(0);  // a source shorter than declared still opens
  Opened = true;
  return true;
}

bool TZoAcm::ReStart() {
  if (!Opened) return false;
  // FirstBlock, set again by ResetCounters, makes the next step pass kConvertStart or reset the
  // codec.
  Source->Seek(int64_t(DataStart), soBeginning);
  ResetCounters();
  // Clearing the used lengths keeps ConvertBlocks from moving a stale tail or handing out Pending
  // bytes from before.
  AcmHeader.SourceUsed = AcmHeader.DestinationUsed = 0;
  AdpHeader.SourceUsed = AdpHeader.DestinationUsed = 0;
  // Copying through reads straight into the caller's buffer and has no block to fill.
  if (Mode != kModePass) ReadData(0);
  return true;
}

bool TZoAcm::GetFormat(tWAVEFORMATEX* Format) const {
  if (!Opened || !Format) return false;
  *Format = OutFormat;
  // Callers get only the 18-byte head; cbSize still holds 18 for converted and ADP1 output.
  Format->ExtraSize = 0;
  std::memset(Format->Extra, 0, sizeof Format->Extra);
  return true;
}

bool TZoAcm::Close() {
  // Source, Mode, totals and DataStart stay as they were; Opened false makes every other public
  // call refuse.
  AcmStream.reset();
  InBlock.reset();
  OutBlock.reset();
  InBlockSize = 0;
  OutBlockSize = 0;
  AcmHeader = TAcmStreamHeader{};
  AdpHeader = TAdpStreamHeader{};
  Opened = false;
  return true;
}

bool TZoAcm::IsSourceComplete() {
  if (!Opened) return false;
  const int64_t size = Source->Size();
  // An unknown (negative) stream size or one ending before the data start gives false.
  return size >= 0 && uint64_t(size) >= DataStart && uint64_t(size) - DataStart >= InTotal;
}

void TZoAcm::FillMute(uint8_t* Dst, int64_t Size) const {
  if (!Dst || Size <= 0) return;
  // 8-bit PCM is unsigned with silence at 0x80; a closed decoder fills zeros.
  const bool eightBit = Opened && OutFormat.wBitsPerSample != 16;
  std::memset(Dst, eightBit ? 0x80 : 0, size_t(Size));
}

bool TZoAcm::ReadData(uint32_t Keep) {
  // Binds the length of the header in use, so the refill sets the length the next step reads.
  uint32_t& length = Mode == kModeAdp ? AdpHeader.SourceLength : AcmHeader.SourceLength;
  // A block already full keeps its length as it is.
  if (Keep >= InBlockSize) return true;
  // Once the source has ended nothing more is read; the length becomes Keep, so the tail that
  // waits is still converted.
  const uint64_t want = SourceEnded ? 0 : std::min<uint64_t>(InBlockSize - Keep, InTotal - InRead);
  const uint64_t got = ReadSome(*Source, InBlock.get() + Keep, want);
  InRead += got;
  length = Keep + uint32_t(got);
  // SourceEnded stays set until ResetCounters.
  if (got < want) {
    SourceEnded = true;
    return false;
  }
  return true;
}

bool TZoAcm::Convert(uint8_t* Dst, uint64_t Size) {
  if (!Opened) return false;
  LastSize = 0;
  // A null Dst is allowed only with Size 0.
  if (Size > 0 && !Dst) return false;
  switch (Mode) {
    case kModePass:
      return NoChange(Dst, Size);
    case kModeConverter:
      return ACMConvert(Dst, Size);
    default:
      return ADPConvert(Dst, Size);
  }
}

bool TZoAcm::NoChange(uint8_t* Dst, uint64_t Size) {
  // Example: 1000 data bytes left and Size 4096 read 1000 bytes, and Finished is set.
  const uint64_t want = std::min(Size, InRead < InTotal ? InTotal - InRead : 0);
  const uint64_t got = ReadSome(*Source, Dst, want);
  InRead += got;
  Produced += got;
  FirstBlock = false;
  LastSize = got;
  // Even on a short read LastSize reports the bytes that were copied.
  if (got < want) {
    SourceEnded = true;
    return false;
  }
  Finished = InRead >= InTotal || Produced >= OutTotal;
  return true;
}

// The conversion loop of modes 1 and 2. Step converts the source block
// into the decoded block and fills the header's used lengths; it answers
// false when the conversion fails.
template <class THeader, class TStep>
bool TZoAcm::ConvertBlocks(THeader& Header, uint8_t* Dst, uint64_t Size, TStep Step) {
  // Capped to the bytes still owed: OutTotal 4000 and Produced 3000 turn a request of 8192 into
  // 1000, so output stops at the declared total even if the converter yields more.
  Size = std::min(Size, Produced < OutTotal ? OutTotal - Produced : 0);
  uint64_t got = 0;
  if (Pending > 0) {
    const uint32_t n = uint32_t(std::min<uint64_t>(Size, Pending));
    // Pending bytes are the last Pending bytes of the previous step's DestinationUsed output,
    // handed out first to keep the order.
    std::memcpy(Dst, OutBlock.get() + Header.DestinationUsed - Pending, n);
    Pending -= n;
    got = n;
  }
  bool ok = true;
  while (got < Size) {
    // After a step, the unused source moves to the front and the read fills behind it; right after
    // an open SourceUsed is 0 and the block filled by the open is used as it is.
    if (Header.SourceUsed > 0) {
      const uint32_t rest = Header.SourceLength - Header.SourceUsed;
      std::memmove(InBlock.get(), InBlock.get() + Header.SourceUsed, rest);
      Header.SourceUsed = 0;
      ReadData(rest);  // a short source ends here; what it held is converted
    }
    // An empty source block means nothing is left; the loop ends with nothing pending.
    if (Header.SourceLength == 0) {
      Header.SourceUsed = 0;
      Header.DestinationUsed = 0;
      break;
    }
    // A step that neither uses nor writes anything would loop forever, so it counts as a failure.
    if (!Step() || (Header.SourceUsed == 0 && Header.DestinationUsed == 0)) {
      ok = false;
      break;
    }
    // What does not fit stays as Pending: a step writing 8000 bytes with 3000 wanted hands out
    // 3000 and keeps 5000, and got reaching Size ends the loop.
    const uint32_t n = uint32_t(std::min<uint64_t>(Header.DestinationUsed, Size - got));
    std::memcpy(Dst + got, OutBlock.get(), n);
    Pending = Header.DestinationUsed - n;
    got += n;
  }
  Produced += got;
  LastSize = got;
  Finished = (InRead >= InTotal && Header.SourceLength == Header.SourceUsed && Pending == 0) ||
             Produced >= OutTotal;
  if (!ok) return false;
  // A source that ended short and has nothing left gives false unless the output already counts as
  // finished.
  return !(SourceEnded && Header.SourceLength == 0 && !Finished);
}

bool TZoAcm::ACMConvert(uint8_t* Dst, uint64_t Size) {
  return ConvertBlocks(AcmHeader, Dst, Size, [this] {
    // kConvertEnd once all declared data is read or the source ended, so the converter gives out
    // what it still holds.
    unsigned flags = (InRead < InTotal && !SourceEnded) ? plat::kConvertBlockAlign : plat::kConvertEnd;
    // kConvertStart only on the first step after an open or ReStart.
    if (FirstBlock) {
      flags |= plat::kConvertStart;
      FirstBlock = false;
    }
    // Only Busy is retried, up to 100 times with 10 ms pauses; any other answer than Done fails at
    // once.
    for (int tries = 0; tries < kBusyTries; ++tries) {
      size_t used = 0, written = 0;
      const plat::ConvertResult r =
          AcmStream->Convert(AcmHeader.Source, AcmHeader.SourceLength, used, AcmHeader.Destination,
                             AcmHeader.DestinationLength, written, flags);
      if (r == plat::ConvertResult::Done) {
        // The reported counts are clamped to the lengths passed, so ConvertBlocks never copies or
        // moves past either block.
        AcmHeader.SourceUsed = uint32_t(std::min<size_t>(used, AcmHeader.SourceLength));
        AcmHeader.DestinationUsed = uint32_t(std::min<size_t>(written, AcmHeader.DestinationLength));
        return true;
      }
      if (r != plat::ConvertResult::Busy) return false;
      const timespec pause{0, kBusyPauseNs};
      nanosleep(&pause, nullptr);
    }
    return false;
  });
}

bool TZoAcm::ADPConvert(uint8_t* Dst, uint64_t Size) {
  return ConvertBlocks(AdpHeader, Dst, Size, [this] {
    if (FirstBlock) {
      // The codec starts from zero at the first block, so every pass after ReStart decodes the
      // same values.
      Codec.Reset();
      FirstBlock = false;
    }
    // The codec step cannot fail; a step that writes nothing is caught by the stall check in
    // ConvertBlocks.
    Codec.Convert(&AdpHeader);
    return true;
  });
}
