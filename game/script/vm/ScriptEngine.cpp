// Loading the scene table and the scene scripts.
//
// Both files come from outside, so nothing in them is used before all of
// it has been checked: the table's records must fill exactly the number it
// states, each with its name's NUL inside it; a script's areas must lie in
// the file, its label blocks must tile the code from offset 0 with every
// name ending in its NUL, and its string entries must each end in a NUL
// inside the string area. Only a script that passes is entered in the
// read-text table (which drops the marks of a script whose stamp changed)
// and becomes the loaded one, so a damaged file can never wipe marks.
// Afterwards the walks of FindLabel and GetScriptString rely on these
// checks and never follow a stored length again.
#include "game/script/vm/ScriptEngine.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "core/archives/Zofileman.h"
#include "core/text/Zotext.h"
#include "game/shell/GameErrors.h"
#include "game/shell/records/GameRecords.h"
#include "game/shell/records/WaitKind.h"

namespace {

constexpr const char kSceneTableName[] = "Scene.tbl";

// Reads exactly count bytes at the stream's position.
bool ReadExactly(TStream& stream, void* buffer, uint64_t count) {
  return count == 0 || uint64_t(stream.Read(buffer, int64_t(count))) == count;
}

// Closes a stream of the file manager on every path.
class TOpenFile {
 public:
  TOpenFile(TFileMan* files, const AnsiString& name) : files_(files), stream_(files ? files->Open(name) : nullptr) {}
  ~TOpenFile() {
    if (stream_) files_->Close(stream_);
  }
  TOpenFile(const TOpenFile&) = delete;
  TOpenFile& operator=(const TOpenFile&) = delete;
  TStream* get() const { return stream_; }

 private:
  TFileMan* files_;
  TStream* stream_;
};

// Runs body; the game's own exceptions pass, every other one becomes
// EGameErr.
template <typename Body>
auto AsGameError(Body&& body) -> decltype(body()) {
  try {
    return body();
  } catch (const EGameStop&) {
    throw;
  } catch (...) {
    throw EGameErr();
  }
}

}  // namespace

TScriptEngine::TScriptEngine(TFileMan* files) : files_(files), sceneNames_(kSceneSlots) { InstallCommands(); }

TScriptEngine::~TScriptEngine() = default;

bool TScriptEngine::LoadSceneTable() {
  return AsGameError([&] {
    sceneNames_.AllClear();
    const bool exists = files_ && files_->FileIsExist(kSceneTableName);
    TOpenFile file(exists ? files_ : nullptr, kSceneTableName);
    if (!file.get()) throw Exception("Scene.tblが開けません。");
    ReadSceneTable(*file.get());
    return true;
  });
}

bool TScriptEngine::LoadSceneTableFrom(TStream& stream) {
  return AsGameError([&] {
    ReadSceneTable(stream);
    return true;
  });
}

void TScriptEngine::ReadSceneTable(TStream& stream) {
  tableLoaded_ = false;
  sceneNames_.AllClear();
  sceneBlock_.clear();
  const AnsiString bad = "Scene.tblが不正です。";
  uint8_t head[kSceneTableHeaderBytes];
  if (!ReadExactly(stream, head, sizeof head)) throw Exception(bad);
  const uint32_t blockSize = LoadLE32(head);
  const uint32_t recordCount = LoadLE32(head + 4);
  const int64_t rest = stream.Size() - stream.Position();
  if (rest < 0 || uint64_t(blockSize) > uint64_t(rest)) throw Exception(bad);
  std::vector<uint8_t> block;
  try {
    block.resize(blockSize);
  } catch (const std::bad_alloc&) {
    throw Exception("バッファ取得に失敗しました。");
  }
  if (!ReadExactly(stream, block.data(), blockSize)) throw Exception("Scene.tblのシーン読込みに失敗しました。");

  // Every record is checked before any name is registered.
  std::vector<uint32_t> records;
  records.reserve(std::min<uint64_t>(recordCount, blockSize / kSceneRecordMinBytes + 1));
  uint32_t at = 0;
  for (uint32_t i = 0; i < recordCount; ++i) {
    if (uint64_t(at) + 2 > blockSize) throw Exception(bad);
    const uint32_t length = LoadLE16(&block[at]);
    if (length < kSceneRecordMinBytes || length > blockSize - at) throw Exception(bad);
    const uint8_t* name = &block[at + kSceneRecordNameOffset];
    if (!std::memchr(name, 0, length - kSceneRecordNameOffset)) throw Exception(bad);
    records.push_back(at);
    at += length;
  }
  sceneBlock_ = std::move(block);
  for (uint32_t offset : records) {
    // A name past the last free slot is silently not registered.
    sceneNames_.AddData(reinterpret_cast<const char*>(&sceneBlock_[offset + kSceneRecordNameOffset]), offset);
  }
  tableLoaded_ = true;
}

