#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "game/shell/window/GameForm.h"
#include "tools/audiofiles/AudioFiles.h"
#include "tests/support/game/GameRig.h"

namespace {

// The window's sound operations reach its channels: the silent buffer made
// when shown, the BGM from the "BGM" folder, its fade driven by the frame
// update, and every channel freed when the window is hidden.
TEST(GameFormSound, TheWindowPlaysFadesAndReleasesItsChannels) {
  zotest::GameRig rig;
  TGameForm& form = *rig.MakeForm();
  // Before the window is shown there is no silent buffer yet, but the
  // volumes are there to be loaded.
  form.SetBgmVolume(60);
  EXPECT_EQ(form.GetBgmVolume(), 60);
  form.FormShow();
  ASSERT_NE(form.Sound().SilentBuffer, nullptr);

  std::filesystem::create_directories(rig.Folder() / "BGM");
  const audiofiles::ByteVec wave = audiofiles::PcmWave(2, 44100, 16, audiofiles::ByteVec(44100 * 4, 0));
  std::ofstream(rig.Folder() / "BGM" / "Track03.bgm", std::ios::binary)
      .write(reinterpret_cast<const char*>(wave.data()), std::streamsize(wave.size()));

  ASSERT_TRUE(form.PlayBgm(3, true, false));
  EXPECT_TRUE(form.IsBgmPlaying());
  EXPECT_EQ(form.GetBgmTrack(), 3);
  form.StopBgm(true);
  EXPECT_EQ(form.Sound().BgmFadeVolume, 60);
  form.UpdateFrame(29);
  EXPECT_EQ(form.Sound().BgmFadeVolume, 2);
  form.UpdateFrame(1);
  EXPECT_EQ(form.Sound().BgmStream[0], nullptr);
  EXPECT_EQ(form.Sound().BgmStream[1], nullptr);

  ASSERT_TRUE(form.PlayBgm(3, false, false));
  form.FormHide();
  EXPECT_EQ(form.Sound().SilentBuffer, nullptr);
  EXPECT_EQ(form.Sound().BgmFile[0], nullptr);
  EXPECT_EQ(form.Sound().BgmFile[1], nullptr);
  rig.DropForm();
}

}  // namespace
