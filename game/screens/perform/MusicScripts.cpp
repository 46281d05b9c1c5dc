// The song's two scripts. "Song.txt" fills the note table and the word
// buffer; "Anime.txt" loads the stage's resources and writes the timeline.
// Both are read whole under the text cap. A number that does not convert
// raises TConversionError inside a loader, which ends that load with
// false. The word buffer is checked before anything is copied into it, and
// the timeline before a record is written, so no input writes past either.
#include <algorithm>

#include "core/base/Zohushtable.h"
#include "core/base/Zolimits.h"
#include "game/screens/perform/MusicUnit.h"
#include "game/screens/perform/SongFolder.h"
#include "game/shell/GameGlobals.h"
#include "game/shell/assets/GameSound.h"
#include "game/shell/assets/Pictures.h"
#include "game/shell/records/SongText.h"
#include "rtl/StringList.h"

namespace {

// Thrown by Int and caught by the loader whose try is running, which then returns false;
// ParseNoteLine, ParseLoadLine and ParseTimelineLine let it pass up to LoadNoteScript or
// LoadAnimeScript.
struct TConversionError {};

// The whole field must convert; fields that may be missing or bad are read with StrToIntDef and 0
// instead.
int32_t Int(const AnsiString& text) {
  int32_t value = 0;
  if (!TryStrToInt(text, value)) throw TConversionError{};
  return value;
}

bool In(int32_t v, int32_t count) { return v >= 0 && v < count; }

// rfind from position 0 can only match at the very start.
bool StartsWith(const AnsiString& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Lower-cases ASCII letters outside double-byte characters.
AnsiString AsciiLowerCase(const AnsiString& s) {
  AnsiString out = s;
  // NextCharPos steps over a double-byte character as a whole, so its trail byte is never taken
  // for a letter.
  for (size_t i = 0; i < out.size(); i = NextCharPos(out, i)) {
    if (out[i] >= 'A' && out[i] <= 'Z') out[i] = char(out[i] - 'A' + 'a');
  }
  return out;
}

// The line without a "//" comment.
AnsiString CutComment(const AnsiString& line) {
  // The first "//" cuts the line even when it sits inside a field.
  const size_t at = line.find("//");
  return at == AnsiString::npos ? line : line.substr(0, at);
}

constexpr int8_t kNoKey = -1;

// Maps a key character to its key number: row r, column i gives r * 10 + i, so 'J' is 4, 'U' is 14
// and ',' is 25; lower-case letters share the upper-case number, and every other character is -1.
struct TKeyTable {
  int8_t keys[256];
  constexpr TKeyTable() : keys() {
    for (int8_t& k : keys) k = kNoKey;
    const char* rows[] = {"ASDFJKL;GH", "QWERUIOPTY", "ZXCVM,./BN"};
    for (int row = 0; row < 3; ++row) {
      for (int i = 0; i < 10; ++i) {
        const auto c = uint8_t(rows[row][i]);
        keys[c] = int8_t(row * 10 + i);
        if (c >= 'A' && c <= 'Z') keys[c - 'A' + 'a'] = int8_t(row * 10 + i);
      }
    }
    // '+', '<', '>' and '?' get the numbers of ';', ',', '.' and '/'.
    keys[uint8_t('+')] = 7;
    keys[uint8_t('<')] = 25;
    keys[uint8_t('>')] = 26;
    keys[uint8_t('?')] = 27;
  }
};
constexpr TKeyTable kKeyTable;

// Frame ticks of a definition line's duration: "T" and beats at the tempo,
// "S" and milliseconds, anything else 1; at least 1 and at most INT32_MAX.
int32_t DefinitionTicks(const AnsiString& text, int32_t tempo) {
  int64_t ticks = 1;
  if (!text.empty() && (text[0] == 'T' || text[0] == 'S')) {
    const int64_t n = StrToIntDef(std::string_view(text).substr(1), 0);
    // "T60" at tempo 120 gives 60 * 30 / 120 = 15 ticks, "S500" gives 500 * 30 / 1000 = 15, and
    // "S10" gives 0, raised to 1; a tempo under 1 counts as 1, and a count that does not convert
    // is 0.
    const int64_t per = text[0] == 'T' ? std::max<int32_t>(tempo, 1) : 1000;
    ticks = n * 30 / per;
  }
  return int32_t(std::clamp<int64_t>(ticks, 1, INT32_MAX));
}

// Width x height x BitDepth of the picture plus one per alpha pixel, in 64 bits, is the amount
// charged to Spend for a loaded sprite.
int64_t SpriteBytes(const TCharSprite& sprite) {
  int64_t bytes = 0;
  if (sprite.Picture != nullptr)
    bytes += int64_t(sprite.Picture->Width()) * sprite.Picture->Height() * int64_t(sprite.Picture->BitDepth());
  if (sprite.Alpha != nullptr) bytes += int64_t(sprite.Alpha->Width()) * sprite.Alpha->Height();
  return bytes;
}

}  // namespace

int TMusicUnit::KeyCharToNumber(unsigned char c) {
  // Bytes outside 32..127 give -1 without a table lookup.
  if (c < 32 || c > 127) return kNoKey;
  return kKeyTable.keys[c];
}

bool TMusicUnit::ReadLines(TSongData& data, const AnsiString& name, TStringList& lines) {
  AnsiString text;
  // Fails when the file cannot be read whole within the song text cap.
  if (!data.ReadWhole(name, zolimits::Limits().SongTextBytes, text)) return false;
  lines.SetText(text);
  return true;
}

bool TMusicUnit::LoadNoteScript() {
  if (FNotes == nullptr || FWordBuffer == nullptr || FKeyNames == nullptr) return false;
  TStringList lines;
  if (!ReadLines(*FData, "Song.txt", lines)) return false;
  // Every entry starts at -1, so those past the last parsed note read as past the end.
  for (int i = 0; i < kMaxNotes; ++i) FNotes[i].Time = -1;
  FNoteCount = 0;
  FWordPos = 0;
  TZoHushTable names(kMaxNotes);
  // Key sound names go in under their index, so a search returns the key sound number or a
  // negative value.
  for (int i = 0; i < FKeySoundCount; ++i) names.SetData(i, KeySoundName(i));
  try {
    for (int i = 0; i < lines.Count(); ++i) {
      const AnsiString& line = lines[i];
      // Empty lines and lines beginning with '#' are skipped; the first bad line fails the whole
      // load.
      if (line.empty() || line[0] == '#') continue;
      if (!ParseNoteLine(line, names)) return false;
    }
  } catch (const TConversionError&) {
    return false;
  }
  return true;
}

bool TMusicUnit::ParseNoteLine(const AnsiString& line, TZoHushTable& names) {
  TMusicNote& note = FNotes[FNoteCount];
  AnsiString rest = line;
  note.Time = Int(CutCommaField(rest));
  if (note.Time == 0) note.Time = 1;
  note.Second = StrToFixed3(CutCommaField(rest));
  if (note.Second == 0) note.Second = 1;
  const AnsiString sound = CutCommaField(rest);
  // A sound field of "@" makes a rest: no key sound and no key, but a word entry even when it has
  // no words.
  const bool restLine = sound == "@";
  note.KeySound = -1;
  note.KeyNumber = -1;
  if (!restLine) {
    const AnsiString upper = AsciiUpperCase(sound);
    // The sound field is upper-cased and tried with ".ADP", then with ".WAV".
    note.KeySound = names.Search((upper + ".ADP").c_str());
    if (note.KeySound < 0) note.KeySound = names.Search((upper + ".WAV").c_str());
    const AnsiString key = CutCommaField(rest);
    if (!key.empty()) note.KeyNumber = KeyCharToNumber(uint8_t(key[0]));
    // Below the hard level keys fold into ten: the number mod 10, with 8 and 9 moved to 3 and 4,
    // so 'U' (14) becomes 4, 'G' (8) becomes 3 and 'N' (29) becomes 4.
    if (FLevel != kLevelHard && note.KeyNumber >= 0) {
      note.KeyNumber %= 10;
      if (note.KeyNumber == 8) note.KeyNumber = 3;
      if (note.KeyNumber == 9) note.KeyNumber = 4;
    }
  }
  note.Auto = 0;
  // A note needs both a key sound and a key, or it keeps neither and never plays itself; in auto
  // mode every such note plays itself, and at the easy level those whose key is outside 2..5.
  if (note.KeySound >= 0 && note.KeyNumber >= 0) {
    const bool played = note.KeyNumber >= 2 && note.KeyNumber <= 5;
    note.Auto = FAutoMode != 0 || (FLevel == kLevelEasy && !played) ? 1 : 0;
  } else {
    note.KeySound = -1;
    note.KeyNumber = -1;
  }
  AnsiString words;
  // Older song versions take the words from one comma field; later ones take the rest of the line,
  // commas included, minus one trailing comma.
  if (FSongVersion < kSongVersionLineWords) {
    words = CutCommaField(rest);
  } else {
    words = rest;
    if (!words.empty() && words.back() == ',') words.pop_back();
  }
  if (!words.empty()) {
    // Checked before the copy: the words and their zero must end before
    // the limit.
    if (int64_t(FWordPos) + int64_t(words.size()) >= kWordLimit) return false;
    // E.g. with FWordPos 10 and five letters the words take 10..14 and the zero 15, which the
    // check allows only when kWordLimit is at least 16; FWordPos then moves to 16.
    std::copy(words.begin(), words.end(), FWordBuffer + FWordPos);
    FWordBuffer[FWordPos + int(words.size())] = '\0';
    note.Words = FWordPos;
    FWordPos += int(words.size()) + 1;
  } else if (restLine) {
    if (FWordPos >= kWordLimit) return false;
    FWordBuffer[FWordPos] = '\0';
    note.Words = FWordPos;
  } else {
    note.Words = -1;
  }
  note.State = 0;
  ++FNoteCount;
  // Filling the last entry fails the load, so a script holds at most kMaxNotes - 1 notes and at
  // least one entry keeps Time -1.
  return FNoteCount < kMaxNotes;
}

bool TMusicUnit::LoadAnimeScript() {
  if (FTimelineWords == nullptr) return false;
  TStringList lines;
  if (!ReadLines(*FData, "Anime.txt", lines)) return false;
  // The five headers must come in this order, each once; lines before [Load] are ignored, [Load]
  // lines load resources and the lines after later headers go to the timeline.
  static const char* const kHeaders[] = {"[Load]", "[Init]", "[Before]", "[Perform]", "[After]"};
  constexpr int kLastHeader = 4;
  FTempo = kDefaultTempo;
  // Bounds stay all zero until the load finishes, and every early return leaves them so.
  FTimeline.SetBounds({0, 0, 0, 0});
  int index = 0;
  int section = -1;
  int32_t bounds[kTimelineSections] = {};
  bool failed = false;
  try {
    for (int i = 0; i < lines.Count(); ++i) {
      const AnsiString line = CutComment(lines[i]);
      if (line.empty()) continue;
      if (line[0] == '[') {
        int header = 0;
        while (header <= kLastHeader && line != kHeaders[header]) ++header;
        // A header out of order, repeated or unknown (which leaves header at 5) ends the load.
        if (header != section + 1) return false;
        section = header;
        // bounds[0..2] take the timeline index where [Before], [Perform] and [After] start;
        // bounds[3], set after the loop, is the end.
        if (section >= 2) bounds[section - 2] = index;
      } else if (section == 0) {
        if (!ParseLoadLine(line)) return false;
      } else if (section > 0) {
        // [Init] is timeline section 0, [Before] 1 and so on.
        if (!ParseTimelineLine(line, section - 1, index, failed)) return false;
      }
    }
  } catch (const TConversionError&) {
    return false;
  }
  if (section != kLastHeader) return false;
  bounds[3] = index;
  FTimeline.SetBounds(bounds);
  // An unknown command still takes its place in the timeline and the parse runs on, but the load
  // fails here, after the bounds are set.
  if (failed) return false;
  // Init commands run once now, told whether play is on and given the two animation switches.
  FTimeline.RunInit(*FStage, {FState == kStatePlay, FCharAnime != 0, FBGAnime != 0});
  return true;
}

bool TMusicUnit::ParseLoadLine(const AnsiString& line) {
  AnsiString rest = line;
  const AnsiString key = AsciiUpperCase(CutCommaField(rest));
  // TEMPO takes effect only for the lines after it: LoadCharDefinition reads FTempo as each
  // definition loads.
  if (key == "TEMPO") {
    const int32_t tempo = Int(CutCommaField(rest));
    if (tempo > 0) FTempo = tempo;
    return true;
  }
  if (key == "BGPIC") {
    const int32_t slot = Int(CutCommaField(rest));
    const AnsiString file = CutCommaField(rest);
    // An out-of-range slot, character, sprite or wave number is ignored and the load goes on,
    // while a file that fails to load ends it.
    return !In(slot, kPictureSlots) || SetPictureSlot(FPictureSlots[slot], file, *FData);
  }
  if (key == "BGANIM") {
    const int32_t a = Int(CutCommaField(rest));
    const AnsiString pattern = CutCommaField(rest);
    if (!In(a, kAnimations)) return true;
    TBackAnimation& animation = FAnimations[a];
    TStringList* names = ExpandNamePattern(pattern);
    if (names == nullptr) return false;
    // Frames past kAnimationFrames are dropped; each frame's duration comes from the next field,
    // 10 once fields run out, at least 1; FrameCount changes only once every frame has loaded.
    const int count = std::min(names->Count(), kAnimationFrames);
    bool ok = true;
    for (int i = 0; ok && i < count; ++i) ok = SetPictureSlot(animation.Frames[i], (*names)[i], *FData);
    MemMan->Delete(names);
    if (!ok) return false;
    animation.FrameCount = count;
    for (int i = 0; i < count; ++i)
      animation.Durations[i] = rest.empty() ? 10 : std::max(Int(CutCommaField(rest)), 1);
    return true;
  }
  // CHARnn and CERRnn load a strip, ECHARnn and ECERRnn a definition file, the last two characters
  // being the character number, so "ECHAR03" is character 3; the CERR forms fill the miss sprite
  // and the others first read a sprite index.
  const bool strip = key.size() == 6 && (StartsWith(key, "CHAR") || StartsWith(key, "CERR"));
  const bool definition = key.size() == 7 && (StartsWith(key, "ECHAR") || StartsWith(key, "ECERR"));
  if (strip || definition) {
    const int32_t c = Int(key.substr(key.size() - 2));
    if (!In(c, kCharacters)) return true;
    const bool miss = StartsWith(key, "CERR") || StartsWith(key, "ECERR");
    TCharSprite* sprite = &FCharacters[c].Miss;
    if (!miss) {
      const int32_t s = Int(CutCommaField(rest));
      if (!In(s, kSprites)) return true;
      sprite = &FCharacters[c].Sprites[s];
    }
    if (strip) return LoadCharStrip(*sprite, rest);
    return LoadCharDefinition(*sprite, CutCommaField(rest));
  }
  if (key == "WAVE") {
    const int32_t wave = Int(CutCommaField(rest));
    const AnsiString file = CutCommaField(rest);
    return !In(wave, kWaves) || SetWave(wave, file);
  }
  return true;
}

bool TMusicUnit::ParseTimelineLine(const AnsiString& line, int section, int& index, bool& failed) {
  // A record may start only up to kTimelineLastStart, and a record holds at most seven words.
  if (index > kTimelineLastStart) return false;
  AnsiString rest = line;
  const AnsiString timeText = CutCommaField(rest);
  // A line with an empty time field is skipped; in [Init] every time is 0.
  if (timeText.empty()) return true;
  const int32_t time = section == 0 ? 0 : StrToFixed3(timeText);
  const AnsiString key = AsciiUpperCase(CutCommaField(rest));
  const auto number = [&] { return Int(CutCommaField(rest)); };
  // Operands read with orZero may be missing or bad and count as 0; those read with number must
  // convert.
  const auto orZero = [&] { return StrToIntDef(CutCommaField(rest), 0); };
  // Words 0..2 are the record's length, time and operation; operands follow the header.
  uint32_t record[7] = {0, uint32_t(time), kOpNone};
  int length = kTimelineRecordHeader;
  const auto put = [&](int32_t v) { record[length++] = uint32_t(v); };
  if (key == "BGPIC" || key == "BGANIM") {
    record[2] = key == "BGPIC" ? kOpBgPic : kOpBgAnim;
    put(number());
    put(orZero());
  } else if (key.size() == 6 && (StartsWith(key, "CHAR") || StartsWith(key, "CINT"))) {
    record[2] = StartsWith(key, "CHAR") ? kOpChar : kOpCharInterrupt;
    // CHARnn and CINTnn carry the character number in the key from its fifth character, as POSnn
    // does from its fourth.
    put(Int(key.substr(4)));
    put(number());
  } else if (key.size() == 5 && StartsWith(key, "POS")) {
    record[2] = kOpPos;
    put(Int(key.substr(3)));
    put(number());
    put(number());
    put(orZero());
  } else if (key == "WAVE") {
    record[2] = kOpWave;
    put(number());
  } else if (key == "END") {
    record[2] = kOpEnd;
  } else {
    // An unknown command is written as a header-only record with kOpNone and marks the load as
    // failed.
    failed = true;
  }
  record[0] = uint32_t(length);
  std::copy(record, record + length, FTimelineWords + index);
  index += length;
  return true;
}

bool TMusicUnit::SetPictureSlot(TPictureSlot& slot, const AnsiString& fileName, TSongData& files) {
  if (!files.Exists(fileName)) return false;
  const size_t dot = fileName.rfind('.');
  // The extension is matched case-insensitively; any other than .BMP, .JPG or .PNG fails before
  // the slot is touched.
  const AnsiString ext = dot == AnsiString::npos ? AnsiString() : AsciiUpperCase(fileName.substr(dot));
  uint8_t type;
  if (ext == ".BMP") {
    type = kSlotBmp;
  } else if (ext == ".JPG") {
    type = kSlotJpeg;
  } else if (ext == ".PNG") {
    type = kSlotPng;
  } else {
    return false;
  }
  // The slot's old stream is closed first, so an open that fails leaves the slot empty.
  CloseSlot(slot);
  slot.Stream = files.Open(fileName);
  if (slot.Stream == nullptr) return false;
  slot.Type = type;
  // When the song's files are held in memory the stream's size is charged to Spend, whose refusal
  // fails the load.
  return !files.KeptInMemory() || Spend(slot.Stream->Size());
}

bool TMusicUnit::LoadSpritePicture(TCharSprite& sprite, const AnsiString& fileName) {
  TStream* stream = FData->Open(fileName);
  if (stream == nullptr) return false;
  const bool ok = LoadPictureFrom(sprite.Picture, &sprite.Alpha, fileName, stream);
  // The stream is closed whether or not the picture decoded.
  FData->Close(stream);
  return ok && Spend(SpriteBytes(sprite));
}

bool TMusicUnit::LoadCharStrip(TCharSprite& sprite, AnsiString args) {
  constexpr int32_t kStripWidth = 64;
  constexpr int32_t kStripHeight = 96;
  constexpr int32_t kStripTicks = 8;
  // Fixed 64 x 96 cells in one column: a picture 288 high gives 3 rows and 3 frames, capped at
  // kSpriteFrames; one under 96 high gives no frames and still succeeds.
  EmptySprite(sprite);
  if (!LoadSpritePicture(sprite, CutCommaField(args))) return false;
  try {
    sprite.CellWidth = kStripWidth;
    sprite.CellHeight = kStripHeight;
    sprite.Columns = 1;
    sprite.Rows = sprite.Picture->Height() / kStripHeight;
    const AnsiString mode = AsciiLowerCase(CutCommaField(args));
    // Mode words are matched in lower case, and any other word, or none, loops.
    sprite.Mode = mode == "off"     ? kSpriteOnce
                  : mode == "turn"  ? kSpriteTurn
                  : mode == "round" ? kSpriteRound
                                    : kSpriteLoop;
    const int count = std::min(sprite.Rows, kSpriteFrames);
    for (int i = 0; i < count; ++i) {
      sprite.Cells[i] = i;
      // Durations default to 8 ticks once the fields run out, and are at least 1.
      sprite.Durations[i] = args.empty() ? kStripTicks : std::max(Int(CutCommaField(args)), 1);
    }
    sprite.FrameCount = count;
  } catch (const TConversionError&) {
    return false;
  }
  return true;
}

bool TMusicUnit::LoadCharDefinition(TCharSprite& sprite, const AnsiString& fileName) {
  EmptySprite(sprite);
  TStringList lines;
  if (!ReadLines(*FData, fileName, lines)) return false;
  // A file with no non-blank line leaves the sprite empty and still succeeds.
  bool header = false;
  int frames = 0;
  int64_t cells = 0;
  try {
    for (int i = 0; i < lines.Count() && frames < kSpriteFrames; ++i) {
      AnsiString rest = CutComment(lines[i]);
      if (rest.empty()) continue;
      // The first non-blank line names the picture, the cell width and height, and "on" for
      // looping; a picture that can't hold one cell fails.
      if (!header) {
        header = true;
        const AnsiString picture = CutCommaField(rest);
        int32_t w = 0;
        int32_t h = 0;
        const bool sized = TryStrToInt(CutCommaField(rest), w) && TryStrToInt(CutCommaField(rest), h);
        const AnsiString flag = AsciiLowerCase(CutCommaField(rest));
        if (!sized || !LoadSpritePicture(sprite, picture) || w < 1 || h < 1 ||
            sprite.Picture->Width() / w < 1 || sprite.Picture->Height() / h < 1) {
          EmptySprite(sprite);
          return false;
        }
        sprite.CellWidth = w;
        sprite.CellHeight = h;
        sprite.Columns = sprite.Picture->Width() / w;
        sprite.Rows = sprite.Picture->Height() / h;
        sprite.Mode = flag == "on" ? kSpriteLoop : kSpriteOnce;
        // Cells count across every column and row: a 256 x 192 picture of 64 x 96 cells has cells
        // 0..7.
        cells = int64_t(sprite.Columns) * sprite.Rows;
        continue;
      }
      const int32_t cell = Int(CutCommaField(rest));
      // A cell number out of range stops the reading but keeps the frames read so far.
      if (cell < 0 || cell >= cells) break;
      sprite.Cells[frames] = cell;
      sprite.Durations[frames] = DefinitionTicks(CutCommaField(rest), FTempo);
      sprite.FrameCount = ++frames;
    }
  } catch (const TConversionError&) {
    return false;
  }
  return true;
}

bool TMusicUnit::SetWave(int wave, const AnsiString& fileName) {
  TStream* stream = FData->Open(fileName);
  if (stream == nullptr) return false;
  // The old buffer is deleted under the sound lock, the lock also held around stream Play and
  // Stop; a file that fails to open keeps the old buffer.
  if (FWaves[wave] != nullptr) {
    TSoundGuard g(FSoundLock);
    MemMan->Delete(FWaves[wave]);
  }
  // The buffer is read as ADP when the upper-cased name contains ".ADP" anywhere.
  FWaves[wave] = MakeKeyBuffer(stream, AsciiUpperCase(fileName).find(".ADP") != AnsiString::npos);
  FData->Close(stream);
  return FWaves[wave] != nullptr && Spend(int64_t(FWaves[wave]->Length()));
}
