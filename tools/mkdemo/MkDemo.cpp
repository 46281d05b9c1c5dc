// The demo folder, archive by archive.
//
// Every file is made in memory first, then written: plain files straight
// into the output folder, archives either as a folder of files or as a
// pack. Pack entries carry their source file's time, so each pack's files
// are staged in a private temporary folder and stamped with one fixed time
// before they are packed; the staging folder is removed at the end.
#include "tools/mkdemo/MkDemo.h"

#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "plat/FfmpegMovie.h"
#include "tools/fxdata/FxData.h"
#include "tools/mkdemo/DemoLook.h"
#include "tools/mkdemo/DemoPack.h"
#include "tools/mkdemo/DemoPerform.h"
#include "tools/mkdemo/DemoPictures.h"
#include "tools/mkdemo/DemoSongMenus.h"
#include "tools/mkdemo/DemoStory.h"
#include "tools/mkdemo/DemoTables.h"
#include "tools/mkdemo/DemoTune.h"
#include "tools/songwriter/SongWriter.h"
#include "tools/vlasm/VlasmTool.h"

namespace demo {

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kBgmRate = 22050;
// The BGM tracks the game names: the story's, the title's (14) and the
// endings' (26 to 30).
constexpr int kBgmTracks[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 26, 27, 28, 29, 30};
// Rain sounds 1 to 5 outdoors and 6 to 10 indoors, by rain level.
constexpr int kRainSounds = 10;
// The ending roll's credit masks.
constexpr int kCredits = 18;

std::string FileBytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// A sine tone of the frequency with a fade at both ends, mono.
std::vector<int16_t> Tone(double hz, int frames, uint32_t rate, int amplitude) {
  std::vector<int16_t> v(size_t(frames), 0);
  const int fade = std::min(frames / 4, int(rate / 50));
  for (int i = 0; i < frames; ++i) {
    double level = amplitude;
    if (i < fade) level *= double(i) / fade;
    if (frames - 1 - i < fade) level *= double(frames - 1 - i) / fade;
    v[size_t(i)] = int16_t(std::lround(level * std::sin(2.0 * M_PI * hz * i / rate)));
  }
  return v;
}

// The ending roll's credit masks (8-bit grey, a role and a name in white
// on black) and its logo.
TFiles EndingFiles() {
  static const char* const kRoles[] = {"企画", "シナリオ", "音楽", "グラフィック", "プログラム", "演出"};
  TFiles files;
  for (int n = 1; n <= kCredits; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "ED_Credit%02d.bmp", n);
    TPicture mask;
    mask.width = 640;
    mask.height = 480;
    mask.bgr.assign(size_t(640) * 480 * 3, 0);
    DrawCentredWords(mask, 0, 190, 640, 30, kRoles[(n - 1) % 6], 20, 0xFFFFFF);
    DrawCentredWords(mask, 0, 230, 640, 40, "デモ制作チーム " + std::to_string(n), 28, 0xFFFFFF);
    std::vector<uint8_t> grey(size_t(640) * 480);
    for (size_t i = 0; i < grey.size(); ++i) grey[i] = mask.bgr[i * 3];
    files.emplace_back(name, FileBytes(fxdata::EncodeBmp8(640, 480, grey)));
  }
  files.emplace_back("ED_Logo.bmp", EncodePicture("ED_Logo.bmp", LabelledPicture({"ED_Logo.bmp", 640, 480}), false));
  return files;
}

// The main archive: the window's pictures, the transition resources,
// every screen's pictures and the system and rain sounds.
TFiles MainArchive() {
  TFiles files = ShellPictureFiles();
  for (const fxdata::TFxFile& f : fxdata::MakeAll()) files.emplace_back(f.name, FileBytes(f.bytes));
  // One picture a name: the adventure's quit dialog (with its alpha) wins
  // over the title's copy of the same names, and the online ranking's
  // buttons over the song ranking's (both screens place them alike).
  std::vector<ScreenPicture> rows;
  std::set<std::string> seen;
  for (const auto& table : {ExitPictures(), MenuPictures(), TextWindowPictures(), MapPictures(),
                            StageMaskPictures(), NetRankPictures(), SongSelectPictures(), NameEntryPictures(),
                            SongRankingPictures(), EndingPictures(), MusicPictures(), AlbumPictures()})
    for (const ScreenPicture& row : table)
      if (seen.insert(row.name).second) rows.push_back(row);
  rows.push_back({"TitleBack.jpg", 640, 480});
  rows.push_back({"Snow.bmp", 44, 14});
  // The album's one entry: slot 1 holds event picture 500, shown once the
  // story has shown it.
  rows.push_back({"AlbumEv01.bmp", 106, 80});
  for (auto& file : DemoPictures(rows)) files.push_back(std::move(file));
  for (auto& file : SongMenuLetterFiles()) files.push_back(std::move(file));
  for (auto& file : EndingFiles()) files.push_back(std::move(file));
  for (auto& file : PerformFiles()) files.push_back(std::move(file));
  files.emplace_back("AlbumTbl.csv", std::string("AlbumTbl,#,#,#,#,#,#,#,#,#,#,#,#\n#,0,500\n"));

  // System sounds: short beeps, each of its own pitch.
  const char* const sounds[] = {"SysSEAttention.adp", "SysSEClick02.adp", "SysSEClick03.adp", "SysSEClick04.adp",
                                "SysSEClick05.adp",   "SysSEClick06.adp", "SysSEPage.adp",    "SysSERain01.adp",
                                "SysSERain02.adp",    "SysSERain03.adp",  "SysSERain04.adp"};
  int step = 0;
  for (const char* name : sounds)
    files.emplace_back(name, songwriter::AdpSound(Tone(440.0 * std::pow(2.0, step++ / 6.0), 2205, 22050, 9000)));
  // Rain: a soft hiss from a fixed seed, a second long, louder by level.
  for (int n = 1; n <= kRainSounds; ++n)
    for (const char side : {'L', 'R'}) {
      uint32_t seed = uint32_t(n * 2 + (side == 'R'));
      std::vector<int16_t> hiss(22050);
      for (int16_t& s : hiss) {
        seed = seed * 1103515245u + 12345u;
        s = int16_t(int((seed >> 16) & 0x7FF) - 0x400) * int16_t(1 + (n - 1) % 5);
      }
      char name[32];
      std::snprintf(name, sizeof name, "rain%02d%c.adp", n, side);
      files.emplace_back(name, songwriter::AdpSound(hiss));
    }
  return files;
}

