// The loader of a song. The folder is opened in an order that matters: one
// file manager, the music file manager, first lists the key sounds and is
// finished, then opens the song data and keeps it open for everything the
// scripts name. Both scripts are read whole under the text cap. A number
// that does not convert raises TConversionError inside a loader, which ends
// that load with false. The word buffer is checked before anything is
// copied into it, and the timeline before a record is written, so no input
// writes past either.
#include "game/screens/perform/song/SongLoader.h"

#include <algorithm>

#include "core/archives/Zofileserv.h"
#include "core/base/Zolimits.h"
#include "game/screens/perform/OwnedPtr.h"
#include "game/screens/perform/song/SongFolder.h"
#include "game/shell/GameErrors.h"
#include "game/shell/GameGlobals.h"
#include "game/shell/assets/GameSound.h"
#include "game/shell/assets/Pictures.h"
#include "game/shell/records/SongId.h"
#include "game/shell/records/SongText.h"

namespace {

// Thrown by Int and caught by each loader, which then returns false.
struct TConversionError {};

int32_t Int(const AnsiString& text) {
  int32_t value = 0;
  if (!TryStrToInt(text, value)) throw TConversionError{};
  return value;
}

bool In(int32_t v, int32_t count) { return v >= 0 && v < count; }

bool StartsWith(const AnsiString& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Lower-cases ASCII letters outside double-byte characters.
AnsiString AsciiLowerCase(const AnsiString& s) {
  AnsiString out = s;
  // NextCharPos steps over a double-byte character whole, so its trail byte is never changed.
  for (size_t i = 0; i < out.size(); i = NextCharPos(out, i)) {
    if (out[i] >= 'A' && out[i] <= 'Z') out[i] = char(out[i] - 'A' + 'a');
  }
  return out;
}

// The line without a "//" comment.
AnsiString CutComment(const AnsiString& line) {
  // The first "//" anywhere cuts the line, even inside a field.
  const size_t at = line.find("//");
  return at == AnsiString::npos ? line : line.substr(0, at);
}

constexpr int8_t kNoKey = -1;

// Maps a key character to its key number. The three rows of ten give row*10+column, so 'J' is 4,
// 'Q' is 10 and 'N' is 29, with lower case the same as upper. '+', '<', '>' and '?' share the
// numbers of ';', ',', '.' and '/'. Every other byte is kNoKey.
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
    // "T60" at tempo 120 gives 60*30/120 = 15 ticks, and "S500" gives 500*30/1000 = 15. A number
    // that does not parse gives 0, then the floor of 1. The tempo is kept at least 1, so the
    // division never divides by zero.
    const int64_t n = StrToIntDef(std::string_view(text).substr(1), 0);
    const int64_t per = text[0] == 'T' ? std::max<int32_t>(tempo, 1) : 1000;
    ticks = n * 30 / per;
  }
  return int32_t(std::clamp<int64_t>(ticks, 1, INT32_MAX));
}

int64_t SpriteBytes(const TCharSprite& sprite) {
  int64_t bytes = 0;
  if (sprite.Picture != nullptr)
    bytes += int64_t(sprite.Picture->Width()) * sprite.Picture->Height() * int64_t(sprite.Picture->BitDepth());
  if (sprite.Alpha != nullptr) bytes += int64_t(sprite.Alpha->Width()) * sprite.Alpha->Height();
  return bytes;
}

}  // namespace

// Load and each script loader call this first, so the song carries the loader's current sources
// and settings whichever one is called alone. A data source handed in replaces the file manager's.
void TSongLoader::Bind() {
  song_.files_.SetFiles(musicFiles_);
  song_.data_ = data_ != nullptr ? data_ : &song_.files_;
  song_.sound_ = sound_;
  song_.soundLock_ = soundLock_;
  song_.keyVolume_ = settings_.KeyVolume;
  song_.memorySave_ = settings_.MemorySave;
}

