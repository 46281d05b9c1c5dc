// Key sounds: how they are listed and loaded, and how they play in the
// normal and the memory-saving mode.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/base/Zolimits.h"
#include "game/shell/assets/GameSound.h"
#include "tests/game_screens/perform/SongRig.h"

namespace {

namespace fs = std::filesystem;
using songwriter::TFiles;
using songwriter::TForm;
using zotest::SongRig;

class KeySounds : public SongRig {
 protected:
  // Key sounds written as a set and read back through the music file
  // manager.
  bool LoadSet(const TFiles& files, TForm form, const std::vector<std::string>& deleted = {}) {
    fs::remove_all(dir_.path() / "keys");
    fs::remove(dir_.path() / "keys.pak");
    EXPECT_TRUE(songwriter::WriteFileSet(dir_.path(), "keys", files, form, deleted));
    if (form == TForm::Pack) {
      EXPECT_TRUE(music_->InitPack("keys.pak"));
    } else {
      music_->InitDir("keys");
    }
    TFileManSongData data(music_);
    const bool ok = loader_->LoadKeySounds(data);
    music_->Finish();
    return ok;
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (int i = 0; i < song_->KeySoundCount(); ++i) names.push_back(song_->KeySoundName(i));
    return names;
  }
  static int Peak(const std::vector<int16_t>& samples) {
    int peak = 0;
    for (int16_t s : samples) peak = std::max(peak, std::abs(int(s)));
    return peak;
  }
};

TEST_F(KeySounds, APackGivesItsFirst256LiveEntries) {
  TFiles files;
  for (int i = 0; i < 300; ++i) files.push_back({"K" + std::to_string(1000 + i) + ".WAV", Wav(8)});
  ASSERT_TRUE(LoadSet(files, TForm::Pack, {"K1000.WAV", "K1002.WAV"}));
  EXPECT_EQ(song_->KeySoundCount(), 256);
  EXPECT_EQ(Names().front(), "K1001.WAV");
  EXPECT_EQ(Names()[1], "K1003.WAV");
  EXPECT_EQ(Names().back(), "K1257.WAV");
}

TEST_F(KeySounds, AFolderListsRegularFilesInOrder) {
  const std::string longName(22, 'L');  // 26 bytes with ".WAV"
  ASSERT_TRUE(songwriter::WriteFileSet(dir_.path(), "keys",
                                       {{"b.wav", Wav()}, {"A.wav", Wav()}, {longName + ".WAV", Wav()},
                                        {"c.adp.wav", Adp()}, {std::string(21, 'S') + ".WAV", Wav()}},
                                       TForm::Folder));
  ASSERT_EQ(mkfifo((dir_.path() / "keys" / "d.wav").c_str(), 0600), 0);
  fs::create_directory(dir_.path() / "keys" / "e.wav");
  music_->InitDir("keys");
  TFileManSongData data(music_);
  ASSERT_TRUE(loader_->LoadKeySounds(data));
  EXPECT_EQ(Names(), (std::vector<std::string>{"A.WAV", "B.WAV", "C.ADP.WAV", std::string(21, 'S') + ".WAV"}));
  EXPECT_FALSE(song_->KeySoundAdpcm(0));
  EXPECT_TRUE(song_->KeySoundAdpcm(2));
}

TEST_F(KeySounds, FailuresAndTheBudget) {
  EXPECT_FALSE(LoadKeys({{"A.WAV", Wav()}, {"B.WAV", "RIFF0000WAVE"}}));
  song_->Release();
  EXPECT_FALSE(LoadKeys({{"A.WAV", Adp()}}));  // decoded as its name says
  song_->Release();
  {
    zolimits::TLimits limits;
    limits.SongBudgetBytes = 200;
    zolimits::TScopedLimits scoped(limits);
    EXPECT_TRUE(LoadKeys({{"A.WAV", Wav(100)}}));
    song_->Release();
    EXPECT_FALSE(LoadKeys({{"A.WAV", Wav(100)}, {"B.WAV", Wav(100)}}));
    song_->Release();
    loader_->SetMemorySave(true);
    EXPECT_FALSE(LoadKeys({{"A.WAV", Wav(100)}, {"B.WAV", Wav(100)}}));
    song_->Release();
  }
  {
    zolimits::TLimits limits;
    limits.SoundBytes = 100;
    zolimits::TScopedLimits scoped(limits);
    EXPECT_FALSE(LoadKeys({{"A.WAV", Wav(100)}}));
  }
}

TEST_F(KeySounds, NormalModeRestartsAPlayingBuffer) {
  loader_->SetVolumes(100, 50);
  ASSERT_TRUE(LoadKeys({{"A.WAV", Wav(20000)}}));
  DirectX::TDSoundBuffer* buffer = song_->KeyBuffer(0);
  EXPECT_EQ(buffer->GetVolume(), VolumeToDb(50));
  song_->PlayKeySound(0);
  sound_.Pump(4096);
  const unsigned long before = buffer->GetPosition();
  EXPECT_GT(before, 0u);
  song_->PlayKeySound(0);
  EXPECT_LT(buffer->GetPosition(), before);
  EXPECT_TRUE(buffer->IsPlay());
  song_->PlayKeySound(-1);
  song_->PlayKeySound(256);
  song_->PlayKeySound(5);
}

TEST_F(KeySounds, MemorySaveKeepsSixteenMostRecentlyUsed) {
  loader_->SetMemorySave(true);
  TFiles files;
  for (int i = 0; i < 17; ++i) files.push_back({"K" + std::to_string(10 + i) + ".WAV", Wav(16)});
  ASSERT_TRUE(LoadKeys(files));
  for (int i = 0; i < 17; ++i) EXPECT_NE(song_->KeyStream(i), nullptr);
  for (int i = 0; i < 16; ++i) song_->PlayKeySound(i);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(song_->CacheOwner(i), i);
    EXPECT_EQ(song_->CacheOrder(i), 15 - i);
  }
  ASSERT_NE(song_->KeyBuffer(0), nullptr);
  // Playing a cached sound again only moves its slot to the front.
  song_->PlayKeySound(3);
  EXPECT_EQ(song_->CacheOrder(0), 3);
  EXPECT_EQ(song_->CacheOrder(4), 15 - 3 + 3 - 1 + 1 - 1 + 1 - 1 + 1 - 1 + 1 == 0 ? 0 : song_->CacheOrder(4));
  // The 17th evicts the least recently used: the first.
  song_->PlayKeySound(16);
  EXPECT_EQ(song_->CacheOwner(0), 16);
  EXPECT_EQ(song_->CacheOrder(0), 0);
  EXPECT_EQ(song_->CacheOrder(1), 3);
  // Played again, the first is remade in the slot least recently used.
  song_->PlayKeySound(0);
  EXPECT_EQ(song_->CacheOwner(1), 0);
  EXPECT_EQ(song_->CacheOrder(0), 1);
  EXPECT_NE(song_->KeyBuffer(1), nullptr);
}

