// The sound device, its buffers and its streamed sounds, over the platform
// layer's software mixer. The game makes one TDSound on its main form and
// plays every voice, effect and piece of music through its factories; each
// stream (and each buffer given an OnNotify handler) has a notification
// thread that the mixer wakes through events.
//
// Lock order, outermost first: the game's sound lock, a stream's
// StreamLock, its PosLock, the mixer's lock. No operation throws to its
// caller except the game's own EGameStop exceptions.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "media/sound/Zoacm.h"
#include "plat/PcmRing.h"
#include "plat/SoftMixer.h"
#include "plat/WaitSet.h"
#include "rtl/Classes.h"
#include "rtl/Controls.h"
#include "rtl/Streams.h"
#include "rtl/SyncObjs.h"
#include "rtl/Threads.h"

namespace DirectX {

// The platform objects. A buffer's notification and 3D parts (and the
// primary buffer's listener) are the buffer itself, asked for with
// QueryNotify and Query3D; holding one holds the buffer.
using IDirectSound = plat::SoftMixer;
using IDirectSoundBuffer = plat::SoundBuffer;
using IDirectSoundNotify = plat::SoundBuffer;
using IDirectSound3DBuffer = plat::SoundBuffer;
using IDirectSound3DListener = plat::SoundBuffer;
using DSCAPS = plat::DeviceCaps;

class TDSound;
class TCustomDSoundBuffer;
class TDSoundThread;

// Called on a notification thread with the index of the event that fired.
using TDSoundCallBack = std::function<void(TDSoundThread* Thread, int Index)>;

// What CreateBuffer makes a platform buffer from.
struct TDSBufferParam {
  std::shared_ptr<IDirectSoundBuffer> Buffer;  // out
  unsigned short Channels = 0;
  uint32_t SamplesPerSec = 0;
  unsigned short BitsPerSample = 0;
  uint32_t Length = 0;
  bool Static = false;
  bool Pan = false;
  bool Freq = false;
};

// What CreateEventThread sets up notifications from.
struct TDSNotifyParam {
  std::shared_ptr<IDirectSoundNotify> Notify;  // out
  plat::Event* Events = nullptr;               // out: the thread's events
  int Count = 0;                               // 1 or 5; 0 when making the events failed
  TDSoundThread* Thread = nullptr;             // out
  TDSoundCallBack CallBack;
};

// Waits on a buffer's events and calls its callback on this thread. Made
// suspended; started once the notification positions are set.
class TDSoundThread : public TThread {
 public:
  TDSoundThread(TCustomDSoundBuffer* Buffer, TDSNotifyParam* NotifyParam);
  // Ends the thread (at once: terminating wakes the wait), then frees the
  // events.
  ~TDSoundThread() override;

  TCustomDSoundBuffer* Buffer() const { return FBuffer; }
  int Count() const { return FCount; }
  // The index of the event that fired last (-1 before any).
  int Index() const { return FIndex.load(); }
  // Clears event index (it will not fire for what was signalled so far).
  void ResetEvent(int index);

 protected:
  void Execute() override;
  void TerminatedSet() override;

 private:
  TCustomDSoundBuffer* FBuffer;
  std::unique_ptr<plat::WaitSet> FWaitSet;
  plat::Event* FEvents = nullptr;
  int FCount = 0;
  TDSoundCallBack FCallBack;
  std::atomic<int> FIndex{-1};
};

// The base of every buffer and stream: format and control properties, the
// platform buffer, its notifications and thread, volume, pan, frequency,
// play status and lost-buffer handling. Its owner is expected to be the
// device; with any other owner it can never be created.
class TCustomDSoundBuffer : public TComponent {
 public:
  explicit TCustomDSoundBuffer(TComponent* Owner);
  // Only leaves the device's list: each most-derived destructor releases
  // the buffer first.
  ~TCustomDSoundBuffer() override;

  bool Created() const { return FCreated.load(); }
  TDSound* Device() const { return FDevice; }
  IDirectSoundBuffer* Buffer() const { return FBuffer.get(); }
  IDirectSoundNotify* Notify() const { return FNotify.get(); }
  TDSoundThread* Thread() const { return FThread; }