bool TSongLoader::Load(const TSongID& id) {
  Bind();
  song_.id_ = id;
  AnsiString dataFolder;
  if (!IsSafeSongId(id) || !SongDataFolder(settings_.DataFolder, dataFolder)) return false;
  if (musicFiles_ == nullptr || sound_ == nullptr || song_.keyNames_ == nullptr) return false;
  const AnsiString folder = SongFolderPath(id);
  // The key sounds need musicFiles_ for themselves and give it back before the song data takes it.
  if (!LoadKeySoundsFrom(folder + "\\key")) return false;
  if (!OpenSongData(folder + dataFolder)) return false;
  // Both scripts are always read, even when the notes fail; the audio is opened only when both
  // load.
  const bool notes = LoadNoteScript();
  const bool anime = LoadAnimeScript();
  return notes && anime && OpenSongAudio(folder);
}

bool TSongLoader::LoadKeySoundsFrom(const AnsiString& keyPath) {
  if (!musicFiles_->InitPack(keyPath + ".pak") && !musicFiles_->InitDir(keyPath)) return false;
  TFileManSongData keys(musicFiles_);
  const bool ok = LoadKeySounds(keys);
  // Finished on failure too, so the manager is free for the song data.
  musicFiles_->Finish();
  return ok;
}

bool TSongLoader::OpenSongData(const AnsiString& dataPath) {
  if (!musicFiles_->InitPack(dataPath + ".pak") && !musicFiles_->InitDir(dataPath)) return false;
  // musicFiles_ stays open from here for every file the scripts name.
  if (!song_.files_.Exists("SONG.ID")) return false;
  AnsiString text;
  if (!song_.files_.ReadWhole("SONG.ID", zolimits::Limits().SongIdBytes, text)) return false;
  TStringList lines;
  lines.SetText(text);
  // An empty SONG.ID counts as the lowest version.
  song_.version_ = lines.Count() == 0 ? kSongVersionMin : ParseSongVersion(lines[0]);
  return true;
}

bool TSongLoader::OpenSongAudio(const AnsiString& folder) {
  // The audio lies in the song folder itself, not in its data folder; song.adp is used whenever it
  // exists.
  const AnsiString adp = folder + "\\song.adp";
  const bool adpcm = FileIsExist(adp.c_str());
  const AnsiString name = adpcm ? adp : folder + "\\song.wav";
  try {
    song_.songFile_ = new TFileStream(name, fmOpenRead | fmShareDenyNone);
  } catch (const EGameStop&) {
    throw;
  } catch (const std::exception&) {
    return false;
  }
  if (MemMan != nullptr) MemMan->AddPtr(song_.songFile_);
  TSoundGuard g(soundLock_);
  song_.songStream_ = adpcm ? sound_->CreateStreamFromAdp(song_.songFile_, false, false)
                      : sound_->CreateStreamFromWave(song_.songFile_, false, false);
  if (song_.songStream_ == nullptr) return false;
  if (MemMan != nullptr) MemMan->AddPtr(song_.songStream_);
  song_.songStream_->SetVolume(VolumeToDb(settings_.SongVolume));
  return true;
}

bool TSongLoader::LoadKeySounds(TSongData& keys) {
  Bind();
  if (song_.keyNames_ == nullptr) return false;
  song_.keySoundCount_ = 0;
  // Names longer than a slot can hold are passed over; a pack's never are.
  const std::vector<AnsiString> names = keys.List(kKeySounds, kKeyNameBytes - 1);
  // A name's key-sound number is its place in the listing; the limit leaves each 26-byte slot room
  // for its zero.
  for (const AnsiString& name : names) {
    char* slot = song_.keyNames_ + ptrdiff_t(song_.keySoundCount_) * kKeyNameBytes;
    const AnsiString upper = AsciiUpperCase(name);
    // The whole slot is zeroed first, so a shorter name never keeps bytes of an earlier one.
    std::fill_n(slot, kKeyNameBytes, '\0');
    std::copy(upper.begin(), upper.end(), slot);
    ++song_.keySoundCount_;
  }
  for (int i = 0; i < song_.keySoundCount_; ++i) {
    const AnsiString upper(song_.KeySoundName(i));
    song_.keyAdpcm_[i] = upper.find(".ADP") != AnsiString::npos ? 1 : 0;
    // Read by its listed name, not by the upper-cased copy.
    TMemoryStream* stream = keys.ReadStream(names[size_t(i)], zolimits::Limits().SoundBytes);
    if (stream == nullptr) return false;
    // With MemorySave, the undecoded stream is kept and its size counted. Otherwise a buffer is
    // made at once, the stream dropped and the buffer's length counted. Any failure ends the load,
    // and what was made stays for Release.
    if (settings_.MemorySave) {
      if (MemMan != nullptr) MemMan->AddPtr(stream);
      song_.keyStreams_[i] = stream;
      if (!song_.Spend(stream->Size())) return false;
    } else {
      song_.keyBuffers_[i] = song_.MakeKeyBuffer(stream, song_.keyAdpcm_[i] != 0);
      delete stream;
      if (song_.keyBuffers_[i] == nullptr) return false;
      if (!song_.Spend(int64_t(song_.keyBuffers_[i]->Length()))) return false;
    }
  }
  return true;
}

