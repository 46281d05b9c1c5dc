// The performance screen under test: the game window on headless devices
// with its sound device on a pumped null output, the screen's pictures and
// system sounds in the main archive at the sizes its panels show them, and
// song folders made by the song writer. Ticks are driven by hand: each one
// renders a frame step's worth of sound, settles the sound threads and
// runs the screen's update.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/base/Zomemman.h"
#include "game/screens/perform/MusicUnit.h"
#include "game/shell/GameGlobals.h"
#include "game/shell/flow/ScreenPorts.h"
#include "game/shell/records/GameRecords.h"
#include "plat/AudioOutput.h"
#include "plat/NullOutput.h"
#include "plat/RawKeyboard.h"
#include "plat/WaitSet.h"
#include "tests/support/game/ScreenRig.h"
#include "tools/mkdemo/DemoPerform.h"
#include "tools/songwriter/SongWriter.h"

namespace performtest {

namespace fs = std::filesystem;

// Output frames of one frame tick at 44.1 kHz.
constexpr int kFramesPerTick = 1470;

// HID usages of the keys the tests press.
enum : int32_t {
  kUsageA = 4, kUsageD = 7, kUsageF = 9, kUsageN = 17, kUsageS = 22, kUsageY = 28,
  kUsageEnter = 40, kUsageEscape = 41, kUsageSpace = 44,
};

inline void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

inline void WritePerformFiles(const fs::path& pak) {
  fs::create_directories(pak);
  // The demo data's table, with the writer's formula pixels (the pixel
  // tests read them).
  for (const demo::ScreenPicture& f : demo::PerformPictures()) {
    const int height = f.height * f.blocks;
    WriteFile(pak / f.name, f.name.ends_with(".png") ? songwriter::PngPicture(f.width, height, true)
                                                     : songwriter::BmpPicture(f.width, height, 24));
  }
  const std::string blip = songwriter::AdpSound(songwriter::SquareWave(441, 800, 40), 1, 22050);
  WriteFile(pak / "SysSEPage.adp", blip);
  WriteFile(pak / "SysSEClick01.adp", blip);
}

// A note of the song: its time in play units, its key letter ("" none).
struct SongNote {
  int time;
  std::string key = "A";
  std::string words{};
};

// Notes a tick apart or more, all on the home row (A S D F in turn).
inline std::vector<SongNote> Notes(int count, int first = 6000, int step = 3000) {
  static const char* const keys[] = {"A", "S", "D", "F"};
  std::vector<SongNote> notes;
  for (int i = 0; i < count; ++i) notes.push_back({first + step * i, keys[i % 4]});
  return notes;
}

// The colours of the note sheet's glyph cells and the alphabet's letter
// cells, each its own, so a pixel tells which cell was drawn.
inline uint32_t GlyphColour(int g) { return 0x100000u * uint32_t(g + 1) + 0x07; }
inline uint32_t LetterColour(int k) { return 0x000100u * uint32_t(k + 1) + 0x300000; }

// A song of the given notes over seconds of 44.1 kHz stereo audio, with
// one key sound; its data folder is "song" (free play) or "event".
inline songwriter::TSongFolder PerformSong(const std::string& id, const std::vector<SongNote>& notes,
                                           double seconds = 1.0, const std::string& dataFolder = "song") {
  std::vector<songwriter::TNote> lines;
  for (const SongNote& n : notes) {
    songwriter::TNote line;
    line.time = std::to_string(n.time);
    line.sound = "DO";
    line.key = n.key;
    line.words = n.words;
    lines.push_back(line);
  }
  songwriter::TSongFolder song;
  song.id = id;
  song.dataFolder = dataFolder;
  song.data = {{"SONG.ID", songwriter::SongIdFile(111, id)},
               {"Song.txt", songwriter::SongScript(lines)},
               {"Anime.txt", songwriter::AnimeScript({})}};
  song.keys = {{"DO.WAV", songwriter::WavSound(songwriter::SquareWave(64, 1000, 8))}};
  // Both channels' samples, interleaved.
  const int samples = 2 * int(seconds * 44100);
  song.songWav = songwriter::WavSound(songwriter::SquareWave(samples, 1000, 64), 2, 44100);
  return song;
}

class PerformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetGameRecords();
    zotest::GameRigOptions options;
    options.audioFactory = [this] {
      auto output = std::make_unique<plat::NullOutput>();
      out = output.get();
      return output;
    };
    rig = std::make_unique<zotest::ScreenRig>(std::vector<zotest::ScreenPicture>{}, options);
    WritePerformFiles(Pak());
    rig->Step();
    records_ = MemMan->Count();
  }
  void TearDown() override {
    if (MusicUnit != nullptr) Drop();
    rig.reset();
    ResetGameRecords();
  }

  fs::path Folder() const { return rig->GetShell().rig.Folder(); }
  fs::path Pak() const { return Folder() / "VL_Pak"; }
  void WriteSong(const songwriter::TSongFolder& song) {
    ASSERT_TRUE(songwriter::WriteSongFolder(Folder(), song));
  }

  // Made through the memory manager into its global, as the game makes it.
  TMusicUnit* Make() {
    MusicUnit = MemMan->CreateVCL<TMusicUnit>();
    return MusicUnit;
  }
  bool Setup(const std::string& id = "DEMO") { return MusicUnit->Setup(rig->Files(), TSongID(id)); }
  // Stopped, released and deleted; every record the screen made is gone.
  void Drop() {
    MusicUnit->StopSong();
    MusicUnit->Release();
    MemMan->Delete(MusicUnit);
    rig->Form()->StopSystemSe();
    EXPECT_EQ(MemMan->Count(), records_) << "records left by the screen";
  }

  // One frame tick: the sound of a tick rendered and settled, then the
  // update with ticks.
  void Tick(int ticks = 1) {
    out->Render(kFramesPerTick * ticks);
    ASSERT_TRUE(plat::WaitSet::Settle(std::chrono::seconds(10)));
    MusicUnit->Update(ticks);
  }
  // Ticks until the state is not state any more, at most max.
  bool TickWhile(int8_t state, int max = 2000) {
    for (int i = 0; i < max && MusicUnit->State() == state; ++i) Tick();
    return MusicUnit->State() != state;
  }
  // Start, then ticks up to play.
  void StartToPlay() {
    MusicUnit->Start();
    ASSERT_TRUE(TickWhile(kStateOpening));
    ASSERT_TRUE(TickWhile(kStateBefore));
    ASSERT_EQ(MusicUnit->State(), kStatePlay);
  }

  // A key change stamped now, as the window's listener hands it over.
  void Key(int32_t usage, bool down) {
    plat::UiEvent e;
    e.kind = down ? plat::UiEventKind::KeyDown : plat::UiEventKind::KeyUp;
    e.usage = usage;
    e.stampNs = plat::GetClock()->NowNs();
    rig->Form()->Keyboard()->Feed(e);
  }
  void Press(int32_t usage) {
    Key(usage, true);
    Key(usage, false);
  }

  std::vector<std::string> Exits() const {
    std::vector<std::string> exits;
    for (const std::string& e : rig->Events())
      if (e.starts_with("exit ")) exits.push_back(e);
    return exits;
  }

  std::unique_ptr<zotest::ScreenRig> rig;
  plat::NullOutput* out = nullptr;

 private:
  size_t records_ = 0;
};

}  // namespace performtest