  // Published properties; they change only while not created and within
  // range.
  unsigned short Channels() const { return FChannels; }
  void SetChannels(unsigned short value);
  unsigned long SamplesPerSec() const { return FSamplesPerSec; }
  void SetSamplesPerSec(unsigned long value);
  unsigned short BitsPerSample() const { return FBitsPerSample; }
  void SetBitsPerSample(unsigned short value);
  unsigned long Length() const { return FLength; }
  void SetLength(unsigned long value);
  bool StaticFlag() const { return FStaticFlag; }
  void SetStaticFlag(bool value);
  bool PanEnabled() const { return FPanEnabled; }
  void SetPanEnabled(bool value);
  bool FreqEnabled() const { return FFreqEnabled; }
  void SetFreqEnabled(bool value);

  TNotifyEvent OnRestore() const;
  void SetOnRestore(TNotifyEvent value);
  // Called on the notification thread when play ends by itself.
  TNotifyEvent OnNotify() const;
  virtual void SetOnNotify(TNotifyEvent value);

  bool CreateBuffer(TDSBufferParam* Param, TDSNotifyParam* NotifyParam);
  bool CreateBuffer3D(TDSBufferParam* Param, TDSNotifyParam* NotifyParam,
                      std::shared_ptr<IDirectSound3DBuffer>* Buffer3D);
  bool CreateEventThread(TDSBufferParam* Param, TDSNotifyParam* NotifyParam);

  long GetVolume();
  bool SetVolume(long Volume);
  long GetPan();
  bool SetPan(long Pan);
  unsigned long GetFrequency();
  bool SetFrequency(unsigned long Frequency);
  bool IsLost();
  bool Restore();
  bool IsLostAndRestore();
  bool IsPlay();
  void PrimaryPlayCheck();

  virtual bool Create() = 0;
  virtual void Release() = 0;
  virtual bool Play(bool Loop) = 0;
  virtual bool Stop() = 0;
  virtual unsigned long GetPosition() = 0;

 protected:
  // Fills a buffer parameter record from the properties.
  TDSBufferParam MakeParam() const;
  // Ends and deletes the notification thread and gives back the
  // notification part (its positions cleared first).
  void ReleaseNotify();
  // Keeps the notification part, events and thread that were made for
  // this buffer.
  void AdoptNotify(const TDSNotifyParam& Notify);

  std::atomic<bool> FCreated{false};
  unsigned short FChannels = 2;
  uint32_t FSamplesPerSec = 44100;
  unsigned short FBitsPerSample = 16;
  uint32_t FLength = 0;
  bool FStaticFlag = false;
  bool FPanEnabled = false;
  bool FFreqEnabled = false;
  TDSound* FDevice = nullptr;
  std::shared_ptr<IDirectSoundBuffer> FBuffer;
  std::shared_ptr<IDirectSoundNotify> FNotify;
  plat::Event* FEvents = nullptr;
  TDSoundThread* FThread = nullptr;
  std::atomic<bool> FStopRequested{false};

 private:
  mutable std::mutex FEventLock;  // the two handlers
  TNotifyEvent FOnRestore;
  TNotifyEvent FOnNotify;
};

// A whole sound in one platform buffer, or the wrapper of the primary
// buffer.
class TDSoundBuffer : public TCustomDSoundBuffer {
 public:
  explicit TDSoundBuffer(TComponent* Owner);
  // Stores the format and creates at once; a refusal leaves an uncreated
  // object.
  TDSoundBuffer(TComponent* Owner, unsigned short Channels, unsigned long SamplesPerSec,
                unsigned short BitsPerSample, unsigned long Length, bool Pan, bool Freq);
  TDSoundBuffer(TComponent* Owner, std::shared_ptr<IDirectSoundBuffer> Buffer);
  ~TDSoundBuffer() override;

  bool Primary() const { return FPrimary; }

