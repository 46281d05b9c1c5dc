#include "game/shell/records/SaveFiles.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>

#include "core/codecs/Zococotte.h"
#include "game/shell/records/GameRecords.h"
#include "rtl/PathResolver.h"
#include "rtl/Streams.h"

namespace {

constexpr const char* kSysSaveName = "VLSys.sav";
constexpr const char* kSysSaveAside = "VLSys.sav.bad";

// Set while a refused system save could not be moved aside.
std::atomic<bool> sysSaveHeld{false};

// header followed by the coded raw bytes; empty on failure.
std::vector<uint8_t> Encode(std::span<const uint8_t> header, std::span<const uint8_t> raw) {
  TRangeEncode encoder;
  if (!encoder.Initialize()) return {};
  std::vector<uint8_t> file(header.size() + 4 * raw.size());
  std::memcpy(file.data(), header.data(), header.size());
  if (!encoder.Encode(raw, std::span<uint8_t>(file).subspan(header.size()))) return {};
  file.resize(header.size() + size_t(encoder.GetResultSize()));
  return file;
}

// Decodes coded into exactly raw.size() bytes. The room is one byte more,
// so that a stream that runs on past the expected length shows.
bool DecodeExactly(std::span<const uint8_t> coded, std::vector<uint8_t>& raw) {
  TRangeDecode decoder;
  if (!decoder.Initialize()) return false;
  const size_t want = raw.size();
  raw.resize(want + 1);
  if (!decoder.Decode(coded, raw) || size_t(decoder.GetResultSize()) != want) return false;
  raw.resize(want);
  return true;
}

bool HasMagic(std::span<const uint8_t> file) {
  return file.size() >= sizeof kSaveMagic && std::memcmp(file.data(), kSaveMagic, sizeof kSaveMagic) == 0;
}

// Reads a whole save file of at most maxBytes. Only a regular file is read,
// so a named pipe in its place cannot stall the game.
bool ReadSaveFile(const AnsiString& name, size_t maxBytes, std::vector<uint8_t>& bytes) {
  const TResolvedPath path = ResolvePath(name, TPathUse::Open, TPathOrigin::Program);
  if (!path.Found()) return false;
  std::error_code error;
  if (!std::filesystem::is_regular_file(path.Path, error)) return false;
  try {
    TFileStream stream(name, fmOpenRead | fmShareDenyWrite);
    const int64_t size = stream.Size();
    if (size < 0 || uint64_t(size) > maxBytes) return false;
    bytes.resize(size_t(size));
    return stream.Read(bytes.data(), size) == size;
  } catch (const EStreamError&) {
    return false;
  }
}

bool WriteSaveFile(const AnsiString& name, const std::vector<uint8_t>& bytes, const TAtomicFileOps& ops) {
  if (bytes.empty()) return false;
  return WriteFileAtomic(name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), ops);
}

}  // namespace

std::vector<uint8_t> EncodeSysSave(const TSysData& sys, const TReadMesTable& readMes) {
  const uint32_t used = readMes.GetUsed();
  if (used < TReadMesTable::kHeaderBytes || used >= TReadMesTable::kBufferBytes) return {};
  const uint32_t n = uint32_t(TSysData::kSize) + used;
  std::vector<uint8_t> raw(n);
  sys.Serialize(std::span<uint8_t, TSysData::kSize>(raw.data(), TSysData::kSize));
  std::memcpy(raw.data() + TSysData::kSize, readMes.GetBuffer(), used);
  uint8_t header[kSysSaveHeader];
  std::memcpy(header, kSaveMagic, sizeof kSaveMagic);
  StoreLE32(header + 4, n);
  return Encode(header, raw);
}

bool DecodeSysSave(std::span<const uint8_t> file, TSysData& sys, TReadMesTable& readMes) {
  if (file.size() < kSysSaveHeader || !HasMagic(file)) return false;
  const uint32_t n = LoadLE32(file.data() + 4);
  if (n < kSysRawMin || n > kSysRawMax) return false;
  const std::span<const uint8_t> coded = file.subspan(kSysSaveHeader);
  if (coded.size() > kSysCodedMax) return false;
  std::vector<uint8_t> raw(n);
  if (!DecodeExactly(coded, raw)) return false;
  if (!sys.Deserialize(std::span<const uint8_t, TSysData::kSize>(raw.data(), TSysData::kSize))) return false;
  // The read marks are worth less than the endings and best scores: a
  // damaged read part leaves the table as it was and the load stands.
  readMes.Load(raw.data() + TSysData::kSize, n - TSysData::kSize);
  return true;
}