void TScriptEngine::Unload() {
  loaded_ = -1;
  header_.fill(0);
  code_ = {};
  strings_ = {};
  stringOffsets_ = {};
  blockOffsets_ = {};
}

bool TScriptEngine::LoadScript(int32_t n) {
  if (loaded_ >= 0 && n == loaded_) return true;
  Unload();
  const AnsiString name = ScriptFileName(n);
  if (!files_ || !files_->FileIsExist(name)) return false;
  TOpenFile file(files_, name);
  return file.get() && LoadScriptFrom(n, *file.get());
}

bool TScriptEngine::LoadScriptFrom(int32_t n, TStream& stream) {
  Unload();
  // A negative number is the mark of "none loaded"; no file bears it.
  if (n < 0) return false;
  try {
    if (!ParseScript(n, stream)) {
      Unload();
      return false;
    }
  } catch (const std::bad_alloc&) {
    Unload();
    return false;
  }
  return true;
}

bool TScriptEngine::ParseScript(int32_t n, TStream& stream) {
  if (stream.Seek(0, soBeginning) != 0) return false;
  std::array<uint8_t, kQdrHeaderBytes> header;
  if (!ReadExactly(stream, header.data(), header.size())) return false;
  if (LoadLE32(&header[kQdrScriptNoOffset]) != uint32_t(n)) return false;
  const uint64_t fileSize = uint64_t(std::max<int64_t>(stream.Size(), 0));
  const uint64_t codeOffset = LoadLE32(&header[kQdrCodeOffsetOffset]);
  const uint64_t codeSize = LoadLE32(&header[kQdrCodeSizeOffset]);
  const uint32_t labelCount = LoadLE32(&header[kQdrLabelCountOffset]);
  const uint64_t stringOffset = LoadLE32(&header[kQdrStringOffsetOffset]);
  const uint64_t stringSize = LoadLE32(&header[kQdrStringSizeOffset]);
  const uint32_t stringCount = LoadLE32(&header[kQdrStringCountOffset]);
  if (codeOffset + codeSize > fileSize) return false;
  if (stringSize != 0 && stringOffset + stringSize > fileSize) return false;

  std::vector<uint8_t> code(codeSize);
  if (stream.Seek(int64_t(codeOffset), soBeginning) != int64_t(codeOffset)) return false;
  if (!ReadExactly(stream, code.data(), codeSize)) return false;
  std::vector<uint32_t> blocks;
  blocks.reserve(std::min<uint64_t>(labelCount, codeSize / (kLabelBlockHeaderBytes + 1) + 1));
  uint64_t at = 0;
  for (uint32_t i = 0; i < labelCount; ++i) {
    if (at + kLabelBlockHeaderBytes > codeSize) return false;
    const uint64_t length = LoadLE32(&code[at]);
    const uint64_t nameBytes = LoadLE16(&code[at + 4]);
    if (nameBytes < 1 || length < kLabelBlockHeaderBytes + nameBytes || at + length > codeSize) return false;
    if (code[at + kLabelBlockHeaderBytes + nameBytes - 1] != 0) return false;
    blocks.push_back(uint32_t(at));
    at += length;
  }

  std::vector<uint8_t> strings;
  std::vector<uint32_t> offsets;
  if (stringSize != 0) {
    strings.resize(stringSize);
    if (stream.Seek(int64_t(stringOffset), soBeginning) != int64_t(stringOffset)) return false;
    if (!ReadExactly(stream, strings.data(), stringSize)) return false;
    offsets.reserve(std::min<uint64_t>(stringCount, stringSize / kStringEntryMinBytes + 1));
    at = 0;
    for (uint32_t i = 0; i < stringCount; ++i) {
      if (at + kStringEntryHeaderBytes > stringSize) return false;
      const uint64_t length = LoadLE16(&strings[at]);
      if (length < kStringEntryMinBytes || at + length > stringSize || strings[at + length - 1] != 0) return false;
      offsets.push_back(uint32_t(at + kStringEntryHeaderBytes));
      at += length;
    }
  }

  ReadMes.SetScript(LoadLE32(&header[kQdrScriptNoOffset]), LoadLE32(&header[kQdrStampOffset]));
  header_ = header;
  code_ = std::move(code);
  strings_ = std::move(strings);
  stringOffsets_ = std::move(offsets);
  blockOffsets_ = std::move(blocks);
  loaded_ = n;
  return true;
}