TFiles BackgroundArchive() {
  TFiles files = DemoPictures({{"vlbg010.jpg", 640, 480},
                               {"vlbg500.png", 640, 480},
                               {"vlan040a.png", 640, 480, 2},
                               {"vlbg040.jpg", 640, 480}});
  // The rainy day picture of background 20 is the scrambled kind.
  files.emplace_back("vlbg024.lzh", EncodePicture("vlbg024.lzh", LabelledPicture({"vlbg024.lzh", 640, 480}), false));
  files.emplace_back("vlbg020.jpg", EncodePicture("vlbg020.jpg", LabelledPicture({"vlbg020.jpg", 640, 480}), false));
  files.emplace_back("BGAnime.csv", "row,#number,#variant,#frames,#ticks\r\n#,40,a,2,15\r\n");
  return files;
}

TFiles CharacterArchive() {
  TFiles files = DemoPictures({{"vlchr001.png", 200, 400, 1, true},
                               {"vleye001.png", 48, 16, 3, true},
                               {"vlfea001.png", 48, 16, 3, true}});
  files.emplace_back("EyeAnime.csv", "row,#character,#x,#y\r\n#,1,76,80\r\n");
  files.emplace_back("FeaAnime.csv", "row,#character,#x,#y\r\n#,1,76,140\r\n");
  return files;
}

class TWriter {
 public:
  TWriter(fs::path out, const TDemoOptions& options, std::string& error)
      : out_(std::move(out)), options_(options), error_(error) {}
  ~TWriter() {
    std::error_code ec;
    if (!staging_.empty()) fs::remove_all(staging_, ec);
  }

  bool Run() {
    std::error_code ec;
    fs::create_directories(out_, ec);
    if (ec || !fs::is_directory(out_)) return Fail(out_, ec ? ec.message() : "not a folder");
    if (std::string reason; !DemoFontReady(reason)) return Fail(out_, reason);
    if (!MakeStaging()) return false;

    if (!WriteSet(out_, "VL", "VL_Pak", MainArchive())) return false;
    if (!WriteBgm()) return false;
    if (!WriteScripts()) return false;
    if (!WriteSet(out_, "EvBG", "EvBG_Pak", BackgroundArchive())) return false;
    if (!WriteSet(out_, "EvCG", "EvCG_Pak", CharacterArchive())) return false;
    if (!WriteSet(out_, "EvSE", "EvSE_Pak", {{"vlse001.wav", songwriter::WavSound(Tone(880, 11025, 22050, 8000))}}))
      return false;
    // The game opens voice packs only as packs.
    if (!Pack(out_ / "Voice" / "vlev000.pak",
              {{"000001.wav", songwriter::WavSound(Tone(330, 22050, 22050, 8000))}}))
      return false;
    // The story's song plays from its story data, and from the same data
    // in free play once the story has unlocked it.
    if (!WriteSong(SongFolder(kStorySong, "event", StoryNotes(), StoryTune(), kStorySong), {"song"})) return false;
    if (!WriteSong(SongFolder("DEMO", "song", ExtraNotes(), ExtraTune(), "DEMO"))) return false;
    if (options_.movie && !WriteMovie()) return false;
    return WriteSettings();
  }

 private:
  bool Fail(const fs::path& path, const std::string& reason) {
    error_ = path.string() + ": " + reason;
    return false;
  }

  bool MakeStaging() {
    std::string pattern = (fs::temp_directory_path() / "mkdemo-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return Fail(pattern, "cannot make a staging folder");
    staging_ = pattern;
    return true;
  }

  bool File(const fs::path& path, const std::string& bytes) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return Fail(path.parent_path(), ec.message());
    if (bytes.empty()) return Fail(path, "nothing was made");
    if (!WriteBytes(path, bytes)) return Fail(path, "cannot write");
    return true;
  }