std::vector<uint8_t> EncodeSlotSave(const TGameData& live, const TGameData& start) {
  std::vector<uint8_t> raw(kSlotRaw);
  live.Serialize(std::span<uint8_t, TGameData::kSize>(raw.data(), TGameData::kSize));
  start.Serialize(std::span<uint8_t, TGameData::kSize>(raw.data() + TGameData::kSize, TGameData::kSize));
  return Encode(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(kSaveMagic), sizeof kSaveMagic), raw);
}

bool DecodeSlotSave(std::span<const uint8_t> file, TGameData& live, TGameData* start) {
  if (file.size() < kSlotSaveHeader || !HasMagic(file)) return false;
  const std::span<const uint8_t> coded = file.subspan(kSlotSaveHeader);
  if (coded.size() > kSlotCodedMax) return false;
  std::vector<uint8_t> raw(kSlotRaw);
  if (!DecodeExactly(coded, raw)) return false;
  // Both records are checked before either destination changes.
  auto liveCopy = std::make_unique<TGameData>();
  auto startCopy = std::make_unique<TGameData>();
  if (!liveCopy->Deserialize(std::span<const uint8_t, TGameData::kSize>(raw.data(), TGameData::kSize))) return false;
  if (!startCopy->Deserialize(
          std::span<const uint8_t, TGameData::kSize>(raw.data() + TGameData::kSize, TGameData::kSize))) {
    return false;
  }
  live = *liveCopy;
  if (start != nullptr) *start = *startCopy;
  return true;
}

AnsiString SlotFileName(int slot) {
  char name[32];
  std::snprintf(name, sizeof name, "VL%02d.sav", slot);
  return name;
}

namespace {

// Moves a refused system save at path out of the way of the next save, or
// holds every system save when that cannot be done.
void KeepRefusedSysSave(const std::string& path) {
  struct stat st;
  const bool seen = ::lstat(path.c_str(), &st) == 0;
  if (!seen && errno == ENOENT) return;
  if (seen && S_ISDIR(st.st_mode)) {
    sysSaveHeld.store(true);
    ErrLog.Add("LoadSysData: VLSys.sav is a folder; the system record is not saved");
    return;
  }
  const TResolvedPath aside = ResolvePath(kSysSaveAside, TPathUse::Create, TPathOrigin::Program);
  if (aside.Found() && ::rename(path.c_str(), aside.Path.c_str()) == 0) {
    ErrLog.Add("LoadSysData: VLSys.sav was refused and is kept as VLSys.sav.bad");
    return;
  }
  sysSaveHeld.store(true);
  ErrLog.Add("LoadSysData: VLSys.sav was refused and cannot be moved aside; the system record is not saved");
}

}  // namespace

bool SaveSysData(const TAtomicFileOps& ops) {
  if (sysSaveHeld.load()) return false;
  return WriteSaveFile(kSysSaveName, EncodeSysSave(SysData, ReadMes), ops);
}

bool LoadSysData() {
  sysSaveHeld.store(false);
  // Only a name that is not there at all means "no record yet"; anything
  // in its place that does not load is the player's record gone wrong.
  const TResolvedPath path = [] {
    TPathProbeScope probe;
    return ResolvePath(kSysSaveName, TPathUse::Open, TPathOrigin::Program);
  }();
  if (!path.Found()) return false;
  std::vector<uint8_t> file;
  if (ReadSaveFile(kSysSaveName, kSysSaveHeader + kSysCodedMax, file) && DecodeSysSave(file, SysData, ReadMes))
    return true;
  KeepRefusedSysSave(path.Path);
  return false;
}

void ResetSysSaveGuard() { sysSaveHeld.store(false); }

bool SaveGameData(int slot, const TGameData& live, const TGameData& start, const TAtomicFileOps& ops) {
  if (slot < 0) return false;
  return WriteSaveFile(SlotFileName(slot), EncodeSlotSave(live, start), ops);
}

bool LoadGameData(int slot, TGameData& live, TGameData* start) {
  if (slot < 0) return false;
  std::vector<uint8_t> file;
  if (!ReadSaveFile(SlotFileName(slot), kSlotSaveHeader + kSlotCodedMax, file)) return false;
  return DecodeSlotSave(file, live, start);
}
