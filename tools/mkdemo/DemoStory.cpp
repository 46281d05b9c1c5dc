/*
 * Builds the demo's two note charts, its story script source and the files of a song folder.
 * MakeNotes lays evenly spaced notes across the keys D, F, J and K. StoryNotes and ExtraNotes each
 * build one chart on first call and keep it for the program's life. SongFolder turns a chart and
 * its tune into the folder's id file, song script, anime script, pictures, key sounds and
 * song.wav.
 */
#include "tools/mkdemo/DemoStory.h"

#include "rtl/Sysutils.h"
#include "tools/mkdemo/DemoPictures.h"
#include "tools/mkdemo/DemoTune.h"

namespace demo {

namespace {

// MakeNotes cycles through these keys with i % 4, so note 0 is D, note 1 is F and note 5 is F
// again.
constexpr char kDFJK[] = {'D', 'F', 'J', 'K'};

// Note i sits at firstTick + stepTicks·i ticks, turned into play units: with firstTick 60 and step
// 10, note 1 lands at 70·2940 = 205800 units. Even notes sound KEY01 and odd notes KEY02.
std::vector<TDemoNote> MakeNotes(int count, int firstTick, int stepTicks) {
  std::vector<TDemoNote> notes;
  for (int i = 0; i < count; ++i)
    notes.push_back({(firstTick + stepTicks * i) * kUnitsPerTick, kDFJK[i % 4], i % 2 == 0 ? "KEY01" : "KEY02"});
  return notes;
}

// A CP932 text from UTF-8 source text.
std::string Cp932(const char8_t* utf8) { return Utf8ToCp932(reinterpret_cast<const char*>(utf8)); }

}  // namespace

const std::vector<TDemoNote>& StoryNotes() {
  // A function-local static, so it is built once and every caller gets the same vector: 24 notes
  // from tick 60 (2 s) to tick 290, ten ticks apart.
  static const std::vector<TDemoNote> notes = MakeNotes(24, 60, 10);
  return notes;
}

const std::vector<TDemoNote>& ExtraNotes() {
  // Same spacing as the story chart but starting at tick 45 (132300 units, 1.5 s), with the last
  // note at tick 275.
  static const std::vector<TDemoNote> notes = MakeNotes(24, 45, 10);
  return notes;
}

std::string StorySource() {
  // UTF-8 whatever the compiler's execution character set.
  static constexpr char8_t kSource[] = u8R"(; The demo story: a01 and a02 in script 1, a03 in script 2, t01 in script 3.
; A message after a click starts a new page ("\p"): a page line holds 26
; characters. The map's close puts back the record's background and
; message window. The story's song joins free play as the story reaches it.
; A cleared song records the ending in global flag 60, which also shows the
; title's music player.
.script 1
.public a01
    bgm 1, 0
    chr 1, 1
    bg 10, 0
    voice 1
    msg "【ミナ】\nようこそ。ここは見本の物語です。"
    click
    se 1
    msg "\pどちらへ行きますか？"
    select "広場へ", "川辺へ", 0, 0
    push 1
    swap
    setflag
    msg "\pでは、出かけましょう。"
    click
    scene "a02"
.public a02
    weather 2
    rain_lv 2
    bg 20, 0
    msg "\p雨が降ってきました。"
    click
    map_none
    map_point 0, 1
    map_point 1, 1
    map
    pop
    bg 20, 0
    place 1
    msg "\pここで少し休みましょう。"
    click
    scene "a03"

.script 2
.public a03
    weather 0
    bg 500, 0
    msg "\p【ミナ】\n歌を聴いてください。"
    click
    unlock_song 2
    music 102
    push 40
    ge
    jz @retry
    push 60
    push 1
    setgflag
    ending 0
    end
@retry:
    msg "\pもう一度、挑戦しましょう。"
    click
    end

.script 3
.public t01
    bg 40, 0
    msg "こちらは、もう一つの入口です。"
    click
    end

.scene "a01", 1, a01, 401, 900
.scene "a02", 1, a02
.scene "a03", 2, a03
.scene "t01", 3, t01
)";
  // The char8_t array is read as plain chars up to its terminating zero, so the bytes stay UTF-8.
  return std::string(reinterpret_cast<const char*>(kSource));
}

songwriter::TSongFolder SongFolder(const std::string& id, const std::string& dataFolder,
                                   const std::vector<TDemoNote>& notes, const TTune& tune, const std::string& title) {
  songwriter::TSongFolder song;
  song.id = id;
  song.dataFolder = dataFolder;

  std::vector<songwriter::TNote> lines;
  // For 24 notes, i = 0, 8 and 16 each add a lyric rest, giving 27 script lines; each rest goes
  // before its note at the same time.
  for (size_t i = 0; i < notes.size(); ++i) {
    songwriter::TNote n;
    n.time = std::to_string(notes[i].time);
    n.second = "0";
    // The lyrics ride on rests of their own: a played note that shows
    // words is done in the frame it crosses the line, so no press could
    // hit it.
    if (i % 8 == 0) {
      // The rest is copied before sound and key are set, so it carries the note's time and second
      // but not its key.
      songwriter::TNote rest = n;
      rest.sound = "@";
      // Only the prefix is converted to CP932; title is appended exactly as given.
      rest.words = Cp932(u8"ラララ ") + title;
      lines.push_back(rest);
    }
    n.sound = notes[i].sound;
    n.key = std::string(1, notes[i].key);
    lines.push_back(n);
  }
  songwriter::TAnimeScript anime;
  anime.load = {"BGPIC,0,stage.jpg", "CHAR00,0,dancer.png"};
  // These refer to stage.jpg and dancer.png, which the picture list below adds to the same data
  // set.
  anime.init = {"0,BGPIC,0", "0,POS00,288,120", "0,CHAR00,0"};
  song.data = {
      {"SONG.ID", songwriter::SongIdFile(111, id)},
      {"Song.txt", songwriter::SongScript(lines)},
      {"Anime.txt", songwriter::AnimeScript(anime)},
  };
  // songname.png, songtitle.png and songdata.png here are plain placeholders; WriteSong in
  // MkDemo.cpp replaces entries of the same name with SongSelectionFiles' pictures.
  for (const auto& file : DemoPictures({{"curtain.png", 480, 188, 1, true},
                                        {"songname.png", 172, 32, 1, true},
                                        {"songtitle.png", 360, 148},
                                        {"songdata.png", 254, 187},
                                        {"stage.jpg", 640, 480},
                                        {"dancer.png", 64, 96, 2, true}}))
    song.data.push_back(file);

  song.keys = TuneKeySounds(tune);
  song.songWav = TuneWav(tune, notes);
  return song;
}

}  // namespace demo
