// The two file formats of the adventure's scripts: the scene table
// "Scene.tbl" and the scene scripts "scr%04d.qdr", with writers for both.
// The engine reads them; the script assembler and the tests write them.
// The writers let every stored field be set by hand, so tests can build
// broken files as easily as good ones.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/Types.h"

// "Scene.tbl": u32 block size, u32 record count, then the records.
constexpr uint32_t kSceneTableHeaderBytes = 8;
// A scene record: u16 length, u16 unused, u32 script, u32 start position,
// u16 start MMDD, u16 start HHMM, u16 limit MMDD, u16 limit HHMM, then the
// NUL-terminated name.
constexpr uint32_t kSceneRecordNameOffset = 20;
constexpr uint32_t kSceneRecordMinBytes = kSceneRecordNameOffset + 1;
constexpr uint32_t kSceneNameMaxBytes = 63;
constexpr int kSceneSlots = 1024;

// "scr%04d.qdr": a 52-byte header, the code area, the string area.
constexpr uint32_t kQdrHeaderBytes = 52;
constexpr uint32_t kQdrScriptNoOffset = 8;
constexpr uint32_t kQdrStampOffset = 12;
constexpr uint32_t kQdrCodeOffsetOffset = 28;
constexpr uint32_t kQdrCodeSizeOffset = 32;
constexpr uint32_t kQdrLabelCountOffset = 36;
constexpr uint32_t kQdrStringOffsetOffset = 40;
constexpr uint32_t kQdrStringSizeOffset = 44;
constexpr uint32_t kQdrStringCountOffset = 48;
// A label block: u32 length, u16 name length (with its NUL), 6 unused
// bytes, the name and its NUL, then the instructions.
constexpr uint32_t kLabelBlockHeaderBytes = 12;
// A string entry: u16 length (itself included), the text and its NUL.
constexpr uint32_t kStringEntryHeaderBytes = 2;
constexpr uint32_t kStringEntryMinBytes = 3;
constexpr uint32_t kStringTextMaxBytes = 0xFFFF - kStringEntryHeaderBytes - 1;
constexpr int kScriptNoMax = 9999;

// The file name of script n.
std::string ScriptFileName(int32_t n);

// The stamp a script gets from its contents: FNV-1a 32 over the code area,
// then the string area, never 0xFFFFFFFF (which reads as a missing file).
uint32_t ScriptStampOf(const std::vector<uint8_t>& code, const std::vector<uint8_t>& strings);

// Little-endian appends (loads are rtl's LoadLE16 and LoadLE32).
void PutU16(std::vector<uint8_t>& out, uint32_t v);
void PutU32(std::vector<uint8_t>& out, uint32_t v);

// A script file. AddBlock and AddString append well-formed parts; Code and
// Strings may also be appended to by hand. Each header field left unset
// takes the value that describes the parts.
class TQdrBuilder {
 public:
  uint32_t ScriptNo = 0;
  std::optional<uint32_t> Stamp;  // unset: ScriptStampOf the two areas
  std::optional<uint32_t> CodeOffset;
  std::optional<uint32_t> CodeSize;
  std::optional<uint32_t> LabelCount;
  std::optional<uint32_t> StringOffset;
  std::optional<uint32_t> StringSize;
  std::optional<uint32_t> StringCount;

  std::vector<uint8_t> Code;
  std::vector<uint8_t> Strings;

  // Appends a label block (name without its NUL, in CP932); returns the
  // block's offset in the code area.
  uint32_t AddBlock(std::string_view name, const std::vector<uint8_t>& code);
  // Appends a string entry; returns its id (1, 2, ...).
  int32_t AddString(std::string_view text);

  int32_t Blocks() const { return blocks_; }
  int32_t StringEntries() const { return strings_; }
  uint32_t EffectiveStamp() const;
  std::vector<uint8_t> Build() const;

 private:
  int32_t blocks_ = 0;
  int32_t strings_ = 0;
};

struct TSceneRecord {
  std::string Name;  // CP932, without its NUL
  uint32_t Script = 0;
  uint32_t Start = 0;
  uint16_t StartDate = 0;
  uint16_t StartTime = 0;
  uint16_t LimitDate = 0;
  uint16_t LimitTime = 0;
};

// A scene table. Add appends a well-formed record; Records may be appended
// to by hand. Unset header fields describe the records.
class TSceneTableBuilder {
 public:
  std::optional<uint32_t> BlockSize;
  std::optional<uint32_t> RecordCount;
  std::vector<uint8_t> Records;

  void Add(const TSceneRecord& record);
  std::vector<uint8_t> Build() const;

 private:
  uint32_t count_ = 0;
};
