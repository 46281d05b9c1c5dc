// Sound buffers and their notification threads.
//
// A notifying buffer has one thread from creation to release. The mixer
// signals its events; the thread calls the buffer back, and through it
// OnNotify, on its own thread. Release stops the buffer, then ends the
// thread (terminating wakes its wait at once) before it gives back the
// platform buffer, so no callback runs once Release has returned.
//
// Created and StopRequested are the only state the notification thread
// reads besides the platform buffer, which stays in place until the thread
// has ended; the two handlers are read under their own small lock.
#include <algorithm>
#include <cstring>
#include <new>

#include "media/sound/Zodsound.h"

namespace DirectX {
namespace {

// The stop event plus one event per quarter of the buffer; CreateEventThread accepts only this
// count or 1.
constexpr int kNotifyEvents = 5;
// How long a notification thread waits before it checks Terminated again. Terminating also wakes
// the wait directly through TerminatedSet, so this bound matters only as a fallback.
constexpr auto kWaitTimeout = std::chrono::milliseconds(100);

// Block align is bytes per frame and average bytes per second follows from it. For example, 2
// channels of 16 bits give 4 bytes, and at 44100 Hz that is 176400 bytes per second.
plat::WaveFormat PcmFormat(unsigned short channels, uint32_t rate, unsigned short bits) {
  plat::WaveFormat f;
  f.FormatTag = plat::kWaveFormatPcm;
  f.Channels = channels;
  f.SamplesPerSec = rate;
  f.BlockAlign = uint16_t(channels * bits / 8);
  f.AvgBytesPerSec = f.BlockAlign * rate;
  f.BitsPerSample = bits;
  f.Size = 0;
  return f;
}

// Run on the stored properties before a buffer is made. A rate stored as 0 by StoreFormat or
// StoreRingFormat is refused here.
bool ValidFormat(unsigned short channels, uint32_t rate, unsigned short bits, uint32_t length) {
  return (channels == 1 || channels == 2) && rate != 0 && (bits == 8 || bits == 16) &&
         length >= plat::kMinBufferBytes && length <= plat::kMaxBufferBytes;
}

// A new buffer of the same kind over a duplicate of source; null when the
// platform refuses or the new buffer cannot take it.
template <typename Buffer>
Buffer* DuplicateOn(TDSound* device, const std::shared_ptr<IDirectSoundBuffer>& source) {
  // The copy is constructed with the device as owner, so it enters the device's buffer list at
  // once. Every failing path destroys it again.
  Buffer* copy = nullptr;
  try {
    copy = new Buffer(device);
    std::shared_ptr<IDirectSoundBuffer> platform = device->DirectSound()->DuplicateSoundBuffer(source);
    if (platform && copy->Attach(std::move(platform))) return copy;
  } catch (EGameStop&) {
    DestroyObject(copy);
    throw;
  } catch (...) {
  }
  DestroyObject(copy);
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------- thread

TDSoundThread::TDSoundThread(TCustomDSoundBuffer* Buffer, TDSNotifyParam* NotifyParam)
    : TThread(true), FBuffer(Buffer), FCallBack(NotifyParam->CallBack) {
  const int count = NotifyParam->Count;
  // Both allocations are nothrow, so an allocation failure shows up as null rather than an
  // exception. At least one Event is allocated even when count is 0.
  FWaitSet.reset(new (std::nothrow) plat::WaitSet(count));
  FEvents = new (std::nothrow) plat::Event[size_t(std::max(count, 1))];
  // On failure FCount stays 0. Execute then returns at once, and CreateEventThread sees the
  // changed count.
  if (FWaitSet && FEvents && count > 0 && count <= plat::WaitSet::kMaxEvents) {
    FCount = count;
    for (int i = 0; i < count; ++i) FEvents[i] = FWaitSet->GetEvent(i);
  } else {
    FCount = 0;
    delete[] FEvents;
    FEvents = nullptr;
  }
  // Reports the events and the count actually achieved. CreateEventThread compares that count with
  // what it asked for to detect failure.
  NotifyParam->Events = FEvents;
  NotifyParam->Count = FCount;
}

// Terminate wakes WaitAny through TerminatedSet, so WaitFor does not sit out the time-out. The
// events are freed only after the thread has stopped using them.
TDSoundThread::~TDSoundThread() {
  Terminate();
  WaitFor();
  delete[] FEvents;
}

void TDSoundThread::ResetEvent(int index) {
  // Indices out of range, and a thread that has no wait set, are ignored.
  if (FWaitSet && index >= 0 && index < FCount) FWaitSet->Reset(index);
}

void TDSoundThread::Execute() {
  if (FCount == 0) return;
  while (!Terminated()) {
    // WaitAny returns the index of the signalled event, or a negative value on time-out or wake.
    const int index = FWaitSet->WaitAny(kWaitTimeout);
    if (index < 0) continue;  // time-out, or woken to end
    // Stored before the callback, so Index() read inside the callback gives this event.
    FIndex.store(index);
    if (FCallBack) FCallBack(this, index);
  }
}

void TDSoundThread::TerminatedSet() {
  // Runs when Terminate is set and wakes the wait so the loop sees Terminated.
  if (FWaitSet) FWaitSet->Wake();
}

// ---------------------------------------------------------------- base

TCustomDSoundBuffer::TCustomDSoundBuffer(TComponent* Owner) : TComponent(Owner) {
  // An owner that is not a TDSound leaves FDevice null. Such a buffer joins no list, and
  // CreateBuffer refuses it.
  FDevice = dynamic_cast<TDSound*>(Owner);
  if (FDevice) FDevice->AddBufferList(this);
}

TCustomDSoundBuffer::~TCustomDSoundBuffer() {
  if (FDevice) FDevice->DelBufferList(this);
}

void TCustomDSoundBuffer::SetChannels(unsigned short value) {
  // Each setter keeps the old value once created or when the new one is out of range. For example,
  // SetChannels(3) leaves FChannels unchanged.
  if (!Created() && (value == 1 || value == 2)) FChannels = value;
}

void TCustomDSoundBuffer::SetSamplesPerSec(unsigned long value) {
  // unsigned long may be wider than 32 bits, so a rate above UINT32_MAX is refused rather than
  // truncated.
  if (!Created() && value != 0 && value <= UINT32_MAX) FSamplesPerSec = uint32_t(value);
}

void TCustomDSoundBuffer::SetBitsPerSample(unsigned short value) {
  if (!Created() && (value == 8 || value == 16)) FBitsPerSample = value;
}

void TCustomDSoundBuffer::SetLength(unsigned long value) {
  if (!Created() && value >= plat::kMinBufferBytes && value <= plat::kMaxBufferBytes) FLength = uint32_t(value);
}

void TCustomDSoundBuffer::SetStaticFlag(bool value) {
  if (!Created()) FStaticFlag = value;
}

void TCustomDSoundBuffer::SetPanEnabled(bool value) {
  if (!Created()) FPanEnabled = value;
}

void TCustomDSoundBuffer::SetFreqEnabled(bool value) {
  if (!Created()) FFreqEnabled = value;
}

TNotifyEvent TCustomDSoundBuffer::OnRestore() const {
  // A copy of the handler is returned under the lock. The notification thread can then call it
  // without holding FEventLock.
  std::lock_guard<std::mutex> guard(FEventLock);
  return FOnRestore;
}

void TCustomDSoundBuffer::SetOnRestore(TNotifyEvent value) {
  std::lock_guard<std::mutex> guard(FEventLock);
  FOnRestore = std::move(value);
}

TNotifyEvent TCustomDSoundBuffer::OnNotify() const {
  std::lock_guard<std::mutex> guard(FEventLock);
  return FOnNotify;
}

void TCustomDSoundBuffer::SetOnNotify(TNotifyEvent value) {
  std::lock_guard<std::mutex> guard(FEventLock);
  FOnNotify = std::move(value);
}

TDSBufferParam TCustomDSoundBuffer::MakeParam() const {
  TDSBufferParam param;
  // Carries the current platform buffer, which CreateEventThread needs for an existing buffer.
  // MakeBuffer clears it before making a new one.
  param.Buffer = FBuffer;
  param.Channels = FChannels;
  param.SamplesPerSec = FSamplesPerSec;
  param.BitsPerSample = FBitsPerSample;
  param.Length = FLength;
  param.Static = FStaticFlag;
  param.Pan = FPanEnabled;
  param.Freq = FFreqEnabled;
  return param;
}

// Fills Param->Buffer with a new platform buffer and, when NotifyParam is given, sets up its
// notification thread. If notification fails, the new buffer is dropped so the caller keeps
// nothing half-made.
bool TCustomDSoundBuffer::CreateBuffer(TDSBufferParam* Param, TDSNotifyParam* NotifyParam) {
  if (!Param || !FDevice || !FDevice->DirectSound()) return false;
  const plat::WaveFormat format = PcmFormat(Param->Channels, Param->SamplesPerSec, Param->BitsPerSample);
  plat::BufferDesc desc;
  desc.Flags = plat::DSBCAPS_GETCURRENTPOSITION2 | plat::DSBCAPS_CTRLVOLUME;
  if (NotifyParam) {
    desc.Flags |= plat::DSBCAPS_CTRLPOSITIONNOTIFY;
    // A notifying buffer is never made static; forcing this also makes it software-located below.
    Param->Static = false;
  }
  // Static buffers get the static flag with deferred location; all others are software-mixed.
  desc.Flags |= Param->Static ? plat::DSBCAPS_STATIC | plat::DSBCAPS_LOCDEFER : plat::DSBCAPS_LOCSOFTWARE;
  if (Param->Pan) desc.Flags |= plat::DSBCAPS_CTRLPAN;
  if (Param->Freq) desc.Flags |= plat::DSBCAPS_CTRLFREQUENCY;
  desc.Flags |= plat::DSBCAPS_GLOBALFOCUS;
  desc.BufferBytes = Param->Length;
  // The format lives on this frame and is only needed during CreateSoundBuffer.
  desc.Format = &format;
  Param->Buffer = FDevice->DirectSound()->CreateSoundBuffer(desc);
  if (!Param->Buffer) return false;
  if (NotifyParam && !CreateEventThread(Param, NotifyParam)) {
    Param->Buffer.reset();
    return false;
  }
  return true;
}

// Works like CreateBuffer, but the buffer always carries the 3D flag and never the pan flag,
// whatever Param->Pan says. Its 3D part starts at the origin and at rest.
bool TCustomDSoundBuffer::CreateBuffer3D(TDSBufferParam* Param, TDSNotifyParam* NotifyParam,
                                         std::shared_ptr<IDirectSound3DBuffer>* Buffer3D) {
  if (!Param || !Buffer3D || !FDevice || !FDevice->DirectSound()) return false;
  const plat::WaveFormat format = PcmFormat(Param->Channels, Param->SamplesPerSec, Param->BitsPerSample);
  plat::BufferDesc desc;
  desc.Flags = plat::DSBCAPS_GETCURRENTPOSITION2 | plat::DSBCAPS_CTRLVOLUME;
  if (NotifyParam) {
    desc.Flags |= plat::DSBCAPS_CTRLPOSITIONNOTIFY;
    Param->Static = false;
  }
  desc.Flags |= Param->Static ? plat::DSBCAPS_STATIC | plat::DSBCAPS_LOCDEFER : plat::DSBCAPS_LOCSOFTWARE;
  if (Param->Freq) desc.Flags |= plat::DSBCAPS_CTRLFREQUENCY;
  desc.Flags |= plat::DSBCAPS_GLOBALFOCUS | plat::DSBCAPS_CTRL3D;
  desc.BufferBytes = Param->Length;
  desc.Format = &format;
  Param->Buffer = FDevice->DirectSound()->CreateSoundBuffer(desc);
  if (!Param->Buffer) return false;
  *Buffer3D = Param->Buffer->Query3D();
  // A buffer whose 3D query gives null is still reported as made, with *Buffer3D left null.
  if (*Buffer3D) {
    (*Buffer3D)->SetPosition(0, 0, 0);
    (*Buffer3D)->SetVelocity(0, 0, 0);
  }
  if (NotifyParam && !CreateEventThread(Param, NotifyParam)) {
    Buffer3D->reset();
    Param->Buffer.reset();
    return false;
  }
  return true;
}

// Sets up notification for Param->Buffer in a fixed order. The thread is made suspended, the
// notification part is queried, the positions are registered, and only then is the thread started.
bool TCustomDSoundBuffer::CreateEventThread(TDSBufferParam* Param, TDSNotifyParam* NotifyParam) {
  if (!Param || !Param->Buffer || !NotifyParam) return false;
  // Any count other than 1 or 5 becomes 1.
  if (NotifyParam->Count != 1 && NotifyParam->Count != kNotifyEvents) NotifyParam->Count = 1;
  const int wanted = NotifyParam->Count;

  TDSoundThread* thread = nullptr;
  try {
    thread = new TDSoundThread(this, NotifyParam);
  } catch (...) {
    // A throwing constructor is reported as count 0. The check below then rejects it like a thread
    // that got too few events.
    NotifyParam->Count = 0;
  }
  if (!thread || NotifyParam->Count != wanted) {
    delete thread;
    NotifyParam->Events = nullptr;
    return false;
  }
  thread->SetPriority(tpHigher);
  NotifyParam->Thread = thread;

  // Every failure from here on deletes the thread, whose destructor ends it and frees its events.
  // The out fields are also cleared, so the caller adopts nothing.
  NotifyParam->Notify = Param->Buffer->QueryNotify();
  if (!NotifyParam->Notify) {
    delete thread;
    NotifyParam->Thread = nullptr;
    NotifyParam->Events = nullptr;
    return false;
  }

  // Event 0 fires on stop; events 1 to 4 fire at the start of each quarter. With Length 176400 and
  // 5 events, quarter is 44100, so they fire at 0, 44100, 88200 and 132300. With one event only
  // the stop position is set.
  const uint32_t quarter = Param->Length / 4;
  plat::PositionNotify positions[kNotifyEvents];
  positions[0] = {plat::DSBPN_OFFSETSTOP, NotifyParam->Events[0]};
  for (int i = 1; i < wanted; ++i) positions[i] = {uint32_t(i - 1) * quarter, NotifyParam->Events[i]};
  if (!NotifyParam->Notify->SetNotificationPositions(positions, uint32_t(wanted))) {
    delete thread;
    NotifyParam->Thread = nullptr;
    NotifyParam->Events = nullptr;
    NotifyParam->Notify.reset();
    return false;
  }
  // Started only after the positions are in place.
  thread->Start();
  return true;
}

void TCustomDSoundBuffer::ReleaseNotify() {
  // The thread is ended before its events go away, so no callback runs while they are being freed.
  // FEvents belonged to the thread and dies with it. FNotify is given back even when there was no
  // thread.
  if (FThread) {
    FThread->Terminate();
    FThread->WaitFor();
    // The mixer must not keep events that die with the thread.
    if (FNotify) FNotify->SetNotificationPositions(nullptr, 0);
    delete FThread;
    FThread = nullptr;
    FEvents = nullptr;
  }
  FNotify.reset();
}

void TCustomDSoundBuffer::AdoptNotify(const TDSNotifyParam& Notify) {
  // By now the thread is already running, so a callback can arrive before Created is set. The
  // callbacks check Created first.
  FNotify = Notify.Notify;
  FEvents = Notify.Events;
  FThread = Notify.Thread;
}

long TCustomDSoundBuffer::GetVolume() {
  int32_t volume = 0;
  // Each getter returns 0 when the buffer is not created or the platform refuses. Pan and
  // frequency also return 0 when their control was not enabled, so a 0 cannot be told apart from a
  // real value.
  if (!Created() || !FBuffer->GetVolume(&volume)) return 0;
  return volume;
}

bool TCustomDSoundBuffer::SetVolume(long Volume) {
  // An out-of-range volume is refused without touching the buffer.
  if (!Created() || Volume < plat::kVolumeMin || Volume > plat::kVolumeMax) return false;
  return FBuffer->SetVolume(int32_t(Volume));
}

long TCustomDSoundBuffer::GetPan() {
  int32_t pan = 0;
  if (!Created() || !FPanEnabled || !FBuffer->GetPan(&pan)) return 0;
  return pan;
}

bool TCustomDSoundBuffer::SetPan(long Pan) {
  if (!Created() || !FPanEnabled || Pan < plat::kPanLeft || Pan > plat::kPanRight) return false;
  return FBuffer->SetPan(int32_t(Pan));
}

unsigned long TCustomDSoundBuffer::GetFrequency() {
  uint32_t frequency = 0;
  if (!Created() || !FFreqEnabled || !FBuffer->GetFrequency(&frequency)) return 0;
  return frequency;
}

bool TCustomDSoundBuffer::SetFrequency(unsigned long Frequency) {
  // Only a value wider than 32 bits is refused here; any other range check is the platform's.
  if (!Created() || !FFreqEnabled || Frequency > UINT32_MAX) return false;
  return FBuffer->SetFrequency(uint32_t(Frequency));
}

bool TCustomDSoundBuffer::IsLost() {
  uint32_t status = 0;
  // A failed status read counts as not lost.
  return Created() && FBuffer->GetStatus(&status) && (status & plat::DSBSTATUS_BUFFERLOST) != 0;
}

bool TCustomDSoundBuffer::Restore() {
  if (!Created() || !FBuffer->Restore()) return false;
  // OnRestore runs on the calling thread, and only after the platform restore succeeded.
  if (const TNotifyEvent handler = OnRestore()) handler(this);
  return true;
}

bool TCustomDSoundBuffer::IsLostAndRestore() {
  if (!Created()) return false;
  // True when the buffer was not lost, or was lost and restored.
  if (IsLost()) return Restore();
  return true;
}

bool TCustomDSoundBuffer::IsPlay() {
  uint32_t status = 0;
  return Created() && FBuffer->GetStatus(&status) && (status & plat::DSBSTATUS_PLAYING) != 0;
}

void TCustomDSoundBuffer::PrimaryPlayCheck() {
  // Makes sure the primary buffer is playing before a secondary one starts.
  if (FDevice && !FDevice->IsPlay()) FDevice->Play();
}

// ---------------------------------------------------------------- buffer

TDSoundBuffer::TDSoundBuffer(TComponent* Owner) : TCustomDSoundBuffer(Owner) {}

TDSoundBuffer::TDSoundBuffer(TComponent* Owner, unsigned short Channels, unsigned long SamplesPerSec,
                             unsigned short BitsPerSample, unsigned long Length, bool Pan, bool Freq)
    : TCustomDSoundBuffer(Owner) {
  StoreFormat(Channels, SamplesPerSec, BitsPerSample, Length, Pan, Freq);
  // A refused creation is not reported here; callers check Created().
  TDSoundBuffer::Create();
}

TDSoundBuffer::TDSoundBuffer(TComponent* Owner, std::shared_ptr<IDirectSoundBuffer> Buffer)
    : TCustomDSoundBuffer(Owner) {
  TDSoundBuffer::Attach(std::move(Buffer));
}

// The qualified call runs this class's own Release. The base destructor only takes the buffer out
// of the device list.
TDSoundBuffer::~TDSoundBuffer() { TDSoundBuffer::Release(); }

void TDSoundBuffer::StoreFormat(unsigned short Channels, unsigned long SamplesPerSec, unsigned short BitsPerSample,
                                unsigned long Length, bool Pan, bool Freq) {
  // Values a 32-bit field cannot hold are stored as 0, which Create refuses.
  FChannels = Channels;
  FSamplesPerSec = SamplesPerSec <= UINT32_MAX ? uint32_t(SamplesPerSec) : 0;
  FBitsPerSample = BitsPerSample;
  FLength = Length <= UINT32_MAX ? uint32_t(Length) : 0;
  FPanEnabled = Pan;
  FFreqEnabled = Freq;
}

TDSNotifyParam TDSoundBuffer::MakeNotifyParam() {
  TDSNotifyParam notify;
  notify.Count = 1;
  // The lambda holds a plain this. Release ends the thread before the object goes, so the pointer
  // does not outlive the buffer.
  notify.CallBack = [this](TDSoundThread* thread, int index) { NotifyCallBack(thread, index); };
  return notify;
}

void TDSoundBuffer::SetOnNotify(TNotifyEvent value) {
  // Before creation the handler is only stored for the next Create. Once created, a static or
  // playing buffer keeps its old handler. A buffer that already notifies just swaps the handler.
  // Otherwise a thread is made now, and the handler is stored only if that succeeds.
  if (!Created()) {
    TCustomDSoundBuffer::SetOnNotify(std::move(value));
    return;
  }
  if (FStaticFlag || IsPlay()) return;
  if (FNotify) {
    TCustomDSoundBuffer::SetOnNotify(std::move(value));
    return;
  }
  TDSBufferParam param = MakeParam();
  TDSNotifyParam notify = MakeNotifyParam();
  if (!CreateEventThread(&param, &notify)) return;
  AdoptNotify(notify);
  TCustomDSoundBuffer::SetOnNotify(std::move(value));
}

bool TDSoundBuffer::Create() { return MakeBuffer(nullptr); }

bool TDSoundBuffer::MakeBuffer(std::shared_ptr<IDirectSound3DBuffer>* Buffer3D) {
  if (Created()) return false;
  if (!ValidFormat(FChannels, FSamplesPerSec, FBitsPerSample, FLength)) return false;
  TDSBufferParam param = MakeParam();
  param.Buffer.reset();
  if (Buffer3D) param.Pan = false;
  // Whether to notify is decided by OnNotify at this moment; a handler set later goes through
  // SetOnNotify.
  const bool notifying = bool(OnNotify());
  TDSNotifyParam notify = notifying ? MakeNotifyParam() : TDSNotifyParam();
  TDSNotifyParam* const wanted = notifying ? &notify : nullptr;
  const bool made = Buffer3D ? CreateBuffer3D(&param, wanted, Buffer3D) : CreateBuffer(&param, wanted);
  if (!made) return false;
  if (notifying) AdoptNotify(notify);
  FBuffer = param.Buffer;
  FPrimary = false;
  // Set last, after FBuffer and the notification state, so code that checks Created finds them in
  // place.
  FCreated = true;
  return true;
}

bool TDSoundBuffer::Create(unsigned short Channels, unsigned long SamplesPerSec, unsigned short BitsPerSample,
                           unsigned long Length, bool Pan, bool Freq) {
  // Refusing here leaves the stored format untouched.
  if (Created()) return false;
  StoreFormat(Channels, SamplesPerSec, BitsPerSample, Length, Pan, Freq);
  return Create();
}

bool TDSoundBuffer::AdoptBuffer(std::shared_ptr<IDirectSoundBuffer> Buffer, plat::BufferCaps* Caps) {
  if (Created() || !Buffer) return false;
  // FBuffer must be set first because the queries go through it. On failure it is dropped and the
  // properties keep their old values.
  FBuffer = std::move(Buffer);
  plat::WaveFormat format;
  if (!FBuffer->GetFormat(&format) || !FBuffer->GetCaps(Caps)) {
    FBuffer.reset();
    return false;
  }
  // The properties are taken from the platform's answers without the setters' range checks.
  FChannels = format.Channels;
  FSamplesPerSec = format.SamplesPerSec;
  FBitsPerSample = format.BitsPerSample;
  FLength = Caps->BufferBytes;
  FStaticFlag = (Caps->Flags & plat::DSBCAPS_STATIC) != 0;
  FPanEnabled = (Caps->Flags & plat::DSBCAPS_CTRLPAN) != 0;
  FFreqEnabled = (Caps->Flags & plat::DSBCAPS_CTRLFREQUENCY) != 0;
  return true;
}

bool TDSoundBuffer::StartAdoptedNotify(const plat::BufferCaps& Caps) {
  // Nothing to set up counts as success, either because the buffer cannot notify or because no
  // handler is set.
  if (!(Caps.Flags & plat::DSBCAPS_CTRLPOSITIONNOTIFY) || !OnNotify()) return true;
  TDSBufferParam param = MakeParam();
  TDSNotifyParam notify = MakeNotifyParam();
  if (!CreateEventThread(&param, &notify)) return false;
  AdoptNotify(notify);
  return true;
}

bool TDSoundBuffer::Attach(std::shared_ptr<IDirectSoundBuffer> Buffer) {
  plat::BufferCaps caps;
  if (!AdoptBuffer(std::move(Buffer), &caps)) return false;
  // On a failed start the buffer is given back and the object stays uncreated. The properties keep
  // the adopted values.
  FPrimary = (caps.Flags & plat::DSBCAPS_PRIMARYBUFFER) != 0;
  if (!StartAdoptedNotify(caps)) {
    FBuffer.reset();
    return false;
  }
  FCreated = true;
  return true;
}

void TDSoundBuffer::Release() {
  // Stop sets FStopRequested, so the stop event raises nothing. Clearing FCreated next makes a
  // callback already under way return at its first check. Only then is the thread ended and the
  // buffer given back.
  if (!Created()) return;
  Stop();
  FCreated = false;
  ReleaseNotify();
  FBuffer.reset();
}

TDSoundBuffer* TDSoundBuffer::Duplicate() {
  // The copy is owned by the device, not by this buffer.
  if (!Created() || !FDevice || !FDevice->DirectSound()) return nullptr;
  return DuplicateOn<TDSoundBuffer>(FDevice, FBuffer);
}

bool TDSoundBuffer::SetFormat(unsigned short Channels, unsigned long SamplesPerSec, unsigned short BitsPerSample) {
  // Before creation the values are stored unchecked, and Create validates them later. Once
  // created, only the primary buffer accepts a format, and true is returned whatever the platform
  // answered.
  if (Created() && !FPrimary) return false;
  FChannels = Channels;
  FSamplesPerSec = SamplesPerSec <= UINT32_MAX ? uint32_t(SamplesPerSec) : 0;
  FBitsPerSample = BitsPerSample;
  if (FPrimary && Created()) {
    // The platform's answer is not the caller's concern here.
    FBuffer->SetFormat(PcmFormat(FChannels, FSamplesPerSec, FBitsPerSample));
  }
  return true;
}

bool TDSoundBuffer::WriteBuffer(unsigned long Offset, const unsigned char* Data, unsigned long Size) {
  if (!Created() || FLength == 0 || !Data) return false;
  // Stops play first and clips Size to the buffer length. The lock may hand back two regions when
  // the range wraps; the data is split across them using the sizes the lock returned.
  Stop();
  if (Size > FLength) Size = FLength;
  IsLostAndRestore();
  if (Offset > UINT32_MAX) return false;
  void* first = nullptr;
  void* second = nullptr;
  uint32_t firstBytes = 0, secondBytes = 0;
  if (!FBuffer->Lock(uint32_t(Offset), uint32_t(Size), &first, &firstBytes, &second, &secondBytes)) return false;
  std::memcpy(first, Data, firstBytes);
  if (secondBytes) std::memcpy(second, Data + firstBytes, secondBytes);
  FBuffer->Unlock(first, firstBytes, second, secondBytes);
  return true;
}

bool TDSoundBuffer::Play(bool Loop) {
  if (!Created()) return false;
  // The primary buffer always loops, whatever Loop says, and is not rewound.
  if (FPrimary) {
    IsLostAndRestore();
    return FBuffer->Play(plat::DSBPLAY_LOOPING);
  }
  PrimaryPlayCheck();
  Stop();
  IsLostAndRestore();
  FBuffer->SetCurrentPosition(0);
  // Cleared only after the Stop above has set it. A stop that is asked for later then suppresses
  // OnNotify again, while a natural end raises it.
  FStopRequested = false;
  return FBuffer->Play(Loop ? plat::DSBPLAY_LOOPING : 0);
}

bool TDSoundBuffer::Stop() {
  if (!Created()) return false;
  IsLostAndRestore();
  // Only secondary buffers mark a requested stop.
  if (!FPrimary) FStopRequested = true;
  return FBuffer->Stop();
}

unsigned long TDSoundBuffer::GetPosition() {
  uint32_t play = 0;
  // The play cursor in bytes; the write cursor is not asked for.
  if (!Created() || !FBuffer->GetCurrentPosition(&play, nullptr)) return 0;
  return play;
}

// Runs on the notification thread. Only event 0, the stop event, can raise OnNotify.
void TDSoundBuffer::NotifyCallBack(TDSoundThread* /*Thread*/, int Index) {
  // A stop the caller asked for, or one that a new Play has overtaken,
  // raises nothing.
  if (!Created() || Index != 0 || FStopRequested || IsPlay()) return;
  if (const TNotifyEvent handler = OnNotify()) handler(this);
}

// ---------------------------------------------------------------- 3D buffer

TDSoundBuffer3D::TDSoundBuffer3D(TComponent* Owner) : TDSoundBuffer(Owner) {}

TDSoundBuffer3D::TDSoundBuffer3D(TComponent* Owner, unsigned short Channels, unsigned long SamplesPerSec,
                                 unsigned short BitsPerSample, unsigned long Length, bool Freq)
    : TDSoundBuffer(Owner) {
  // A 3D buffer never gets pan control.
  StoreFormat(Channels, SamplesPerSec, BitsPerSample, Length, false, Freq);
  TDSoundBuffer3D::Create();
}

TDSoundBuffer3D::TDSoundBuffer3D(TComponent* Owner, std::shared_ptr<IDirectSoundBuffer> Buffer)
    : TDSoundBuffer(Owner) {
  TDSoundBuffer3D::Attach(std::move(Buffer));
}

TDSoundBuffer3D::~TDSoundBuffer3D() { TDSoundBuffer3D::Release(); }

// MakeBuffer stores the 3D part straight into FBuffer3D.
bool TDSoundBuffer3D::Create() { return MakeBuffer(&FBuffer3D); }

bool TDSoundBuffer3D::Create(unsigned short Channels, unsigned long SamplesPerSec, unsigned short BitsPerSample,
                             unsigned long Length, bool Freq) {
  if (Created()) return false;
  StoreFormat(Channels, SamplesPerSec, BitsPerSample, Length, false, Freq);
  return Create();
}

bool TDSoundBuffer3D::Attach(std::shared_ptr<IDirectSoundBuffer> Buffer) {
  plat::BufferCaps caps;
  if (!AdoptBuffer(std::move(Buffer), &caps)) return false;
  // Only a buffer made with the 3D flag gets a 3D part. Otherwise it stays null and SetPosition
  // does nothing.
  FBuffer3D = (caps.Flags & plat::DSBCAPS_CTRL3D) ? FBuffer->Query3D() : nullptr;
  if (!StartAdoptedNotify(caps)) {
    FBuffer3D.reset();
    FBuffer.reset();
    return false;
  }
  FCreated = true;
  return true;
}

void TDSoundBuffer3D::Release() {
  // Same order as TDSoundBuffer::Release, with the 3D part given back before the buffer itself.
  if (!Created()) return;
  Stop();
  FCreated = false;
  ReleaseNotify();
  FBuffer3D.reset();
  FBuffer.reset();
}

TDSoundBuffer3D* TDSoundBuffer3D::Duplicate() {
  if (!Created() || !FDevice || !FDevice->DirectSound()) return nullptr;
  return DuplicateOn<TDSoundBuffer3D>(FDevice, FBuffer);
}

void TDSoundBuffer3D::SetPosition(float x, float y, float z) {
  // Also does nothing before creation, since FBuffer3D is null then.
  if (FBuffer3D) FBuffer3D->SetPosition(x, y, z);
}

}  // namespace DirectX
