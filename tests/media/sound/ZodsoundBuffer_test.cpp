/*
 * Tests TDSoundBuffer against a SoundRig whose device, rig.sound, owns the buffers. Buffers come
 * from rig.sound->CreateBuffer, or are built with the device as owner and then Create. Bytes go in
 * through WriteBuffer. The tests read them back through a lock (Contents) or hear them as mixed
 * frames from rig.Pump16. The cases cover wrap-around writes, property limits before creation,
 * controls that depend on creation flags, restart and restore of lost buffers, duplicates, and the
 * notification thread. That thread calls the handler away from the test thread, so NotifyLog keeps
 * its counts under a mutex.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/support/SoundRig.h"
#include "media/sound/Zodsound.h"

using namespace DirectX;
using zotest::SoundRig;

namespace {

// The bytes a buffer holds.
std::vector<uint8_t> Contents(TCustomDSoundBuffer* buffer) {
  void *p1, *p2;
  uint32_t n1, n2;
  // The lock starts at 0 and spans Length, so the first region covers every byte; the second
  // region is passed back to Unlock unread.
  const uint32_t length = uint32_t(buffer->Length());
  EXPECT_TRUE(buffer->Buffer()->Lock(0, length, &p1, &n1, &p2, &n2));
  const auto* bytes = static_cast<const uint8_t*>(p1);
  std::vector<uint8_t> copy(bytes, bytes + n1);
  // Unlock takes exactly the pointers and sizes that Lock returned.
  buffer->Buffer()->Unlock(p1, n1, p2, n2);
  return copy;
}

// Counts OnNotify calls and the threads they came on.
struct NotifyLog {
  // Guards calls and threads, because the handler runs on the buffer's notification thread while
  // the test reads the counts.
  std::mutex mutex;
  int calls = 0;
  std::vector<std::thread::id> threads;
  TNotifyEvent Handler() {
    // The lambda captures this, so a NotifyLog must outlive every buffer holding one of its
    // handlers.
    return [this](TObject*) {
      std::lock_guard<std::mutex> guard(mutex);
      ++calls;
      threads.push_back(std::this_thread::get_id());
    };
  }
  int Calls() {
    std::lock_guard<std::mutex> guard(mutex);
    return calls;
  }
};

// A 16-bit mono buffer of frames frames, each 1000, with OnNotify set.
TDSoundBuffer* NotifyingBuffer(SoundRig& rig, NotifyLog& log, uint32_t frames) {
  auto* buffer = new TDSoundBuffer(rig.sound);
  // The handler is set before Create; only a buffer created with a handler gets a notifying
  // platform buffer and a thread.
  buffer->SetOnNotify(log.Handler());
  EXPECT_TRUE(buffer->Create(1, 44100, 16, frames * 2, false, false));
  std::vector<unsigned char> data(frames * 2);
  for (uint32_t i = 0; i < frames; ++i) {
    // Little-endian 0x03E8 is 1000, written into each two-byte mono frame.
    data[2 * i] = 0xE8;
    data[2 * i + 1] = 0x03;
  }
  EXPECT_TRUE(buffer->WriteBuffer(0, data.data(), uint32_t(data.size())));
  return buffer;
}

}  // namespace

TEST(TDSoundBuffer, WriteBufferWrapsAndCutsAtLength) {
  SoundRig rig;
  TDSoundBuffer* buffer = rig.sound->CreateBuffer(1, 22050, 8, 16, false, false, false);
  ASSERT_TRUE(buffer);
  // A new 8-bit buffer is filled with 0x80, the unsigned midpoint.
  EXPECT_EQ(Contents(buffer), std::vector<uint8_t>(16, 0x80)) << "new buffers are silent";

  const std::vector<uint8_t> ramp = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
  struct Case {
    const char* name;
    unsigned long offset, size;
    bool ok;
    std::vector<uint8_t> want;
  };
  // Example for the first case: bytes 1..4 land at offsets 12..15 and 5..8 wrap to 0..3. In the
  // second case 20 bytes are cut to the 16 the buffer holds. Offsets at or past Length, and a size
  // of 0, return false.
  const Case cases[] = {
      {"runs past the end: the rest at the start", 12, 8, true,
       {5, 6, 7, 8, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 1, 2, 3, 4}},
      {"larger than the buffer: Length bytes", 0, 20, true,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
      {"at the end", 16, 1, false, {}},
      {"far past the end", 1000, 4, false, {}},
      {"nothing", 0, 0, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> silence(16, 0x80);
    // Each case starts from silence, so no earlier write shows through.
    ASSERT_TRUE(buffer->WriteBuffer(0, silence.data(), 16));
    EXPECT_EQ(buffer->WriteBuffer(c.offset, ramp.data(), c.size), c.ok);
    if (c.ok) {
      EXPECT_EQ(Contents(buffer), c.want);
    }
  }
  EXPECT_FALSE(buffer->WriteBuffer(0, nullptr, 4));
  TDSoundBuffer uncreated(rig.sound);
  EXPECT_FALSE(uncreated.WriteBuffer(0, ramp.data(), 4));
}

TEST(TDSoundBuffer, PropertiesChangeOnlyWithinRangeAndBeforeCreation) {
  SoundRig rig;
  TDSoundBuffer buffer(rig.sound);
  struct Case {
    unsigned long length;
    unsigned long want;
  };
  // Only 4..0xFFFFFFF is accepted; a rejected length keeps the previous value, so 3 and 0x10000000
  // leave 0 and 0x100000004 leaves 0xFFFFFFF.
  const Case lengths[] = {{3, 0}, {0x10000000, 0}, {4, 4}, {0xFFFFFFF, 0xFFFFFFF}, {0x100000004, 0xFFFFFFF}};
  for (const Case& c : lengths) {
    buffer.SetLength(c.length);
    EXPECT_EQ(buffer.Length(), c.want) << c.length;
  }
  // Out-of-range format values are dropped, leaving the defaults of 2 channels, 16 bits and 44100
  // Hz.
  buffer.SetChannels(3);
  buffer.SetBitsPerSample(24);
  buffer.SetSamplesPerSec(0);
  EXPECT_EQ(buffer.Channels(), 2);
  EXPECT_EQ(buffer.BitsPerSample(), 16);
  EXPECT_EQ(buffer.SamplesPerSec(), 44100u);

  buffer.SetLength(400);
  ASSERT_TRUE(buffer.Create());
  // Once created, setters change nothing and a second Create fails.
  buffer.SetLength(800);
  buffer.SetChannels(1);
  EXPECT_EQ(buffer.Length(), 400u);
  EXPECT_EQ(buffer.Channels(), 2);
  EXPECT_FALSE(buffer.Create()) << "created already";

  TDSoundBuffer unset(rig.sound);
  EXPECT_FALSE(unset.Create()) << "Length never set";
  TComponent stranger(nullptr);
  // The owner is a TComponent that is no sound device, so there is nothing to create on or
  // duplicate from.
  TDSoundBuffer orphan(&stranger);
  orphan.SetLength(400);
  EXPECT_FALSE(orphan.Create()) << "no device";
  EXPECT_EQ(orphan.Duplicate(), nullptr);
}

TEST(TDSoundBuffer, ControlsAnswerOnlyWhenAskedFor) {
  SoundRig rig;
  TDSoundBuffer* plain = rig.sound->CreateBuffer(2, 44100, 16, 400, false, false, false);
  TDSoundBuffer* full = rig.sound->CreateBuffer(2, 44100, 16, 400, true, true, false);
  ASSERT_TRUE(plain && full);
  struct Case {
    const char* name;
    bool (TCustomDSoundBuffer::*set)(long);
    long value;
    bool plainOk, fullOk;
  };
  // Volume must lie in -10000..0 and works on either buffer. Pan needs the creation flags that
  // full was given, and must lie in -10000..10000.
  const Case cases[] = {
      {"volume -600", &TCustomDSoundBuffer::SetVolume, -600, true, true},
      {"volume 100", &TCustomDSoundBuffer::SetVolume, 100, false, false},
      {"volume -10001", &TCustomDSoundBuffer::SetVolume, -10001, false, false},
      {"pan 5000", &TCustomDSoundBuffer::SetPan, 5000, false, true},
      {"pan -10000", &TCustomDSoundBuffer::SetPan, -10000, false, true},
      {"pan 10001", &TCustomDSoundBuffer::SetPan, 10001, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ((plain->*c.set)(c.value), c.plainOk);
    EXPECT_EQ((full->*c.set)(c.value), c.fullOk);
  }
  EXPECT_EQ(plain->GetVolume(), -600);
  // A rejected pan leaves the plain buffer at 0. On full, the last accepted pan, -10000, stands.
  EXPECT_EQ(plain->GetPan(), 0);
  EXPECT_EQ(full->GetPan(), -10000);
  EXPECT_FALSE(plain->SetFrequency(22050));
  EXPECT_EQ(plain->GetFrequency(), 0u);
  EXPECT_TRUE(full->SetFrequency(22050));
  EXPECT_EQ(full->GetFrequency(), 22050u);
  // 99 is refused. Setting 0 returns the frequency to the rate the buffer was created with, 44100.
  EXPECT_FALSE(full->SetFrequency(99));
  EXPECT_TRUE(full->SetFrequency(0));
  EXPECT_EQ(full->GetFrequency(), 44100u);

  // Every control on an uncreated buffer fails or reads 0.
  TDSoundBuffer uncreated(rig.sound);
  EXPECT_FALSE(uncreated.SetVolume(0));
  EXPECT_EQ(uncreated.GetVolume(), 0);
  EXPECT_FALSE(uncreated.Play(false));
  EXPECT_FALSE(uncreated.Stop());
  EXPECT_EQ(uncreated.GetPosition(), 0u);
}

TEST(TDSoundBuffer, PlaysFromTheStartAndRestoresWhatWasLost) {
  SoundRig rig;
  TDSoundBuffer* buffer = rig.sound->CreateBuffer(2, 44100, 16, 16, false, false, false);
  // Four stereo 16-bit frames: each sample is one little-endian byte value with a zero high byte.
  const std::vector<unsigned char> frames = {0x10, 0, 0x20, 0, 0x30, 0, 0x40, 0, 0x50, 0, 0x60, 0, 0x70, 0, 0x80, 0};
  ASSERT_TRUE(buffer->WriteBuffer(0, frames.data(), 16));
  int restored = 0;
  buffer->SetOnRestore([&](TObject* sender) {
    EXPECT_EQ(sender, buffer);
    ++restored;
  });
  ASSERT_TRUE(buffer->Play(true));
  EXPECT_EQ(rig.Pump16(3), (std::vector<int16_t>{0x10, 0x20, 0x30, 0x40, 0x50, 0x60}));
  // Three frames of 2 channels by 2 bytes give byte position 12.
  EXPECT_EQ(buffer->GetPosition(), 12u);
  // Play on a playing buffer restarts it at position 0.
  ASSERT_TRUE(buffer->Play(false));  // again from the start
  EXPECT_EQ(buffer->GetPosition(), 0u);
  EXPECT_EQ(rig.Pump16(2), (std::vector<int16_t>{0x10, 0x20, 0x30, 0x40}));

  // A lost buffer also stops playing. The next Play restores it and calls OnRestore with the
  // buffer as sender.
  rig.sound->DirectSound()->LoseBuffersForTest();
  EXPECT_TRUE(buffer->IsLost());
  EXPECT_FALSE(buffer->IsPlay());
  EXPECT_TRUE(buffer->Play(false));  // restored on the way
  EXPECT_EQ(restored, 1);
  EXPECT_TRUE(buffer->IsPlay());
  rig.sound->DirectSound()->LoseBuffersForTest();
  // RestoreAllBuffers restores every lost buffer of the device and fires the same handler.
  EXPECT_TRUE(rig.sound->RestoreAllBuffers());
  EXPECT_EQ(restored, 2);
  EXPECT_FALSE(buffer->IsLost());
}

TEST(TDSoundBuffer, DuplicatePlaysTheSameDataOnItsOwn) {
  SoundRig rig;
  TDSoundBuffer* original = rig.sound->CreateBuffer(1, 44100, 16, 4, false, false, false);
  // Two mono frames, 0x1234 and 0x5678, little-endian.
  const std::vector<unsigned char> data = {0x34, 0x12, 0x78, 0x56};
  ASSERT_TRUE(original->WriteBuffer(0, data.data(), 4));
  TDSoundBuffer* copy = original->Duplicate();
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->Owner(), rig.sound);
  // The duplicate is appended to the device's buffer list.
  EXPECT_EQ(rig.sound->Buffers(rig.sound->BufferCount() - 1), copy);
  EXPECT_EQ(copy->Length(), 4u);
  // The copy has its own volume and play state but the same data. Muted at -10000, it mixes to a
  // silent stereo frame.
  ASSERT_TRUE(copy->SetVolume(-10000));
  ASSERT_TRUE(copy->Play(false));
  EXPECT_TRUE(copy->IsPlay());
  EXPECT_FALSE(original->IsPlay());
  EXPECT_EQ(rig.Pump16(1), (std::vector<int16_t>{0, 0}));
  ASSERT_TRUE(original->Play(false));
  // The mono original is mixed into both output channels. The copy is still playing but adds
  // nothing while muted.
  EXPECT_EQ(rig.Pump16(2), (std::vector<int16_t>{0x1234, 0x1234, 0x5678, 0x5678}));

  TDSoundBuffer3D placed(rig.sound, 1, 44100, 16, 4, false);
  ASSERT_TRUE(placed.Created());
  ASSERT_TRUE(placed.Buffer3D());
  TDSoundBuffer3D* placedCopy = placed.Duplicate();
  ASSERT_TRUE(placedCopy);
  EXPECT_TRUE(placedCopy->Buffer3D());
  TDSoundBuffer3D unplaced(rig.sound);
  // Without a created 3D part, SetPosition is ignored and Duplicate returns nullptr.
  unplaced.SetPosition(1, 2, 3);  // no 3D part: nothing
  EXPECT_EQ(unplaced.Duplicate(), nullptr);
}

TEST(TDSoundBuffer, NotifyingBuffersAreNeverStaticAndStaticOnesNeverNotify) {
  SoundRig rig;
  NotifyLog log;
  auto* notifying = new TDSoundBuffer(rig.sound);
  // A handler set before Create overrides the static flag. The buffer is made with position
  // notification and a thread instead.
  notifying->SetStaticFlag(true);
  notifying->SetOnNotify(log.Handler());
  ASSERT_TRUE(notifying->Create(1, 44100, 16, 64, false, false));
  plat::BufferCaps caps;
  ASSERT_TRUE(notifying->Buffer()->GetCaps(&caps));
  EXPECT_EQ(caps.Flags & plat::DSBCAPS_STATIC, 0u);
  EXPECT_NE(caps.Flags & plat::DSBCAPS_CTRLPOSITIONNOTIFY, 0u);
  EXPECT_TRUE(notifying->Thread());
  DestroyObject(notifying);

  // The last CreateBuffer argument asks for a static buffer, which never takes a handler.
  TDSoundBuffer* still = rig.sound->CreateBuffer(1, 44100, 16, 64, false, false, true);
  ASSERT_TRUE(still->Buffer()->GetCaps(&caps));
  EXPECT_NE(caps.Flags & plat::DSBCAPS_STATIC, 0u);
  still->SetOnNotify(log.Handler());
  EXPECT_FALSE(still->OnNotify()) << "ignored on a created static buffer";
  EXPECT_EQ(still->Thread(), nullptr);
  EXPECT_TRUE(still->Play(false));
  EXPECT_TRUE(still->Stop());
  still->SetOnNotify(log.Handler());
  EXPECT_FALSE(still->OnNotify()) << "also later, when not playing";
}

TEST(TDSoundBuffer, ThreadedOneNotifyOnItsOwnThreadWhenPlayEndsByItself) {
  SoundRig rig;
  NotifyLog log;
  TDSoundBuffer* buffer = NotifyingBuffer(rig, log, 1000);
  ASSERT_TRUE(buffer->Play(false));
  // 1500 frames pumped past the 1000-frame buffer end it. The single notification arrives on the
  // buffer's thread.
  rig.Pump(1500);
  EXPECT_FALSE(buffer->IsPlay());
  ASSERT_EQ(log.Calls(), 1);
  EXPECT_NE(log.threads[0], std::this_thread::get_id());

  // Stopped by the caller: nothing.
  ASSERT_TRUE(buffer->Play(false));
  rig.Pump(300);
  // A Stop asked for by the caller sends no notification.
  ASSERT_TRUE(buffer->Stop());
  rig.Pump(1500);
  EXPECT_EQ(log.Calls(), 1);

  // A playing buffer played again restarts without a notification.
  ASSERT_TRUE(buffer->Play(false));
  rig.Pump(300);
  // Each restart at 0 keeps the buffer short of its end; 300 frames per round never reach 1000.
  for (int again = 0; again < 3; ++again) {
    ASSERT_TRUE(buffer->Play(false));
    EXPECT_EQ(buffer->GetPosition(), 0u);
    rig.Pump(300, 100);
  }
  EXPECT_EQ(log.Calls(), 1);
  // Only this uninterrupted run of 1000 frames reaches the end, giving the second call.
  rig.Pump(1000);
  EXPECT_EQ(log.Calls(), 2);
}

TEST(TDSoundBuffer, ThreadedHandlerSetAfterCreationNeedsANotifyingPlatformBuffer) {
  SoundRig rig;
  NotifyLog log;
  // Made without notification: a later handler has nothing to wait on.
  TDSoundBuffer* plain = rig.sound->CreateBuffer(1, 44100, 16, 200, false, false, false);
  // A handler set after Create is ignored when the platform buffer was made without notification.
  plain->SetOnNotify(log.Handler());
  EXPECT_FALSE(plain->OnNotify());
  EXPECT_EQ(plain->Thread(), nullptr);

  // A duplicate of a notifying buffer has the platform's notification but
  // no handler; one set later gets a thread of its own.
  TDSoundBuffer* original = NotifyingBuffer(rig, log, 100);
  // The duplicate shares the notifying platform buffer but has neither handler nor thread.
  TDSoundBuffer* copy = original->Duplicate();
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->Thread(), nullptr);
  ASSERT_TRUE(copy->Play(true));
  // A handler is accepted only while the buffer is stopped; the accepted one starts a thread.
  copy->SetOnNotify(log.Handler());
  EXPECT_FALSE(copy->OnNotify()) << "ignored while playing";
  ASSERT_TRUE(copy->Stop());
  copy->SetOnNotify(log.Handler());
  ASSERT_TRUE(copy->OnNotify());
  ASSERT_TRUE(copy->Thread());
  ASSERT_TRUE(copy->Play(false));
  // 200 frames run the 100-frame copy to its end once.
  rig.Pump(200);
  EXPECT_EQ(log.Calls(), 1);
  // Release ends the thread at once; no callback afterwards.
  copy->Release();
  EXPECT_EQ(copy->Thread(), nullptr);
  EXPECT_FALSE(copy->Created());
}
