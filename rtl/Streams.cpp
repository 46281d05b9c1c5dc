/*
 * Implements the stream classes. TStream's base methods build exact-count transfers, sizing and
 * copying on top of the virtual Read, Write and Seek that each subclass supplies. TMemoryStream
 * keeps its bytes in one realloc'd block whose capacity runs ahead of its size and grows only
 * through Reserve. Any gap that a write or SetSize opens past the old end is zero-filled.
 * TFileStream holds a descriptor opened in its constructor and closed in its destructor; it loops
 * the host read and write calls in capped chunks. Loading and saving between memory and files go
 * through a temporary TFileStream.
 */
#include "rtl/Streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "rtl/FileOpen.h"

// Seek and SetSize pass int64_t straight through as off_t, so a narrower off_t would cut large
// offsets.
static_assert(sizeof(off_t) == 8, "file offsets must be 64-bit");

namespace {

// Memory streams grow in whole blocks, by at least a quarter, so that a
// run of small writes copies the data only a few times.
constexpr int64_t kMemoryBlock = 8192;

// Host read/write calls move at most this much at once.
constexpr int64_t kMaxTransfer = int64_t(1) << 30;

// Copies in CopyFrom go through a buffer of this size.
constexpr int64_t kCopyBuffer = 64 * 1024;

// base + offset, or -1 when below 0 or out of range.
int64_t NewPosition(int64_t base, int64_t offset) {
  int64_t pos;
  // Base INT64_MAX with offset 1 overflows and gives -1; base 10 with offset -20 gives -1 for
  // being negative.
  if (__builtin_add_overflow(base, offset, &pos) || pos < 0) return -1;
  return pos;
}

// The system's text for an errno value, in English whatever the locale.
AnsiString ErrorText(int err) {
  // strerrordesc_np gives glibc's untranslated text, or null for an unknown value, which then
  // falls back to "Error " and the number.
  const char* text = strerrordesc_np(err);
  return text ? AnsiString(text) : "Error " + std::to_string(err);
}

}  // namespace

int64_t TStream::Size() {
  // Size finds the end by seeking and then restores the position. A failed end seek makes the size
  // -1.
  const int64_t pos = Seek(0, soCurrent);
  const int64_t size = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return size;
}

void TStream::SetSize(int64_t) {}

void TStream::ReadBuffer(void* buffer, int64_t count) {
  // A zero count never reaches Read. A negative count gets 0 back from Read, which does not equal
  // count, so it raises.
  if (count != 0 && Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError("Stream write error");
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  // With count 0 the source is rewound and copied whole; an empty source, or a size of -1, ends at
  // the next check with 0.
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  if (count <= 0) return 0;
  // The buffer is never larger than the copy: a count of 100 allocates 100 bytes. A 200 KiB copy
  // runs passes of 64, 64, 64 and 8 KiB.
  std::vector<uint8_t> buffer(size_t(std::min(count, kCopyBuffer)));
  for (int64_t left = count; left > 0;) {
    const int64_t n = std::min(left, kCopyBuffer);
    source.ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    left -= n;
  }
  return count;
}

TMemoryStream::~TMemoryStream() { std::free(FMemory); }

void TMemoryStream::Reserve(int64_t bytes) {
  if (bytes <= FCapacity) return;
  // Capacity 8192 asked for 8193 gives max(8193, 10240) = 10240, which rounds up to 16384.
  int64_t want = std::max(bytes, FCapacity + FCapacity / 4);
  // This check keeps the rounding addition on the next line from overflowing.
  if (want > INT64_MAX - kMemoryBlock) throw EStreamError("Out of memory while expanding memory stream");
  want = (want + kMemoryBlock - 1) / kMemoryBlock * kMemoryBlock;
  void* grown = std::realloc(FMemory, size_t(want));
  if (!grown) throw EStreamError("Out of memory while expanding memory stream");
  FMemory = static_cast<uint8_t*>(grown);
  FCapacity = want;
}

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  if (count <= 0 || FPosition >= FSize) return 0;
  const int64_t n = std::min(count, FSize - FPosition);
  std::memcpy(buffer, FMemory + FPosition, size_t(n));
  FPosition += n;
  return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  int64_t end;
  // A position plus count beyond INT64_MAX writes nothing and reports 0.
  if (__builtin_add_overflow(FPosition, count, &end)) return 0;
  if (end > FSize) {
    Reserve(end);
    // The bytes between the old end and the position were never written.
    if (FPosition > FSize) std::memset(FMemory + FSize, 0, size_t(FPosition - FSize));
    FSize = end;
  }
  std::memcpy(FMemory + FPosition, buffer, size_t(count));
  FPosition = end;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  const int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? FPosition : FSize;
  const int64_t pos = NewPosition(base, offset);
  // A refused seek returns -1 and leaves the position unchanged.
  if (pos >= 0) FPosition = pos;
  return pos;
}

