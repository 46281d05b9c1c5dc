// The song screens' test fixture: the menus' rig with the three screens'
// placeholder files, song folders written below the game folder (the
// working folder) and the switch MusicSongAll put back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "game/shell/records/Switches.h"
#include "tests/game_screens/menus/MenuRig.h"
#include "tests/support/game/SongMenuPictures.h"
#include "tools/songwriter/SongTexts.h"
#include "tools/songwriter/SongWriter.h"

namespace menutest {

// A valid song: its "SONG.ID" names id, with the three menu pictures.
// folder is the folder's name on disk (id when empty).
inline songwriter::TSongFolder MenuSong(const std::string& id, const std::string& folder = "") {
  songwriter::TSongFolder song;
  song.id = folder.empty() ? id : folder;
  song.data = {{"SONG.ID", songwriter::SongIdFile(111, id)},
               {"songtitle.png", songwriter::PngPicture(360, 148, false)},
               {"songdata.png", songwriter::PngPicture(254, 187, false)},
               {"songname.png", songwriter::PngPicture(172, 32, true)}};
  return song;
}

class SongMenuTest : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    zotest::WriteSongMenuFiles(Pak());
    for (uint8_t& a : SysData.SongAvailable) a = 0;
  }
  void TearDown() override {
    MusicSongAll = false;
    MenuTest::TearDown();
  }

  static songwriter::TSongFolder Song(const std::string& id, const std::string& folder = "") {
    return MenuSong(id, folder);
  }
  void WriteSong(const songwriter::TSongFolder& song) {
    ASSERT_TRUE(songwriter::WriteSongFolder(Folder(), song));
  }
  void WriteSong(const std::string& id) { WriteSong(Song(id)); }
  std::filesystem::path SongFolder(const std::string& folder) { return Folder() / "Song" / folder; }
};

}  // namespace menutest