int TSongLoader::KeyCharToNumber(unsigned char c) {
  if (c < 32 || c > 127) return kNoKey;
  return kKeyTable.keys[c];
}

bool TSongLoader::ReadLines(TSongData& data, const AnsiString& name, TStringList& lines) {
  AnsiString text;
  if (!data.ReadWhole(name, zolimits::Limits().SongTextBytes, text)) return false;
  lines.SetText(text);
  return true;
}

bool TSongLoader::LoadNoteScript() {
  Bind();
  if (song_.notes_ == nullptr || song_.wordBuffer_ == nullptr || song_.keyNames_ == nullptr) return false;
  TStringList lines;
  if (!ReadLines(Data(), "Song.txt", lines)) return false;
  // Every slot's Time goes to -1, so the entries past the last note read as unused.
  for (int i = 0; i < kMaxNotes; ++i) song_.notes_[i].Time = -1;
  song_.noteCount_ = 0;
  song_.wordPos_ = 0;
  TZoHushTable names(kMaxNotes);
  for (int i = 0; i < song_.keySoundCount_; ++i) names.SetData(i, song_.KeySoundName(i));
  try {
    for (int i = 0; i < lines.Count(); ++i) {
      const AnsiString& line = lines[i];
      if (line.empty() || line[0] == '#') continue;
      if (!ParseNoteLine(line, names)) return false;
    }
  } catch (const TConversionError&) {
    return false;
  }
  return true;
}

bool TSongLoader::ParseNoteLine(const AnsiString& line, TZoHushTable& names) {
  // A note line holds the time, the second, the key-sound name, the key character and the words,
  // split at commas. A time or second of 0 becomes 1.
  TMusicNote& note = song_.notes_[song_.noteCount_];
  AnsiString rest = line;
  note.Time = Int(CutCommaField(rest));
  if (note.Time == 0) note.Time = 1;
  note.Second = StrToFixed3(CutCommaField(rest));
  if (note.Second == 0) note.Second = 1;
  const AnsiString sound = CutCommaField(rest);
  // "@" marks a line with no sound and no key; its words are still stored, even empty ones.
  const bool restLine = sound == "@";
  note.KeySound = -1;
  note.KeyNumber = -1;
  if (!restLine) {
    const AnsiString upper = AsciiUpperCase(sound);
    // ".ADP" is looked up before ".WAV", so an ADPCM sound of the same name wins.
    note.KeySound = names.Search((upper + ".ADP").c_str());
    if (note.KeySound < 0) note.KeySound = names.Search((upper + ".WAV").c_str());
    const AnsiString key = CutCommaField(rest);
    if (!key.empty()) note.KeyNumber = KeyCharToNumber(uint8_t(key[0]));
    // Below the hard level, keys fold to the first row's ten, then 8 and 9 become 3 and 4: 'N' is
    // 29, then 9, then 4.
    if (settings_.Level != kLevelHard && note.KeyNumber >= 0) {
      note.KeyNumber %= 10;
      if (note.KeyNumber == 8) note.KeyNumber = 3;
      if (note.KeyNumber == 9) note.KeyNumber = 4;
    }
  }
  note.Auto = 0;
  if (note.KeySound >= 0 && note.KeyNumber >= 0) {
    const bool played = note.KeyNumber >= 2 && note.KeyNumber <= 5;
    // Keys 2 to 5 are played on easy and the rest play themselves; in auto mode every note plays
    // itself.
    note.Auto = settings_.AutoMode || (settings_.Level == kLevelEasy && !played) ? 1 : 0;
  } else {
    // A note needs both a sound and a key; without either, both are cleared and it is never
    // automatic.
    note.KeySound = -1;
    note.KeyNumber = -1;
  }
  AnsiString words;
  if (song_.version_ < kSongVersionLineWords) {
    words = CutCommaField(rest);
  } else {
    words = rest;
    // From version 111 one trailing comma is dropped; before it, the words are one comma field.
    if (!words.empty() && words.back() == ',') words.pop_back();
  }
  if (!words.empty()) {
    // Checked before the copy: the words and their zero must end before
    // the limit.
    if (int64_t(song_.wordPos_) + int64_t(words.size()) >= kWordLimit) return false;
    std::copy(words.begin(), words.end(), song_.wordBuffer_ + song_.wordPos_);
    song_.wordBuffer_[song_.wordPos_ + int(words.size())] = '\0';
    note.Words = song_.wordPos_;
    song_.wordPos_ += int(words.size()) + 1;
  } else if (restLine) {
    // The empty words point at a zero at the current position, which is not advanced, so the next
    // words are written from the same offset.
    if (song_.wordPos_ >= kWordLimit) return false;
    song_.wordBuffer_[song_.wordPos_] = '\0';
    note.Words = song_.wordPos_;
  } else {
    note.Words = -1;
  }
  note.State = 0;
  ++song_.noteCount_;
  // The note that fills the 1024-entry table makes this false and ends the load.
  return song_.noteCount_ < kMaxNotes;
}