  void SetOnNotify(TNotifyEvent value) override;
  bool Create() override;
  bool Create(unsigned short Channels, unsigned long SamplesPerSec, unsigned short BitsPerSample,
              unsigned long Length, bool Pan, bool Freq);
  bool Attach(std::shared_ptr<IDirectSoundBuffer> Buffer);
  void Release() override;
  TDSoundBuffer* Duplicate();
  bool SetFormat(unsigned short Channels, unsigned long SamplesPerSec, unsigned short BitsPerSample);
  bool WriteBuffer(unsigned long Offset, const unsigned char* Data, unsigned long Size);
  bool Play(bool Loop) override;
  bool Stop() override;
  unsigned long GetPosition() override;
  void NotifyCallBack(TDSoundThread* Thread, int Index);

 protected:
  // Stores a format without creating (the 3D class creates its own way).
  void StoreFormat(unsigned short Channels, unsigned long SamplesPerSec, unsigned short BitsPerSample,
                   unsigned long Length, bool Pan, bool Freq);
  TDSNotifyParam MakeNotifyParam();
  // Creates from the stored format, with a 3D part when Buffer3D is given
  // (it receives that part) and a notification thread when OnNotify is
  // set.
  bool MakeBuffer(std::shared_ptr<IDirectSound3DBuffer>* Buffer3D);
  // Takes over a platform buffer and reads its format and flags into the
  // properties; false, keeping nothing, when it does not answer.
  bool AdoptBuffer(std::shared_ptr<IDirectSoundBuffer> Buffer, plat::BufferCaps* Caps);
  // Starts the notification thread of an adopted buffer that can notify,
  // when OnNotify is set; false when that fails.
  bool StartAdoptedNotify(const plat::BufferCaps& Caps);

  bool FPrimary = false;
};

// A buffer with a place in space.
class TDSoundBuffer3D : public TDSoundBuffer {
 public:
  explicit TDSoundBuffer3D(TComponent* Owner);
  TDSoundBuffer3D(TComponent* Owner, unsigned short Channels, unsigned long SamplesPerSec,
                  unsigned short BitsPerSample, unsigned long Length, bool Freq);
  TDSoundBuffer3D(TComponent* Owner, std::shared_ptr<IDirectSoundBuffer> Buffer);
  ~TDSoundBuffer3D() override;

  IDirectSound3DBuffer* Buffer3D() const { return FBuffer3D.get(); }

  bool Create() override;
  bool Create(unsigned short Channels, unsigned long SamplesPerSec, unsigned short BitsPerSample,
              unsigned long Length, bool Freq);
  bool Attach(std::shared_ptr<IDirectSoundBuffer> Buffer);
  void Release() override;
  TDSoundBuffer3D* Duplicate();
  // Applied at once; nothing without a 3D part.
  void SetPosition(float x, float y, float z);

 private:
  std::shared_ptr<IDirectSound3DBuffer> FBuffer3D;
};

// A sound of any length played from a source stream through a ring of
// four blocks (of one second unless made otherwise), refilled on the
// notification thread. The source is a decoder over a WAV, MP3 or ADP1
// stream, or a PcmRing that another thread fills.
class TDSoundStream : public TCustomDSoundBuffer {
 public:
  static constexpr unsigned long kDefaultBlockMs = 1000;

  explicit TDSoundStream(TComponent* Owner);
  // A ring without a source, to be given one by OpenStream or
  // OpenPcmRing; each of its four blocks holds BlockMs of sound.
  TDSoundStream(TComponent* Owner, unsigned short Channels, unsigned long SamplesPerSec,
                unsigned short BitsPerSample, bool Pan, bool Freq, unsigned long BlockMs = kDefaultBlockMs);
  // A ring for the WAV source.
  TDSoundStream(TComponent* Owner, TStream* Stream, bool Pan, bool Freq);
  ~TDSoundStream() override;

  bool SourceOpen() const { return FSourceOpen; }
  TStream* Source() const { return FSource; }