void TMemoryStream::SetSize(int64_t size) {
  if (size < 0) throw EStreamError("Invalid stream size");
  if (size > FSize) {
    Reserve(size);
    std::memset(FMemory + FSize, 0, size_t(size - FSize));
  }
  FSize = size;
  if (FPosition > FSize) FPosition = FSize;
}

void TMemoryStream::Clear() {
  std::free(FMemory);
  FMemory = nullptr;
  FCapacity = 0;
  FSize = 0;
  FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream& stream) {
  stream.SetPosition(0);
  const int64_t count = stream.Size();
  SetSize(count);
  // SetSize has already reserved count bytes, so the data is read straight into the block.
  if (count != 0) stream.ReadBuffer(FMemory, count);
}

void TMemoryStream::SaveToStream(TStream& stream) {
  if (FSize != 0) stream.WriteBuffer(FMemory, FSize);
}

void TMemoryStream::LoadFromFile(const AnsiString& fileName) {
  TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(file);
}

void TMemoryStream::SaveToFile(const AnsiString& fileName) {
  TFileStream file(fileName, fmCreate);
  SaveToStream(file);
}

TFileStream::TFileStream(const AnsiString& fileName, unsigned mode) {
  // fmCreateNew is tested first, so a mode that also holds all the fmCreate bits still refuses an
  // existing name.
  if ((mode & fmCreateNew) == fmCreateNew) {
    // O_EXCL also refuses a symbolic link, dangling or not, so nothing is
    // written through one.
    FHandle = rtl::OpenFileHandle(fileName, O_RDWR | O_CREAT | O_EXCL, 0666);
    if (FHandle < 0 && errno == EEXIST)
      throw EFileExists("Cannot create file \"" + fileName + "\". " + ErrorText(EEXIST));
    if (FHandle < 0) throw EFCreateError("Cannot create file \"" + fileName + "\". " + ErrorText(errno));
    return;
  }
  if ((mode & fmCreate) == fmCreate) {
    FHandle = rtl::OpenFileHandle(fileName, O_RDWR | O_CREAT | O_TRUNC, 0666);
    if (FHandle < 0) throw EFCreateError("Cannot create file \"" + fileName + "\". " + ErrorText(errno));
    return;
  }
  int access;
  // Only the low two bits choose access, so share bits are ignored; the value 3 is refused with
  // the EINVAL text.
  switch (mode & 3) {
    case fmOpenRead: access = O_RDONLY; break;
    case fmOpenWrite: access = O_WRONLY; break;
    case fmOpenReadWrite: access = O_RDWR; break;
    default: throw EFOpenError("Cannot open file \"" + fileName + "\". " + ErrorText(EINVAL));
  }
  FHandle = rtl::OpenFileHandle(fileName, access, 0);
  if (FHandle < 0) throw EFOpenError("Cannot open file \"" + fileName + "\". " + ErrorText(errno));
}

TFileStream::~TFileStream() {
  if (FHandle >= 0) ::close(FHandle);
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
  auto* p = static_cast<uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count) {
    const ssize_t n = rtl::ReadFileHandle(FHandle, p + done, size_t(std::min(count - done, kMaxTransfer)));
    // An interrupted call is retried; end of file or any other error stops with the bytes done so
    // far.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
  const auto* p = static_cast<const uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(FHandle, p + done, size_t(std::min(count - done, kMaxTransfer)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  const int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
  return ::lseek(FHandle, off_t(offset), whence);
}

int64_t TFileStream::Size() {
  struct stat st;
  if (::fstat(FHandle, &st) != 0) return -1;
  return st.st_size;
}

void TFileStream::SetSize(int64_t size) {
  if (size < 0) throw EStreamError("Invalid stream size");
  int rc;
  do {
    rc = ::ftruncate(FHandle, off_t(size));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) throw EWriteError("Stream write error");
  // A position past the new end moves to it, as in the memory stream.
  if (Position() > size) Seek(size, soBeginning);
}
