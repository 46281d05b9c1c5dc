// The sound device and its factories.
//
// The device owns every buffer and stream made on it twice over: as their
// component owner, and through the registry that disabling empties newest
// first. Objects an enable dropped from the registry (made while the
// device was disabled) stay owned and go with the device.
#include <algorithm>
#include <cstring>
#include <type_traits>

#include "core/base/Zolimits.h"
#include "media/sound/Zodsound.h"
#include "rtl/Forms.h"
#include "rtl/Types.h"

namespace DirectX {
namespace {

// Hands the exception being handled to the notifier; never throws.
void ShowCaught() noexcept {
  // Rethrowing the current exception sorts it into std::exception or anything else; the outer
  // catch swallows whatever the notifier throws. It must be called only inside a catch handler.
  try {
    try {
      throw;
    } catch (const std::exception& e) {
      Application->ShowException(e);
    } catch (...) {
      Application->ShowException(Exception("Unknown exception"));
    }
  } catch (...) {
  }
}

}  // namespace

// An owner that is no window control leaves FWindow null, and DSoundCreate then refuses to enable.
TDSound::TDSound(TComponent* Owner) : TComponent(Owner) { FWindow = dynamic_cast<TWinControl*>(Owner); }

TDSound::~TDSound() {
  // Disabling first gives back the primary buffer and every registered object; the loop then
  // destroys the remaining owned components, newest first.
  SetEnabled(false);
  while (ComponentCount() > 0) {
    TComponent* last = Components(ComponentCount() - 1);
    try {
      DestroyObject(last);
    } catch (...) {
      ShowCaught();
      // If destruction threw and the component is still last, it is taken off the list so the loop
      // moves on instead of trying the same one forever.
      if (ComponentCount() > 0 && Components(ComponentCount() - 1) == last) RemoveComponent(last);
    }
  }
}

void TDSound::SetChannels(unsigned short value) {
  // Only 1 or 2 is taken; a bad or unchanged value is ignored, and while enabled the new format
  // goes to the primary buffer at once.
  if ((value != 1 && value != 2) || value == FChannels) return;
  FChannels = value;
  if (FEnabled) FormatPriBuffer();
}

void TDSound::SetSamplesPerSec(unsigned long value) {
  // unsigned long may be wider than 32 bits, so larger values are ignored like 0.
  if (value == 0 || value > UINT32_MAX || value == FSamplesPerSec) return;
  FSamplesPerSec = uint32_t(value);
  if (FEnabled) FormatPriBuffer();
}

void TDSound::SetBitsPerSample(unsigned short value) {
  if ((value != 8 && value != 16) || value == FBitsPerSample) return;
  FBitsPerSample = value;
  if (FEnabled) FormatPriBuffer();
}

void TDSound::SetUse3D(bool value) {
  // Taken only while disabled, because DSoundCreate reads it when it builds the primary buffer and
  // listener.
  if (!FEnabled) FUse3D = value;
}

void TDSound::SetEnabled(bool value) {
  if (value == FEnabled) return;
  if (value) {
    DSoundCreate();
  } else {
    DSoundRelease();
  }
}

TCustomDSoundBuffer* TDSound::Buffers(int index) const {
  if (index < 0 || index >= BufferCount()) return nullptr;
  return FBufferList[size_t(index)];
}

bool TDSound::DSoundCreate() {
  if (!FWindow) return false;
  if (FEnabled) return true;
  FBufferList.clear();

  FDirectSound = plat::SoftMixer::Create();
  if (!FDirectSound) return false;
  FDirectSound->SetCooperativeLevel(FWindow->Handle(), plat::DSSCL_PRIORITY);

  plat::BufferDesc desc;
  desc.Flags = plat::DSBCAPS_PRIMARYBUFFER | plat::DSBCAPS_CTRLVOLUME;
  if (FUse3D) desc.Flags |= plat::DSBCAPS_CTRL3D;
  std::shared_ptr<IDirectSoundBuffer> primary = FDirectSound->CreateSoundBuffer(desc);
  if (!primary) {
    FDirectSound.reset();
    return false;
  }
  try {
    // EGameStop passes on after the mixer is released; any other exception counts as a failed
    // creation.
    FPrimaryBuffer = new TDSoundBuffer(this, std::move(primary));
  } catch (EGameStop&) {
    FDirectSound.reset();
    throw;
  } catch (...) {
    FPrimaryBuffer = nullptr;
  }
  if (!FPrimaryBuffer || !FPrimaryBuffer->Created()) {
    DestroyObject(FPrimaryBuffer);
    FPrimaryBuffer = nullptr;
    FDirectSound.reset();
    return false;
  }

  FormatPriBuffer();

  if (FUse3D) {
    // Without a listener the enable fails, and the primary buffer and mixer made here are given
    // back.
    FListener = FPrimaryBuffer->Buffer()->Query3D();
    if (!FListener) {
      DestroyObject(FPrimaryBuffer);
      FPrimaryBuffer = nullptr;
      FDirectSound.reset();
      return false;
    }
    FListener->SetPosition(0, 0, 0);
    FListener->SetVelocity(0, 0, 0);
  }

  // FEnabled is set only after every step has succeeded.
  FPrimaryBuffer->Play(true);
  FEnabled = true;
  return true;
}

void TDSound::DSoundRelease() {
  if (!FEnabled) return;
  // Cleared first, so a second call during the teardown returns at once.
  FEnabled = false;
  FListener.reset();
  if (FPrimaryBuffer) {
    if (FPrimaryBuffer->IsPlay()) FPrimaryBuffer->Stop();
    // The member is cleared before destruction, so nothing reaches the primary buffer through it
    // while it goes.
    TDSoundBuffer* primary = FPrimaryBuffer;
    FPrimaryBuffer = nullptr;
    try {
      DestroyObject(primary);
    } catch (...) {
      ShowCaught();
      DelBufferList(primary);
    }
  }
  // The loop advances only when the last entry leaves the registry: a normal destruction must
  // remove it, and a throwing one is removed by DelBufferList.
  while (!FBufferList.empty()) {
    TCustomDSoundBuffer* last = FBufferList.back();
    try {
      DestroyObject(last);
    } catch (...) {
      ShowCaught();
      DelBufferList(last);
    }
  }
  // The mixer goes last, after every buffer made on it.
  FDirectSound.reset();
}

bool TDSound::FormatPriBuffer() {
  if (!FPrimaryBuffer) return false;
  // The buffer is stopped during the change and played again only if it was playing; a failed
  // SetFormat leaves it stopped.
  const bool playing = FPrimaryBuffer->IsPlay();
  if (playing) FPrimaryBuffer->Stop();
  if (!FPrimaryBuffer->SetFormat(FChannels, FSamplesPerSec, FBitsPerSample)) return false;
  if (playing) FPrimaryBuffer->Play(true);
  return true;
}

bool TDSound::IsPlay() { return FEnabled && FPrimaryBuffer && FPrimaryBuffer->IsPlay(); }

void TDSound::Play() {
  if (FEnabled && FPrimaryBuffer) FPrimaryBuffer->Play(true);
}

void TDSound::Stop() {
  if (FEnabled && FPrimaryBuffer) FPrimaryBuffer->Stop();
}

bool TDSound::GetCaps(DSCAPS* Caps) {
  if (!Caps) return false;
  // While disabled a device is made for the question and given back.
  std::shared_ptr<IDirectSound> device = FEnabled ? FDirectSound : plat::SoftMixer::Create();
  if (!device) return false;
  // Zeroed and sized before the query.
  std::memset(static_cast<void*>(Caps), 0, sizeof(DSCAPS));
  Caps->Size = sizeof(DSCAPS);
  return device->GetCaps(Caps);
}

bool TDSound::RestoreAllBuffers() {
  if (!FEnabled) return false;
  // OnRestore handlers may change the registry: walk it by index.
  for (size_t i = 0; i < FBufferList.size(); ++i) FBufferList[i]->IsLostAndRestore();
  return true;
}

bool TDSound::AddBufferList(TCustomDSoundBuffer* Buffer) {
  try {
    // push_back can throw on allocation; that becomes false.
    FBufferList.push_back(Buffer);
  } catch (...) {
    return false;
  }
  return true;
}

bool TDSound::DelBufferList(TCustomDSoundBuffer* Buffer) {
  // Removes the first matching entry only; a buffer not listed gives false.
  const auto it = std::find(FBufferList.begin(), FBufferList.end(), Buffer);
  if (it == FBufferList.end()) return false;
  FBufferList.erase(it);
  return true;
}

void TDSound::Notification(TComponent* AComponent, TOperation Operation) {
  // Notifications about own components go to the base class; for any other component being
  // removed, only its free notification is dropped.
  if (AComponent != nullptr && AComponent->Owner() == this) {
    TComponent::Notification(AComponent, Operation);
  } else if (Operation == opRemove) {
    RemoveFreeNotification(AComponent);
  }
}

// ---------------------------------------------------------------- factories

TDSoundBuffer* TDSound::CreateBuffer(unsigned long Length) {
  // The device's current format, with no pan or frequency control and not static.
  return CreateBuffer(FChannels, FSamplesPerSec, FBitsPerSample, Length, false, false, false);
}

TDSoundBuffer* TDSound::CreateBuffer(unsigned short Channels, unsigned long SamplesPerSec,
                                     unsigned short BitsPerSample, unsigned long Length, bool Pan, bool Freq,
                                     bool Static) {
  if (!FEnabled) return nullptr;
  TDSoundBuffer* buffer = nullptr;
  try {
    buffer = new TDSoundBuffer(this);
    buffer->SetStaticFlag(Static);
    // On false or any exception but EGameStop the buffer is destroyed and null returned; EGameStop
    // is passed on after the same cleanup.
    if (buffer->Create(Channels, SamplesPerSec, BitsPerSample, Length, Pan, Freq)) return buffer;
  } catch (EGameStop&) {
    DestroyObject(buffer);
    throw;
  } catch (...) {
  }
  DestroyObject(buffer);
  return nullptr;
}

template <class TBuffer>
TBuffer* TDSound::CreateDecoded(TStream* Source, TSourceKind Kind, bool Pan, bool Freq, bool Static) {
  // The 3D buffer's Create takes no Pan, and it is always made static.
  constexpr bool kThreeD = std::is_same_v<TBuffer, TDSoundBuffer3D>;
  if (!FEnabled || !Source) return nullptr;
  TZoAcm decoder;
  unsigned char* block = nullptr;
  TBuffer* buffer = nullptr;
  // Clears each pointer it frees, so a second call frees nothing twice.
  const auto giveBack = [&] {
    GlobalHeapFree(block);
    block = nullptr;
    decoder.Close();
    DestroyObject(buffer);
    buffer = nullptr;
  };
  try {
    bool opened = false;
    switch (Kind) {
      case skWave: opened = decoder.OpenWave(Source, false, 0, 0, 0); break;
      // MP3 opens with RealTime true, the others false; every output value is left free, so the
      // decoder's output shape becomes the buffer's.
      case skMp3: opened = decoder.OpenMp3(Source, true, 0, 0, 0); break;
      case skAdp: opened = decoder.OpenAdp(Source, 0, 0, 0); break;
    }
    if (!opened) return nullptr;
    // Checked before the block is allocated: the size a source declares
    // is not to be trusted.
    const unsigned long size = decoder.GetSize();
    // Refused: an empty sound, one over the mixer's buffer limit or the configured sound limit, or
    // a stream shorter than its declared data.
    if (size == 0 || size > plat::kMaxBufferBytes || int64_t(size) > zolimits::Limits().SoundBytes ||
        !decoder.IsSourceComplete()) {
      giveBack();
      return nullptr;
    }
    block = static_cast<unsigned char*>(GlobalHeapAlloc(size));
    // One Convert decodes the whole sound; a failed or short conversion fails the factory.
    if (!block || !decoder.Convert(block, size)) {
      giveBack();
      return nullptr;
    }
    // The buffer gets exactly the bytes produced, which may be fewer than the size asked for.
    const unsigned long produced = decoder.GetConvSize();
    tWAVEFORMATEX format{};
    const bool haveFormat = decoder.GetFormat(&format);
    decoder.Close();
    if (!haveFormat || produced == 0) {
      giveBack();
      return nullptr;
    }
    buffer = new TBuffer(this);
    bool created;
    if constexpr (kThreeD) {
      (void)Pan;
      (void)Static;
      buffer->SetStaticFlag(true);
      created = buffer->Create(format.nChannels, format.nSamplesPerSec, format.wBitsPerSample, produced, Freq);
    } else {
      buffer->SetStaticFlag(Static);
      created = buffer->Create(format.nChannels, format.nSamplesPerSec, format.wBitsPerSample, produced, Pan, Freq);
    }
    if (!created || !buffer->WriteBuffer(0, block, produced)) {
      giveBack();
      return nullptr;
    }
    // Only the block is freed here; the buffer is returned owned by the device.
    GlobalHeapFree(block);
    return buffer;
  } catch (EGameStop&) {
    giveBack();
    throw;
  } catch (...) {
    giveBack();
    return nullptr;
  }
}

TDSoundBuffer* TDSound::CreateBufferFromWave(TStream* Wave, bool Pan, bool Freq, bool Static) {
  return CreateDecoded<TDSoundBuffer>(Wave, skWave, Pan, Freq, Static);
}

TDSoundBuffer* TDSound::CreateBufferFromMp3(TStream* Mp3, bool Pan, bool Freq, bool Static) {
  return CreateDecoded<TDSoundBuffer>(Mp3, skMp3, Pan, Freq, Static);
}

TDSoundBuffer* TDSound::CreateBufferFromAdp(TStream* Adp, bool Pan, bool Freq, bool Static) {
  return CreateDecoded<TDSoundBuffer>(Adp, skAdp, Pan, Freq, Static);
}

TDSoundBuffer3D* TDSound::CreateBuffer3DFromWave(TStream* Wave, bool Freq) {
  return CreateDecoded<TDSoundBuffer3D>(Wave, skWave, false, Freq, true);
}

TDSoundBuffer3D* TDSound::CreateBuffer3DFromMp3(TStream* Mp3, bool Freq) {
  return CreateDecoded<TDSoundBuffer3D>(Mp3, skMp3, false, Freq, true);
}

TDSoundBuffer3D* TDSound::CreateBuffer3DFromAdp(TStream* Adp, bool Freq) {
  return CreateDecoded<TDSoundBuffer3D>(Adp, skAdp, false, Freq, true);
}

TDSoundBuffer* TDSound::CreateBufferMute(int Seconds) {
  if (!FEnabled || Seconds <= 0) return nullptr;
  // In 64 bits: a long silence must not wrap round to a short buffer.
  const uint64_t perSecond = uint64_t(FChannels) * FSamplesPerSec * FBitsPerSample / 8;
  const uint64_t length = perSecond * uint64_t(Seconds);
  if (length > plat::kMaxBufferBytes) return nullptr;
  TDSoundBuffer* buffer = CreateBuffer(FChannels, FSamplesPerSec, FBitsPerSample, length, false, false, false);
  if (!buffer) return nullptr;
  // If the silence block cannot be allocated, the buffer is still returned, unfilled.
  if (auto* block = static_cast<unsigned char*>(GlobalHeapAlloc(length))) {
    // 8-bit PCM is silent at 0x80, 16-bit at 0.
    std::memset(block, FBitsPerSample == 8 ? 0x80 : 0, length);
    buffer->WriteBuffer(0, block, length);
    GlobalHeapFree(block);
  }
  return buffer;
}

TDSoundStream* TDSound::CreateStream(TStream* Source, TSourceKind Kind, bool Pan, bool Freq) {
  if (!FEnabled) return nullptr;
  TDSoundStream* stream = nullptr;
  try {
    stream = new TDSoundStream(this);
    bool created = false;
    switch (Kind) {
      case skWave: created = stream->Create(Source, Pan, Freq); break;
      case skMp3: created = stream->CreateMp3(Source, Pan, Freq); break;
      case skAdp: created = stream->CreateAdp(Source, Pan, Freq); break;
    }
    // Same cleanup as CreateBuffer: on false or any exception but EGameStop the stream is
    // destroyed and null returned.
    if (created) return stream;
  } catch (EGameStop&) {
    DestroyObject(stream);
    throw;
  } catch (...) {
  }
  DestroyObject(stream);
  return nullptr;
}

TDSoundStream* TDSound::CreateStreamFromWave(TStream* Wave, bool Pan, bool Freq) {
  return CreateStream(Wave, skWave, Pan, Freq);
}

TDSoundStream* TDSound::CreateStreamFromMp3(TStream* Mp3, bool Pan, bool Freq) {
  return CreateStream(Mp3, skMp3, Pan, Freq);
}

TDSoundStream* TDSound::CreateStreamFromAdp(TStream* Adp, bool Pan, bool Freq) {
  return CreateStream(Adp, skAdp, Pan, Freq);
}

}  // namespace DirectX
