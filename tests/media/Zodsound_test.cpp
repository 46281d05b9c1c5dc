/*
 * Tests TDSound, a sound device component that SoundRig puts on a window, and the TDSoundBuffer
 * objects it owns. Enabling the device opens a platform audio output and registers a primary
 * buffer. Disabling it deletes every registered buffer, newest first, and drops the device. Two
 * local buffer subclasses watch that teardown: one writes its id into a log when destroyed, and
 * one throws once from BeforeDestruction. Property setters ignore values they reject and reopen
 * the output in any new format they accept.
 */
#include "media/Zodsound.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "SoundRig.h"
#include "tests/support/TestSupport.h"

using namespace DirectX;
using zotest::SoundRig;

namespace {

// A buffer that writes its end into a log.
class TLoggedBuffer : public TDSoundBuffer {
 public:
  // The log must outlive the buffer, since the destructor writes into it.
  TLoggedBuffer(TComponent* owner, std::vector<int>* log, int id) : TDSoundBuffer(owner), log_(log), id_(id) {}
  // Destruction order shows up as the order of ids in the log.
  ~TLoggedBuffer() override { log_->push_back(id_); }

 private:
  std::vector<int>* log_;
  int id_;
};

// A buffer whose first deletion fails before it starts.
class TStubbornBuffer : public TDSoundBuffer {
 public:
  using TDSoundBuffer::TDSoundBuffer;
  // refuse_ is cleared before the throw, so only the first deletion attempt fails and a later one
  // reaches the base teardown.
  void BeforeDestruction() override {
    if (refuse_) {
      refuse_ = false;
      throw std::runtime_error("not yet");
    }
    TDSoundBuffer::BeforeDestruction();
  }

 private:
  bool refuse_ = true;
};

}  // namespace

TEST(TDSound, EnablesOnlyOnAWindowAndWithAnOutput) {
  // The rig starts with the device disabled, so nothing plays and no buffer can be made until
  // SetEnabled(true).
  SoundRig rig(false);
  EXPECT_EQ(rig.sound->Window(), rig.window);
  EXPECT_FALSE(rig.sound->IsPlay());
  EXPECT_FALSE(rig.sound->RestoreAllBuffers());
  EXPECT_EQ(rig.sound->CreateBuffer(100), nullptr);
  rig.sound->SetEnabled(true);
  ASSERT_TRUE(rig.sound->Enabled());
  EXPECT_TRUE(rig.sound->IsPlay()) << "the primary buffer plays while enabled";
  EXPECT_TRUE(rig.out->IsOpen());
  EXPECT_EQ(rig.out->Format(), (plat::AudioFormat{2, 44100, 16}));
  EXPECT_EQ(rig.sound->BufferCount(), 1) << "the primary buffer is registered";
  EXPECT_TRUE(rig.sound->PrimaryBuffer()->Primary());
  rig.sound->SetEnabled(false);
  EXPECT_EQ(rig.sound->BufferCount(), 0);
  EXPECT_EQ(rig.sound->DirectSound(), nullptr);

  // A TDSound owned by a plain TComponent, not a windowed control, refuses to enable.
  TComponent plain(nullptr);
  TDSound orphan(&plain);
  orphan.SetEnabled(true);
  EXPECT_FALSE(orphan.Enabled()) << "not a windowed control";

  // With no output factory, enabling fails; the saved factory is put back so later code can still
  // get an output.
  const plat::AudioOutputFactory saved = plat::SetAudioOutputFactory(nullptr);
  rig.sound->SetEnabled(true);
  EXPECT_FALSE(rig.sound->Enabled()) << "no output to play on";
  DSCAPS caps;
  EXPECT_FALSE(rig.sound->GetCaps(&caps));
  plat::SetAudioOutputFactory(saved);
}

TEST(TDSound, PropertiesAndThePrimaryFormat) {
  SoundRig rig;
  // 3 channels, 24 bits and 0 Hz are each ignored, which leaves the 2/16/44100 defaults.
  rig.sound->SetChannels(3);
  rig.sound->SetBitsPerSample(24);
  rig.sound->SetSamplesPerSec(0);
  EXPECT_EQ(rig.sound->Channels(), 2);
  EXPECT_EQ(rig.sound->BitsPerSample(), 16);
  EXPECT_EQ(rig.sound->SamplesPerSec(), 44100u);
  // Each accepted format change reopens the output exactly once, counted from here.
  const int opens = rig.out->OpenCount();

  rig.sound->SetSamplesPerSec(22050);
  EXPECT_EQ(rig.out->Format(), (plat::AudioFormat{2, 22050, 16}));
  EXPECT_EQ(rig.out->OpenCount(), opens + 1);
  EXPECT_TRUE(rig.sound->IsPlay()) << "played again after the new format";
  rig.sound->SetChannels(1);
  rig.sound->SetBitsPerSample(8);
  EXPECT_EQ(rig.out->Format(), (plat::AudioFormat{1, 22050, 8}));
  rig.sound->Stop();
  EXPECT_FALSE(rig.sound->IsPlay());
  rig.sound->SetSamplesPerSec(11025);
  EXPECT_FALSE(rig.sound->IsPlay()) << "a stopped primary buffer stays stopped";
  rig.sound->Play();

  // Use3D changes only while disabled and takes effect at the next enable, which creates a
  // listener.
  rig.sound->SetUse3D(true);
  EXPECT_FALSE(rig.sound->Use3D()) << "only while disabled";
  EXPECT_EQ(rig.sound->Listener(), nullptr);
  rig.sound->SetEnabled(false);
  rig.sound->SetUse3D(true);
  rig.sound->SetEnabled(true);
  EXPECT_TRUE(rig.sound->Listener());

  DSCAPS caps;
  ASSERT_TRUE(rig.sound->GetCaps(&caps));
  EXPECT_EQ(caps.Size, 96u);
  rig.sound->SetEnabled(false);
  caps = DSCAPS{};
  // Caps are still available while disabled.
  ASSERT_TRUE(rig.sound->GetCaps(&caps)) << "through a device of its own";
  EXPECT_EQ(caps.Size, 96u);
  EXPECT_EQ(caps.MaxSecondarySampleRate, plat::kMaxFrequency);
}

