// The animation script: its grammar, the records of the timeline, and the
// resources of its [Load] section.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "core/base/Zolimits.h"
#include "tests/game_screens/perform/SongRig.h"

namespace {

using songwriter::TAnimeScript;
using zotest::SongRig;

// Fixture for loading Anime.txt from in-memory song data. Each Load replaces the data with the
// script text plus every entry of files_, so a test adds pictures or definition files to files_
// before it loads.
class AnimeScript : public SongRig {
 protected:
  void SetUp() override {
    SongRig::SetUp();
    // The loader keeps the address of data_; later loads refill data_ in place, so that address
    // stays valid and the loader sees the current files.
    loader_->UseSongData(&data_);
    loader_->UseStage(&stage_);
  }
  // Anime.txt with the given text, and the pictures and sounds it names.
  bool Load(const std::string& text) {
    // Frees what an earlier load put into the song, so each load starts from an empty song.
    song_->Release();
    data_ = TMemorySongData();
    data_.Add("Anime.txt", text);
    for (const auto& [name, bytes] : files_) data_.Add(name, bytes);
    return loader_->LoadAnimeScript();
  }
  bool Load(const TAnimeScript& script) { return Load(songwriter::AnimeScript(script)); }
  // Copies count timeline words starting at index from; the caller must keep that range inside the
  // table.
  std::vector<uint32_t> Words(int from, int count) const {
    const uint32_t* w = song_->TimelineWords();
    return std::vector<uint32_t>(w + from, w + from + count);
  }