bool TSongLoader::LoadAnimeScript() {
  Bind();
  if (song_.timelineWords_ == nullptr) return false;
  TStringList lines;
  if (!ReadLines(Data(), "Anime.txt", lines)) return false;
  static const char* const kHeaders[] = {"[Load]", "[Init]", "[Before]", "[Perform]", "[After]"};
  constexpr int kLastHeader = 4;
  song_.tempo_ = kDefaultTempo;
  // Cleared first, so the bounds stay zero unless the end of the script is reached.
  song_.timeline_.SetBounds({0, 0, 0, 0});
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
        // A header out of order, repeated or unknown ends the load. An unknown one after [After]
        // passes here, but then the last-header check fails.
        if (header != section + 1) return false;
        section = header;
        // The bounds entries hold where [Before], [Perform] and [After] start in the timeline
        // words, and the last entry holds the end.
        if (section >= 2) bounds[section - 2] = index;
      } else if (section == 0) {
        if (!ParseLoadLine(line)) return false;
      } else if (section > 0) {
        // Timeline sections run from 0 for [Init] to 3 for [After].
        if (!ParseTimelineLine(line, section - 1, index, failed)) return false;
      }
    }
  } catch (const TConversionError&) {
    return false;
  }
  if (section != kLastHeader) return false;
  bounds[3] = index;
  song_.timeline_.SetBounds(bounds);
  // An unknown command leaves its record and the bounds set, but fails the load here.
  if (failed) return false;
  if (stage_ != nullptr) song_.timeline_.RunInit(*stage_, {});
  return true;
}

