/*
 * Tests the TDSound device component: enabling it on a window with an audio output, the format
 * properties of its primary buffer, how and in what order it deletes the buffers it owns, and the
 * factories that build buffers from silence, from raw parameters and from decoded WAV, ADP1 and
 * MP3 sources. Each test builds a SoundRig, which holds a window, a sound device and an output
 * whose opened format and open count can be read back. SoundRig(false) leaves the device disabled,
 * and the default rig enables it. Helper buffers record their destruction in a shared log or
 * refuse their first deletion. A helper stream breaks a decode at a chosen byte position.
 */
#include "media/sound/Zodsound.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/SoundRig.h"
#include "tests/support/SoundTest.h"
#include "core/base/Zolimits.h"
#include "plat/Mpg123Converter.h"
#include "rtl/Types.h"
#include "tools/audiofiles/AudioFiles.h"
#include "tests/support/TestSupport.h"

using namespace DirectX;
using zotest::SoundRig;

namespace {

// A buffer that writes its end into a log.
class TLoggedBuffer : public TDSoundBuffer {
 public:
  // The log is not owned and must outlive the buffer, because the destructor appends to it.
  TLoggedBuffer(TComponent* owner, std::vector<int>* log, int id) : TDSoundBuffer(owner), log_(log), id_(id) {}
  // Appends the id on destruction, so a test can read the order in which the device deleted its
  // buffers.
  ~TLoggedBuffer() override { log_->push_back(id_); }

 private:
  std::vector<int>* log_;
  int id_;
};

// A buffer whose first deletion fails before it starts.
class TStubbornBuffer : public TDSoundBuffer {
 public:
  using TDSoundBuffer::TDSoundBuffer;
  // Throws on the first call only: the flag is cleared before the throw, so a second deletion
  // reaches the base class.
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

// A source that raises once reading reaches a given position.
template <class E>
class TThrowingDeviceStream : public TMemoryStream {
 public:
  // Copies the whole byte image in and rewinds, so reading starts at the first byte of the file.
  TThrowingDeviceStream(const audiofiles::ByteVec& bytes, int64_t at) : at_(at) {
    WriteBuffer(bytes.data(), int64_t(bytes.size()));
    SetPosition(0);
  }
  int64_t Read(void* buffer, int64_t count) override {
    // Raises as soon as a read would end past at_. With at_ 1000, a read of 8 bytes from position
    // 996 throws (996 + 8 = 1004), even though its first bytes lie before the limit.
    if (Position() + count > at_) throw E("the source broke");
    return TMemoryStream::Read(buffer, count);
  }

