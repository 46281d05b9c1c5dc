// Streamed sound: a ring of four one-second blocks refilled from the
// decoder while it plays.
//
// The notification thread gets event k (1..4) when block k - 1 begins to
// play, and then decodes block k + 1, the one after the next: the block
// playing and the next one always hold decoded sound. BlockPos[b] is the
// decoded byte position at which block b's data begins, so the position
// of the sound under the cursor c is BlockPos[b] + (c - b Q). BlockEnd[b]
// marks a block that begins after the data ended; a one-shot play stops
// when it reaches one.
//
// A source that fails or raises while decoding counts as ended ("ran
// dry"), so a short or damaged song ends like any other instead of
// playing silence for ever.
//
// The source is reached only through BlockCopy, RestartSource,
// SourceEnded and SourcePosition: a decoder, or a PcmRing that another
// thread fills (a movie's sound). A ring source never makes the refill
// wait: what is missing is silence, and BlockReal keeps how many bytes of
// each block were real, so that GetPosition counts only sound that was
// there. Such a stream is made with short blocks, so that a source that
// runs just ahead of what is heard can fill them.
//
// Locks: StreamLock guards the decoder, BlockBuffer, BlockEnd and each
// refill against Stop; PosLock guards BlockPos against GetPosition and is
// taken inside StreamLock only. Play runs without StreamLock: its own Stop
// has set Stopping, which keeps the thread's refills out until Play clears
// it at the end.
#include <algorithm>
#include <cstring>

#include "media/sound/Zodsound.h"
#include "rtl/Types.h"

