// The note script: the note table, the word buffer and the key rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/game_screens/perform/SongRig.h"

namespace {

using zotest::SongRig;

// One expected note-table row: words is compared as text, with null standing for a note whose word
// offset is negative, and autoFlag is checked against the note's Auto field.
struct WantNote {
  int32_t time;
  int32_t keySound;
  int32_t keyNumber;
  const char* words;  // null: no words
  int autoFlag;
};

// The fixture loads three key sounds, DO as WAV, RE as ADP and MI as WAV; the cases expect them as
// key sounds 0, 1 and 2 in that order.
class NoteScript : public SongRig {
 protected:
  void SetUp() override {
    SongRig::SetUp();
    ASSERT_TRUE(LoadKeys({{"DO.WAV", Wav()}, {"RE.ADP", Adp()}, {"MI.WAV", Wav()}}));
    // The loader keeps the address of data_, so each Load reassigns data_ in place instead of
    // handing over a new object.
    loader_->UseSongData(&data_);
  }
  // Each call replaces the whole song data with a single Song.txt and sets the version before
  // loading; version 111 is the default because it keeps inner commas in words.
  bool Load(const std::string& text, int32_t version = 111) {
    data_ = TMemorySongData();
    data_.Add("Song.txt", text);
    song_->SetSongVersion(version);
    return loader_->LoadNoteScript();
  }
  std::vector<WantNote> Notes() const {
    std::vector<WantNote> out;
    for (int i = 0; i < song_->NoteCount(); ++i) {
      const TMusicNote& n = song_->Note(i);
      // A negative Words offset becomes null, and any other offset becomes a pointer into the
      // song's word buffer at that offset.
      out.push_back({n.Time, n.KeySound, n.KeyNumber, n.Words < 0 ? nullptr : song_->WordBuffer() + n.Words, n.Auto});
    }
    return out;
  }

  TMemorySongData data_;
};

void ExpectNotes(const std::vector<WantNote>& got, const std::vector<WantNote>& want) {
  // This is an ASSERT so that a size mismatch stops the check before got is indexed past its end.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].time, want[i].time);
    EXPECT_EQ(got[i].keySound, want[i].keySound);
    EXPECT_EQ(got[i].keyNumber, want[i].keyNumber);
    EXPECT_EQ(got[i].autoFlag, want[i].autoFlag);
    // Null must match null, and otherwise both sides are compared by their characters.
    if (want[i].words == nullptr) {
      EXPECT_EQ(got[i].words, nullptr);
    } else {
      ASSERT_NE(got[i].words, nullptr);
      EXPECT_STREQ(got[i].words, want[i].words);
    }
  }
}