uint32_t TScriptEngine::LoadedStamp() const { return loaded_ < 0 ? 0 : LoadLE32(&header_[kQdrStampOffset]); }

int32_t TScriptEngine::ProbeScriptStamp(int32_t n) {
  const AnsiString name = ScriptFileName(n);
  if (!files_ || !files_->FileIsExist(name)) return -1;
  TOpenFile file(files_, name);
  if (!file.get()) return -1;
  uint8_t header[kQdrHeaderBytes];
  if (file.get()->Seek(0, soBeginning) != 0 || !ReadExactly(*file.get(), header, sizeof header)) return -1;
  if (LoadLE32(&header[kQdrScriptNoOffset]) != uint32_t(n)) return -1;
  return int32_t(LoadLE32(&header[kQdrStampOffset]));
}

const uint8_t* TScriptEngine::SceneRecord(int slot) const {
  return &sceneBlock_[sceneNames_.GetParam(slot)];
}

bool TScriptEngine::StartScene(std::string_view name) {
  if (!tableLoaded_) return false;
  SceneStartData = GameData;
  const AnsiString key(name.substr(0, std::min(name.find('\0'), name.size())));
  const int slot = sceneNames_.Search(key.c_str());
  if (slot < 0) return false;
  const uint8_t* record = SceneRecord(slot);
  const uint32_t script = LoadLE32(record + 4);
  const uint32_t start = LoadLE32(record + 8);
  const uint16_t startDate = LoadLE16(record + 12);
  const uint16_t startTime = LoadLE16(record + 14);
  const uint16_t limitDate = LoadLE16(record + 16);
  const uint16_t limitTime = LoadLE16(record + 18);
  if (script > uint32_t(std::numeric_limits<int32_t>::max())) return false;
  if (int32_t(script) != loaded_ && !LoadScript(int32_t(script))) return false;

  GameData.ClearPage();
  const int newest = GameData.GetBacklogCount() - 1;
  if (!GameData.GetBacklogLine(newest).empty()) GameData.AdvanceBacklog();
  GameData.ResetPresentation();
  GameData.SetSceneName(key);
  GameData.ScriptNo = loaded_;
  GameData.ScriptStamp = int32_t(LoadedStamp());
  GameData.Position = int32_t(start);
  GameData.Stopped = 0;
  GameData.Waiting = 0;
  if (startDate != 0) {
    GameData.SetDate(startDate);
    GameData.SetTime(startTime);
  }
  if (limitDate != 0) {
    GameData.SetLimitDate(limitDate);
    GameData.SetLimitTime(limitTime);
  } else {
    GameData.LimitMonth = 0;
    GameData.LimitDay = 0;
    GameData.LimitHour = 0;
    GameData.LimitMinute = 0;
  }
  GameData.ClearStack();
  GameData.ClearCallStack();
  GameData.Reg = 0;
  GameData.WaitKind = kWaitNone;
  return true;
}