namespace DirectX {
namespace {

constexpr int kRingBlocks = 4;
constexpr int kStreamEvents = 5;

}  // namespace

TDSoundStream::TDSoundStream(TComponent* Owner) : TCustomDSoundBuffer(Owner) {}

TDSoundStream::TDSoundStream(TComponent* Owner, unsigned short Channels, unsigned long SamplesPerSec,
                             unsigned short BitsPerSample, bool Pan, bool Freq, unsigned long BlockMs)
    : TCustomDSoundBuffer(Owner) {
  StoreRingFormat(Channels, SamplesPerSec, BitsPerSample, Pan, Freq, BlockMs);
  TDSoundStream::Create();
}

TDSoundStream::TDSoundStream(TComponent* Owner, TStream* Stream, bool Pan, bool Freq) : TCustomDSoundBuffer(Owner) {
  TDSoundStream::Create(Stream, Pan, Freq);
}

TDSoundStream::~TDSoundStream() {
  TDSoundStream::Release();
  CloseStream();
}

void TDSoundStream::StoreRingFormat(unsigned short Channels, unsigned long SamplesPerSec,
                                    unsigned short BitsPerSample, bool Pan, bool Freq, unsigned long BlockMs) {
  FChannels = Channels;
  FSamplesPerSec = SamplesPerSec <= UINT32_MAX ? uint32_t(SamplesPerSec) : 0;
  FBitsPerSample = BitsPerSample;
  FPanEnabled = Pan;
  FFreqEnabled = Freq;
  FBlockMs = BlockMs;
}

bool TDSoundStream::Create() { return CreateRing(false); }

bool TDSoundStream::CreateRing(bool ThreeD) {
  if (Created()) return false;
  // In 64 bits, and only at rates the mixer plays: a wrapped product must
  // not make a tiny ring. A block shorter than a second holds whole
  // sample frames.
  const uint64_t frameBytes = uint64_t(FChannels) * FBitsPerSample / 8;
  const uint64_t block = FBlockMs == kDefaultBlockMs
                             ? uint64_t(FChannels) * FSamplesPerSec * FBitsPerSample / 8
                             : uint64_t(FSamplesPerSec) * FBlockMs / 1000 * frameBytes;
  const uint64_t length = kRingBlocks * block;
  if (length <= UINT32_MAX) FLength = uint32_t(length);
  if ((FChannels != 1 && FChannels != 2) || (FBitsPerSample != 8 && FBitsPerSample != 16) ||
      FBlockMs == 0 || FBlockMs > kDefaultBlockMs ||
      FSamplesPerSec < plat::kMinFrequency || FSamplesPerSec > plat::kMaxFrequency ||
      length < plat::kMinBufferBytes || length > plat::kMaxBufferBytes) {
    return false;
  }
  FBlockBuffer = static_cast<unsigned char*>(GlobalHeapAlloc(FLength / kRingBlocks));
  if (!FBlockBuffer) return false;

  TDSBufferParam param = MakeParam();
  param.Buffer.reset();
  param.Static = false;
  if (ThreeD) param.Pan = false;
  TDSNotifyParam notify;
  notify.Count = kStreamEvents;
  notify.CallBack = [this](TDSoundThread* thread, int index) { StreamCallBack(thread, index); };
  const bool made = ThreeD ? CreateBuffer3D(&param, &notify, &FBuffer3D) : CreateBuffer(&param, &notify);
  if (!made) {
    GlobalHeapFree(FBlockBuffer);
    FBlockBuffer = nullptr;
    return false;
  }
  FBuffer = param.Buffer;
  AdoptNotify(notify);
  FCreated = true;
  return true;
}

bool TDSoundStream::Create(TStream* Stream, bool Pan, bool Freq) { return CreateFrom(Stream, skWave, Pan, Freq); }

bool TDSoundStream::CreateMp3(TStream* Stream, bool Pan, bool Freq) { return CreateFrom(Stream, skMp3, Pan, Freq); }

bool TDSoundStream::CreateAdp(TStream* Stream, bool Pan, bool Freq) { return CreateFrom(Stream, skAdp, Pan, Freq); }

bool TDSoundStream::CreateFrom(TStream* Stream, TSourceKind Kind, bool Pan, bool Freq) {
  if (Created()) return false;
  FPanEnabled = Pan;
  FFreqEnabled = Freq;
  if (!OpenSource(Stream, Kind)) return false;
  if (!Create()) {
    CloseStream();
    return false;
  }
  return true;
}

bool TDSoundStream::OpenStream(TStream* Stream) { return OpenSource(Stream, skWave); }

bool TDSoundStream::OpenStreamMp3(TStream* Stream) { return OpenSource(Stream, skMp3); }

bool TDSoundStream::OpenStreamAdp(TStream* Stream) { return OpenSource(Stream, skAdp); }

bool TDSoundStream::OpenSource(TStream* Stream, TSourceKind Kind) {
  TCriticalSectionGuard guard(FStreamLock);
  if (FSourceOpen || !Stream) return false;
  // A new source is decoded for the ring it will play in; without a ring
  // its own format makes one.
  const bool created = Created();
  const unsigned short channels = created ? FChannels : 0;
  const unsigned short bits = created ? FBitsPerSample : 0;
  const unsigned long rate = created ? FSamplesPerSec : 0;
  try {
    bool opened = false;
    switch (Kind) {
      case skWave: opened = FDecoder.OpenWave(Stream, true, channels, bits, rate); break;
      case skMp3: opened = FDecoder.OpenMp3(Stream, true, channels, bits, rate); break;
      case skAdp: opened = FDecoder.OpenAdp(Stream, channels, bits, rate); break;
    }
    if (!opened) return false;
    if (!created) {
      tWAVEFORMATEX format{};
      if (!FDecoder.GetFormat(&format)) {
        FDecoder.Close();
        return false;
      }
      FChannels = format.nChannels;
      FSamplesPerSec = format.nSamplesPerSec;
      FBitsPerSample = format.wBitsPerSample;
    }
  } catch (EGameStop&) {
    FDecoder.Close();
    throw;
  } catch (...) {
    FDecoder.Close();
    return false;
  }
  FSource = Stream;
  FSourceOpen = true;
  FRanDry = false;
  return true;
}

bool TDSoundStream::OpenPcmRing(plat::PcmRing* Ring) {
  TCriticalSectionGuard guard(FStreamLock);
  if (FSourceOpen || !Ring || !Created()) return false;
  {
    TCriticalSectionGuard pos(FPosLock);  // GetPosition reads it
    FRing = Ring;
  }
  FRingRead = 0;
  FSourceOpen = true;
  FRanDry = false;
  return true;
}

bool TDSoundStream::CloseStream() {
  if (!FSourceOpen) return true;
  Stop();
  TCriticalSectionGuard guard(FStreamLock);
  if (FRing) {
    TCriticalSectionGuard pos(FPosLock);
    FRing = nullptr;
  } else {
    FDecoder.Close();
  }
  FSource = nullptr;
  FSourceOpen = false;
  return true;
}

void TDSoundStream::RestartSource() {
  if (FRing) return;
  FRanDry = false;
  try {
    if (!FDecoder.ReStart()) FRanDry = true;
  } catch (EGameStop&) {
    throw;
  } catch (...) {
    FRanDry = true;
  }
}

bool TDSoundStream::BlockCopy(unsigned long Offset, unsigned long Size) {
  if (!Created() || !FSourceOpen || Size > BlockSize()) return false;
  IsLostAndRestore();
  unsigned long got = 0;
  if (FRing) {
    got = FRing->Read(FBlockBuffer, Size);
    FRingRead += got;
    std::memset(FBlockBuffer + got, FBitsPerSample == 8 ? 0x80 : 0, Size - got);
    TCriticalSectionGuard pos(FPosLock);
    FBlockReal[std::min<unsigned long>(Offset / BlockSize(), kRingBlocks - 1)] = uint32_t(got);
  }
  try {
    if (!FRing && !SourceEnded()) {
      if (!FDecoder.Convert(FBlockBuffer, Size)) FRanDry = true;
      got = std::min(FDecoder.GetLastSize(), Size);
    }
  } catch (EGameStop&) {
    throw;
  } catch (...) {
    FRanDry = true;
    got = 0;
  }
  if (!FRing && got < Size) FDecoder.FillMute(FBlockBuffer + got, int(Size - got));

  void* first = nullptr;
  void* second = nullptr;
  uint32_t firstBytes = 0, secondBytes = 0;
  if (Offset > UINT32_MAX ||
      !FBuffer->Lock(uint32_t(Offset), uint32_t(Size), &first, &firstBytes, &second, &secondBytes)) {
    return false;
  }
  std::memcpy(first, FBlockBuffer, firstBytes);
  if (secondBytes) std::memcpy(second, FBlockBuffer + firstBytes, secondBytes);
  FBuffer->Unlock(first, firstBytes, second, secondBytes);
  return true;
}

bool TDSoundStream::Play(bool Loop) {
  if (!Created() || !FSourceOpen) return false;
  PrimaryPlayCheck();
  Stop();
  IsLostAndRestore();

  const unsigned long quarter = BlockSize();
  FLoop = Loop;
  {
    TCriticalSectionGuard guard(FPosLock);
    std::fill(std::begin(FBlockPos), std::end(FBlockPos), 0u);
    std::fill(std::begin(FBlockReal), std::end(FBlockReal), 0u);
  }
  std::fill(std::begin(FBlockEnd), std::end(FBlockEnd), false);
  RestartSource();
  {
    TCriticalSectionGuard guard(FPosLock);
    FBlockPos[0] = SourcePosition();
  }

  // Play starts with two blocks of sound; the first event (block 0
  // begins) decodes the third.
  BlockCopy(0, quarter);
  if (SourceEnded()) {
    FBlockEnd[1] = true;
    if (Loop) RestartSource();
  }
  {
    TCriticalSectionGuard guard(FPosLock);
    FBlockPos[1] = SourcePosition();
  }
  BlockCopy(quarter, quarter);
  if (SourceEnded()) {
    FBlockEnd[2] = true;
    if (Loop) RestartSource();
  }

  FBuffer->SetCurrentPosition(0);
  FStopRequested = false;
  FStopping = false;
  // The ring itself always loops.
  return FBuffer->Play(plat::DSBPLAY_LOOPING);
}

bool TDSoundStream::StopInSync() {
  if (!Created() || !FSourceOpen) return false;
  IsLostAndRestore();
  if (!FBuffer->Stop()) return false;
  for (int i = 1; i < kStreamEvents; ++i) FThread->ResetEvent(i);
  return true;
}

bool TDSoundStream::Stop() {
  if (!Created() || !FSourceOpen) return false;
  IsLostAndRestore();
  FStopRequested = true;
  TCriticalSectionGuard guard(FStreamLock);
  FStopping = true;
  if (!FBuffer->Stop()) return false;
  for (int i = 1; i < kStreamEvents; ++i) FThread->ResetEvent(i);
  return true;
}

unsigned long TDSoundStream::GetPosition() {
  if (!Created()) return 0;
  TCriticalSectionGuard guard(FPosLock);
  uint32_t cursor = 0;
  if (!FBuffer->GetCurrentPosition(&cursor, nullptr)) return 0;
  const uint32_t quarter = uint32_t(BlockSize());
  const uint32_t block = std::min<uint32_t>(cursor / quarter, kRingBlocks - 1);
  const uint32_t into = cursor - block * quarter;
  return FBlockPos[block] + (FRing ? std::min(into, FBlockReal[block]) : into);
}

void TDSoundStream::ReleaseRing() {
  if (!Created()) return;
  Stop();
  FCreated = false;
  ReleaseNotify();
  FBuffer3D.reset();
  FBuffer.reset();
  GlobalHeapFree(FBlockBuffer);
  FBlockBuffer = nullptr;
}

void TDSoundStream::Release() { ReleaseRing(); }

void TDSoundStream::StreamCallBack(TDSoundThread* /*Thread*/, int Index) {
  if (Index == 0) {
    // The platform buffer stopped: by itself at the end of the data, unless
    // the caller asked for it or a new Play has overtaken it.
    if (Created() && !FStopRequested && !IsPlay()) {
      if (const TNotifyEvent handler = OnNotify()) handler(this);
    }
    return;
  }
  if (Index < 1 || Index >= kStreamEvents) return;

  TCriticalSectionGuard guard(FStreamLock);
  if (FStopping || !Created() || !FSourceOpen) return;
  const int starting = Index - 1;
  if (FBlockEnd[starting] && !FLoop) {
    // The block now starting holds only silence after the end.
    StopInSync();
    return;
  }
  const int refill = (Index + 1) % kRingBlocks;
  {
    TCriticalSectionGuard pos(FPosLock);
    FBlockPos[refill] = SourcePosition();
  }
  BlockCopy(uint32_t(refill) * BlockSize(), BlockSize());
  const bool ended = SourceEnded();
  FBlockEnd[(Index + 2) % kRingBlocks] = ended;
  if (ended && FLoop) RestartSource();
}

// ---------------------------------------------------------------- 3D stream

TDSoundStream3D::TDSoundStream3D(TComponent* Owner) : TDSoundStream(Owner) {}

TDSoundStream3D::TDSoundStream3D(TComponent* Owner, unsigned short Channels, unsigned long SamplesPerSec,
                                 unsigned short BitsPerSample, bool Freq)
    : TDSoundStream(Owner) {
  StoreRingFormat(Channels, SamplesPerSec, BitsPerSample, false, Freq);
  TDSoundStream3D::Create();
}

TDSoundStream3D::TDSoundStream3D(TComponent* Owner, TStream* Stream, bool Freq) : TDSoundStream(Owner) {
  TDSoundStream3D::Create(Stream, Freq);
}

TDSoundStream3D::~TDSoundStream3D() { TDSoundStream3D::Release(); }

bool TDSoundStream3D::Create() { return CreateRing(true); }

bool TDSoundStream3D::Create(TStream* Stream, bool Freq) { return CreateFrom(Stream, skWave, false, Freq); }

bool TDSoundStream3D::CreateMp3(TStream* Stream, bool Freq) { return CreateFrom(Stream, skMp3, false, Freq); }

bool TDSoundStream3D::CreateAdp(TStream* Stream, bool Freq) { return CreateFrom(Stream, skAdp, false, Freq); }

void TDSoundStream3D::Release() { ReleaseRing(); }

void TDSoundStream3D::SetPosition(float x, float y, float z) {
  if (FBuffer3D) FBuffer3D->SetPosition(x, y, z);
}

}  // namespace DirectX