  bool Pack(const fs::path& path, const TFiles& files) {
    for (const auto& [name, bytes] : files)
      if (bytes.empty()) return Fail(path / name, "nothing was made");
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return Fail(path.parent_path(), ec.message());
    std::string reason;
    if (!WritePack(path, files, staging_ / std::to_string(packs_++), reason)) return Fail(path, reason);
    return true;
  }

  // An archive as dir/packName.pak, or as the folder dir/folderName.
  bool WriteSet(const fs::path& dir, const std::string& packName, const std::string& folderName,
                const TFiles& files) {
    if (!options_.folders) return Pack(dir / (packName + ".pak"), files);
    for (const auto& [name, bytes] : files)
      if (!File(dir / folderName / name, bytes)) return false;
    return true;
  }

  bool WriteBgm() {
    for (int track : kBgmTracks) {
      // Two to four seconds of a chord of the track's own pitch.
      const int seconds = 2 + track % 3;
      const int frames = int(kBgmRate) * seconds;
      const double root = 220.0 * std::pow(2.0, (track % 12) / 12.0);
      std::vector<int16_t> a = Tone(root, frames, kBgmRate, 5000), b = Tone(root * 1.5, frames, kBgmRate, 3000);
      for (size_t i = 0; i < a.size(); ++i) a[i] = int16_t(a[i] + b[i]);
      char name[32];
      std::snprintf(name, sizeof name, "Track%02d.bgm", track);
      if (!File(out_ / "BGM" / name, songwriter::WavSound(a, 1, kBgmRate))) return false;
    }
    return true;
  }

  bool WriteScripts() {
    const TVlasmResult r = Assemble({{"demo.vls", StorySource()}}, true);
    if (r.Failed) {
      std::string text;
      for (const TVlasmMessage& m : r.Messages) text += (text.empty() ? "" : "; ") + FormatMessage(m);
      return Fail(out_ / "Scr_qc.pak", "the story does not assemble: " + text);
    }
    TFiles files;
    for (const TVlasmFile& f : r.Files) files.emplace_back(f.Name, FileBytes(f.Bytes));
    return WriteSet(out_, "Scr_qc", "Script_pak", files);
  }

  // The song's data set goes into its data folder and into each of alsoIn.
  bool WriteSong(songwriter::TSongFolder song, const std::vector<std::string>& alsoIn = {}) {
    // The song selection tells the songs apart by their own pictures.
    for (auto& [name, bytes] : SongSelectionFiles(song.id)) {
      const auto same = [&](const auto& file) { return file.first == name; };
      const auto at = std::find_if(song.data.begin(), song.data.end(), same);
      if (at == song.data.end())
        song.data.emplace_back(name, std::move(bytes));
      else
        at->second = std::move(bytes);
    }
    const fs::path folder = out_ / "Song" / song.id;
    if (!WriteSet(folder, song.dataFolder, song.dataFolder, song.data)) return false;
    for (const std::string& data : alsoIn)
      if (!WriteSet(folder, data, data, song.data)) return false;
    if (!WriteSet(folder, "key", "key", song.keys)) return false;
    return !song.songWav || File(folder / "song.wav", *song.songWav);
  }

  bool WriteMovie() {
    plat::MovieEncodeOptions movie;
    movie.width = 320;
    movie.height = 240;
    movie.fps = 30;
    movie.seconds = 6;
    std::vector<uint8_t> bytes;
    std::string reason;
    if (!plat::EncodeMovie(movie, bytes, &reason)) return Fail(out_ / "VLOP.mpg", reason);
    return File(out_ / "VLOP.mpg", FileBytes(bytes));
  }

  // The first run opens in a window; later runs keep what the player set.
  bool WriteSettings() {
    const fs::path ini = out_ / "VL.ini";
    std::error_code ec;
    if (fs::exists(fs::symlink_status(ini, ec))) return true;
    return File(ini, "[VL]\r\nWindowMode=ON\r\n");
  }

  fs::path out_;
  const TDemoOptions& options_;
  std::string& error_;
  fs::path staging_;
  int packs_ = 0;
};

}  // namespace

bool WriteDemo(const fs::path& out, const TDemoOptions& options, std::string& error) {
  return TWriter(out, options, error).Run();
}

int MkDemoMain(const std::vector<std::string>& args, std::ostream& err) {
  TDemoOptions options;
  std::string out;
  for (const std::string& a : args) {
    if (a == "--folders") {
      options.folders = true;
    } else if (a == "--no-movie") {
      options.movie = false;
    } else if (out.empty() && !a.empty() && a[0] != '-') {
      out = a;
    } else {
      out.clear();
      break;
    }
  }
  if (out.empty()) {
    err << "usage: mkdemo OUTDIR [--folders] [--no-movie]\n";
    return kMkDemoUsage;
  }
  std::string error;
  if (!WriteDemo(out, options, error)) {
    err << "mkdemo: " << error << "\n";
    return kMkDemoFailed;
  }
  return kMkDemoOk;
}

}  // namespace demo