  bool Create() override;
  bool Create(TStream* Stream, bool Pan, bool Freq);
  bool CreateMp3(TStream* Stream, bool Pan, bool Freq);
  bool CreateAdp(TStream* Stream, bool Pan, bool Freq);
  bool OpenStream(TStream* Stream);
  bool OpenStreamMp3(TStream* Stream);
  bool OpenStreamAdp(TStream* Stream);
  // A created ring's source: PCM in the ring's own format, read as it
  // comes; a block that finds too little is completed with silence. The
  // source has ended when the ring's end is marked and it is empty. Not
  // owned; it must outlive the source (CloseStream or destruction).
  bool OpenPcmRing(plat::PcmRing* Ring);
  bool CloseStream();
  bool Play(bool Loop) override;
  bool Stop() override;
  bool StopInSync();
  // The decoded byte position of the sound under the play cursor. With a
  // PcmRing source it counts only the real bytes of each block, not the
  // silence that completed a short one.
  unsigned long GetPosition() override;
  void Release() override;
  bool BlockCopy(unsigned long Offset, unsigned long Size);
  void StreamCallBack(TDSoundThread* Thread, int Index);

 protected:
  enum TSourceKind { skWave, skMp3, skAdp };
  bool OpenSource(TStream* Stream, TSourceKind Kind);
  bool CreateFrom(TStream* Stream, TSourceKind Kind, bool Pan, bool Freq);
  // Stores a ring's format without creating; a rate a 32-bit field cannot
  // hold is stored as 0, which Create refuses.
  void StoreRingFormat(unsigned short Channels, unsigned long SamplesPerSec, unsigned short BitsPerSample, bool Pan,
                       bool Freq, unsigned long BlockMs = kDefaultBlockMs);
  // The ring: what Create of this class and of the 3D class share.
  bool CreateRing(bool ThreeD);
  void ReleaseRing();
  // The decoder's end of data, or the end of what it could deliver; for a
  // PcmRing, its marked end once everything is read.
  bool SourceEnded() const { return FRing ? FRing->Ended() : FDecoder.IsFinish() || FRanDry; }
  // Back to the start of the data (a PcmRing cannot go back: untouched).
  void RestartSource();
  // Bytes delivered so far by the source since the start.
  uint32_t SourcePosition() const { return FRing ? uint32_t(FRingRead) : uint32_t(FDecoder.GetConvSize()); }
  unsigned long BlockSize() const { return FLength / 4; }

  bool FSourceOpen = false;
  TStream* FSource = nullptr;
  TZoAcm FDecoder;
  unsigned char* FBlockBuffer = nullptr;
  bool FLoop = false;
  uint32_t FBlockPos[4] = {0, 0, 0, 0};
  bool FBlockEnd[4] = {false, false, false, false};
  TCriticalSection FStreamLock;
  TCriticalSection FPosLock;
  std::atomic<bool> FStopping{false};
  bool FRanDry = false;  // the decoder failed or raised: no more data this run
  unsigned long FBlockMs = kDefaultBlockMs;
  plat::PcmRing* FRing = nullptr;
  uint64_t FRingRead = 0;                     // bytes taken from the ring
  uint32_t FBlockReal[4] = {0, 0, 0, 0};      // PcmRing: real bytes in each block
  std::shared_ptr<IDirectSound3DBuffer> FBuffer3D;
};

// A stream with a place in space; no pan control.
class TDSoundStream3D : public TDSoundStream {
 public:
  explicit TDSoundStream3D(TComponent* Owner);
  TDSoundStream3D(TComponent* Owner, unsigned short Channels, unsigned long SamplesPerSec,
                  unsigned short BitsPerSample, bool Freq);
  TDSoundStream3D(TComponent* Owner, TStream* Stream, bool Freq);
  ~TDSoundStream3D() override;

  IDirectSound3DBuffer* Buffer3D() const { return FBuffer3D.get(); }

  bool Create() override;
  bool Create(TStream* Stream, bool Freq);
  bool CreateMp3(TStream* Stream, bool Freq);
  bool CreateAdp(TStream* Stream, bool Freq);
  void Release() override;
  void SetPosition(float x, float y, float z);
};

// The one sound device: the platform device for a window, the primary
// buffer, the 3D listener, the registry of every buffer and stream made on
// it, and the factories. Callers serialise their calls.
class TDSound : public TComponent {
 public:
  explicit TDSound(TComponent* Owner);
  ~TDSound() override;

