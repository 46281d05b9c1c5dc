// Pack archives: one file holding many named entries, each stored plain,
// bit-inverted or compressed by one of the library's two codecs. TZoPack
// reads packs for the file manager and the game and writes them for the
// pack tool; TZoCompStream and CrcStream run a codec or the CRC over any
// stream.
//
// File layout (little-endian, offsets from the start of the file):
//   0   "ZoPack", u16 version, u32 data size, u32 entry count (signed)
//   16  data area: the stored bytes of the entries, each padded to 16
//   16 + data size: count directory entries of 32, 40 or 48 bytes
//   then, from version 0x0300 on, the u16 CRC-16 of everything before it.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "rtl/Classes.h"
#include "rtl/Streams.h"
#include "rtl/Sysutils.h"

// The platform's file time: 100 ns ticks since 1601-01-01 UTC.
struct FILETIME {
  uint32_t dwLowDateTime;
  uint32_t dwHighDateTime;
};

inline bool operator==(const FILETIME& a, const FILETIME& b) {
  return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

// 1989-12-31 15:00:00 UTC, the time of entries from packs older than 0x0300.
constexpr FILETIME kPackDefaultTime = {0xA8EE9800u, 0x01B41DDEu};

// Unix time <-> FILETIME. Nanoseconds are truncated to 100 ns ticks; times
// before 1601 give 0. FileTimeToUnix gives seconds and nanoseconds.
FILETIME UnixToFileTime(int64_t seconds, int64_t nanoseconds);
void FileTimeToUnix(const FILETIME& t, int64_t* seconds, int64_t* nanoseconds);

constexpr int kPackHeaderSize = 16;
constexpr int kPackEntrySize32 = 32;  // version 0x0100
constexpr int kPackEntrySize40 = 40;  // version 0x0200
constexpr int kPackEntrySize48 = 48;  // versions 0x0300 and 0x0301
constexpr int kPackTrailerSize = 2;
constexpr int kPackNameBytes = 21;
constexpr int kPackExtBytes = 3;
// A full entry name, base + '.' + extension, is shorter than this.
constexpr int kPackFullNameBytes = 26;
constexpr int kPackAlign = 16;

constexpr uint16_t kPackVersion0100 = 0x0100;
constexpr uint16_t kPackVersion0200 = 0x0200;
constexpr uint16_t kPackVersion0300 = 0x0300;
constexpr uint16_t kPackVersion0301 = 0x0301;

// Stored methods.
constexpr int kPackMethodStored = 0;
constexpr int kPackMethodLz77 = 1;
constexpr int kPackMethodBlockSort = 2;
constexpr int kPackMethodInverted = 3;

enum TCrcType {
  ctCrc16Ccitt = 0,  // reflected polynomial 0x8408: every pack uses it
  ctCrc16C001 = 1,   // reflected polynomial 0xC001
};

// The table-driven, bit-reflected CRC-16 of the packs: start 0xFFFF, no
// final XOR.
class TCrcCheck : public TObject {
 public:
  TCrcCheck() { MakeCrcTable(); }

  void MakeCrcTable();
  // n of 0 or less returns crc unchanged.
  unsigned short UpDateCrc(unsigned short crc, const unsigned char* buf, int n) const;
  unsigned short Crc(const unsigned char* buf, int n) const { return UpDateCrc(0xFFFF, buf, n); }
  void SetCrcType(TCrcType t);
  TCrcType CrcType() const { return FType; }

 private:
  TCrcType FType = ctCrc16Ccitt;
  uint16_t FTable[256];
};

enum TCrcMode {
  cmNon,       // no checks
  cmPackAll,   // the trailer CRC is checked when a pack is opened
  cmEachFile,  // an entry's CRC is checked whenever the entry is opened
};

// One directory entry in memory, whatever the version it was read from.
struct TZoFileTable {
  char Name[kPackNameBytes];  // NUL-padded; not terminated at 21 bytes
  char Ext[kPackExtBytes];    // NUL-padded; all zero without extension
  uint32_t Offset;            // from the start of the data area
  uint32_t Size;              // decoded length
  uint32_t StoredSize;        // bytes in the data area
  uint8_t Method;
  uint8_t CrcFlag;
  uint16_t Crc;
  FILETIME Time;
};

// Reads one entry of entrySize bytes (32, 40 or 48), filling in what older
// layouts lack. Writes the 48-byte layout.
TZoFileTable LoadFileTable(const uint8_t* p, int entrySize);
void StoreFileTable(const TZoFileTable& e, uint8_t* p);

// The handle of an opened entry.
struct ZoFILE {
  int Index = 0;
  int64_t Offset = 0;  // absolute file offset of the stored bytes
  int64_t Size = 0;
  int64_t StoredSize = 0;
  int Method = 0;
  TMemoryStream* Stream = nullptr;  // the decoded contents, owned; or null
  int64_t Position = 0;
};

class TZoPack : public TComponent {
 public:
  explicit TZoPack(TComponent* AOwner);
  ~TZoPack() override;

  // --- published ---
  bool ReadOnly() const { return FReadOnly; }
  // Takes effect only while no pack is open.
  void SetReadOnly(bool value);
  TCrcMode CrcMode() const { return FCrcMode; }
  void SetCrcMode(TCrcMode value) { FCrcMode = value; }
  // Raised during long operations, with Progress() (0..100) set.
  TNotifyEvent OnProgress() const { return FOnProgress; }
  void SetOnProgress(TNotifyEvent value) { FOnProgress = std::move(value); }
  int Progress() const { return FProgress; }

  // The path of the open pack; empty for none or for a pack on a stream.
  // Setting it opens that pack (empty: closes).
  const AnsiString& PackName() const { return FPackName; }
  void SetPackName(const AnsiString& value) { OpenPack(value); }
  // The entry held decoded by OpenFile.
  const AnsiString& FileName() const { return FFileName; }
  void SetFileName(const AnsiString& value) { OpenFile(value); }
  TMemoryStream* FileStream() const { return FFileStream; }

  // --- opening and closing ---
  bool OpenPack(const AnsiString& name);
  bool LoadPack(const char* name);
  // Read-only packs only; the stream stays the caller's and must outlive
  // the pack's use of it.
  bool LoadPackStream(TStream* stream);
  void ClosePack() { EndPack(); }
  // Closes the pack; a pack changed by the writer is first written back.
  // False when that write-back failed.
  bool EndPack();
  bool IsOpen() const { return FStream != nullptr; }

  // --- directory queries ---
  int GetFileNum() const;
  // buf has room for kPackFullNameBytes bytes.
  bool GetFileName(int i, char* buf) const;
  bool GetFileName(int i, AnsiString& name) const;
  int GetFileSize(int i) const;
  int GetFileComp(int i) const;
  bool GetFileTime(int i, FILETIME* t) const;
  bool VerifyFileCrc(int i);
  int CheckFileName(const char* name) const;

  // --- entry access ---
  // A handle on the entry, decoded whole into memory (decode true, methods
  // 1 to 3) or read from the pack. Null when the name is not found, the
  // entry's bytes do not lie in the data area or cannot give its size, its
  // CRC fails (cmEachFile, with a message box) or the decode fails.
  ZoFILE* Zofopen(const char* name) { return ZofopenComp(name, true); }
  ZoFILE* ZofopenComp(const char* name, bool decode);
  bool Zofclose(ZoFILE* f);
  int Zofsize(ZoFILE* f) const;
  int Zodsize(ZoFILE* f) const;
  int ZoIsComp(ZoFILE* f) const;
  // origin 0 start, 1 current, 2 end; the position stays within the entry.
  bool Zofseek(ZoFILE* f, int offset, int origin);
  bool Zofgetpos(ZoFILE* f, int* pos) const;
  bool Zofsetpos(ZoFILE* f, int* pos);
  // Whole items only; the item count read, 0 on any failure.
  unsigned Zofread(void* buf, unsigned size, unsigned count, ZoFILE* f);
  bool ZoIsCrc(ZoFILE* f) const;
  unsigned short ZoGetCrc(ZoFILE* f) const;
  bool ZoGetFileTime(ZoFILE* f, FILETIME* t) const;
  // The whole decoded entry, at position 0; the caller owns it.
  TMemoryStream* ZoMakeStream(const char* name);
  bool OpenFile(const AnsiString& name);
  void CloseFile();

  // --- writing (ReadOnly false) ---
  bool NewPack(const char* name);
  // Adds the file at path as entry name. False, with the reason shown
  // through the application, when the name is taken, empty, too long or
  // would be cut, the file cannot be read, or a write fails; the pack then
  // stays as it was.
  bool AddFile(const char* name, const char* path, bool compress);
  // method: 0 stored, 1 LZ77, 2 block-sorting (32 KiB blocks), 3 inverted,
  // 4 and 5 block-sorting with 8 KiB and 1 KiB blocks; any other value is
  // stored and recorded as given.
  bool AddFile(const char* name, const char* path, int method, bool onlyIfSmaller);
  // Copies an entry of another open pack (or this one) without decoding it.
  bool AddPack(const char* name, TZoPack* source, const char* sourceName);
  // Empties the entry's name; its slot and bytes stay.
  bool DelFile(const char* name);
  // Writes the decoded entry to path, with the entry's time. path is
  // replaced only when every byte was written.
  bool GetFile(const char* name, const char* path);
  // Writes the entry into dst and leaves dst at 0. False when the decode or
  // a write fails; what dst received must then be discarded.
  bool ZofopenToStream(TStream* dst, const char* name, bool decode);

  // Creates the first free "<temp folder>/ZoTmpNNN.ZoPack" (NNN from 000 to
  // 999, mode 0600) and writes its name into buf (PATH_MAX bytes).
  static bool MakeTempFile(char* buf);
  static void MakeFTName(TZoFileTable& entry, const char* name);
  static void NotCoding(void* buf, int n);

 protected:
  // Every file the pack opens goes through here: the pack itself, the
  // files it adds and extracts, and its temporary files. Raises like the
  // file stream when the file cannot be opened.
  virtual TStream* OpenStream(const AnsiString& name, unsigned mode);

  int FileEncode(TStream* dst, TStream* source, int size, int kind);
  bool FileDecode(TStream* dst, TStream* source, int size, int storedSize, int kind);
  // Both raise on a short read or write and when no buffer can be had.
  uint16_t FileCopy(TStream* dst, TStream* source, int64_t n, bool invert);
  uint16_t PackCopy(TStream* dst, TZoPack* source, ZoFILE* f, int64_t n);
  static bool StreamRead(TStream* s, void* buf, int n, int* count);
  static bool StreamWrite(TStream* s, const void* buf, int n, int* count);

 private:
  bool LoadMain();
  bool PackCrc(int64_t total, uint16_t* crc);
  bool CheckPackCrc(int64_t total);
  bool EntryCrcMatches(const TZoFileTable& e);
  void ShowCrcError();
  void DoProgress(int percent);
  const TZoFileTable* Entry(int i) const;
  bool EntryFits(const TZoFileTable& e) const;
  void ReleasePack();
  bool WriteBack();
  bool NameAcceptable(const char* name) const;
  void AppendEntry(TZoFileTable e, int64_t paddedSize);
  void PadData(int64_t written);
  bool AppendFits(int64_t storedSize) const;

  bool FReadOnly = true;
  TCrcMode FCrcMode = cmNon;
  TNotifyEvent FOnProgress;
  int FProgress = 0;
  AnsiString FPackName;
  AnsiString FFileName;
  TMemoryStream* FFileStream = nullptr;

  TStream* FStream = nullptr;
  bool FOwnsStream = false;
  uint16_t FVersion = 0;
  uint32_t FDataSize = 0;
  std::vector<TZoFileTable> FTable;
  bool FDirty = false;
  TCrcCheck FCrc;
};

// A codec run over two streams.
class TZoCompStream : public TObject {
 public:
  // kind 0 LZ77, 1 block-sorting 32 KiB, 2 8 KiB, any other 1 KiB.
  bool EncodeBuffer(TStream* source, int size, TStream* dst, int* outSize, int kind);
  // kind 0 LZ77, any other block-sorting. On false, what dst received
  // must be discarded.
  bool DecodeBuffer(TStream* source, int inSize, TStream* dst, int outSize, int kind);

  TStream* ReadStream = nullptr;
  TStream* WriteStream = nullptr;

 private:
  bool CallBackRead(uint8_t* buf, int count);
  bool CallBackWrite(const uint8_t* buf, int count);
};

// The CRC-16 of the next n bytes of s. False on any short read (the rest
// is still read).
bool CrcStream(TStream* s, int n, uint16_t* crc);
