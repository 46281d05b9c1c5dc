/*
 * Writes the two script file formats as little-endian bytes and computes the stamp of a script's
 * contents. Each builder appends well-formed parts to its public byte vectors. Build then prefixes
 * a header whose fields take the value set by hand, or else the value that describes those
 * vectors.
 */
#include "game/script/vm/ScriptFiles.h"

#include <cstdio>

// %04d is a minimum width: 7 gives "scr0007.qdr", and 12345 gives "scr12345.qdr".
std::string ScriptFileName(int32_t n) {
  char name[32];
  std::snprintf(name, sizeof name, "scr%04d.qdr", int(n));
  return name;
}

uint32_t ScriptStampOf(const std::vector<uint8_t>& code, const std::vector<uint8_t>& strings) {
  constexpr uint32_t kBasis = 0x811C9DC5u;
  constexpr uint32_t kPrime = 0x01000193u;
  uint32_t h = kBasis;
  for (const std::vector<uint8_t>* area : {&code, &strings}) {
    for (uint8_t b : *area) h = (h ^ b) * kPrime;
  }
  return h == 0xFFFFFFFFu ? 0xFFFFFFFEu : h;
}

void PutU16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  // Low half first: 0x12345678 is written as 78 56 34 12.
  PutU16(out, v & 0xFFFF);
  PutU16(out, v >> 16);
}

uint32_t TQdrBuilder::AddBlock(std::string_view name, const std::vector<uint8_t>& code) {
  const uint32_t offset = uint32_t(Code.size());
  const uint32_t nameBytes = uint32_t(name.size()) + 1;
  // The length counts the 12-byte header, the name with its NUL and the code: "main" with 10 code
  // bytes gives 12 + 5 + 10 = 27.
  PutU32(Code, kLabelBlockHeaderBytes + nameBytes + uint32_t(code.size()));
  PutU16(Code, nameBytes);
  Code.insert(Code.end(), 6, 0);
  Code.insert(Code.end(), name.begin(), name.end());
  Code.push_back(0);
  Code.insert(Code.end(), code.begin(), code.end());
  ++blocks_;
  return offset;
}

int32_t TQdrBuilder::AddString(std::string_view text) {
  PutU16(Strings, kStringEntryHeaderBytes + uint32_t(text.size()) + 1);
  Strings.insert(Strings.end(), text.begin(), text.end());
  Strings.push_back(0);
  // The pre-increment makes the first id 1.
  return ++strings_;
}

// Hashes Code and Strings as they stand, including any bytes appended by hand.
uint32_t TQdrBuilder::EffectiveStamp() const { return Stamp ? *Stamp : ScriptStampOf(Code, Strings); }

std::vector<uint8_t> TQdrBuilder::Build() const {
  const uint32_t codeOffset = CodeOffset.value_or(kQdrHeaderBytes);
  // Bytes 0 to 7 stay zero, then the script number and stamp are written. The resize zero-pads to
  // the code offset field.
  std::vector<uint8_t> out(8, 0);
  PutU32(out, ScriptNo);
  PutU32(out, EffectiveStamp());
  out.resize(kQdrCodeOffsetOffset, 0);
  PutU32(out, codeOffset);
  PutU32(out, CodeSize.value_or(uint32_t(Code.size())));
  PutU32(out, LabelCount.value_or(uint32_t(blocks_)));
  // This default assumes the code follows the header. Code and Strings are always written there,
  // even when CodeOffset is set.
  PutU32(out, StringOffset.value_or(kQdrHeaderBytes + uint32_t(Code.size())));
  PutU32(out, StringSize.value_or(uint32_t(Strings.size())));
  PutU32(out, StringCount.value_or(uint32_t(strings_)));
  out.insert(out.end(), Code.begin(), Code.end());
  out.insert(out.end(), Strings.begin(), Strings.end());
  return out;
}

void TSceneTableBuilder::Add(const TSceneRecord& r) {
  // The length is 20 fixed bytes plus the name and its NUL.
  PutU16(Records, kSceneRecordMinBytes + uint32_t(r.Name.size()));
  PutU16(Records, 0);
  PutU32(Records, r.Script);
  PutU32(Records, r.Start);
  PutU16(Records, r.StartDate);
  PutU16(Records, r.StartTime);
  PutU16(Records, r.LimitDate);
  PutU16(Records, r.LimitTime);
  Records.insert(Records.end(), r.Name.begin(), r.Name.end());
  Records.push_back(0);
  ++count_;
}

std::vector<uint8_t> TSceneTableBuilder::Build() const {
  std::vector<uint8_t> out;
  PutU32(out, BlockSize.value_or(uint32_t(Records.size())));
  PutU32(out, RecordCount.value_or(count_));
  out.insert(out.end(), Records.begin(), Records.end());
  return out;
}