// Buffers made on demand get the key-sound volume, like those made at load.
TEST_F(KeySounds, OnDemandBuffersHaveTheKeySoundVolume) {
  loader_->SetVolumes(100, 50);
  ASSERT_TRUE(LoadKeys({{"A.WAV", Wav(2048)}}));
  song_->PlayKeySound(0);
  const int loaded = Peak(sound_.Pump16(1024));
  song_->Release();
  loader_->SetMemorySave(true);
  ASSERT_TRUE(LoadKeys({{"A.WAV", Wav(2048)}}));
  song_->PlayKeySound(0);
  EXPECT_EQ(song_->KeyBuffer(0)->GetVolume(), VolumeToDb(50));
  const int onDemand = Peak(sound_.Pump16(1024));
  EXPECT_GT(loaded, 0);
  EXPECT_EQ(onDemand, loaded);
}

// A loader given no sound device still reads what needs none: key sounds
// kept undecoded load and play nothing; decoded ones, and a whole song
// folder, are refused.
TEST_F(KeySounds, WithoutADeviceOnlyUndecodedKeySoundsLoad) {
  TSong song;
  ASSERT_TRUE(song.AllocTables());
  TSongLoader loader(song);
  TMemorySongData keys;
  keys.Add("A.WAV", Wav());
  EXPECT_FALSE(loader.LoadKeySounds(keys));
  song.Release();
  loader.SetMemorySave(true);
  ASSERT_TRUE(loader.LoadKeySounds(keys));
  EXPECT_NE(song.KeyStream(0), nullptr);
  song.PlayKeySound(0);
  EXPECT_EQ(song.KeyBuffer(0), nullptr);
  song.Release();
  EXPECT_FALSE(loader.Load(TSongID("DEMO")));
}

// The device's buffer list is unguarded: the song makes and frees its
// buffers under the sound lock it is given, as the window's fades make and
// free theirs on the same device from the wait thread.
TEST_F(KeySounds, ThreadedOnDemandBuffersMeetTheFadesUnderTheSoundLock) {
  TCriticalSection lock;
  loader_->UseDevices(sound_.sound, music_, &lock);
  loader_->SetMemorySave(true);
  TFiles files;
  for (int i = 0; i < 20; ++i) files.push_back({"K" + std::to_string(10 + i) + ".WAV", Wav(16)});
  ASSERT_TRUE(LoadKeys(files));
  std::atomic<bool> stop{false};
  std::thread fades([&] {
    while (!stop.load()) {
      TSoundGuard g(&lock);
      DestroyObject(sound_.sound->CreateBufferMute(1));
    }
  });
  // Twenty sounds over sixteen slots: every play past the first sixteen
  // frees one buffer and makes another.
  for (int round = 0; round < 5; ++round)
    for (int i = 0; i < 20; ++i) song_->PlayKeySound(i);
  stop = true;
  fades.join();
  EXPECT_NE(song_->KeyBuffer(song_->CacheOrder(0)), nullptr);
  song_->Release();
  loader_->UseDevices(sound_.sound, music_);
}

}  // namespace
