// A song under test: the game's memory manager and picture depth without a
// window, a sound device on the pumped null output, a music file manager,
// a program folder (the current folder while the test runs) for the song
// folders the writer makes, a song with its tables and its loader, and a
// performance screen (not set up) for the tests that play a song on it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "game/screens/perform/MusicUnit.h"
#include "game/screens/perform/song/Song.h"
#include "game/screens/perform/song/SongData.h"
#include "game/screens/perform/song/SongLoader.h"
#include "game/shell/GameGlobals.h"
#include "tests/support/SoundRig.h"
#include "tests/support/TestSupport.h"
#include "tools/songwriter/SongWriter.h"

namespace zotest {

class SongRig : public ::testing::Test {
 protected:
  void SetUp() override {
    previousDir_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    owner_ = std::make_unique<TComponent>(nullptr);
    savedMemMan_ = MemMan;
    savedDepth_ = PixelBytes.load();
    MemMan = new TMemMan(owner_.get());
    PixelBytes = 3;
    music_ = new TFileMan(owner_.get());
    unit_ = new TMusicUnit(owner_.get());
    unit_->UseDevices(sound_.sound, music_);
    ASSERT_TRUE(unit_->Song().AllocTables());
    song_ = std::make_unique<TSong>();
    ASSERT_TRUE(song_->AllocTables());
    loader_ = std::make_unique<TSongLoader>(*song_, sound_.sound, music_);
    screenLoader_ = std::make_unique<TSongLoader>(unit_->Song(), sound_.sound, music_);
    baseline_ = MemMan->Count();
  }
  void TearDown() override {
    // Every load, whatever its end, is undone by the song's Release alone.
    song_->Release();
    unit_->ReleaseSong();
    EXPECT_EQ(MemMan->Count(), baseline_);
    screenLoader_.reset();
    loader_.reset();
    song_.reset();
    DestroyObject(unit_);
    EXPECT_EQ(MemMan->Count(), 0u);
    owner_.reset();
    MemMan = savedMemMan_;
    PixelBytes = savedDepth_;
    std::filesystem::current_path(previousDir_);
  }

  // Loads the given key sounds (name, file) from memory.
  bool LoadKeys(const songwriter::TFiles& keys) {
    TMemorySongData data;
    for (const auto& [name, bytes] : keys) data.Add(name, bytes);
    return loader_->LoadKeySounds(data);
  }
  // A short WAV or ADP1 key sound.
  static std::string Wav(int frames = 64) { return songwriter::WavSound(songwriter::SquareWave(frames, 8000, 8)); }
  static std::string Adp(int frames = 64) { return songwriter::AdpSound(songwriter::SquareWave(frames, 8000, 8)); }

  SoundRig sound_;
  TempDir dir_;
  std::filesystem::path previousDir_;
  std::unique_ptr<TComponent> owner_;
  TMemMan* savedMemMan_ = nullptr;
  int savedDepth_ = 3;
  TFileMan* music_ = nullptr;
  TMusicUnit* unit_ = nullptr;
  std::unique_ptr<TSong> song_;
  std::unique_ptr<TSongLoader> loader_;
  // A loader into the screen's song.
  std::unique_ptr<TSongLoader> screenLoader_;
  size_t baseline_ = 0;
};

// Every call of the stage, as text.
class RecordingStage : public IMusicStage {
 public:
  void ShowPictureSlot(int32_t slot, int32_t fade) override { Log("BGPIC", {slot, fade}); }
  void ShowBackgroundAnimation(int32_t a, int32_t fade) override { Log("BGANIM", {a, fade}); }
  void SetCharacterSprite(int32_t c, int32_t s) override { Log("CHAR", {c, s}); }
  void SetCharacterInterrupt(int32_t c, int32_t s) override { Log("CINT", {c, s}); }
  void MoveCharacter(int32_t c, int32_t x, int32_t y, int32_t t) override { Log("POS", {c, x, y, t}); }
  void PlayWave(int32_t w) override { Log("WAVE", {w}); }

  std::vector<std::string> calls;

 private:
  void Log(const char* op, std::initializer_list<int32_t> args) {
    std::string s = op;
    for (int32_t a : args) s += " " + std::to_string(a);
    calls.push_back(s);
  }
};

}  // namespace zotest