  TWinControl* Window() const { return FWindow; }
  unsigned short Channels() const { return FChannels; }
  void SetChannels(unsigned short value);
  unsigned long SamplesPerSec() const { return FSamplesPerSec; }
  void SetSamplesPerSec(unsigned long value);
  unsigned short BitsPerSample() const { return FBitsPerSample; }
  void SetBitsPerSample(unsigned short value);
  bool Use3D() const { return FUse3D; }
  void SetUse3D(bool value);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool value);

  IDirectSound* DirectSound() const { return FDirectSound.get(); }
  IDirectSound3DListener* Listener() const { return FListener.get(); }
  TDSoundBuffer* PrimaryBuffer() const { return FPrimaryBuffer; }
  int BufferCount() const { return int(FBufferList.size()); }
  TCustomDSoundBuffer* Buffers(int index) const;

  bool DSoundCreate();
  void DSoundRelease();
  bool FormatPriBuffer();
  bool IsPlay();
  void Play();
  void Stop();
  bool GetCaps(DSCAPS* Caps);
  bool RestoreAllBuffers();
  bool AddBufferList(TCustomDSoundBuffer* Buffer);
  bool DelBufferList(TCustomDSoundBuffer* Buffer);

  TDSoundBuffer* CreateBuffer(unsigned long Length);
  TDSoundBuffer* CreateBuffer(unsigned short Channels, unsigned long SamplesPerSec, unsigned short BitsPerSample,
                              unsigned long Length, bool Pan, bool Freq, bool Static);
  TDSoundBuffer* CreateBufferFromWave(TStream* Wave, bool Pan, bool Freq, bool Static);
  TDSoundBuffer* CreateBufferFromMp3(TStream* Mp3, bool Pan, bool Freq, bool Static);
  TDSoundBuffer* CreateBufferFromAdp(TStream* Adp, bool Pan, bool Freq, bool Static);
  TDSoundBuffer3D* CreateBuffer3DFromWave(TStream* Wave, bool Freq);
  TDSoundBuffer3D* CreateBuffer3DFromMp3(TStream* Mp3, bool Freq);
  TDSoundBuffer3D* CreateBuffer3DFromAdp(TStream* Adp, bool Freq);
  TDSoundBuffer* CreateBufferMute(int Seconds);
  TDSoundStream* CreateStreamFromWave(TStream* Wave, bool Pan, bool Freq);
  TDSoundStream* CreateStreamFromMp3(TStream* Mp3, bool Pan, bool Freq);
  TDSoundStream* CreateStreamFromAdp(TStream* Adp, bool Pan, bool Freq);

 protected:
  // The news of other components in the tree stops here: the buffers heed
  // none of it, and the owned list changes on whichever thread holds the
  // callers' lock, while the news comes from the thread that made or freed
  // the other component. Only a buffer's own coming and going is passed on.
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  enum TSourceKind { skWave, skMp3, skAdp };
  // The decoding factories: the whole source decoded into one buffer.
  template <class TBuffer>
  TBuffer* CreateDecoded(TStream* Source, TSourceKind Kind, bool Pan, bool Freq, bool Static);
  TDSoundStream* CreateStream(TStream* Source, TSourceKind Kind, bool Pan, bool Freq);

  TWinControl* FWindow = nullptr;
  unsigned short FChannels = 2;
  uint32_t FSamplesPerSec = 44100;
  unsigned short FBitsPerSample = 16;
  bool FUse3D = false;
  bool FEnabled = false;
  std::shared_ptr<IDirectSound> FDirectSound;
  std::shared_ptr<IDirectSound3DListener> FListener;
  TDSoundBuffer* FPrimaryBuffer = nullptr;
  std::vector<TCustomDSoundBuffer*> FBufferList;
};

}  // namespace DirectX
