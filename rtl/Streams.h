// The class library's streams: the abstract TStream, the memory stream and
// the file stream through which the library reads and writes every file and
// buffer. Positions and sizes are 64-bit. Serves the core and media
// libraries.
#pragma once

#include <cstdint>

#include "rtl/Object.h"
#include "rtl/Sysutils.h"

enum TSeekOrigin { soBeginning, soCurrent, soEnd };

// The older names of the seek origins.
constexpr TSeekOrigin soFromBeginning = soBeginning;
constexpr TSeekOrigin soFromCurrent = soCurrent;
constexpr TSeekOrigin soFromEnd = soEnd;

class TStream : public TObject {
 public:
  // Transfers up to count bytes at the position and moves past them.
  // Returns the number of bytes transferred: fewer at the end of the data
  // or on an error, 0 for count <= 0. Never raises for a short transfer.
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  virtual int64_t Write(const void* buffer, int64_t count) = 0;

  // Moves the position to offset from the origin and returns the new
  // position; a position may lie past the end. A position below 0 is
  // refused: -1, the position unchanged.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

  int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(int64_t position) { Seek(position, soBeginning); }

  // The base finds the end with Seek and goes back.
  virtual int64_t Size();
  // Cuts or extends the data; an extension reads as zeros. A position past
  // the new end moves to the end. Raises EStreamError when refused; the
  // base does nothing.
  virtual void SetSize(int64_t size);

  // Read and Write of exactly count bytes: a short transfer raises
  // EReadError or EWriteError.
  void ReadBuffer(void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);

  // Copies count bytes from source's position to this stream's; count 0
  // copies the whole of source from its start. Returns the count copied;
  // a short source raises EReadError.
  int64_t CopyFrom(TStream& source, int64_t count);
};

// A stream over one block of memory that grows as it is written. Bytes
// between the old end and a write past it read as zeros.
class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  ~TMemoryStream() override;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return FSize; }
  void SetSize(int64_t size) override;

  // The data, Size() bytes; valid until the size next changes. Null while
  // nothing was ever stored.
  void* Memory() { return FMemory; }

  // Releases the memory; size and position 0.
  void Clear();

  // Replaces the data with the whole of stream, read from its start. The
  // position stays where it was, as far as the new size allows.
  void LoadFromStream(TStream& stream);
  void SaveToStream(TStream& stream);
  void LoadFromFile(const AnsiString& fileName);
  void SaveToFile(const AnsiString& fileName);

 private:
  void Reserve(int64_t bytes);

  uint8_t* FMemory = nullptr;
  int64_t FCapacity = 0;
  int64_t FSize = 0;
  int64_t FPosition = 0;
};

// TFileStream modes: one access mode, optionally or-ed with a share mode
// (accepted and ignored). fmCreate creates or empties the file and opens it
// for reading and writing.
constexpr unsigned fmCreate = 0xFF00;
constexpr unsigned fmOpenRead = 0x0000;
constexpr unsigned fmOpenWrite = 0x0001;
constexpr unsigned fmOpenReadWrite = 0x0002;
constexpr unsigned fmShareCompat = 0x0000;
constexpr unsigned fmShareExclusive = 0x0010;
constexpr unsigned fmShareDenyWrite = 0x0020;
constexpr unsigned fmShareDenyRead = 0x0030;
constexpr unsigned fmShareDenyNone = 0x0040;
// Creates a new file for reading and writing; a name that exists already,
// also as a dangling symbolic link, raises EFileExists and touches nothing.
constexpr unsigned fmCreateNew = 0x10000;

// The file that fmCreateNew was to create exists.
class EFileExists : public EFCreateError {
 public:
  using EFCreateError::EFCreateError;
};

// A stream over an open file. The constructor raises EFCreateError (for
// fmCreate) or EFOpenError when the file cannot be opened.
class TFileStream : public TStream {
 public:
  TFileStream(const AnsiString& fileName, unsigned mode);
  ~TFileStream() override;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override;
  void SetSize(int64_t size) override;

  int Handle() const { return FHandle; }

 private:
  int FHandle = -1;
};
