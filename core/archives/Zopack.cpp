// What the reader relies on:
// - a load succeeds only when the header, the data area and the whole
//   directory lie inside the stream (sizes computed in 64 bits before
//   anything is allocated), so every entry index below GetFileNum() is a
//   directory record that was really read;
// - an entry is opened only when its stored bytes lie inside the data area
//   and its decoded size is one its method can produce from them, so no
//   read of an entry leaves its own bytes and no decode allocates more than
//   the entry justifies;
// - a decoded entry is handed out only when the codec produced every byte.
// The writer appends an entry's bytes at the end of the data area and
// records the entry only after every byte was written; a failed add cuts
// the file back to its size before the call, so it leaves the directory,
// the data size and the file length as they were. EndPack writes header,
// directory and trailer over whatever lies past the data area.
#include "core/archives/Zopack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>

#include "core/codecs/Zococotte.h"
#include "core/codecs/Zocodec.h"
#include "core/base/Zolimits.h"
#include "core/codecs/Zomariel.h"
#include "rtl/FileOpen.h"
#include "rtl/Forms.h"
#include "rtl/PathResolver.h"
#include "rtl/Types.h"

namespace {

// The six bytes written at the start of the header by NewPack and WriteBack; the version follows
// at offset 6.
constexpr char kPackMagic[6] = {'Z', 'o', 'P', 'a', 'c', 'k'};

// Ticks between 1601-01-01 and 1970-01-01.
constexpr int64_t kUnixEpochTicks = 116444736000000000;
// FILETIME counts in 100 ns ticks, 10,000,000 to the second.
constexpr int64_t kTicksPerSecond = 10000000;

// Buffer piece sizes: 32 KiB for entry CRCs and copies, 1 MiB for the whole-pack CRC and for raw
// copies to a stream.
constexpr int64_t kEntryCrcPiece = 32768;
constexpr int64_t kPackCrcPiece = 1048576;
constexpr int64_t kCopyPiece = 32768;
constexpr int64_t kToStreamPiece = 1048576;

// Neither codec produces more than this many bytes from one stored byte.
constexpr int64_t kMaxExpansion = 8192;

// The two reflected CRC-16 polynomials; index 1 is used for ctCrc16C001 and index 0 for any other
// type.
constexpr uint16_t kCrcPolynomial[2] = {0x8408, 0xC001};

using TReadIn = TCodecReadIn;
using TWriteOut = TCodecWriteOut;
using TProgressFn = TCodecProgress;

// Encoder kinds: 0 LZ77, 1 block-sorting 32 KiB, 2 8 KiB, 3 1 KiB.
std::unique_ptr<TCodecEncode> MakeEncoder(int kind) {
  // Any kind other than 0, 1 or 2, negative ones included, gets the 1 KiB block-sorting encoder.
  switch (kind) {
    case 0: return std::make_unique<TMarielEncode>();
    case 1: return std::make_unique<TCocotteEncode>();
    case 2: return std::make_unique<TCocotteLEEncode>();
    default: return std::make_unique<TCocotteMiniEncode>();
  }
}

// Decoder kinds: 0 LZ77, any other block-sorting.
std::unique_ptr<TCodecDecode> MakeDecoder(int kind) {
  if (kind == 0) return std::make_unique<TMarielDecode>();
  return std::make_unique<TCocotteDecode>();
}

// A fresh codec object is made for each run, so no codec state carries over from one entry to the
// next.
bool RunEncoder(int kind, int inputSize, int outputLimit, const TReadIn& readIn, const TWriteOut& writeOut,
                const TProgressFn& progress) {
  return MakeEncoder(kind)->Encode(inputSize, outputLimit, readIn, writeOut, progress);
}

bool RunDecoder(int kind, int inputSize, int outputLimit, const TReadIn& readIn, const TWriteOut& writeOut,
                const TProgressFn& progress) {
  return MakeDecoder(kind)->Decode(inputSize, outputLimit, readIn, writeOut, progress);
}

const char* const kCrcErrorText = "Packﾌｧｲﾙが壊れています。";
const char* const kCrcErrorCaption = "CRCｴﾗｰ";

AnsiString BadNameText(const AnsiString& name) { return "ファイル名" + name + "が不正です。"; }
AnsiString CannotOpenText(const AnsiString& path) { return "ファイル" + path + "が開けません。"; }
const char* const kNoTempText = "テンポラリファイルが作れません。";

// DelFile zeroes both name fields, and this test treats exactly that state as deleted; the entry
// keeps its slot in the directory and its bytes in the data area.
bool IsDeleted(const TZoFileTable& e) { return e.Name[0] == 0 && e.Ext[0] == 0; }

// name, then '.' and the extension when it has one.
AnsiString BuildName(const TZoFileTable& e) {
  // strnlen is bounded by the field size because a field filled to its full width has no
  // terminating zero.
  AnsiString s(e.Name, strnlen(e.Name, kPackNameBytes));
  if (e.Ext[0] != 0) {
    s += '.';
    s.append(e.Ext, strnlen(e.Ext, kPackExtBytes));
  }
  return s;
}

// Clamps a 64-bit value into int; a u32 size above INT32_MAX comes back as INT32_MAX.
int SaturateInt(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int(v); }

// Rounds up to the next multiple of kPackAlign; for an alignment of 16, 0 stays 0, 16 stays 16 and
// 17 becomes 32.
int64_t RoundUp16(int64_t n) { return (n + kPackAlign - 1) / kPackAlign * kPackAlign; }

// Encoder kind and stored method of a requested method; kind -1 copies.
void MethodPlan(int method, int* kind, int* stored) {
  // Methods 1, 2, 4 and 5 are encoded (1 as LZ77, the others as block-sorting at falling block
  // sizes). Any other method, inversion included, is copied with that method number stored as
  // given.
  switch (method) {
    case 1: *kind = 0; *stored = kPackMethodLz77; break;
    case 2: *kind = 1; *stored = kPackMethodBlockSort; break;
    case 4: *kind = 2; *stored = kPackMethodBlockSort; break;
    case 5: *kind = 3; *stored = kPackMethodBlockSort; break;
    default: *kind = -1; *stored = method; break;
  }
}

// Only a file stream has a modification time to take; any other stream, or a failing fstat, gives
// the pack's default time.
FILETIME TimeOfStream(TStream* s) {
  auto* fs = dynamic_cast<TFileStream*>(s);
  struct stat st;
  if (!fs || ::fstat(fs->Handle(), &st) != 0) return kPackDefaultTime;
  return UnixToFileTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

// A name that does not resolve, or a removal that fails, is silently ignored.
void RemoveFile(const AnsiString& name) {
  const TResolvedPath path = ResolvePath(name, TPathUse::Open, TPathOrigin::Program);
  std::error_code ec;
  if (path.Found()) std::filesystem::remove(path.Path, ec);
}

// The target is resolved for creation, since it usually does not exist yet.
bool RenameFile(const AnsiString& from, const AnsiString& to) {
  const TResolvedPath source = ResolvePath(from, TPathUse::Open, TPathOrigin::Program);
  const TResolvedPath target = ResolvePath(to, TPathUse::Create, TPathOrigin::Program);
  if (!source.Found() || !target.Found()) return false;
  std::error_code ec;
  std::filesystem::rename(source.Path, target.Path, ec);
  return !ec;
}

// Creates prefix + "NNN" + suffix for the first free NNN (000..999), mode
// 0600, never opening a file that was already there.
bool CreateFreshFile(const AnsiString& prefix, const char* suffix, AnsiString* name) {
  // O_EXCL makes the open fail on an existing name, so no earlier file is ever reused or
  // truncated. Any error other than EEXIST stops the search. With prefix "/tmp/ZoTmp" and suffix
  // ".ZoPack", the first try is "/tmp/ZoTmp000.ZoPack", and after 999 the function gives up.
  for (int n = 0; n < 1000; ++n) {
    AnsiString candidate = prefix + FormatStr("%03d", n) + suffix;
    const int fd = rtl::OpenFileHandle(candidate, O_CREAT | O_EXCL | O_WRONLY, 0600);
    if (fd >= 0) {
      ::close(fd);
      *name = std::move(candidate);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

// Removes a temporary file on every way out unless released.
class TTempFileGuard {
 public:
  TTempFileGuard() = default;
  ~TTempFileGuard() { Remove(); }
  TTempFileGuard(const TTempFileGuard&) = delete;
  TTempFileGuard& operator=(const TTempFileGuard&) = delete;

  // Set replaces the remembered name without removing the file it named before.
  void Set(const AnsiString& name) { FName = name; }
  void Remove() {
    if (!FName.empty()) RemoveFile(FName);
    FName.clear();
  }
  // Release forgets the name so the file survives the guard; it is used once the file has been
  // renamed into place.
  void Release() { FName.clear(); }

 private:
  AnsiString FName;
};

using TStreamPtr = std::unique_ptr<TStream, TObjectDeleter>;

// Cuts the pack back to its size before an append unless the append was
// committed, so that bytes of a failed append never outlive the call.
class TAppendGuard {
 public:
  // The size is captured at construction, so the guard must be made before the first appended byte
  // is written.
  explicit TAppendGuard(TStream* pack) : FPack(pack), FSize(pack->Size()) {}
  ~TAppendGuard() {
    if (!FPack) return;
    try {
      // The guard only ever shrinks the file. Exceptions are swallowed because this runs in a
      // destructor, possibly during unwinding.
      if (FPack->Size() > FSize) FPack->SetSize(FSize);
    } catch (...) {
    }
  }
  TAppendGuard(const TAppendGuard&) = delete;
  TAppendGuard& operator=(const TAppendGuard&) = delete;

  void Commit() { FPack = nullptr; }

 private:
  TStream* FPack;
  int64_t FSize;
};

}  // namespace

// ticks = seconds * 10^7 + nanoseconds / 100 + the 1601 offset, so the Unix epoch (0, 0) gives
// 116444736000000000. On overflow the result saturates to 0 for negative seconds and to INT64_MAX
// otherwise, and any time before 1601 clamps to 0.
FILETIME UnixToFileTime(int64_t seconds, int64_t nanoseconds) {
  int64_t ticks;
  if (__builtin_mul_overflow(seconds, kTicksPerSecond, &ticks) ||
      __builtin_add_overflow(ticks, nanoseconds / 100 + kUnixEpochTicks, &ticks)) {
    ticks = seconds < 0 ? 0 : INT64_MAX;
  }
  if (ticks < 0) ticks = 0;
  return FILETIME{uint32_t(uint64_t(ticks)), uint32_t(uint64_t(ticks) >> 32)};
}

// Inverse of UnixToFileTime with floor division. Ticks one below the epoch give diff -1, so s = 0
// and r = -1; the fix-up turns that into s = -1 and r = 9999999, that is -1 s and 999999900 ns.
void FileTimeToUnix(const FILETIME& t, int64_t* seconds, int64_t* nanoseconds) {
  const uint64_t ticks = (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  // ticks < 2^64 and the epoch < 2^57: the difference fits in 128 bits.
  const __int128 diff = __int128(ticks) - kUnixEpochTicks;
  __int128 s = diff / kTicksPerSecond;
  __int128 r = diff % kTicksPerSecond;
  if (r < 0) {
    r += kTicksPerSecond;
    --s;
  }
  *seconds = int64_t(s);
  *nanoseconds = int64_t(r) * 100;
}

// --- TCrcCheck ---

void TCrcCheck::MakeCrcTable() {
  const uint16_t poly = kCrcPolynomial[FType == ctCrc16C001 ? 1 : 0];
  for (unsigned i = 0; i < 256; ++i) {
    uint16_t c = uint16_t(i);
    // Reflected table, bit by bit from the low end: shift right and apply the polynomial when the
    // dropped bit was 1.
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? uint16_t((c >> 1) ^ poly) : uint16_t(c >> 1);
    FTable[i] = c;
  }
}

// Table-driven, one byte per step. Callers start from 0xFFFF and use the result without a final
// XOR, and both the stored CRCs and the trailer follow that convention.
unsigned short TCrcCheck::UpDateCrc(unsigned short crc, const unsigned char* buf, int n) const {
  for (int i = 0; i < n; ++i) crc = uint16_t(FTable[(crc ^ buf[i]) & 0xFF] ^ (crc >> 8));
  return crc;
}

// Changing the type rebuilds the table, so the CRCs after this call use the new polynomial.
void TCrcCheck::SetCrcType(TCrcType t) {
  FType = t;
  MakeCrcTable();
}

// --- directory entries ---

TZoFileTable LoadFileTable(const uint8_t* p, int entrySize) {
  // Field layout: name at 0, extension at 21, offset at 24, size at 28. A 32-byte entry stops
  // there and is read as stored, with its stored size equal to its size. A 40-byte entry adds the
  // stored size at 32 and the method at 36. A 48-byte entry adds the CRC flag at 37, the CRC at 38
  // and the time at 40 and 44. The zero initialisation leaves CrcFlag 0 for the older layouts.
  TZoFileTable e{};
  std::memcpy(e.Name, p, kPackNameBytes);
  std::memcpy(e.Ext, p + 21, kPackExtBytes);
  e.Offset = LoadLE32(p + 24);
  e.Size = LoadLE32(p + 28);
  if (entrySize == kPackEntrySize32) {
    e.StoredSize = e.Size;
    e.Method = kPackMethodStored;
    e.Time = kPackDefaultTime;
    return e;
  }
  e.StoredSize = LoadLE32(p + 32);
  e.Method = p[36];
  if (entrySize == kPackEntrySize40) {
    e.Time = kPackDefaultTime;
    return e;
  }
  e.CrcFlag = p[37];
  e.Crc = LoadLE16(p + 38);
  e.Time.dwLowDateTime = LoadLE32(p + 40);
  e.Time.dwHighDateTime = LoadLE32(p + 44);
  return e;
}

// Always writes the 48-byte layout, whatever layout the entry was loaded from; WriteBack sizes the
// directory to match.
void StoreFileTable(const TZoFileTable& e, uint8_t* p) {
  std::memcpy(p, e.Name, kPackNameBytes);
  std::memcpy(p + 21, e.Ext, kPackExtBytes);
  StoreLE32(p + 24, e.Offset);
  StoreLE32(p + 28, e.Size);
  StoreLE32(p + 32, e.StoredSize);
  p[36] = e.Method;
  p[37] = e.CrcFlag;
  StoreLE16(p + 38, e.Crc);
  StoreLE32(p + 40, e.Time.dwLowDateTime);
  StoreLE32(p + 44, e.Time.dwHighDateTime);
}

// --- TZoPack: opening and closing ---

TZoPack::TZoPack(TComponent* AOwner) : TComponent(AOwner) {}

TZoPack::~TZoPack() { EndPack(); }

// Ignored while a pack is open, because the stream's open mode was chosen from this flag.
void TZoPack::SetReadOnly(bool value) {
  if (!IsOpen()) FReadOnly = value;
}

TStream* TZoPack::OpenStream(const AnsiString& name, unsigned mode) { return new TFileStream(name, mode); }

void TZoPack::DoProgress(int percent) {
  FProgress = percent;
  if (FOnProgress) FOnProgress(this);
}

void TZoPack::ShowCrcError() { Application->MessageBox(kCrcErrorText, kCrcErrorCaption, mbOK | mbIconError); }

// An empty name only closes the current pack, with any pending write-back, and counts as success.
bool TZoPack::OpenPack(const AnsiString& name) {
  if (name.empty()) {
    EndPack();
    return true;
  }
  return LoadPack(name.c_str());
}

// EndPack writes back the changes of any pack open before. A read-only pack is opened for reading
// only, any other for reading and writing, and in both cases other writers are shut out.
bool TZoPack::LoadPack(const char* name) {
  EndPack();
  if (!name) return false;
  try {
    FStream = OpenStream(name, FReadOnly ? fmOpenRead | fmShareDenyWrite : fmOpenReadWrite | fmShareDenyWrite);
  } catch (EGameStop&) {
    throw;
  } catch (...) {
    return false;
  }
  FOwnsStream = true;
  // On a failed load the owned stream is destroyed without any write-back, and the directory and
  // data size stay cleared.
  if (!LoadMain()) {
    ReleasePack();
    return false;
  }
  FPackName = name;
  return true;
}

bool TZoPack::LoadPackStream(TStream* stream) {
  EndPack();
  // A pack read from the caller's stream must be read-only, since the manager never writes through
  // a stream it does not own.
  if (!FReadOnly || !stream) return false;
  FStream = stream;
  FOwnsStream = false;
  if (!LoadMain()) {
    ReleasePack();
    return false;
  }
  FPackName.clear();
  return true;
}

bool TZoPack::LoadMain() {
  try {
    uint8_t header[kPackHeaderSize];
    if (FStream->Seek(0, soBeginning) != 0 || FStream->Read(header, kPackHeaderSize) != kPackHeaderSize) return false;
    const uint16_t version = LoadLE16(header + 6);
    const uint32_t dataSize = LoadLE32(header + 8);
    // The count is read as signed; a negative count is treated as zero entries below.
    const int32_t count = int32_t(LoadLE32(header + 12));
    int entrySize;
    // Only the four known versions are accepted, and each one fixes the entry size used for the
    // whole directory.
    switch (version) {
      case kPackVersion0100: entrySize = kPackEntrySize32; break;
      case kPackVersion0200: entrySize = kPackEntrySize40; break;
      case kPackVersion0300:
      case kPackVersion0301: entrySize = kPackEntrySize48; break;
      default: return false;
    }
    // The directory must lie inside the stream before anything is made
    // for it.
    const int64_t entries = count > 0 ? count : 0;
    // Computed in 64 bits: a u32 data size plus the header and up to 2^31 entries of 48 bytes
    // cannot overflow. Any directory that ends past the stream's size is refused before its buffer
    // is allocated.
    const int64_t dirStart = kPackHeaderSize + int64_t(dataSize);
    const int64_t dirBytes = entries * entrySize;
    if (dirStart + dirBytes > FStream->Size()) return false;

    std::vector<TZoFileTable> table;
    if (entries > 0) {
      std::vector<uint8_t> raw(static_cast<size_t>(dirBytes));
      if (FStream->Seek(dirStart, soBeginning) != dirStart || FStream->Read(raw.data(), dirBytes) != dirBytes) {
        return false;
      }
      table.reserve(size_t(entries));
      for (int64_t i = 0; i < entries; ++i) table.push_back(LoadFileTable(raw.data() + i * entrySize, entrySize));
    }
    // The whole-pack CRC is checked only for the 48-byte layout and only in cmPackAll mode; the
    // older layouts have no trailer to check.
    if (entrySize == kPackEntrySize48 && FCrcMode == cmPackAll && !CheckPackCrc(dirStart + dirBytes)) {
      ShowCrcError();
      return false;
    }
    FTable = std::move(table);
    FDataSize = dataSize;
    // The version is set to 0301 whatever was read, so a later write-back writes a 0301 header
    // over the 48-byte directory that StoreFileTable produces.
    FVersion = kPackVersion0301;
    FDirty = false;
    return true;
  } catch (EGameStop&) {
    throw;
  } catch (...) {
    return false;
  }
}

// The CRC-16 of the first total bytes of the pack, read from the start in
// pieces of 1 MiB with progress before each piece.
bool TZoPack::PackCrc(int64_t total, uint16_t* crc) {
  // Progress is reported before each piece is read. For a total of 2.5 MiB the steps are 0, then
  // 40 and 80 for the two full pieces, then 100 before the last half piece.
  DoProgress(0);
  if (FStream->Seek(0, soBeginning) != 0) return false;
  // A total of 0 gives an empty buffer, the loop never runs and the result is 0xFFFF.
  std::vector<uint8_t> buf(size_t(std::min(total, kPackCrcPiece)));
  uint16_t value = 0xFFFF;
  for (int64_t remaining = total; remaining > 0;) {
    const int64_t piece = std::min(remaining, kPackCrcPiece);
    DoProgress(piece == kPackCrcPiece ? int((total - remaining + kPackCrcPiece) * 100 / total) : 100);
    if (FStream->Read(buf.data(), piece) != piece) return false;
    value = FCrc.UpDateCrc(value, buf.data(), int(piece));
    remaining -= piece;
  }
  *crc = value;
  return true;
}

// The trailer against the CRC of everything before it. A trailer that
// cannot be read does not match.
bool TZoPack::CheckPackCrc(int64_t total) {
  // Relies on PackCrc having read sequentially from 0, which leaves the stream right at the
  // trailer for the read that follows.
  uint16_t crc;
  uint8_t trailer[kPackTrailerSize];
  return PackCrc(total, &crc) && FStream->Read(trailer, kPackTrailerSize) == kPackTrailerSize &&
         LoadLE16(trailer) == crc;
}

// The pack is released even when the write-back fails; the result tells whether the write-back
// succeeded, and a closed or unchanged pack gives true.
bool TZoPack::EndPack() {
  if (!IsOpen()) return true;
  const bool ok = FDirty ? WriteBack() : true;
  ReleasePack();
  return ok;
}

// Never writes. It drops the open-file copy, the directory and the stream if owned, and resets
// every field to its closed state.
void TZoPack::ReleasePack() {
  CloseFile();
  FTable.clear();
  FTable.shrink_to_fit();
  if (FOwnsStream) DestroyObject(FStream);
  FStream = nullptr;
  FOwnsStream = false;
  FPackName.clear();
  FDirty = false;
  FVersion = 0;
  FDataSize = 0;
}

// Header, directory, then the CRC of both and the data read back.
bool TZoPack::WriteBack() {
  // Rewrites the header at 0, then writes the directory right after the data area, then a trailer
  // holding the CRC of everything before it.
  try {
    CloseFile();
    uint8_t header[kPackHeaderSize];
    std::memcpy(header, kPackMagic, sizeof kPackMagic);
    StoreLE16(header + 6, FVersion);
    StoreLE32(header + 8, FDataSize);
    StoreLE32(header + 12, uint32_t(FTable.size()));
    if (FStream->Seek(0, soBeginning) != 0 || FStream->Write(header, kPackHeaderSize) != kPackHeaderSize) return false;

    const int64_t dirStart = kPackHeaderSize + int64_t(FDataSize);
    const int64_t dirBytes = int64_t(FTable.size()) * kPackEntrySize48;
    if (dirBytes > 0) {
      std::vector<uint8_t> raw(static_cast<size_t>(dirBytes));
      for (size_t i = 0; i < FTable.size(); ++i) StoreFileTable(FTable[i], raw.data() + i * kPackEntrySize48);
      if (FStream->Seek(dirStart, soBeginning) != dirStart || FStream->Write(raw.data(), dirBytes) != dirBytes) {
        return false;
      }
    }
    // The directory in memory is gone from here on, so WriteBack fits only the closing path, where
    // EndPack calls ReleasePack right after it.
    FTable.clear();

    const int64_t total = dirStart + dirBytes;
    uint16_t crc;
    // The CRC is computed by reading back what is now in the file, the header, data and directory
    // just written.
    if (!PackCrc(total, &crc)) return false;
    uint8_t trailer[kPackTrailerSize];
    StoreLE16(trailer, crc);
    return FStream->Seek(total, soBeginning) == total && FStream->Write(trailer, kPackTrailerSize) == kPackTrailerSize;
  } catch (EGameStop&) {
    throw;
  } catch (...) {
    return false;
  }
}

// --- directory queries ---

const TZoFileTable* TZoPack::Entry(int i) const {
  // The one bounds check for index access: null while closed or for any index outside the
  // directory. Deleted entries are still returned.
  if (!IsOpen() || i < 0 || size_t(i) >= FTable.size()) return nullptr;
  return &FTable[size_t(i)];
}

int TZoPack::GetFileNum() const { return IsOpen() ? int(FTable.size()) : 0; }

// The caller's buffer must hold the name, a dot, the extension and a terminating zero.
bool TZoPack::GetFileName(int i, char* buf) const {
  const TZoFileTable* e = Entry(i);
  if (!e || !buf) return false;
  const AnsiString name = BuildName(*e);
  std::memcpy(buf, name.c_str(), name.size() + 1);
  return true;
}

bool TZoPack::GetFileName(int i, AnsiString& name) const {
  const TZoFileTable* e = Entry(i);
  if (!e) return false;
  name = BuildName(*e);
  return true;
}

// A deleted or missing entry reports size 0, and a size above INT32_MAX reports INT32_MAX.
int TZoPack::GetFileSize(int i) const {
  const TZoFileTable* e = Entry(i);
  return e && !IsDeleted(*e) ? SaturateInt(e->Size) : 0;
}

int TZoPack::GetFileComp(int i) const {
  const TZoFileTable* e = Entry(i);
  return e && !IsDeleted(*e) ? e->Method : 0;
}

bool TZoPack::GetFileTime(int i, FILETIME* t) const {
  const TZoFileTable* e = Entry(i);
  if (!e || IsDeleted(*e) || !t) return false;
  *t = e->Time;
  return true;
}

// True when there is nothing to check: a missing or deleted entry, or one without a CRC flag.
bool TZoPack::VerifyFileCrc(int i) {
  const TZoFileTable* e = Entry(i);
  if (!e || IsDeleted(*e) || !e->CrcFlag) return true;
  return EntryCrcMatches(*e);
}

// The entry's stored bytes, read in pieces of 32 KiB, against its CRC. An
// entry whose bytes cannot all be read does not match.
bool TZoPack::EntryCrcMatches(const TZoFileTable& e) {
  // The bounds test is done in 64 bits, so a large offset plus a large stored size cannot wrap
  // around and pass.
  if (uint64_t(e.Offset) + e.StoredSize > FDataSize) return false;
  try {
    const int64_t start = kPackHeaderSize + int64_t(e.Offset);
    if (FStream->Seek(start, soBeginning) != start) return false;
    // The buffer is capped at 32 KiB. A stored size of 0 skips the loop and compares 0xFFFF with
    // the stored CRC.
    std::vector<uint8_t> buf(size_t(std::min<int64_t>(e.StoredSize, kEntryCrcPiece)));
    uint16_t crc = 0xFFFF;
    for (int64_t left = e.StoredSize; left > 0;) {
      const int64_t piece = std::min(left, kEntryCrcPiece);
      if (FStream->Read(buf.data(), piece) != piece) return false;
      crc = FCrc.UpDateCrc(crc, buf.data(), int(piece));
      left -= piece;
    }
    return crc == e.Crc;
  } catch (EGameStop&) {
    throw;
  } catch (...) {
    return false;
  }
}

// A linear, ASCII case-insensitive search that returns the first match. A name of
// kPackFullNameBytes characters or more never matches anything.
int TZoPack::CheckFileName(const char* name) const {
  if (!IsOpen() || !name) return -1;
  const size_t len = strnlen(name, kPackFullNameBytes);
  if (len >= kPackFullNameBytes) return -1;
  const AnsiString key = AsciiUpperCase(std::string_view(name, len));
  for (size_t i = 0; i < FTable.size(); ++i) {
    if (AsciiUpperCase(BuildName(FTable[i])) == key) return int(i);
  }
  return -1;
}

// --- entry access ---

// Whether the entry's stored bytes lie inside the data area and its size is
// one its method can give from them.
bool TZoPack::EntryFits(const TZoFileTable& e) const {
  // For the two codecs, the decoded size must stay within the global entry limit and within 8192
  // times the stored size; a 10-byte stored entry may claim at most 81,920 bytes, and a stored
  // size of 0 allows only an empty entry. Stored and inverted entries may not claim more bytes
  // than they store.
  if (uint64_t(e.Offset) + e.StoredSize > FDataSize) return false;
  if (e.Method == kPackMethodLz77 || e.Method == kPackMethodBlockSort) {
    return int64_t(e.Size) <= zolimits::Limits().EntryBytes && int64_t(e.Size) <= kMaxExpansion * int64_t(e.StoredSize);
  }
  return e.Size <= e.StoredSize;
}

// Without decode, the handle reads the entry's raw stored bytes straight from the pack stream.
// With decode, a compressed or inverted entry is decoded in full into a memory stream owned by the
// handle. A stored entry never gets a memory stream.
ZoFILE* TZoPack::ZofopenComp(const char* name, bool decode) {
  if (!IsOpen()) return nullptr;
  const int index = CheckFileName(name);
  if (index < 0) return nullptr;
  // A copy: the progress handler may change the directory.
  const TZoFileTable e = FTable[size_t(index)];
  if (!EntryFits(e)) return nullptr;
  // The unique_ptr frees the handle on every early return; only the final release hands it to the
  // caller.
  std::unique_ptr<ZoFILE> f(new (std::nothrow) ZoFILE);
  if (!f) return nullptr;
  f->Index = index;
  f->Offset = kPackHeaderSize + int64_t(e.Offset);
  f->Size = e.Size;
  f->StoredSize = e.StoredSize;
  f->Method = e.Method;

  // The per-file check runs only in cmEachFile mode on flagged entries. It covers the stored
  // bytes, before any decoding.
  if (FCrcMode == cmEachFile && e.CrcFlag && !EntryCrcMatches(e)) {
    ShowCrcError();
    return nullptr;
  }
  if (decode && (e.Method == kPackMethodLz77 || e.Method == kPackMethodBlockSort || e.Method == kPackMethodInverted)) {
    std::unique_ptr<TMemoryStream, TObjectDeleter> m(new (std::nothrow) TMemoryStream);
    if (!m) return nullptr;
    try {
      // The memory stream is sized to the decoded size first, and the codec or the copy fills it
      // from position 0.
      m->SetSize(e.Size);
      m->SetPosition(0);
      if (FStream->Seek(f->Offset, soBeginning) != f->Offset) return nullptr;
      if (e.Method == kPackMethodInverted) {
        // An inverted entry is copied back through inversion. EntryFits has already made sure its
        // Size bytes lie within its stored bytes, and the CRC FileCopy returns is not used here.
        FileCopy(m.get(), FStream, e.Size, true);
      } else if (!FileDecode(m.get(), FStream, int(e.Size), SaturateInt(e.StoredSize),
                             e.Method == kPackMethodLz77 ? 0 : 1)) {
        return nullptr;
      }
    } catch (EGameStop&) {
      throw;
    } catch (...) {
      return nullptr;
    }
    // The handle's memory stream starts at its beginning for the caller.
    m->SetPosition(0);
    f->Stream = m.release();
  }
  return f.release();
}

bool TZoPack::Zofclose(ZoFILE* f) {
  if (!f) return false;
  DestroyObject(f->Stream);
  delete f;
  return true;
}

// All three queries give 0 for a null handle or a closed pack, with sizes saturated to int.
int TZoPack::Zofsize(ZoFILE* f) const { return f && IsOpen() ? SaturateInt(f->Size) : 0; }
int TZoPack::Zodsize(ZoFILE* f) const { return f && IsOpen() ? SaturateInt(f->StoredSize) : 0; }
int TZoPack::ZoIsComp(ZoFILE* f) const { return f && IsOpen() ? f->Method : 0; }

namespace {

// How far a handle can be read: the decoded size, or the stored size for an
// entry read without decoding.
int64_t HandleLimit(const ZoFILE* f) {
  // A block-sorting entry with Size 1000 and StoredSize 300 can be read for 300 bytes when opened
  // raw and for 1000 when decoded. A stored entry is always read for its Size.
  return !f->Stream && f->Method != kPackMethodStored ? f->StoredSize : f->Size;
}

int64_t ClampPosition(int64_t pos, int64_t limit) { return std::clamp<int64_t>(pos, 0, limit); }

}  // namespace

// Origin 0 is absolute, 1 relative and 2 from the end; any other origin keeps the position. The
// result is always clamped into [0, limit], so a seek past the end lands at the end, and the call
// fails only for a null handle.
bool TZoPack::Zofseek(ZoFILE* f, int offset, int origin) {
  if (!f) return false;
  const int64_t limit = HandleLimit(f);
  int64_t pos = f->Position;
  switch (origin) {
    case 0: pos = offset; break;
    case 1: pos = f->Position + offset; break;
    case 2: pos = limit + offset; break;
    default: break;
  }
  f->Position = ClampPosition(pos, limit);
  return true;
}

bool TZoPack::Zofgetpos(ZoFILE* f, int* pos) const {
  if (!f || !pos) return false;
  *pos = SaturateInt(f->Position);
  return true;
}

bool TZoPack::Zofsetpos(ZoFILE* f, int* pos) {
  if (!f || !pos) return false;
  f->Position = ClampPosition(*pos, HandleLimit(f));
  return true;
}

// An fread-style read. The count is cut to the whole items left before the limit: with limit 100,
// position 90, size 4 and count 5, 10 bytes remain, so 2 items (8 bytes) are read. A short read
// still advances the position by the bytes it got but returns 0.
unsigned TZoPack::Zofread(void* buf, unsigned size, unsigned count, ZoFILE* f) {
  if (!IsOpen() || !f || !buf || size == 0) return 0;
  const int64_t limit = HandleLimit(f);
  const int64_t pos = ClampPosition(f->Position, limit);
  f->Position = pos;
  // Computed in 64 bits so size * count cannot overflow.
  if (uint64_t(size) * count > uint64_t(limit - pos)) count = unsigned(uint64_t(limit - pos) / size);
  if (count == 0) return 0;
  const int64_t bytes = int64_t(size) * count;
  TStream* s = f->Stream ? f->Stream : FStream;
  // A raw handle reads from the shared pack stream at the entry's offset plus its position; a
  // decoded handle reads its own memory stream at its position.
  const int64_t at = f->Stream ? pos : f->Offset + pos;
  // The pack stream is shared by every raw handle and by the pack itself, so each read puts the
  // stream at its own place, seeking only when the stream is elsewhere.
  if (s->Position() != at && s->Seek(at, soBeginning) != at) return 0;
  int64_t got = s->Read(buf, bytes);
  if (got < 0) got = 0;
  f->Position += got;
  return got == bytes ? count : 0;
}

// Reads the directory entry at the handle's index as it is now, not the copy taken when the handle
// was opened.
bool TZoPack::ZoIsCrc(ZoFILE* f) const {
  const TZoFileTable* e = f ? Entry(f->Index) : nullptr;
  return e && e->CrcFlag != 0;
}

unsigned short TZoPack::ZoGetCrc(ZoFILE* f) const {
  const TZoFileTable* e = f ? Entry(f->Index) : nullptr;
  return e ? e->Crc : 0;
}

bool TZoPack::ZoGetFileTime(ZoFILE* f, FILETIME* t) const {
  const TZoFileTable* e = f ? Entry(f->Index) : nullptr;
  if (!e || !t) return false;
  *t = e->Time;
  return true;
}

// A decoded memory stream is taken over from the handle; for any other entry the stored bytes are
// read through Zofread into a new memory stream. Either way the caller owns the result, positioned
// at 0.
TMemoryStream* TZoPack::ZoMakeStream(const char* name) {
  ZoFILE* f = ZofopenComp(name, true);
  if (!f) return nullptr;
  if (f->Stream) {
    TMemoryStream* m = f->Stream;
    f->Stream = nullptr;
    Zofclose(f);
    m->SetPosition(0);
    return m;
  }
  std::unique_ptr<TMemoryStream, TObjectDeleter> m(new (std::nothrow) TMemoryStream);
  bool ok = m != nullptr;
  if (ok) {
    try {
      m->SetSize(f->Size);
      // An empty entry skips the read, because Zofread returns 0 for a zero-length request.
      ok = f->Size == 0 || Zofread(m->Memory(), unsigned(f->Size), 1, f) == 1;
    } catch (EGameStop&) {
      // The handle is closed before the stop is rethrown; the unique_ptr frees the memory stream.
      Zofclose(f);
      throw;
    } catch (...) {
      ok = false;
    }
  }
  Zofclose(f);
  if (!ok) return nullptr;
  m->SetPosition(0);
  return m.release();
}

// Keeps at most one opened file. The previous one is always dropped first, and an empty name just
// leaves none open and returns true.
bool TZoPack::OpenFile(const AnsiString& name) {
  DestroyObject(FFileStream);
  FFileStream = nullptr;
  FFileName = name;
  if (name.empty()) return true;
  FFileStream = ZoMakeStream(name.c_str());
  if (!FFileStream) {
    FFileName.clear();
    return false;
  }
  return true;
}

void TZoPack::CloseFile() {
  DestroyObject(FFileStream);
  FFileStream = nullptr;
  FFileName.clear();
}

// --- codec runs and copies ---

bool TZoPack::StreamRead(TStream* s, void* buf, int n, int* count) {
  int64_t got = 0;
  try {
    got = s->Read(buf, n);
  } catch (EGameStop&) {
    throw;
  } catch (...) {
    got = 0;
  }
  *count = int(std::max<int64_t>(got, 0));
  return *count == n;
}

bool TZoPack::StreamWrite(TStream* s, const void* buf, int n, int* count) {
  int64_t put = 0;
  try {
    put = s->Write(buf, n);
  } catch (EGameStop&) {
    throw;
  } catch (...) {
    put = 0;
  }
  *count = int(std::max<int64_t>(put, 0));
  return *count == n;
}

int TZoPack::FileEncode(TStream* dst, TStream* source, int size, int kind) {
  DoProgress(0);
  // The encoder may write at most twice the input, capped at INT32_MAX; a 100-byte file allows 200
  // bytes.
  const int limit = int(std::min<int64_t>(int64_t(size) * 2, INT32_MAX));
  int64_t written = 0;
  const TReadIn readIn = [source](uint8_t* buf, int count) {
    int got;
    return StreamRead(source, buf, count, &got);
  };
  const TWriteOut writeOut = [dst, &written](const uint8_t* buf, int count) {
    int put;
    const bool ok = StreamWrite(dst, buf, count, &put);
    written += put;
    return ok;
  };
  const TProgressFn progress = [this](int percent) { DoProgress(percent); };
  // Both a failed run and a run that wrote nothing give 0, and AddFile treats 0 as failure.
  if (!RunEncoder(kind, size, limit, readIn, writeOut, progress)) return 0;
  return int(written);
}

// Decodes storedSize bytes of source into exactly size bytes of dst. The
// codec cannot read past the stored bytes nor write past size.
bool TZoPack::FileDecode(TStream* dst, TStream* source, int size, int storedSize, int kind) {
  DoProgress(0);
  int64_t consumed = 0;
  int64_t written = 0;
  // A request that would cross storedSize is refused whole, so the decoder cannot read into the
  // next entry's bytes.
  const TReadIn readIn = [source, storedSize, &consumed](uint8_t* buf, int count) {
    if (count < 0 || consumed + count > storedSize) return false;
    int got;
    const bool ok = StreamRead(source, buf, count, &got);
    consumed += got;
    return ok;
  };
  // A write that would go past size is refused whole, so the output can never exceed the size the
  // directory claims.
  const TWriteOut writeOut = [dst, size, &written](const uint8_t* buf, int count) {
    if (count < 0 || written + count > size) return false;
    int put;
    const bool ok = StreamWrite(dst, buf, count, &put);
    written += put;
    return ok;
  };
  const TProgressFn progress = [this](int percent) { DoProgress(percent); };
  // Success needs both the decoder's own result and exactly size bytes written.
  return RunDecoder(kind, storedSize, size, readIn, writeOut, progress) && written == size;
}

// The CRC covers the bytes as they are written to dst, after inversion when invert is set.
// Progress is reported after each full piece and as 100 before a short last piece: 80 KiB gives
// 40, 80, then 100, and exactly 64 KiB gives 50 and 100.
uint16_t TZoPack::FileCopy(TStream* dst, TStream* source, int64_t n, bool invert) {
  DoProgress(0);
  std::vector<uint8_t> buf(static_cast<size_t>(kCopyPiece));
  uint16_t crc = 0xFFFF;
  for (int64_t done = 0; done < n;) {
    const int64_t piece = std::min(n - done, kCopyPiece);
    if (piece < kCopyPiece) DoProgress(100);
    source->ReadBuffer(buf.data(), piece);
    if (invert) NotCoding(buf.data(), int(piece));
    crc = FCrc.UpDateCrc(crc, buf.data(), int(piece));
    dst->WriteBuffer(buf.data(), piece);
    done += piece;
    if (piece == kCopyPiece) DoProgress(int(done * 100 / n));
  }
  return crc;
}

// Reading through the source's handle may move the source's pack stream,
// which is this pack's stream when a pack copies from itself, so every
// write goes to its place explicitly.
uint16_t TZoPack::PackCopy(TStream* dst, TZoPack* source, ZoFILE* f, int64_t n) {
  DoProgress(0);
  std::vector<uint8_t> buf(static_cast<size_t>(kCopyPiece));
  uint16_t crc = 0xFFFF;
  int64_t at = dst->Position();
  for (int64_t done = 0; done < n;) {
    const int64_t piece = std::min(n - done, kCopyPiece);
    if (piece < kCopyPiece) DoProgress(100);
    // A short read raises EReadError, which AddPack's catch-all turns into a failed add; the
    // append guard then cuts the pack back.
    if (source->Zofread(buf.data(), unsigned(piece), 1, f) != 1) throw EReadError("Stream read error");
    crc = FCrc.UpDateCrc(crc, buf.data(), int(piece));
    if (dst->Seek(at, soBeginning) != at) throw EWriteError("Stream write error");
    dst->WriteBuffer(buf.data(), piece);
    at += piece;
    done += piece;
    if (piece == kCopyPiece) DoProgress(int(done * 100 / n));
  }
  return crc;
}

// Bitwise NOT is its own inverse, so the same call both stores and restores inverted entries.
void TZoPack::NotCoding(void* buf, int n) {
  auto* p = static_cast<uint8_t*>(buf);
  for (int i = 0; i < n; ++i) p[i] = uint8_t(~p[i]);
}

// --- writing ---

bool TZoPack::MakeTempFile(char* buf) {
  if (!buf) return false;
  std::error_code ec;
  const std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
  if (ec) return false;
  std::string folder = dir.string();
  if (folder.empty()) return false;
  if (folder.back() != '/') folder += '/';
  AnsiString prefix;
  if (!Utf8ToCp932Strict(folder, prefix)) return false;
  prefix += "ZoTmp";
  static const char kSuffix[] = ".ZoPack";
  // Room for the prefix, three digits and the suffix; sizeof includes the suffix's terminating
  // zero.
  if (prefix.size() + 3 + sizeof kSuffix > PATH_MAX) return false;
  AnsiString name;
  if (!CreateFreshFile(prefix, kSuffix, &name)) return false;
  std::memcpy(buf, name.c_str(), name.size() + 1);
  return true;
}

// Splits at the last dot: "a.b.txt" gives name "a.b" and extension "txt". With no dot, or a
// leading dot as in ".cfg", the whole name goes into the name field. Each part is cut silently to
// its field.
void TZoPack::MakeFTName(TZoFileTable& entry, const char* name) {
  std::memset(entry.Name, 0, sizeof entry.Name);
  std::memset(entry.Ext, 0, sizeof entry.Ext);
  if (!name) return;
  const size_t len = std::strlen(name);
  const char* dot = std::strrchr(name, '.');
  const size_t p = dot ? size_t(dot - name) + 1 : 0;
  if (p <= 1) {
    std::memcpy(entry.Name, name, std::min<size_t>(len, kPackNameBytes));
    return;
  }
  std::memcpy(entry.Name, name, std::min<size_t>(p - 1, kPackNameBytes));
  std::memcpy(entry.Ext, dot + 1, std::min<size_t>(len - p, kPackExtBytes));
}

// A name may be added when it is not empty, not in the pack in any letter
// case, and comes back unchanged from the directory fields.
bool TZoPack::NameAcceptable(const char* name) const {
  // Refuses a null or empty name, a name too long for the directory, and any name already in the
  // pack in any letter case.
  if (!name || !*name || std::strlen(name) >= kPackFullNameBytes || CheckFileName(name) >= 0) return false;
  TZoFileTable e{};
  MakeFTName(e, name);
  // The round trip catches what MakeFTName would change: a part too long for its field, or a
  // trailing dot, since "abc." comes back as "abc".
  return BuildName(e) == name;
}

// Whether an entry of storedSize bytes still fits: the whole pack, with
// its new directory and trailer, must stay addressable by the u32 fields.
bool TZoPack::AppendFits(int64_t storedSize) const {
  // The total includes the new entry's padded bytes, the directory grown by one 48-byte entry and
  // the trailer. If that total passes UINT32_MAX, the u32 header and offset fields could no longer
  // address it.
  const int64_t count = int64_t(FTable.size()) + 1;
  const int64_t total = kPackHeaderSize + int64_t(FDataSize) + RoundUp16(storedSize) + count * kPackEntrySize48 +
                        kPackTrailerSize;
  return count <= INT32_MAX && total <= int64_t(UINT32_MAX);
}

// Zeros follow the entry's bytes up to the alignment, so the next entry's offset is aligned. The
// stream must be at the end of the entry's bytes when this is called.
void TZoPack::PadData(int64_t written) {
  static const uint8_t kZeros[kPackAlign] = {};
  const int64_t pad = RoundUp16(written) - written;
  if (pad > 0) FStream->WriteBuffer(kZeros, pad);
}

// Called only after every byte of the entry and its padding was written. The u32 cast cannot wrap
// because AppendFits was checked first.
void TZoPack::AppendEntry(TZoFileTable e, int64_t paddedSize) {
  FTable.push_back(e);
  FDataSize = uint32_t(FDataSize + paddedSize);
  FDirty = true;
}

// Refused on a read-only pack. Any open pack is closed with write-back first. The new file starts
// with a header holding zero data and zero entries, and it is marked dirty, so EndPack always
// writes the directory and trailer, even for an empty pack.
bool TZoPack::NewPack(const char* name) {
  if (FReadOnly) return false;
  EndPack();
  if (!name) return false;
  try {
    FStream = OpenStream(name, fmCreate);
  } catch (EGameStop&) {
    throw;
  } catch (...) {
    return false;
  }
  FOwnsStream = true;
  FVersion = kPackVersion0300;
  FDataSize = 0;
  FTable.clear();
  uint8_t header[kPackHeaderSize] = {};
  std::memcpy(header, kPackMagic, sizeof kPackMagic);
  StoreLE16(header + 6, FVersion);
  int put;
  if (!StreamWrite(FStream, header, kPackHeaderSize, &put)) {
    ReleasePack();
    return false;
  }
  FDirty = true;
  FPackName = name;
  return true;
}

// compress selects LZ77 (method 1), kept only when it makes the entry smaller; otherwise the entry
// is stored.
bool TZoPack::AddFile(const char* name, const char* path, bool compress) {
  return AddFile(name, path, compress ? 1 : 0, true);
}

bool TZoPack::AddFile(const char* name, const char* path, int method, bool onlyIfSmaller) {
  if (FReadOnly || !IsOpen()) return false;
  TStreamPtr source;
  TStreamPtr temp;
  TTempFileGuard tempGuard;
  try {
    const AnsiString entryName = name ? name : "";
    const AnsiString sourcePath = path ? path : "";
    // Every failure below is raised as an exception. The catch at the end closes the streams,
    // removes the temp file, shows the message and returns false.
    if (!NameAcceptable(name)) throw Exception(BadNameText(entryName));
    try {
      source.reset(OpenStream(sourcePath, fmOpenRead | fmShareDenyWrite));
    } catch (EGameStop&) {
      throw;
    } catch (...) {
      throw Exception(CannotOpenText(sourcePath));
    }
    const int64_t size = source->Size();
    // Sizes above INT32_MAX are refused because the codecs and the entry fields take int-sized
    // counts.
    if (size < 0 || size > INT32_MAX) throw Exception(CannotOpenText(sourcePath));

    TZoFileTable e{};
    MakeFTName(e, name);
    e.Offset = FDataSize;
    e.Size = uint32_t(size);
    e.Time = TimeOfStream(source.get());
    int kind;
    int stored;
    MethodPlan(method, &kind, &stored);
    // An empty file is always stored, whatever method was asked for.
    if (size == 0) {
      kind = -1;
      stored = kPackMethodStored;
    }

    TStream* data = source.get();
    int64_t storedSize = size;
    if (kind >= 0) {
      char tempName[PATH_MAX];
      if (!MakeTempFile(tempName)) throw Exception(kNoTempText);
      tempGuard.Set(tempName);
      try {
        temp.reset(OpenStream(tempName, fmCreate));
      } catch (EGameStop&) {
        throw;
      } catch (...) {
        throw Exception(CannotOpenText(tempName));
      }
      const int encoded = FileEncode(temp.get(), source.get(), int(size), kind);
      // The encoded form is kept when the encoder produced any bytes and either onlyIfSmaller is
      // off or the result is smaller than the source. A 1000-byte file encoded to 1200 bytes is
      // kept only with onlyIfSmaller off, and an encoder result of 0 always falls back to storing.
      if ((!onlyIfSmaller && encoded > 0) || (encoded > 0 && encoded < size)) {
        // The source and the write handle are closed, and the temp file is reopened for reading
        // from its start.
        source.reset();
        temp.reset();
        try {
          temp.reset(OpenStream(tempName, fmOpenRead | fmShareDenyWrite));
        } catch (EGameStop&) {
          throw;
        } catch (...) {
          throw Exception(CannotOpenText(tempName));
        }
        data = temp.get();
        storedSize = encoded;
      } else {
        temp.reset();
        tempGuard.Remove();
        // On fallback the source is rewound, because the encoder has already read it.
        stored = kPackMethodStored;
        if (source->Seek(0, soBeginning) != 0) throw Exception(CannotOpenText(sourcePath));
      }
    }
    // Checked before anything is written to the pack file.
    if (!AppendFits(storedSize)) throw Exception(CannotOpenText(sourcePath));

    // Made after the fit check and before the seek, so any exception up to Commit cuts the pack
    // back to its size here.
    TAppendGuard append(FStream);
    const int64_t at = kPackHeaderSize + int64_t(FDataSize);
    if (FStream->Seek(at, soBeginning) != at) throw EWriteError("Stream write error");
    e.Method = uint8_t(stored);
    e.StoredSize = uint32_t(storedSize);
    // The CRC covers the bytes as stored, matching what EntryCrcMatches reads back.
    e.Crc = FileCopy(FStream, data, storedSize, stored == kPackMethodInverted);
    e.CrcFlag = 1;
    PadData(storedSize);
    AppendEntry(e, RoundUp16(storedSize));
    append.Commit();
    return true;
  } catch (EGameStop&) {
    throw;
  } catch (const std::exception& ex) {
    source.reset();
    temp.reset();
    tempGuard.Remove();
    Application->ShowException(ex);
    return false;
  }
}

// Copies another open pack's entry raw, with its method and both sizes, so a compressed entry
// stays compressed and is never decoded. The source may be this pack itself, which is what
// PackCopy guards against. The CRC is computed afresh over the copied bytes.
bool TZoPack::AddPack(const char* name, TZoPack* source, const char* sourceName) {
  if (FReadOnly || !IsOpen() || !source || !source->IsOpen() || !NameAcceptable(name)) return false;
  ZoFILE* f = source->ZofopenComp(sourceName, false);
  if (!f) return false;
  bool ok = false;
  try {
    const int64_t n = HandleLimit(f);
    TZoFileTable e{};
    MakeFTName(e, name);
    e.Offset = FDataSize;
    e.Size = uint32_t(f->Size);
    e.StoredSize = uint32_t(n);
    e.Method = uint8_t(f->Method);
    if (!source->ZoGetFileTime(f, &e.Time)) e.Time = kPackDefaultTime;
    e.CrcFlag = 1;
    TAppendGuard append(FStream);
    const int64_t at = kPackHeaderSize + int64_t(FDataSize);
    // When the entry does not fit or the seek fails, ok stays false and nothing was written for
    // the guard to cut.
    if (AppendFits(n) && FStream->Seek(at, soBeginning) == at) {
      e.Crc = PackCopy(FStream, source, f, n);
      PadData(n);
      AppendEntry(e, RoundUp16(n));
      append.Commit();
      ok = true;
    }
  } catch (EGameStop&) {
    source->Zofclose(f);
    throw;
  } catch (...) {
    ok = false;
  }
  source->Zofclose(f);
  return ok;
}

// Only the name fields are cleared. The slot stays in the directory and still counts in
// GetFileNum, and its data bytes stay in the data area.
bool TZoPack::DelFile(const char* name) {
  if (FReadOnly || !IsOpen()) return false;
  const int i = CheckFileName(name);
  if (i < 0) return false;
  std::memset(FTable[size_t(i)].Name, 0, kPackNameBytes);
  std::memset(FTable[size_t(i)].Ext, 0, kPackExtBytes);
  FDirty = true;
  return true;
}

// The entry goes to a fresh file beside path, which takes the entry's time
// and replaces path only when every byte was written.
bool TZoPack::GetFile(const char* name, const char* path) {
  // Has no read-only check, so it also works on a read-only pack. The temp name is path + ".ZoTmp"
  // + a free three-digit number.
  const int index = CheckFileName(name);
  if (index < 0 || !path) return false;
  const FILETIME time = FTable[size_t(index)].Time;
  AnsiString tempName;
  if (!CreateFreshFile(AnsiString(path) + ".ZoTmp", "", &tempName)) return false;
  TTempFileGuard guard;
  guard.Set(tempName);
  try {
    // CreateFreshFile closed its descriptor, so the fresh file is opened again here; the guard
    // removes it on every early return.
    TStreamPtr out(OpenStream(tempName, fmOpenReadWrite | fmShareDenyWrite));
    if (!ZofopenToStream(out.get(), name, true)) return false;
    auto* fs = dynamic_cast<TFileStream*>(out.get());
    if (!fs) return false;
    int64_t seconds;
    int64_t nanoseconds;
    FileTimeToUnix(time, &seconds, &nanoseconds);
    const struct timespec times[2] = {{seconds, long(nanoseconds)}, {seconds, long(nanoseconds)}};
    // Access and modification times are both set to the entry's time, before the stream is closed.
    if (::futimens(fs->Handle(), times) != 0) return false;
    out.reset();
    // path is replaced only once the whole entry and its time are in the temp file.
    if (!RenameFile(tempName, path)) return false;
    guard.Release();
    return true;
  } catch (EGameStop&) {
    throw;
  } catch (...) {
    return false;
  }
}

// Always opens a raw handle and decodes straight into dst, so no intermediate memory stream is
// made. Output starts at dst position 0, and dst is rewound to 0 at the end whether or not the
// copy succeeded.
bool TZoPack::ZofopenToStream(TStream* dst, const char* name, bool decode) {
  if (!IsOpen() || !dst) return false;
  ZoFILE* f = ZofopenComp(name, false);
  if (!f) return false;
  bool ok = false;
  try {
    if (decode && (f->Method == kPackMethodLz77 || f->Method == kPackMethodBlockSort)) {
      ok = dst->Seek(0, soBeginning) == 0 && FStream->Seek(f->Offset, soBeginning) == f->Offset &&
           FileDecode(dst, FStream, int(f->Size), SaturateInt(f->StoredSize), f->Method == kPackMethodLz77 ? 0 : 1);
    } else if (decode && f->Method == kPackMethodInverted) {
      if (dst->Seek(0, soBeginning) == 0 && FStream->Seek(f->Offset, soBeginning) == f->Offset) {
        FileCopy(dst, FStream, f->Size, true);
        ok = true;
      }
    } else {
      DoProgress(0);
      // A raw copy in 1 MiB pieces: a stored entry copies its Size bytes, and any other entry
      // copies its stored bytes.
      const int64_t total = HandleLimit(f);
      std::vector<uint8_t> buf(size_t(std::min(total, kToStreamPiece)));
      ok = true;
      for (int64_t done = 0; done < total;) {
        const int64_t piece = std::min(total - done, kToStreamPiece);
        if (Zofread(buf.data(), unsigned(piece), 1, f) != 1) {
          ok = false;
          break;
        }
        dst->WriteBuffer(buf.data(), piece);
        done += piece;
        if (piece == kToStreamPiece) DoProgress(int(done * 100 / total));
      }
      if (ok) DoProgress(100);
    }
  } catch (EGameStop&) {
    Zofclose(f);
    throw;
  } catch (...) {
    ok = false;
  }
  dst->Seek(0, soBeginning);
  Zofclose(f);
  return ok;
}

// --- TZoCompStream and CrcStream ---

bool TZoCompStream::CallBackRead(uint8_t* buf, int count) {
  // True only when the whole count was read.
  return count >= 0 && ReadStream && ReadStream->Read(buf, count) >= count;
}

bool TZoCompStream::CallBackWrite(const uint8_t* buf, int count) {
  return count >= 0 && WriteStream && WriteStream->Write(buf, count) == count;
}

// Kinds 0 to 2 pick those encoders and any other kind the 1 KiB one; the output limit is twice the
// input. outSize is zeroed first and set only on success.
bool TZoCompStream::EncodeBuffer(TStream* source, int size, TStream* dst, int* outSize, int kind) {
  if (size <= 0 || !source || !dst) return false;
  if (outSize) *outSize = 0;
  ReadStream = source;
  WriteStream = dst;
  int64_t written = 0;
  const TWriteOut writeOut = [this, &written](const uint8_t* buf, int count) {
    const bool ok = CallBackWrite(buf, count);
    if (ok) written += count;
    return ok;
  };
  const int limit = int(std::min<int64_t>(int64_t(size) * 2, INT32_MAX));
  const int encoder = kind >= 0 && kind <= 2 ? kind : 3;
  const bool ok = RunEncoder(encoder, size, limit, [this](uint8_t* b, int c) { return CallBackRead(b, c); },
                             writeOut, nullptr);
  // The stream members are cleared after the run, so no later callback can reach a stream the
  // caller may already have freed.
  ReadStream = WriteStream = nullptr;
  if (ok && outSize) *outSize = int(written);
  return ok;
}

// Kind 0 selects LZ77 and any other kind block-sorting.
bool TZoCompStream::DecodeBuffer(TStream* source, int inSize, TStream* dst, int outSize, int kind) {
  if (inSize <= 0 || outSize <= 0 || !source || !dst) return false;
  ReadStream = source;
  WriteStream = dst;
  const bool ok = RunDecoder(kind == 0 ? 0 : 1, inSize, outSize,
                             [this](uint8_t* b, int c) { return CallBackRead(b, c); },
                             [this](const uint8_t* b, int c) { return CallBackWrite(b, c); }, nullptr);
  ReadStream = WriteStream = nullptr;
  return ok;
}

// Reads n bytes (a negative n counts as 0) with its own CRC table of the default type. A short
// read still folds in the bytes it got and goes on with the next piece, but the result is false
// and crc is left unchanged.
bool CrcStream(TStream* s, int n, uint16_t* crc) {
  if (!s) return false;
  try {
    TCrcCheck check;
    std::vector<uint8_t> buf(size_t(std::min<int64_t>(std::max(n, 0), kEntryCrcPiece)));
    uint16_t value = 0xFFFF;
    bool ok = true;
    for (int64_t left = std::max(n, 0); left > 0;) {
      const int64_t piece = std::min(left, kEntryCrcPiece);
      const int64_t got = s->Read(buf.data(), piece);
      if (got != piece) ok = false;
      if (got > 0) value = check.UpDateCrc(value, buf.data(), int(got));
      left -= piece;
    }
    if (ok && crc) *crc = value;
    return ok;
  } catch (EGameStop&) {
    throw;
  } catch (...) {
    return false;
  }
}
