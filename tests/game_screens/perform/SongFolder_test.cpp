// Song folders: the validity check, the song's pictures, and opening a
// song for the performance.
#include "game/screens/perform/song/SongFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/base/Zolimits.h"
#include "game/shell/assets/GameSound.h"
#include "game/shell/assets/Pictures.h"
#include "tests/game_screens/perform/SongRig.h"

namespace {

namespace fs = std::filesystem;
using songwriter::TForm;
using songwriter::TSongFolder;
using zotest::SongRig;

class SongFolders : public SongRig {
 protected:
  // A song with valid data, two key sounds and its audio.
  static TSongFolder Demo(const std::string& id = "DEMO") {
    TSongFolder song;
    song.id = id;
    // Order matters here: other tests reach SONG.ID as data[0], Song.txt as data[1] and Anime.txt
    // as data[2], and pop_back drops curtain.png.
    song.data = {{"SONG.ID", songwriter::SongIdFile(111, id)},
                 {"Song.txt", songwriter::SongScript({{"100", "0", "DO", "A", "la"}, {"200", "0", "RE", "S"}})},
                 {"Anime.txt", songwriter::AnimeScript({{"WAVE,0,DO.WAV"}, {"0,WAVE,0"}})},
                 {"DO.WAV", Wav(300)},
                 {"curtain.png", songwriter::PngPicture(48, 18, true)}};
    // The key sounds also hold a DO.WAV, a third the length of the data one, so a loaded buffer
    // shows which side it came from.
    song.keys = {{"DO.WAV", Wav(100)}, {"RE.ADP", Adp()}};
    song.songWav = songwriter::WavSound(songwriter::SquareWave(4096, 1000, 64), 2, 44100);
    return song;
  }
  void Write(const TSongFolder& song) { ASSERT_TRUE(songwriter::WriteSongFolder(dir_.path(), song)); }
  fs::path Folder(const std::string& id = "DEMO") const { return dir_.path() / "Song" / id; }
  // Releasing first gives each load an empty song; loader_ fills song_, not the performance
  // screen's song.
  bool Open(const std::string& id = "DEMO") {
    song_->Release();
    return loader_->Load(TSongID(id));
  }
};

TEST_F(SongFolders, ValidityTable) {
  using songwriter::Lines;
  struct Case {
    const char* name;
    std::string songId;  // "SONG.ID" text
    bool ok;
  };
  // In these rows a SONG.ID passes with versions 100 to 111 and an id line that begins with the
  // upper-case id, even with text after it; seven lines, a lower-case or three-letter id and an
  // empty file fail.
  const Case cases[] = {
      {"valid", songwriter::SongIdFile(111, "DEMO"), true},
      {"7 lines", songwriter::SongIdFile(111, "DEMO", 7), false},
      {"first line of 8", Lines({"VER1.111", "DEMO", "-", "-", "-", "-", "-", "-"}), false},
      {"lower-case id line", songwriter::SongIdFile(111, "demo"), false},
      {"id line with more after it", songwriter::SongIdFile(111, "DEMO and more"), true},
      {"short id line", songwriter::SongIdFile(111, "DEM"), false},
      {"version 99", songwriter::SongIdFile(99, "DEMO"), false},
      {"version 100", songwriter::SongIdFile(100, "DEMO"), true},
      {"version 112", songwriter::SongIdFile(112, "DEMO"), false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts from no Song folder, so none of the last row's files are left to read.
    fs::remove_all(dir_.path() / "Song");
    TSongFolder song = Demo();
    song.data = {{"SONG.ID", c.songId}};
    Write(song);
    EXPECT_EQ(IsValidSongFolder(false, TSongID("DEMO")), c.ok);
    // Asking with a lower-case id gives the same answer.
    EXPECT_EQ(IsValidSongFolder(false, TSongID("demo")), c.ok);
  }
  fs::remove_all(dir_.path() / "Song");
  Write(Demo());
  // Even with a valid DEMO on disk, an empty id and an id with no folder are refused.
  EXPECT_FALSE(IsValidSongFolder(false, TSongID()));
  EXPECT_FALSE(IsValidSongFolder(false, TSongID("NONE")));
  EXPECT_EQ(MemMan->Count(), baseline_);
}

TEST_F(SongFolders, PackComesFirstAndStoryDataOnlyWhenAllowed) {
  TSongFolder song = Demo();
  song.data = {{"SONG.ID", songwriter::SongIdFile(111, "DEMO")}};
  song.dataForm = TForm::Pack;
  Write(song);
  // A broken SONG.ID in folder form now sits beside the valid pack and the check still passes, so
  // the pack is read first.
  ASSERT_TRUE(songwriter::WriteFileSet(Folder(), "song", {{"SONG.ID", "broken"}}, TForm::Folder));
  EXPECT_TRUE(IsValidSongFolder(false, TSongID("DEMO")));
  // With the pack gone, only the broken folder is left, and it fails even when story data is
  // allowed.
  fs::remove(Folder() / "song.pak");
  EXPECT_FALSE(IsValidSongFolder(true, TSongID("DEMO")));

  TSongFolder story = Demo("VL01");
  story.dataFolder = "event";
  story.data = {{"SONG.ID", songwriter::SongIdFile(111, "VL01")}};
  // Data under the "event" folder counts only when the first argument is true, in folder form and
  // in pack form alike.
  Write(story);
  EXPECT_FALSE(IsValidSongFolder(false, TSongID("VL01")));
  EXPECT_TRUE(IsValidSongFolder(true, TSongID("VL01")));
  story.dataForm = TForm::Pack;
  fs::remove_all(Folder("VL01"));
  Write(story);
  EXPECT_TRUE(IsValidSongFolder(true, TSongID("VL01")));
}

TEST_F(SongFolders, HostileSongIdFilesAreRefused) {
  Write(Demo());
  const fs::path id = Folder() / "song" / "SONG.ID";
  // A large sparse file is refused by its size.
  fs::resize_file(id, 10 << 20);
  EXPECT_FALSE(IsValidSongFolder(false, TSongID("DEMO")));
  // A FIFO is refused at once, without waiting for a writer.
  fs::remove(id);
  ASSERT_EQ(mkfifo(id.c_str(), 0600), 0);
  EXPECT_FALSE(IsValidSongFolder(false, TSongID("DEMO")));
  // An unsafe identifier never reaches the disk.
  EXPECT_FALSE(IsValidSongFolder(true, TSongID("a/bc")));
  // The cap is checked before anything is read.
  TMemorySongData data;
  data.Add("SONG.ID", std::string(10 << 20, 'x'));
  AnsiString text;
  // With the SONG.ID limit as the cap, the read fails and OpenCount stays 0.
  EXPECT_FALSE(data.ReadWhole("SONG.ID", zolimits::Limits().SongIdBytes, text));
  EXPECT_EQ(data.OpenCount(), 0);
  // With a cap of the full 10 << 20 bytes the same entry reads, so only the cap refused it.
  EXPECT_TRUE(data.ReadWhole("SONG.ID", 10 << 20, text));
}

// A song left out of the lists because its data does not load is told on
// stderr, one line naming the folder and the file, and once a run.
TEST_F(SongFolders, AFolderLeftOutOfTheListsIsToldOnce) {
  struct Case {
    const char* id;
    std::function<void(TSongFolder&)> make;  // null: no folder at all
    std::function<void()> damage;
    bool listed;
    std::string line;  // "" none
  };
  const auto pack = [](TSongFolder& song) { song.dataForm = TForm::Pack; };
  // CUTP cuts its pack to half, NOID has a pack without SONG.ID, and BADI has a folder SONG.ID
  // naming another id; each line names the folder and the file that fails.
  const Case cases[] = {
      {"CUTP", pack, [&] { fs::resize_file(Folder("CUTP") / "song.pak", fs::file_size(Folder("CUTP") / "song.pak") / 2); },
       false, "vessaline: Song list: Song/CUTP is left out: Song/CUTP/song.pak does not load\n"},
      {"NOID", [&](TSongFolder& song) { pack(song); song.data.erase(song.data.begin()); }, nullptr, false,
       "vessaline: Song list: Song/NOID is left out: SONG.ID in Song/NOID/song.pak does not load\n"},
      {"BADI", [](TSongFolder& song) { song.data[0].second = songwriter::SongIdFile(111, "XXXX"); }, nullptr, false,
       "vessaline: Song list: Song/BADI is left out: Song/BADI/song/SONG.ID does not load\n"},
      {"GOOD", [](TSongFolder&) {}, nullptr, true, ""},
      {"NONE", nullptr, nullptr, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // NONE has no make, so no folder is written and it is left out without a line.
    if (c.make) {
      TSongFolder song = Demo(c.id);
      c.make(song);
      Write(song);
    }
    if (c.damage) c.damage();
    testing::internal::CaptureStderr();
    EXPECT_EQ(IsListedSongFolder(TSongID(c.id)), c.listed);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
    // The lists are made again each time a menu opens: told once.
    testing::internal::CaptureStderr();
    EXPECT_EQ(IsListedSongFolder(TSongID(c.id)), c.listed);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
  EXPECT_EQ(MemMan->Count(), baseline_);
}

TEST_F(SongFolders, SongPictureComesFromAValidFolder) {
  TSongFolder song = Demo();
  song.data.push_back({"songname.png", songwriter::PngPicture(20, 10, false)});
  Write(song);
  TZoRGBPanel panel(nullptr);
  // The picture comes from the song data of a valid folder; its width of 20 shows the file was
  // decoded.
  ASSERT_TRUE(LoadSongPicture(&panel, "songname.png", TSongID("DEMO")));
  ASSERT_NE(panel.Image(), nullptr);
  EXPECT_EQ(panel.Image()->Width(), 20);
  // A missing file fails and leaves the panel with no image, so the picture loaded just before is
  // gone.
  EXPECT_FALSE(LoadSongPicture(&panel, "none.png", TSongID("DEMO")));
  EXPECT_EQ(panel.Image(), nullptr);
  EXPECT_FALSE(LoadSongPicture(&panel, "songname.png", TSongID("NONE")));
  FreePanelPicture(&panel);
}

TEST_F(SongFolders, LoadSongOpensEverythingInOrder) {
  // Data and key sounds are written in the same form in each pass, so both the folder path and the
  // pack path are loaded.
  for (TForm form : {TForm::Folder, TForm::Pack}) {
    SCOPED_TRACE(form == TForm::Pack ? "pack" : "folder");
    fs::remove_all(dir_.path() / "Song");
    TSongFolder song = Demo();
    song.dataForm = form;
    song.keyForm = form;
    Write(song);
    TZoRGBPanel title(nullptr);
    unit_->SetTitlePanel(&title);
    // The song stream's volume checked below is VolumeToDb(50), the first of these values.
    unit_->SetVolumes(50, 100);
    unit_->ReleaseSong();
    unit_->SetSongId(TSongID("DEMO"));
    ASSERT_TRUE(unit_->LoadSong());
    // 111 is the version SONG.ID was written with; the two key sounds and the two notes come from
    // Demo.
    EXPECT_EQ(unit_->Song().SongVersion(), 111);
    EXPECT_EQ(unit_->Song().KeySoundCount(), 2);
    EXPECT_EQ(unit_->Song().NoteCount(), 2);
    // Note 0's words are an offset into WordBuffer; "la" is the fifth field of the first script
    // line.
    EXPECT_STREQ(unit_->Song().WordBuffer() + unit_->Song().Note(0).Words, "la");
    ASSERT_NE(unit_->Song().SongStream(), nullptr);
    EXPECT_EQ(unit_->Song().SongStream()->GetVolume(), VolumeToDb(50));
    EXPECT_TRUE(title.Visible());
    ASSERT_NE(title.Image(), nullptr);
    // The title panel shows curtain.png, which is 48 wide.
    EXPECT_EQ(title.Image()->Width(), 48);
    // Each side reads its own "DO.WAV": the key sound from the key
    // sounds, the wave from the song data.
    ASSERT_NE(unit_->Song().KeyBuffer(0), nullptr);
    ASSERT_NE(unit_->Song().Wave(0), nullptr);
    EXPECT_EQ(unit_->Song().KeyBuffer(0)->Length(), 200u);
    EXPECT_EQ(unit_->Song().Wave(0)->Length(), 600u);
    unit_->ReleaseSong();
    FreePanelPicture(&title);
    unit_->SetTitlePanel(nullptr);
  }
}

TEST_F(SongFolders, LoadSongFailures) {
  struct Case {
    const char* name;
    std::function<void(TSongFolder&)> change;
    bool ok;
  };
  // A missing curtain and an empty SONG.ID still load; missing song audio, a missing SONG.ID, a
  // bad script or a bad key sound fail the whole load.
  const Case cases[] = {
      {"no curtain is no error", [](TSongFolder& s) { s.data.pop_back(); }, true},
      {"song.adp beats song.wav",
       [](TSongFolder& s) { s.songAdp = songwriter::AdpSound(songwriter::SquareWave(4096, 1000, 64), 1, 11025); }, true},
      {"no song audio", [](TSongFolder& s) { s.songWav.reset(); }, false},
      {"no SONG.ID", [](TSongFolder& s) { s.data.erase(s.data.begin()); }, false},
      {"empty SONG.ID", [](TSongFolder& s) { s.data[0].second = ""; }, true},
      {"bad note script", [](TSongFolder& s) { s.data[1].second = "x,0\n"; }, false},
      {"bad animation script", [](TSongFolder& s) { s.data[2].second = "[Load]\n"; }, false},
      {"bad key sound", [](TSongFolder& s) { s.keys[0].second = "RIFF"; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_.path() / "Song");
    TSongFolder song = Demo();
    c.change(song);
    Write(song);
    EXPECT_EQ(Open(), c.ok);
    // When both song.adp and song.wav exist, the 11025 Hz rate shows that the ADP stream was
    // opened.
    if (c.ok && song.songAdp) {
      EXPECT_EQ(song_->SongStream()->SamplesPerSec(), 11025u);
    }
    if (c.name == std::string("empty SONG.ID")) {
      EXPECT_EQ(song_->SongVersion(), 100);
    }
    song_->Release();
    // Whether the load succeeded or failed, Release returns the memory manager to its baseline.
    EXPECT_EQ(MemMan->Count(), baseline_);
  }
  // A FIFO named "song.wav" is refused at once.
  fs::remove_all(dir_.path() / "Song");
  TSongFolder song = Demo();
  song.songWav.reset();
  Write(song);
  // With no song.wav written, a FIFO in its place makes Open fail without waiting for a writer.
  ASSERT_EQ(mkfifo((Folder() / "song.wav").c_str(), 0600), 0);
  EXPECT_FALSE(Open());
  // Data folder values: 2 is "event", above 5 none.
  loader_->SetSongFolder(6);
  EXPECT_FALSE(Open());
  // The demo's data is not under "event", so folder 2 fails as well.
  loader_->SetSongFolder(2);
  EXPECT_FALSE(Open());
  // Back on folder 0, an id with a slash is refused.
  loader_->SetSongFolder(0);
  EXPECT_FALSE(Open("a/bc"));
}

}  // namespace