bool TSongLoader::ParseLoadLine(const AnsiString& line) {
  AnsiString rest = line;
  // An index outside its table is passed over with true, but it is still converted, so text that
  // is not a number fails the load. Unknown keys are passed over.
  const AnsiString key = AsciiUpperCase(CutCommaField(rest));
  if (key == "TEMPO") {
    const int32_t tempo = Int(CutCommaField(rest));
    if (tempo > 0) song_.tempo_ = tempo;
    return true;
  }
  if (key == "BGPIC") {
    const int32_t slot = Int(CutCommaField(rest));
    const AnsiString file = CutCommaField(rest);
    return !In(slot, kPictureSlots) || SetPictureSlot(song_.pictureSlots_[slot], file, Data());
  }
  if (key == "BGANIM") {
    const int32_t a = Int(CutCommaField(rest));
    const AnsiString pattern = CutCommaField(rest);
    if (!In(a, kAnimations)) return true;
    TBackAnimation& animation = song_.animations_[a];
    // The pattern's names are taken in order, at most 8; FrameCount changes only after every frame
    // has opened.
    TStringList* names = ExpandNamePattern(pattern);
    if (names == nullptr) return false;
    const int count = std::min(names->Count(), kAnimationFrames);
    bool ok = true;
    for (int i = 0; ok && i < count; ++i) ok = SetPictureSlot(animation.Frames[i], (*names)[i], Data());
    DeleteOwned(names);
    if (!ok) return false;
    animation.FrameCount = count;
    for (int i = 0; i < count; ++i)
      animation.Durations[i] = rest.empty() ? 10 : std::max(Int(CutCommaField(rest)), 1);
    return true;
  }
  const bool strip = key.size() == 6 && (StartsWith(key, "CHAR") || StartsWith(key, "CERR"));
  const bool definition = key.size() == 7 && (StartsWith(key, "ECHAR") || StartsWith(key, "ECERR"));
  if (strip || definition) {
    // "CHAR02" is character 2 and "ECERR01" is character 1's miss sprite; a key that is not a miss
    // reads a sprite number next.
    const int32_t c = Int(key.substr(key.size() - 2));
    if (!In(c, kCharacters)) return true;
    const bool miss = StartsWith(key, "CERR") || StartsWith(key, "ECERR");
    TCharSprite* sprite = &song_.characters_[c].Miss;
    if (!miss) {
      const int32_t s = Int(CutCommaField(rest));
      if (!In(s, kSprites)) return true;
      sprite = &song_.characters_[c].Sprites[s];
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

bool TSongLoader::ParseTimelineLine(const AnsiString& line, int section, int& index, bool& failed) {
  if (index > kTimelineLastStart) return false;
  AnsiString rest = line;
  const AnsiString timeText = CutCommaField(rest);
  if (timeText.empty()) return true;
  // [Init] records always take time 0.
  const int32_t time = section == 0 ? 0 : StrToFixed3(timeText);
  const AnsiString key = AsciiUpperCase(CutCommaField(rest));
  const auto number = [&] { return Int(CutCommaField(rest)); };
  const auto orZero = [&] { return StrToIntDef(CutCommaField(rest), 0); };
  // A record is its length in words, its time and its command, then the arguments; "POS01" takes
  // position 1 from the key and three fields. number() fails the load on text that is not a
  // number, and orZero reads it as 0.
  uint32_t record[7] = {0, uint32_t(time), kOpNone};
  int length = kTimelineRecordHeader;
  const auto put = [&](int32_t v) { record[length++] = uint32_t(v); };
  if (key == "BGPIC" || key == "BGANIM") {
    record[2] = key == "BGPIC" ? kOpBgPic : kOpBgAnim;
    put(number());
    put(orZero());
  } else if (key.size() == 6 && (StartsWith(key, "CHAR") || StartsWith(key, "CINT"))) {
    record[2] = StartsWith(key, "CHAR") ? kOpChar : kOpCharInterrupt;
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
    // An unknown command marks the load failed but still writes a record with only its header, so
    // parsing goes on.
    failed = true;
  }
  record[0] = uint32_t(length);
  std::copy(record, record + length, song_.timelineWords_ + index);
  index += length;
  return true;
}

bool TSongLoader::SetPictureSlot(TPictureSlot& slot, const AnsiString& fileName, TSongData& files) {
  if (!files.Exists(fileName)) return false;
  // The extension alone, case aside, chooses the type; any other extension fails before the old
  // stream is closed.
  const size_t dot = fileName.rfind('.');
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
  song_.CloseSlot(slot);
  slot.Stream = files.Open(fileName);
  if (slot.Stream == nullptr) return false;
  slot.Type = type;
  // The stream stays open, undecoded; it is counted only when the source holds it as a copy in
  // memory.
  return !files.KeptInMemory() || song_.Spend(slot.Stream->Size());
}

bool TSongLoader::LoadSpritePicture(TCharSprite& sprite, const AnsiString& fileName) {
  TStream* stream = Data().Open(fileName);
  if (stream == nullptr) return false;
  const bool ok = LoadPictureFrom(sprite.Picture, &sprite.Alpha, fileName, stream);
  Data().Close(stream);
  // The decoded sizes are what the budget counts.
  return ok && song_.Spend(SpriteBytes(sprite));
}

bool TSongLoader::LoadCharStrip(TCharSprite& sprite, AnsiString args) {
  constexpr int32_t kStripWidth = 64;
  constexpr int32_t kStripHeight = 96;
  constexpr int32_t kStripTicks = 8;
  song_.EmptySprite(sprite);
  if (!LoadSpritePicture(sprite, CutCommaField(args))) return false;
  try {
    sprite.CellWidth = kStripWidth;
    sprite.CellHeight = kStripHeight;
    sprite.Columns = 1;
    // A strip is one column of 64 by 96 cells, one frame per row, at most 24: a picture 480 high
    // gives 5 frames, and one under 96 gives none. Modes other than off, turn and round loop, and
    // durations default to 8.
    sprite.Rows = sprite.Picture->Height() / kStripHeight;
    const AnsiString mode = AsciiLowerCase(CutCommaField(args));
    sprite.Mode = mode == "off"     ? kSpriteOnce
                  : mode == "turn"  ? kSpriteTurn
                  : mode == "round" ? kSpriteRound
                                    : kSpriteLoop;
    const int count = std::min(sprite.Rows, kSpriteFrames);
    for (int i = 0; i < count; ++i) {
      sprite.Cells[i] = i;
      sprite.Durations[i] = args.empty() ? kStripTicks : std::max(Int(CutCommaField(args)), 1);
    }
    sprite.FrameCount = count;
  } catch (const TConversionError&) {
    return false;
  }
  return true;
}

bool TSongLoader::LoadCharDefinition(TCharSprite& sprite, const AnsiString& fileName) {
  Bind();
  song_.EmptySprite(sprite);
  TStringList lines;
  if (!ReadLines(Data(), fileName, lines)) return false;
  bool header = false;
  int frames = 0;
  int64_t cells = 0;
  try {
    // The first non-empty line is the header: the picture, the cell width, the cell height and
    // "on" to loop, else play once. Each later line is a cell and its duration, up to 24 frames.
    for (int i = 0; i < lines.Count() && frames < kSpriteFrames; ++i) {
      AnsiString rest = CutComment(lines[i]);
      if (rest.empty()) continue;
      if (!header) {
        header = true;
        const AnsiString picture = CutCommaField(rest);
        int32_t w = 0;
        int32_t h = 0;
        const bool sized = TryStrToInt(CutCommaField(rest), w) && TryStrToInt(CutCommaField(rest), h);
        const AnsiString flag = AsciiLowerCase(CutCommaField(rest));
        // A size that does not convert, a picture that does not load or a cell larger than the
        // picture empties the sprite and fails.
        if (!sized || !LoadSpritePicture(sprite, picture) || w < 1 || h < 1 ||
            sprite.Picture->Width() / w < 1 || sprite.Picture->Height() / h < 1) {
          song_.EmptySprite(sprite);
          return false;
        }
        sprite.CellWidth = w;
        sprite.CellHeight = h;
        sprite.Columns = sprite.Picture->Width() / w;
        sprite.Rows = sprite.Picture->Height() / h;
        sprite.Mode = flag == "on" ? kSpriteLoop : kSpriteOnce;
        // A 256 by 192 picture in 64 by 96 cells has 4 columns and 2 rows, so cells 0..7.
        cells = int64_t(sprite.Columns) * sprite.Rows;
        continue;
      }
      const int32_t cell = Int(CutCommaField(rest));
      // A cell outside the grid ends the list and keeps the frames read so far.
      if (cell < 0 || cell >= cells) break;
      sprite.Cells[frames] = cell;
      // "T" durations use the tempo set so far in [Load], so a TEMPO line applies only if it comes
      // first.
      sprite.Durations[frames] = DefinitionTicks(CutCommaField(rest), song_.tempo_);
      sprite.FrameCount = ++frames;
    }
  } catch (const TConversionError&) {
    return false;
  }
  return true;
}

bool TSongLoader::SetWave(int wave, const AnsiString& fileName) {
  TStream* stream = Data().Open(fileName);
  // A wave file that does not open leaves the old wave in place.
  if (stream == nullptr) return false;
  {
    TSoundGuard g(soundLock_);
    DeleteOwned(song_.waves_[wave]);
  }
  // Once the old buffer is gone, a failed new one leaves the wave empty.
  song_.waves_[wave] = song_.MakeKeyBuffer(stream, AsciiUpperCase(fileName).find(".ADP") != AnsiString::npos);
  Data().Close(stream);
  return song_.waves_[wave] != nullptr && song_.Spend(int64_t(song_.waves_[wave]->Length()));
}