  TMemorySongData data_;
  zotest::RecordingStage stage_;
  // Holds pictures in each accepted format, a GIF, a 64 by 200 strip with alpha, a 64 by 64 sheet,
  // and one WAV and one ADP sound, all reachable by name from any script.
  songwriter::TFiles files_ = {{"a.png", songwriter::PngPicture(8, 4, false)},
                               {"a.gif", "GIF89a"},
                               {"b.bmp", songwriter::BmpPicture(8, 4, 24)},
                               {"c.jpg", songwriter::JpegPicture(8, 4)},
                               {"strip.png", songwriter::PngPicture(64, 200, true)},
                               {"sheet.png", songwriter::PngPicture(64, 64, false)},
                               {"w.wav", Wav()},
                               {"w.adp", Adp()}};
};

TEST_F(AnimeScript, GrammarTable) {
  // The five headers in the required order; each case below changes one thing about them or adds
  // one line.
  const std::string sections = "[Load]\n[Init]\n[Before]\n[Perform]\n[After]\n";
  struct Case {
    const char* name;
    std::string text;
    bool ok;
  };
  // Headers must match in case and spacing and appear once each, in order. Lines before [Load] are
  // skipped, but a byte-order mark makes the file fail. Keywords are read in any case. An unknown
  // [Load] keyword is skipped, an unknown timeline keyword fails, and BGPIC slot 40 is ignored
  // rather than refused.
  const Case cases[] = {
      {"all five", sections, true},
      {"no [Before]", "[Load]\n[Init]\n[Perform]\n[After]\n", false},
      {"ends after [Perform]", "[Load]\n[Init]\n[Before]\n[Perform]\n", false},
      {"lower-case header", "[load]\n[Init]\n[Before]\n[Perform]\n[After]\n", false},
      {"a header twice", "[Load]\n[Init]\n[Init]\n[Before]\n[Perform]\n[After]\n", false},
      {"byte-order mark", "\xEF\xBB\xBF" + sections, false},
      {"lines before [Load] are ignored", "junk,1,2\nBGPIC,0,none.png\n" + sections, true},
      {"comments and cut lines", "// note\n[Load]// x\n[Init]\n[Before]\n[Perform]\n[After]\n", true},
      {"a header with a blank", "[Load] \n[Init]\n[Before]\n[Perform]\n[After]\n", false},
      {"empty file", "", false},
      {"BGPIC slot 40 ignored", "[Load]\nBGPIC,40,none.png\n[Init]\n[Before]\n[Perform]\n[After]\n", true},
      {"BGPIC of a GIF", "[Load]\nBGPIC,0,a.gif\n[Init]\n[Before]\n[Perform]\n[After]\n", false},
      {"lower-case keyword", "[Load]\nbgpic,0,a.png\n[Init]\n[Before]\n[Perform]\n[After]\n", true},
      {"missing file", "[Load]\nBGPIC,0,none.png\n[Init]\n[Before]\n[Perform]\n[After]\n", false},
      {"a name leaving the folder", "[Load]\nBGPIC,0,..\\a.png\n[Init]\n[Before]\n[Perform]\n[After]\n", false},
      {"unknown [Load] keyword", "[Load]\nFOO,1\n[Init]\n[Before]\n[Perform]\n[After]\n", true},
      {"slot not a number", "[Load]\nBGPIC,x,a.png\n[Init]\n[Before]\n[Perform]\n[After]\n", false},
      {"TEMPO not a number", "[Load]\nTEMPO,fast\n[Init]\n[Before]\n[Perform]\n[After]\n", false},
      {"unknown timeline keyword", sections + "1.0,JUMP\n", false},
      {"timeline number missing", sections + "1.0,BGPIC\n", false},
      {"character not a number", sections + "1.0,CHARxy,1\n", false},
      {"missing WAVE file", "[Load]\nWAVE,0,none.wav\n[Init]\n[Before]\n[Perform]\n[After]\n", false},
      {"bad WAVE file", "[Load]\nWAVE,0,a.png\n[Init]\n[Before]\n[Perform]\n[After]\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Load(c.text), c.ok);
  }
}

TEST_F(AnimeScript, TextOverItsCapIsRefusedUnread) {
  // 5 << 20 adds 5 MiB of slashes to a valid script. The text is refused without being opened, as
  // an OpenCount of 0 shows.
  EXPECT_FALSE(Load(songwriter::AnimeScript({}) + std::string(5 << 20, '/')));
  EXPECT_EQ(data_.OpenCount(), 0);
  files_.push_back({"big.def", std::string(5 << 20, '/')});
  // The same size in a definition file named by ECHAR00 is refused after only Anime.txt was
  // opened.
  EXPECT_FALSE(Load(TAnimeScript{{"ECHAR00,0,big.def"}}));
  EXPECT_EQ(data_.OpenCount(), 1);  // Anime.txt alone
  zolimits::TLimits limits;
  limits.SongTextBytes = 64;
  // With the text cap lowered to 64 bytes, a script padded by 64 bytes is refused unopened. The
  // bare script still loads, so it fits in 64 bytes.
  zolimits::TScopedLimits scoped(limits);
  EXPECT_FALSE(Load(songwriter::AnimeScript({}) + std::string(64, '/')));
  EXPECT_EQ(data_.OpenCount(), 0);
  EXPECT_TRUE(Load(songwriter::AnimeScript({})));
}

TEST_F(AnimeScript, PictureSlotsKeepTheirStreamAndType) {
  // Slot 0 is named twice, so the later JPEG replaces the PNG. B.BMP finds b.bmp, so file names
  // match without regard to case.
  ASSERT_TRUE(Load(TAnimeScript{{"BGPIC,0,a.png", "BGPIC,1,B.BMP", "BGPIC,2,c.jpg", "BGPIC,0,c.jpg"}}));
  EXPECT_EQ(song_->PictureSlot(0).Type, kSlotJpeg);
  EXPECT_EQ(song_->PictureSlot(1).Type, kSlotBmp);
  EXPECT_EQ(song_->PictureSlot(2).Type, kSlotJpeg);
  ASSERT_NE(song_->PictureSlot(0).Stream, nullptr);
  // The slot's stream holds the whole JPEG file, its size equal to the source bytes.
  EXPECT_EQ(song_->PictureSlot(0).Stream->Size(), int64_t(songwriter::JpegPicture(8, 4).size()));
  // A slot that no line names has no stream.
  EXPECT_EQ(song_->PictureSlot(3).Stream, nullptr);
}

TEST_F(AnimeScript, GoldenTimelineWords) {
  struct Case {
    const char* line;
    std::vector<uint32_t> words;
  };
  // Each record holds its own length in words, the time in milliseconds, an opcode, then its
  // operands. The opcodes are BGPIC 1, BGANIM 2, CHARnn 3 with nn as first operand, CINTnn 4,
  // POSnn 5 and WAVE 6 (each padded as shown), and END 7. A missing third POS value is stored as
  // 0. Extra trailing fields are ignored, and blanks or lower case around a keyword are accepted.
  const Case cases[] = {
      {"1.5,BGPIC,2", {5, 1500, 1, 2, 0}},
      {"2.0,BGANIM,0,20", {5, 2000, 2, 0, 20}},
      {"0.5,CHAR00,3", {5, 500, 3, 0, 3}},
      {"0.5,CINT01,4", {5, 500, 4, 1, 4}},
      {"4.0,POS01,300,120,30", {7, 4000, 5, 1, 300, 120, 30}},
      {"4.0,POS01,300,120", {7, 4000, 5, 1, 300, 120, 0}},
      {"0,WAVE,0", {4, 0, 6, 0}},
      {"1.0,END", {3, 1000, 7}},
      {"1.5,BGPIC,2,soon", {5, 1500, 1, 2, 0}},
      {"1.0, char02 ,7", {5, 1000, 3, 2, 7}},
      {"1.0,CHAR07,3", {5, 1000, 3, 7, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The line is the only [Perform] record, with [Init] and [Before] empty.
    ASSERT_TRUE(Load(TAnimeScript{{}, {}, {}, {c.line}}));
    // Bound(1) ends [Before] and Bound(2) ends [Perform], so the record fills exactly its own
    // length between them.
    EXPECT_EQ(Words(song_->Timeline().Bound(1), int(c.words.size())), c.words);
    EXPECT_EQ(song_->Timeline().Bound(2), song_->Timeline().Bound(1) + int32_t(c.words.size()));
  }
  // [Init] stores time 0; an empty time field drops the line.
  ASSERT_TRUE(Load(TAnimeScript{{}, {"3.5,BGPIC,1", ",BGPIC,2"}, {"1,END"}, {"2,END", "3,END"}, {"4,WAVE,1"}}));
  // The first [Init] record is stored with time 0 instead of 3.5, and the second is dropped for
  // its empty time.
  EXPECT_EQ(Words(0, 5), (std::vector<uint32_t>{5, 0, 1, 1, 0}));
  // The bounds add up section by section: 5 for the BGPIC record, 5 + 3 after the END in [Before],
  // 8 + 6 = 14 after two ENDs in [Perform], and 14 + 4 = 18 after the WAVE.
  EXPECT_EQ(song_->Timeline().Bound(0), 5);
  EXPECT_EQ(song_->Timeline().Bound(1), 8);
  EXPECT_EQ(song_->Timeline().Bound(2), 14);
  EXPECT_EQ(song_->Timeline().Bound(3), 18);
}

TEST_F(AnimeScript, TheLastRecordStartsAt16377) {
  // 5459 END records of 3 words fill words 0 to 16376, so the 7-word POS record starts at 16377
  // and ends exactly at kTimelineWords.
  std::vector<std::string> perform(5459, "0,END");  // 16377 words
  perform.push_back("0,POS00,1,2,3");
  ASSERT_TRUE(Load(TAnimeScript{{}, {}, {}, perform}));
  EXPECT_EQ(song_->Timeline().Bound(2), kTimelineWords);
  perform.resize(5458);
  perform.push_back("0,WAVE,0");
  perform.push_back("0,END");  // would start at 16378
  // 5458 ENDs give 16374 words and the WAVE adds 4, so the last END would start at 16378. It is
  // refused although its 3 words would still end before kTimelineWords.
  EXPECT_FALSE(Load(TAnimeScript{{}, {}, {}, perform}));
}

TEST_F(AnimeScript, CharacterStrips) {
  // All these strips come from one 64 by 200 picture: a plain line, once mode with durations 5 and
  // 0, upper-case TURN, lower-case round, and a miss strip for character 1.
  ASSERT_TRUE(Load(TAnimeScript{{"CHAR00,0,strip.png", "CHAR01,31,strip.png,off,5,0",
                                 "CHAR02,1,strip.png,TURN", "CHAR03,2,strip.png,round", "CERR01,strip.png,x",
                                 "CHAR04,0,strip.png", "CHAR00,32,strip.png"}}));
  // The plain line gives two frames of 64 by 96 in two rows, loop mode, 8 ticks for the first
  // frame, and an alpha mask.
  const TCharSprite& s = song_->Character(0).Sprites[0];
  EXPECT_EQ(s.FrameCount, 2);
  EXPECT_EQ(s.Rows, 2);
  EXPECT_EQ(s.CellWidth, 64);
  EXPECT_EQ(s.CellHeight, 96);
  EXPECT_EQ(s.Mode, kSpriteLoop);
  EXPECT_EQ(s.Durations[0], 8);
  EXPECT_EQ(s.Cells[1], 1);
  EXPECT_NE(s.Alpha, nullptr);
  // The option off gives once mode; the duration 5 is kept, and 0 reads back as 1.
  const TCharSprite& once = song_->Character(1).Sprites[31];
  EXPECT_EQ(once.Mode, kSpriteOnce);
  EXPECT_EQ(once.Durations[0], 5);
  EXPECT_EQ(once.Durations[1], 1);
  EXPECT_EQ(song_->Character(2).Sprites[1].Mode, kSpriteTurn);
  EXPECT_EQ(song_->Character(3).Sprites[2].Mode, kSpriteRound);
  EXPECT_EQ(song_->Character(1).Miss.FrameCount, 2);
  EXPECT_EQ(song_->Character(1).Miss.Mode, kSpriteLoop);
  // A missing picture, or a duration that is not a number, fails the whole load.
  EXPECT_FALSE(Load(TAnimeScript{{"CHAR00,0,none.png"}}));
  EXPECT_FALSE(Load(TAnimeScript{{"CHAR00,0,strip.png,on,x"}}));
}

TEST_F(AnimeScript, DefinitionFiles) {
  using songwriter::Definition;
  struct Case {
    const char* name;
    std::string head;  // [Load] lines before the ECHAR line
    std::string def;
    bool ok;
    std::vector<int32_t> cells;
    std::vector<int32_t> ticks;
    uint8_t mode;
  };
  // A header and 25 frame lines, one more than the 24 frames that are read.
  std::string many = "sheet.png,16,16,off\n";
  for (int i = 0; i < 25; ++i) many += "1,S100\n";
  // T timings scale with TEMPO, so T60 is 12 ticks at tempo 150, and they stay between 1 and
  // INT32_MAX. S timings give 15 ticks for S500 and 3 for S100. The bare 10 gives 1. On a 64 by 64
  // sheet of 16 by 16 cells, cell 16 lies outside and ends the reading. A zero or too wide cell
  // size, a non-numeric size or a missing picture fails.
  const Case cases[] = {
      {"tempo 150", "TEMPO,150", Definition("sheet.png", 16, 16, true, {{3, "T60"}, {3, "S500"}, {3, "10"}, {3, "T0"}}),
       true, {3, 3, 3, 3}, {12, 15, 1, 1}, kSpriteLoop},
      {"tempo 1 clamps", "TEMPO,1", Definition("sheet.png", 16, 16, false, {{0, "T2147483647"}, {1, "T-5"}}), true,
       {0, 1}, {INT32_MAX, 1}, kSpriteOnce},
      {"default tempo", "", Definition("sheet.png", 16, 16, false, {{0, "T4"}}), true, {0}, {1}, kSpriteOnce},
      {"a cell outside ends the reading", "", Definition("sheet.png", 16, 16, false, {{0, "S40"}, {16, "S40"}, {1, "S40"}}),
       true, {0}, {1}, kSpriteOnce},
      {"25 lines give 24 frames", "", many, true, std::vector<int32_t>(24, 1), std::vector<int32_t>(24, 3), kSpriteOnce},
      {"no header", "", "// only a note\n\n", true, {}, {}, kSpriteOnce},
      {"comments and cut lines", "", "// x\nsheet.png,32,32,ON // head\n\n3,S1000 // last\n", true, {3}, {30},
       kSpriteLoop},
      {"cell width 0", "", Definition("sheet.png", 0, 16, false, {{0, "1"}}), false, {}, {}, kSpriteOnce},
      {"cells wider than the sheet", "", Definition("sheet.png", 65, 16, false, {{0, "1"}}), false, {}, {}, kSpriteOnce},
      {"size not a number", "", "sheet.png,a,16,off\n0,1\n", false, {}, {}, kSpriteOnce},
      {"no picture", "", Definition("none.png", 16, 16, false, {{0, "1"}}), false, {}, {}, kSpriteOnce},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The definition is added under a fixed name for this case only and removed right after the
    // load.
    files_.push_back({"d.def", c.def});
    std::vector<std::string> load;
    if (!c.head.empty()) load.push_back(c.head);
    load.push_back("ECHAR01,5,d.def");
    const bool ok = Load(TAnimeScript{load});
    files_.pop_back();
    EXPECT_EQ(ok, c.ok);
    // The ECHAR01,5 line fills character 1, sprite 5; a failed case must leave it with no frames
    // and no picture.
    const TCharSprite& s = song_->Character(1).Sprites[5];
    ASSERT_EQ(s.FrameCount, int32_t(c.cells.size()));
    if (!c.ok) {
      EXPECT_EQ(s.Picture, nullptr);
    }
    for (size_t i = 0; i < c.cells.size(); ++i) {
      EXPECT_EQ(s.Cells[i], c.cells[i]) << i;
      EXPECT_EQ(s.Durations[i], c.ticks[i]) << i;
    }
    if (!c.cells.empty()) {
      EXPECT_EQ(s.Mode, c.mode);
    }
  }
  files_.push_back({"d.def", Definition("sheet.png", 16, 16, false, {{0, "1"}})});
  // ECERR fills the miss strip of character 3; the 64-pixel sheet over 16-pixel cells gives 4
  // columns.
  ASSERT_TRUE(Load(TAnimeScript{{"ECERR03,d.def"}}));
  EXPECT_EQ(song_->Character(3).Miss.FrameCount, 1);
  EXPECT_EQ(song_->Character(3).Miss.Columns, 4);
}

TEST_F(AnimeScript, BackgroundAnimationsAndWaves) {
  for (int i = 0; i < 10; ++i) files_.push_back({"f" + std::to_string(i) + ".png", songwriter::PngPicture(4, 4, false)});
  // f[0-9] matches ten files but yields 8 frames at the default 10 ticks each. f[12] picks f1 and
  // f2, and its trailing numbers give durations 1 and 7. W.ADP finds w.adp regardless of case.
  ASSERT_TRUE(Load(TAnimeScript{{"BGANIM,0,f[0-9].png", "BGANIM,1,f[12].png,0,7,9", "BGANIM,8,f[0-9].png",
                                 "WAVE,0,w.wav", "WAVE,7,W.ADP", "WAVE,8,none.wav"}}));
  const TBackAnimation& a = song_->Animation(0);
  EXPECT_EQ(a.FrameCount, 8);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(a.Durations[i], 10);
    EXPECT_NE(a.Frames[i].Stream, nullptr);
  }
  EXPECT_EQ(song_->Animation(1).FrameCount, 2);
  EXPECT_EQ(song_->Animation(1).Durations[0], 1);
  EXPECT_EQ(song_->Animation(1).Durations[1], 7);
  EXPECT_NE(song_->Wave(0), nullptr);
  EXPECT_NE(song_->Wave(7), nullptr);
  EXPECT_EQ(song_->Wave(0)->GetVolume(), 0);
  // A range that matches no files, or a duration that is not a number, fails the load.
  EXPECT_FALSE(Load(TAnimeScript{{"BGANIM,0,g[0-2].png"}}));
  EXPECT_FALSE(Load(TAnimeScript{{"BGANIM,0,f[0-2].png,1,x"}}));
}

// What one song keeps is counted against the song budget; past it the load
// fails, and ReleaseSong still gives everything back.
TEST_F(AnimeScript, SongBudget) {
  zolimits::TLimits limits;
  // 64 × 200 × 3 = 38400 bytes for the strip's colour plus 64 × 200 = 12800 for its alpha gives
  // 51200. One strip fits, while a second strip or an added PNG goes over.
  limits.SongBudgetBytes = 64 * 200 * 3 + 64 * 200;  // one strip with its alpha
  zolimits::TScopedLimits scoped(limits);
  EXPECT_TRUE(Load(TAnimeScript{{"CHAR00,0,strip.png"}}));
  EXPECT_FALSE(Load(TAnimeScript{{"CHAR00,0,strip.png", "CHAR00,1,strip.png"}}));
  EXPECT_FALSE(Load(TAnimeScript{{"CHAR00,0,strip.png", "BGPIC,0,a.png"}}));
}

}  // namespace