 private:
  int64_t at_;
};

// Locks the full length from offset 0 and copies only the first region, so the caller gets the
// whole buffer from its start.
std::vector<uint8_t> DeviceContents(TCustomDSoundBuffer* buffer) {
  void *p1, *p2;
  uint32_t n1, n2;
  EXPECT_TRUE(buffer->Buffer()->Lock(0, uint32_t(buffer->Length()), &p1, &n1, &p2, &n2));
  const auto* bytes = static_cast<const uint8_t*>(p1);
  std::vector<uint8_t> copy(bytes, bytes + n1);
  buffer->Buffer()->Unlock(p1, n1, p2, n2);
  return copy;
}

}  // namespace

// Disabled, the device neither plays nor creates buffers. Enabling opens the output at 2 channels,
// 44100 Hz and 16 bits and registers the primary buffer as its only buffer. Disabling unregisters
// that buffer and drops the DirectSound object.
TEST(TDSound, EnablesOnlyOnAWindowAndWithAnOutput) {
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

  // A device whose owner is a plain component, not a windowed control, refuses to enable.
  TComponent plain(nullptr);
  TDSound orphan(&plain);
  orphan.SetEnabled(true);
  EXPECT_FALSE(orphan.Enabled()) << "not a windowed control";

  // With no output factory installed, both enabling and GetCaps fail. The saved factory is put
  // back so that the tests after this one still get an output.
  const plat::AudioOutputFactory saved = plat::SetAudioOutputFactory(nullptr);
  rig.sound->SetEnabled(true);
  EXPECT_FALSE(rig.sound->Enabled()) << "no output to play on";
  DSCAPS caps;
  EXPECT_FALSE(rig.sound->GetCaps(&caps));
  plat::SetAudioOutputFactory(saved);
}

// Out-of-range values are ignored: 3 channels, 24 bits and 0 Hz leave the defaults of 2, 16 and
// 44100.
TEST(TDSound, PropertiesAndThePrimaryFormat) {
  SoundRig rig;
  rig.sound->SetChannels(3);
  rig.sound->SetBitsPerSample(24);
  rig.sound->SetSamplesPerSec(0);
  EXPECT_EQ(rig.sound->Channels(), 2);
  EXPECT_EQ(rig.sound->BitsPerSample(), 16);
  EXPECT_EQ(rig.sound->SamplesPerSec(), 44100u);
  // A format change reopens the output, so the open count is taken here as a baseline for the next
  // check.
  const int opens = rig.out->OpenCount();

  rig.sound->SetSamplesPerSec(22050);
  EXPECT_EQ(rig.out->Format(), (plat::AudioFormat{2, 22050, 16}));
  EXPECT_EQ(rig.out->OpenCount(), opens + 1);
  EXPECT_TRUE(rig.sound->IsPlay()) << "played again after the new format";
  rig.sound->SetChannels(1);
  rig.sound->SetBitsPerSample(8);
  EXPECT_EQ(rig.out->Format(), (plat::AudioFormat{1, 22050, 8}));
  // Stopping before the rate change shows that a reopen keeps the previous play state instead of
  // forcing the buffer to play.
  rig.sound->Stop();
  EXPECT_FALSE(rig.sound->IsPlay());
  rig.sound->SetSamplesPerSec(11025);
  EXPECT_FALSE(rig.sound->IsPlay()) << "a stopped primary buffer stays stopped";
  rig.sound->Play();

  // Use3D can change only while the device is disabled, and the listener appears on the next
  // enable.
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
  // While disabled, GetCaps still answers by opening a device of its own, and it reports the
  // platform's top frequency as the secondary maximum.
  rig.sound->SetEnabled(false);
  caps = DSCAPS{};
  ASSERT_TRUE(rig.sound->GetCaps(&caps)) << "through a device of its own";
  EXPECT_EQ(caps.Size, 96u);
  EXPECT_EQ(caps.MaxSecondarySampleRate, plat::kMaxFrequency);
}

// Ten secondary buffers plus the primary make 11 registered. Disabling must delete them in reverse
// order of creation and leave no owned components.
TEST(TDSound, DisablingDeletesEveryBufferNewestFirst) {
  SoundRig rig;
  std::vector<int> log;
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

// A buffer whose Create failed before the device was enabled is not registered by the later
// enable. It stays owned by the device, so it is destroyed only when the rig leaves scope at the
// closing brace.
TEST(TDSound, ObjectsDroppedByAnEnableStillGoWithTheDevice) {
  std::vector<int> log;
  {
    SoundRig rig(false);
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

// Deletion carries on past a buffer whose destruction throws. The two logged buffers go newest
// first, the exception text reaches the notifier, and the refusing buffer stays owned.
TEST(TDSound, AFailedDeletionIsShownAndTheRestStillGo) {
  zotest::CaptureNotifier notes;
  SoundRig rig;
  std::vector<int> log;
  auto* first = new TLoggedBuffer(rig.sound, &log, 1);
  auto* stubborn = new TStubbornBuffer(rig.sound);
  auto* last = new TLoggedBuffer(rig.sound, &log, 3);
  (void)first;
  (void)last;
  (void)stubborn;
  rig.sound->SetEnabled(false);
  EXPECT_EQ(log, (std::vector<int>{3, 1}));
  EXPECT_EQ(rig.sound->BufferCount(), 0);
  EXPECT_EQ(notes.Texts(), std::vector<AnsiString>{"not yet"});
  // Still owned: the device deletes it when it goes.
}

// One second at the default format is 44100 frames × 2 channels × 2 bytes = 176400 bytes, all of
// them zero.
TEST(TDSound, SilenceOfWholeSeconds) {
  SoundRig rig;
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

  // At 8-bit mono each frame is one byte, so 2 seconds is 2 × 44100 = 88200 bytes.
  rig.sound->SetBitsPerSample(8);
  rig.sound->SetChannels(1);
  TDSoundBuffer* eight = rig.sound->CreateBufferMute(2);
  ASSERT_TRUE(eight);
  EXPECT_EQ(eight->Length(), 88200u);
  EXPECT_EQ(eight->BitsPerSample(), 8);
}

// Buffers from CreateBuffer are owned by the device and default to stereo, with no pan and no
// static flag. With all three trailing flags of the long form set, the buffer has static, pan and
// frequency control.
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
  // A channel count of 3 is refused, and so is a rate of 99 Hz, which is below the mixer's lowest.
  EXPECT_EQ(rig.sound->CreateBuffer(3), nullptr);
  EXPECT_EQ(rig.sound->CreateBuffer(1, 99, 8, 100, false, false, false), nullptr) << "the mixer's lowest rate";
  // The primary buffer plus the two made here; destroying one of them lowers the count.
  EXPECT_EQ(rig.sound->BufferCount(), 3);
  DestroyObject(buffer);
  EXPECT_EQ(rig.sound->BufferCount(), 2);
}

// The decoded format and contents carry over to the buffer, so the bytes of an 8-bit mono WAV
// reach the device unchanged.
TEST(TDSound, DecodingFactoriesMakeBuffersOfTheDecodedFormat) {
  SoundRig rig;
  const audiofiles::ByteVec eightBit = {0x10, 0x80, 0xF0, 0x7F, 0x00, 0xFF, 0x81};
  const auto wave = soundtest::StreamOf(audiofiles::PcmWave(1, 22050, 8, eightBit));
  TDSoundBuffer* buffer = rig.sound->CreateBufferFromWave(wave.get(), true, false, true);
  ASSERT_TRUE(buffer);
  EXPECT_EQ(buffer->Channels(), 1);
  EXPECT_EQ(buffer->SamplesPerSec(), 22050u);
  EXPECT_EQ(buffer->BitsPerSample(), 8);
  EXPECT_TRUE(buffer->PanEnabled());
  EXPECT_TRUE(buffer->StaticFlag());
  EXPECT_EQ(DeviceContents(buffer), eightBit);

  // ADP1 of N samples a channel: channels x N x 2 bytes of 16-bit sound.
  for (const int channels : {1, 2}) {
    SCOPED_TRACE(channels);
    constexpr int kSamples = 1000;
    std::vector<int16_t> pcm;
    // Samples step by 37 and wrap into -2000..1999, which gives varied 16-bit data for the
    // encoder.
    for (int i = 0; i < kSamples * channels; ++i) pcm.push_back(int16_t((i * 37) % 4000 - 2000));
    const auto adp = soundtest::StreamOf(audiofiles::Adp1File(kSamples, 16000, uint16_t(channels),
                                                          audiofiles::Adp1Encode(pcm, channels)));
    TDSoundBuffer* decoded = rig.sound->CreateBufferFromAdp(adp.get(), false, true, false);
    ASSERT_TRUE(decoded);
    // For 2 channels this is 2 × 1000 × 2 = 4000 bytes.
    EXPECT_EQ(decoded->Length(), uint32_t(channels * kSamples * 2));
    EXPECT_EQ(decoded->Channels(), channels);
    EXPECT_EQ(decoded->SamplesPerSec(), 16000u);
    EXPECT_EQ(decoded->BitsPerSample(), 16);
    EXPECT_TRUE(decoded->FreqEnabled());
  }

  // Placed in space: always static, never with pan; stereo is accepted.
  const auto stereo = soundtest::StreamOf(audiofiles::PcmWave(2, 44100, 16, audiofiles::ByteVec(400, 1)));
  // The 3D factory takes only a loop flag, and the buffer comes back static and without pan.
  TDSoundBuffer3D* placed = rig.sound->CreateBuffer3DFromWave(stereo.get(), false);
  ASSERT_TRUE(placed);
  EXPECT_TRUE(placed->Buffer3D());
  EXPECT_TRUE(placed->StaticFlag());
  EXPECT_FALSE(placed->PanEnabled());
  EXPECT_EQ(placed->Length(), 400u);

  // MP3 through the platform's converter: 16-bit sound of the file's rate.
  plat::InstallMpg123Converter();
  const auto mp3 = soundtest::StreamOf(audiofiles::SilentMp3({0xFF, 0xFB, 0x90, 0xC4}, 20));
  // Only the decoded format is checked, because the length depends on the converter.
  TDSoundBuffer* music = rig.sound->CreateBufferFromMp3(mp3.get(), false, false, false);
  ASSERT_TRUE(music);
  EXPECT_EQ(music->BitsPerSample(), 16);
  EXPECT_EQ(music->SamplesPerSec(), 44100u);
  EXPECT_GT(music->Length(), 0u);
}

// Each bad WAV must be refused by both the plain and the 3D factory. Neither may register a buffer
// or make a heap request of 1 MiB or more, so a declared data size is checked before anything is
// allocated for it.
TEST(TDSound, DecodingFactoriesRefuseBadSourcesWithoutLeavingAnything) {
  SoundRig rig;
  const int registered = rig.sound->BufferCount();
  audiofiles::FmtFields fmt;
  fmt.channels = 2;
  fmt.rate = 44100;
  struct Case {
    const char* name;
    audiofiles::ByteVec file;
  };
  const Case cases[] = {
      {"empty data", audiofiles::PcmWave(2, 44100, 16, {})},
      {"not a WAV", audiofiles::ByteVec(64, 'x')},
      {"three channels", audiofiles::PcmWave(3, 44100, 16, audiofiles::ByteVec(600, 0))},
      {"200 MB declared, 64 bytes held",
       audiofiles::RiffWave({{"fmt ", audiofiles::FmtBody(fmt)}, {"data", audiofiles::ByteVec(64, 3), 200u << 20}})},
      {"past the largest buffer",
       audiofiles::RiffWave({{"fmt ", audiofiles::FmtBody(fmt)}, {"data", audiofiles::ByteVec(64, 3), 0x10000000}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto source = soundtest::StreamOf(c.file);
    ResetGlobalHeapLargestRequest();
    EXPECT_EQ(rig.sound->CreateBufferFromWave(source.get(), false, false, false), nullptr);
    // Rewinds, because the first factory has already consumed the stream.
    source->SetPosition(0);
    EXPECT_EQ(rig.sound->CreateBuffer3DFromWave(source.get(), false), nullptr);
    EXPECT_LT(GlobalHeapLargestRequest(), size_t(1) << 20) << "allocated before refusing";
    EXPECT_EQ(rig.sound->BufferCount(), registered);
  }
  {
    // Under a lower cap on sound sizes, a sound above it.
    zolimits::TLimits limits;
    // Lowers the cap on sound sizes to 100 bytes, below the 200 data bytes of the file built next.
    limits.SoundBytes = 100;
    zolimits::TScopedLimits scoped(limits);
    const auto source = soundtest::StreamOf(audiofiles::PcmWave(2, 44100, 16, audiofiles::ByteVec(200, 0)));
    EXPECT_EQ(rig.sound->CreateBufferFromWave(source.get(), false, false, false), nullptr);
  }

  // A source that raises while decoding: null; the game's own exceptions
  // pass through.
  const audiofiles::ByteVec good = audiofiles::PcmWave(2, 44100, 16, audiofiles::ByteVec(4000, 7));
  // Position 1000 lies inside the 4000 data bytes, so the header reads and the data read fails. An
  // Exception turns into a null result, while EGameStop propagates.
  TThrowingDeviceStream<Exception> broken(good, 1000);
  EXPECT_EQ(rig.sound->CreateBufferFromWave(&broken, false, false, false), nullptr);
  TThrowingDeviceStream<EGameStop> ending(good, 1000);
  EXPECT_THROW(rig.sound->CreateBufferFromWave(&ending, false, false, false), EGameStop);
  // At position 20 the header read itself breaks, this time for the streaming factory.
  TThrowingDeviceStream<Exception> brokenHeader(good, 20);
  EXPECT_EQ(rig.sound->CreateStreamFromWave(&brokenHeader, false, false), nullptr);
  TThrowingDeviceStream<EGameStop> endingHeader(good, 20);
  EXPECT_THROW(rig.sound->CreateStreamFromWave(&endingHeader, false, false), EGameStop);
  EXPECT_EQ(rig.sound->BufferCount(), registered);

  // A valid file still yields null from both factories while the device is disabled.
  rig.sound->SetEnabled(false);
  const auto fine = soundtest::StreamOf(good);
  EXPECT_EQ(rig.sound->CreateBufferFromWave(fine.get(), false, false, false), nullptr) << "disabled";
  EXPECT_EQ(rig.sound->CreateStreamFromWave(fine.get(), false, false), nullptr) << "disabled";
}