bool TScriptEngine::RevalidateScripts() {
  bool valid = ProbeScriptStamp(GameData.ScriptNo) == GameData.ScriptStamp;
  for (int i = 0; valid && i < GameData.FrameDepth && i < TGameData::kFrameCount; ++i) {
    const TGameFrame& f = GameData.Frames[i];
    valid = ProbeScriptStamp(f.ScriptNo) == f.Stamp;
  }
  if (valid) return ReloadCurrentScript();
  const AnsiString scene = GameData.GetSceneName();
  GameData = SceneStartData;
  if (StartScene(scene)) return true;
  // The scene left the table: the start copy may stand inside another
  // script, so the game ends here instead of running on from it.
  GameData.Stopped = 1;
  return false;
}

bool TScriptEngine::ReloadCurrentScript() {
  if (!tableLoaded_ || GameData.Stopped) return false;
  if (loaded_ >= 0 && GameData.ScriptNo == loaded_) return true;
  return LoadScript(GameData.ScriptNo);
}

void TScriptEngine::PushResult(int32_t value) {
  if (!GameData.Waiting) return;
  GameData.Push(value);
  GameData.Waiting = 0;
}

AnsiString TScriptEngine::GetScriptString(int32_t id) const {
  if (id == 0) return AnsiString();
  if (id < 0) return GameData.GetStr(int(uint32_t(id) & 0x7FFFFFFFu));
  if (loaded_ < 0 || uint32_t(id) > stringOffsets_.size()) throw EGameErr();
  return AnsiString(reinterpret_cast<const char*>(&strings_[stringOffsets_[size_t(id) - 1]]));
}

uint32_t TScriptEngine::FindLabel(std::string_view name) const {
  for (uint32_t block : blockOffsets_) {
    const uint32_t nameBytes = LoadLE16(&code_[block + 4]);
    const char* stored = reinterpret_cast<const char*>(&code_[block + kLabelBlockHeaderBytes]);
    if (std::string_view(stored) == name) return block + kLabelBlockHeaderBytes + nameBytes;
  }
  return 0;
}

// The text is walked a whole character at a time and inserted texts are
// never scanned, so a second byte is only ever met as part of its pair: a
// "%" code inside a double-byte character stays, and only a lead byte cut
// off by the end of the text goes.
AnsiString TScriptEngine::ExpandMessageText(std::string_view text) const {
  AnsiString out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const uint8_t c = uint8_t(text[i]);
    if (c == '%') {
      const char kind = i + 1 < text.size() ? text[i + 1] : '\0';
      if (kind == 'r') {
        out += IntToWideStr(GameData.GetReg(), 1);
        i += 2;
      } else if ((kind == 'v' || kind == 's') && i + 2 < text.size()) {
        size_t j = i + 2;
        // Past this every number is out of range anyway.
        constexpr int64_t kSaturated = int64_t(std::numeric_limits<int32_t>::max());
        int64_t k = 0;
        while (j < text.size() && text[j] >= '0' && text[j] <= '9') {
          k = std::min<int64_t>(k * 10 + (text[j] - '0'), kSaturated);
          ++j;
        }
        if (j > i + 2) {
          if (kind == 'v') {
            out += IntToWideStr(GameData.GetVar(int(k)), 1);
          } else {
            out += GameData.GetStr(int(k));
          }
        }
        i = j;
      } else {
        ++i;  // only the "%" goes
      }
    } else if (IsLeadByte(c)) {
      // A lead byte without its second byte at the very end is dropped.
      if (i + 1 < text.size()) out.append(text.substr(i, 2));
      i += 2;
    } else {
      if (c != '\t' && c != '\n' && c != '\r') out += char(c);
      ++i;
    }
  }
  return out;
}