TEST(TDSound, DisablingDeletesEveryBufferNewestFirst) {
  SoundRig rig;
  std::vector<int> log;
  // Ten buffers plus the primary buffer make the 11 counted below.
  for (int id = 0; id < 10; ++id) {
    auto* buffer = new TLoggedBuffer(rig.sound, &log, id);
    ASSERT_TRUE(buffer->Create(2, 44100, 16, 400, false, false));
  }
  EXPECT_EQ(rig.sound->BufferCount(), 11);
  rig.sound->SetEnabled(false);
  EXPECT_EQ(log, (std::vector<int>{9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
  EXPECT_EQ(rig.sound->BufferCount(), 0);
  EXPECT_EQ(rig.sound->ComponentCount(), 0);
}

TEST(TDSound, ObjectsDroppedByAnEnableStillGoWithTheDevice) {
  std::vector<int> log;
  {
    SoundRig rig(false);
    // Create fails before enable, so this buffer never joins the registered buffers. It stays a
    // component of the device, though, so it is destroyed only when the rig leaves the block.
    auto* early = new TLoggedBuffer(rig.sound, &log, 1);
    early->SetLength(400);
    EXPECT_FALSE(early->Create()) << "no platform device yet";
    rig.sound->SetEnabled(true);
    EXPECT_EQ(rig.sound->BufferCount(), 1) << "only the primary buffer";
    rig.sound->SetEnabled(false);
    EXPECT_TRUE(log.empty());
  }
  EXPECT_EQ(log, std::vector<int>{1});
}

TEST(TDSound, AFailedDeletionIsShownAndTheRestStillGo) {
  zotest::CaptureNotifier notes;
  SoundRig rig;
  std::vector<int> log;
  auto* first = new TLoggedBuffer(rig.sound, &log, 1);
  // Teardown meets last, then stubborn (which throws), then first, giving the log {3, 1}.
  auto* stubborn = new TStubbornBuffer(rig.sound);
  auto* last = new TLoggedBuffer(rig.sound, &log, 3);
  (void)first;
  (void)last;
  (void)stubborn;
  rig.sound->SetEnabled(false);
  EXPECT_EQ(log, (std::vector<int>{3, 1}));
  EXPECT_EQ(rig.sound->BufferCount(), 0);
  // The thrown message reaches the notifier, and disabling still finishes.
  EXPECT_EQ(notes.Texts(), std::vector<AnsiString>{"not yet"});
  // Still owned: the device deletes it when it goes.
}

TEST(TDSound, SilenceOfWholeSeconds) {
  SoundRig rig;
  // One second at 2 channels, 16 bits and 44100 Hz is 44100*2*2 = 176400 bytes, all zero.
  TDSoundBuffer* second = rig.sound->CreateBufferMute(1);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->Length(), 176400u);
  void *p1, *p2;
  uint32_t n1, n2;
  ASSERT_TRUE(second->Buffer()->Lock(0, 176400, &p1, &n1, &p2, &n2));
  const auto* bytes = static_cast<const uint8_t*>(p1);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + n1), std::vector<uint8_t>(176400, 0));
  second->Buffer()->Unlock(p1, n1, p2, n2);

  const int refused[] = {0, -1, 2000, INT32_MAX};  // 2000 s is past the largest buffer
  for (const int seconds : refused) EXPECT_EQ(rig.sound->CreateBufferMute(seconds), nullptr) << seconds;

  rig.sound->SetBitsPerSample(8);
  rig.sound->SetChannels(1);
  // Two seconds at 1 channel, 8 bits and 44100 Hz is 44100*1*1*2 = 88200 bytes.
  TDSoundBuffer* eight = rig.sound->CreateBufferMute(2);
  ASSERT_TRUE(eight);
  EXPECT_EQ(eight->Length(), 88200u);
  EXPECT_EQ(eight->BitsPerSample(), 8);
}

TEST(TDSound, FactoryBuffersBelongToTheDevice) {
  SoundRig rig;
  TDSoundBuffer* buffer = rig.sound->CreateBuffer(1000);
  ASSERT_TRUE(buffer);
  EXPECT_EQ(buffer->Owner(), rig.sound);
  EXPECT_EQ(buffer->Device(), rig.sound);
  EXPECT_EQ(buffer->Channels(), 2);
  EXPECT_FALSE(buffer->PanEnabled());
  EXPECT_FALSE(buffer->StaticFlag());
  TDSoundBuffer* still = rig.sound->CreateBuffer(1, 8000, 8, 100, true, true, true);
  ASSERT_TRUE(still);
  EXPECT_TRUE(still->StaticFlag());
  EXPECT_TRUE(still->PanEnabled());
  EXPECT_TRUE(still->FreqEnabled());
  // A 3-channel buffer is refused, like the 3-channel device setting.
  EXPECT_EQ(rig.sound->CreateBuffer(3), nullptr);
  EXPECT_EQ(rig.sound->CreateBuffer(1, 99, 8, 100, false, false, false), nullptr) << "the mixer's lowest rate";
  // The primary buffer plus the two made here.
  EXPECT_EQ(rig.sound->BufferCount(), 3);
  DestroyObject(buffer);
  EXPECT_EQ(rig.sound->BufferCount(), 2);
}
