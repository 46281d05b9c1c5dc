// LoadAnimeScript on any text (the input up to its first NUL; the rest is
// every ".def" file), over a sound device on the null output. Whatever
// loads, every sprite stays inside its sheet, and every section then runs
// to its end handing the stage only indexes inside their tables.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/game/screens/perform/SongFuzz.h"
#include "media/sound/Zodsound.h"
#include "plat/NullOutput.h"
#include "rtl/Controls.h"

namespace {

// Stage that checks each index argument it is handed against the size of its table, aborting on
// any value outside 0 .. count - 1, and counts the checks in calls.
class CheckingStage : public IMusicStage {
 public:
  void ShowPictureSlot(int32_t slot, int32_t) override { Check(slot, kPictureSlots); }
  void ShowBackgroundAnimation(int32_t a, int32_t) override { Check(a, kAnimations); }
  void SetCharacterSprite(int32_t c, int32_t s) override {
    Check(c, kCharacters);
    Check(s, kSprites);
  }
  void SetCharacterInterrupt(int32_t c, int32_t s) override {
    Check(c, kCharacters);
    Check(s, kSprites);
  }
  void MoveCharacter(int32_t c, int32_t, int32_t, int32_t) override { Check(c, kCharacters); }
  void PlayWave(int32_t w) override { Check(w, kWaves); }
  int calls = 0;

 private:
  void Check(int32_t v, int32_t count) {
    ++calls;
    if (v < 0 || v >= count) std::abort();
  }
};

DirectX::TDSound* Device() {
  // Made once for the process. The null output factory is installed before the device is made, so
  // the device never reaches real sound hardware.
  static DirectX::TDSound* sound = [] {
    plat::SetAudioOutputFactory([] { return std::make_unique<plat::NullOutput>(); });
    auto* window = new TWinControl(nullptr);
    auto* device = new DirectX::TDSound(window);
    device->SetEnabled(true);
    return device;
  }();
  return sound;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The song and its tables are made once and reused, while each input gets a fresh loader over
  // new files.
  static TSong* song = songfuzz::MakeSong();
  TSongLoader loader(*song, Device());
  const char* text = reinterpret_cast<const char*>(data);
  const void* nul = std::memchr(data, 0, size);
  // Offset of the first NUL, or the whole size without one. For the bytes a, b, NUL, c, d, split
  // is 2, so Anime.txt is "ab" and every .def file is "cd".
  const size_t split = nul != nullptr ? size_t(static_cast<const uint8_t*>(nul) - data) : size;
  TMemorySongData files;
  files.Add("Anime.txt", std::string(text, split));
  files.AddEnding(".def", split < size ? std::string(text + split + 1, size - split - 1) : std::string());
  songfuzz::ServeSongFiles(files);
  loader.UseSongData(&files);
  CheckingStage stage;
  loader.UseStage(&stage);
  loader.LoadAnimeScript();

  for (int c = 0; c < kCharacters; ++c) {
    for (const TCharSprite& s : song->Character(c).Sprites) songfuzz::CheckSprite(s);
    songfuzz::CheckSprite(song->Character(c).Miss);
  }
  for (int a = 0; a < kAnimations; ++a) {
    if (song->Animation(a).FrameCount < 0 || song->Animation(a).FrameCount > kAnimationFrames) std::abort();
  }
  // Every section runs once with the flags false, true, false and once with true, false, true,
  // each pass on a timeline taken again from the song.
  for (bool playing : {false, true}) {
    TMusicTimeline timeline = song->Timeline();
    for (int s = 0; s < kTimelineSections; ++s) {
      timeline.SetSection(s);
      for (int steps = 0; timeline.Position() != -1; ++steps) {
        // A section that takes more steps than the timeline has words never reaches -1, and that
        // counts as a hang.
        if (steps > kTimelineWords) std::abort();
        timeline.CommandTime();
        timeline.ExecuteCommand(s, stage, {playing, !playing, playing});
      }
    }
  }
  song->Release();
  return 0;
}