TEST_F(NoteScript, LinesFillTheNoteTable) {
  struct Case {
    const char* name;
    int32_t version;
    uint8_t level;
    bool autoMode;
    std::string text;
    std::vector<WantNote> want;
  };
  // In "rest reads the next words", the rest at 100 has no words of its own, so it takes "Next"
  // from the line after it, and the note at 200 shows the same text. In "rest with words", a rest
  // written at time 0 is expected at time 1.
  const Case cases[] = {
      {"rest with words", 111, kLevelNormal, false, "0,0,@,Hello\r\n", {{1, -1, -1, "Hello", 0}}},
      {"rest reads the next words", 111, kLevelNormal, false, "100,0,@\r\n200,0,DO,A,Next\r\n",
       {{100, -1, -1, "Next", 0}, {200, 0, 0, "Next", 0}}},
      {"rest with nothing after", 111, kLevelNormal, false, "5,0,@\r\n", {{5, -1, -1, "", 0}}},
      {"v111 words keep inner commas", 111, kLevelNormal, false, "10,0,DO,A,one, two,\r\n", {{10, 0, 0, "one, two", 0}}},
      {"v110 words are one field", 110, kLevelNormal, false, "10,0,DO,A,one, two,\r\n", {{10, 0, 0, "one", 0}}},
      {"T folds at NORMAL", 111, kLevelNormal, false, "1,0,DO,T\r\n", {{1, 0, 3, nullptr, 0}}},
      {"T stays at HARD", 111, kLevelHard, false, "1,0,DO,T\r\n", {{1, 0, 18, nullptr, 0}}},
      {"G and H fold to F and J", 111, kLevelNormal, false, "1,0,DO,G\r\n2,0,DO,h\r\n",
       {{1, 0, 3, nullptr, 0}, {2, 0, 4, nullptr, 0}}},
      {"EASY plays the middle lanes", 111, kLevelEasy, false,
       "1,0,DO,A\n2,0,DO,S\n3,0,DO,L\n4,0,DO,;\n5,0,DO,D\n6,0,DO,F\n7,0,DO,J\n8,0,DO,K\n",
       {{1, 0, 0, nullptr, 1},
        {2, 0, 1, nullptr, 1},
        {3, 0, 6, nullptr, 1},
        {4, 0, 7, nullptr, 1},
        {5, 0, 2, nullptr, 0},
        {6, 0, 3, nullptr, 0},
        {7, 0, 4, nullptr, 0},
        {8, 0, 5, nullptr, 0}}},
      {"auto mode", 111, kLevelNormal, true, "1,0,RE,D\n", {{1, 1, 2, nullptr, 1}}},
      {"ADP found first, WAV second, neither words-only", 111, kLevelNormal, false,
       "1,0,re,A\n2,0,mi,A\n3,0,xx,A,W\n",
       {{1, 1, 0, nullptr, 0}, {2, 2, 0, nullptr, 0}, {3, -1, -1, "W", 0}}},
      {"no key gives words-only", 111, kLevelNormal, false, "1,0,DO,,W\n", {{1, -1, -1, "W", 0}}},
      {"lead byte key gives words-only", 111, kLevelNormal, false, "1,0,DO,\x82\xA0\n", {{1, -1, -1, nullptr, 0}}},
      {"negative time loads", 111, kLevelNormal, false, "-5,0,DO,A\n", {{-5, 0, 0, nullptr, 0}}},
      {"comments, empty lines and every line end", 111, kLevelNormal, false,
       "# head\r\n\r\n1,0,DO,A\r2,0,DO,S\n\n#x,y\r\n3,0,DO,D",
       {{1, 0, 0, nullptr, 0}, {2, 0, 1, nullptr, 0}, {3, 0, 2, nullptr, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rank and auto mode are set before each load because they decide key folding and the Auto
    // flag: EASY marks the outer lanes A, S, L and ; as auto.
    loader_->SetRankMode(c.level);
    loader_->SetAutoMode(c.autoMode);
    ASSERT_TRUE(Load(c.text, c.version));
    ExpectNotes(Notes(), c.want);
    // The entry just past the last note must be a terminator with Time -1.
    EXPECT_EQ(song_->Note(song_->NoteCount()).Time, -1);
  }
}

TEST_F(NoteScript, BadNumbersAndMissingFileFail) {
  // The texts cover a time that is not a number, a time one past the int32 maximum, a blank line
  // only, and an empty time field.
  for (const char* text : {"x,0,DO,A\n", "2147483648,0,DO,A\n", "   \n", ",0,DO,A\n"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(Load(text));
  }
  // Empty song data has no Song.txt, so the load must fail.
  data_ = TMemorySongData();
  EXPECT_FALSE(loader_->LoadNoteScript());
}

TEST_F(NoteScript, TheTableTakes1023Notes) {
  std::string text;
  // The second field of each line is 1.5, which the table stores as 1500 in Second.
  for (int i = 0; i < 1023; ++i) text += std::to_string(i + 1) + ",1.5,DO,A\n";
  ASSERT_TRUE(Load(text));
  EXPECT_EQ(song_->NoteCount(), 1023);
  EXPECT_EQ(song_->Note(0).Second, 1500);
  // A 1024th note overflows the table, and the whole load fails.
  EXPECT_FALSE(Load(text + "2000,0,DO,A\n"));
}

// The words and their zero must end before offset 32767; nothing is
// copied past that, so the rest of the buffer stays as it was.
TEST_F(NoteScript, WordsStopBeforeTheEndOfTheBuffer) {
  const auto line = [](size_t n) { return "1,0,DO,A," + std::string(n, 'w') + "\n"; };
  // 32766 word bytes plus their zero end at offset 32767, which the loader reports as its word
  // position.
  ASSERT_TRUE(Load(line(32766)));
  EXPECT_EQ(song_->WordPosition(), 32767);
  for (size_t length : {size_t(32767), size_t(40000)}) {
    SCOPED_TRACE(length);
    // The buffer is zeroed before each failing load so the count below can prove that no byte was
    // written.
    std::fill_n(const_cast<char*>(song_->WordBuffer()), kWordBufferBytes, '\0');
    EXPECT_FALSE(Load(line(length)));
    const char* words = song_->WordBuffer();
    EXPECT_EQ(std::count(words, words + kWordBufferBytes, '\0'), kWordBufferBytes);
  }
  // A rest without words needs room for its zero.
  EXPECT_TRUE(Load(line(32765) + "2,0,@\n"));
  EXPECT_FALSE(Load(line(32766) + "2,0,@\n"));
}

}  // namespace
