// The read-text table keeps each script's read messages as sorted runs.
//
// Invariants, which every operation keeps and Load checks for a buffer
// from a file: Used lies in 8 .. kBufferBytes - 1 and the BlockCount blocks
// fill bytes 8 .. Used exactly; each block's ranges satisfy
// 1 <= first <= last <= 65535 and first > previous last + 1 (so they are
// ascending and never touch); no script has two blocks. Because of them a
// walk over the blocks or ranges never leaves the bytes in use, and Mark
// can decide with one pass: a number either lies in a range, extends one at
// its end (and then perhaps meets the next, which merges the two), extends
// one at its start, or becomes a range of its own before the first range
// above it. Room is needed only for new blocks and new ranges; extending
// and merging work on a full buffer.
#include "game/shell/records/ReadMes.h"

#include <cstring>
#include <new>
#include <set>
#include <utility>

namespace {

constexpr uint32_t kUsedAt = 0;
constexpr uint32_t kBlockCountAt = 4;
// Within a block.
constexpr uint32_t kRangeBytesAt = 0;
constexpr uint32_t kScriptAt = 4;
constexpr uint32_t kStampAt = 8;

TGlobalHeapBlock NewBuffer() {
  auto* block = static_cast<uint8_t*>(GlobalHeapAlloc(TReadMesTable::kBufferBytes));
  if (block == nullptr) throw std::bad_alloc();
  return TGlobalHeapBlock(block);
}

}  // namespace

bool IsWellFormedReadMes(const uint8_t* bytes, size_t n) {
  if (n < TReadMesTable::kHeaderBytes || n >= TReadMesTable::kBufferBytes) return false;
  if (LoadLE32(bytes + kUsedAt) != n) return false;
  const uint32_t blocks = LoadLE32(bytes + kBlockCountAt);
  std::set<uint32_t> scripts;
  uint64_t at = TReadMesTable::kHeaderBytes;
  for (uint32_t b = 0; b < blocks; ++b) {
    if (at + TReadMesTable::kBlockHeaderBytes > n) return false;
    const uint64_t rangeBytes = LoadLE32(bytes + at + kRangeBytesAt);
    if (rangeBytes % TReadMesTable::kRangeBytes != 0) return false;
    if (!scripts.insert(LoadLE32(bytes + at + kScriptAt)).second) return false;
    const uint64_t first = at + TReadMesTable::kBlockHeaderBytes;
    if (first + rangeBytes > n) return false;
    int previousLast = -1;
    for (uint64_t r = first; r < first + rangeBytes; r += TReadMesTable::kRangeBytes) {
      const int lo = LoadLE16(bytes + r);
      const int hi = LoadLE16(bytes + r + 2);
      if (lo < 1 || lo > hi) return false;
      if (previousLast >= 0 && lo <= previousLast + 1) return false;
      previousLast = hi;
    }
    at = first + rangeBytes;
  }
  return at == n;
}

TReadMesTable::TReadMesTable() : buffer_(NewBuffer()) {
  std::memset(buffer_.get(), 0, kBufferBytes);
  SetUsed(kHeaderBytes);
}

TReadMesTable::~TReadMesTable() = default;

TReadMesTable::TReadMesTable(const TReadMesTable& other) : buffer_(NewBuffer()) {
  std::memcpy(buffer_.get(), other.buffer_.get(), kBufferBytes);
}

TReadMesTable& TReadMesTable::operator=(const TReadMesTable& other) {
  if (this != &other) {
    std::memcpy(buffer_.get(), other.buffer_.get(), kBufferBytes);
    foundScript_ = -1;
  }
  return *this;
}

TReadMesTable& TReadMesTable::operator=(TReadMesTable&& other) noexcept {
  if (this != &other) {
    // The other table keeps a buffer, so that it stays usable.
    std::swap(buffer_, other.buffer_);
    foundScript_ = -1;
    other.foundScript_ = -1;
  }
  return *this;
}

uint32_t TReadMesTable::GetUsed() const { return LoadLE32(buffer_.get() + kUsedAt); }

void TReadMesTable::SetUsed(uint32_t used) { StoreLE32(buffer_.get() + kUsedAt, used); }

bool TReadMesTable::operator==(const TReadMesTable& other) const {
  const uint32_t used = GetUsed();
  return used == other.GetUsed() && std::memcmp(buffer_.get(), other.buffer_.get(), used) == 0;
}

void TReadMesTable::Shift(uint32_t offset, int32_t delta) {
  const uint32_t used = GetUsed();
  uint8_t* b = buffer_.get();
  if (delta > 0) {
    std::memmove(b + offset + uint32_t(delta), b + offset, used - offset);
  } else {
    const uint32_t gap = uint32_t(-delta);
    std::memmove(b + offset, b + offset + gap, used - offset - gap);
  }
  SetUsed(uint32_t(int64_t(used) + delta));
}

uint32_t TReadMesTable::FindBlock(uint32_t scriptNo) {
  if (foundScript_ == int64_t(scriptNo)) return foundOffset_;
  foundScript_ = -1;
  const uint8_t* b = buffer_.get();
  const uint32_t used = GetUsed();
  const uint32_t blocks = LoadLE32(b + kBlockCountAt);
  uint32_t at = kHeaderBytes;
  for (uint32_t i = 0; i < blocks && at + kBlockHeaderBytes <= used; ++i) {
    if (LoadLE32(b + at + kScriptAt) == scriptNo) {
      foundScript_ = scriptNo;
      foundOffset_ = at;
      return at;
    }
    at += kBlockHeaderBytes + LoadLE32(b + at + kRangeBytesAt);
  }
  return 0;
}

void TReadMesTable::SetScript(uint32_t scriptNo, uint32_t stamp) {
  uint8_t* b = buffer_.get();
  const uint32_t block = FindBlock(scriptNo);
  if (block != 0) {
    if (LoadLE32(b + block + kStampAt) == stamp) return;
    const uint32_t rangeBytes = LoadLE32(b + block + kRangeBytesAt);
    if (rangeBytes > 0) Shift(block + kBlockHeaderBytes, -int32_t(rangeBytes));
    StoreLE32(b + block + kRangeBytesAt, 0);
    StoreLE32(b + block + kStampAt, stamp);
    return;
  }
  const uint32_t used = GetUsed();
  if (used + kBlockHeaderBytes >= kBufferBytes) return;
  StoreLE32(b + used + kRangeBytesAt, 0);
  StoreLE32(b + used + kScriptAt, scriptNo);
  StoreLE32(b + used + kStampAt, stamp);
  SetUsed(used + kBlockHeaderBytes);
  StoreLE32(b + kBlockCountAt, LoadLE32(b + kBlockCountAt) + 1);
  foundScript_ = scriptNo;
  foundOffset_ = used;
}

void TReadMesTable::Mark(uint32_t key) {
  const int m = int(key & 0xFFFF);
  if (m == 0) return;
  const uint32_t block = FindBlock(key >> 16);
  if (block == 0) return;
  uint8_t* b = buffer_.get();
  const uint32_t rangeBytes = LoadLE32(b + block + kRangeBytesAt);
  const uint32_t ranges = block + kBlockHeaderBytes;
  const uint32_t end = ranges + rangeBytes;
  // Makes room for {m, m} at at, when there is room.
  const auto insertAt = [&](uint32_t at) {
    if (GetUsed() + kRangeBytes >= kBufferBytes) return;
    Shift(at, int32_t(kRangeBytes));
    StoreLE16(b + at, uint16_t(m));
    StoreLE16(b + at + 2, uint16_t(m));
    StoreLE32(b + block + kRangeBytesAt, rangeBytes + kRangeBytes);
  };
  bool extended = false;
  for (uint32_t at = ranges; at < end; at += kRangeBytes) {
    const int first = LoadLE16(b + at);
    const int last = LoadLE16(b + at + 2);
    if (first <= m && m <= last) return;
    if (m == last + 1) {
      StoreLE16(b + at + 2, uint16_t(m));
      extended = true;
      continue;
    }
    if (m == first - 1) {
      if (!extended) {
        StoreLE16(b + at, uint16_t(m));
        return;
      }
      // The previous range now ends right before this one: join them.
      StoreLE16(b + at - 2, uint16_t(last));
      Shift(at, -int32_t(kRangeBytes));
      StoreLE32(b + block + kRangeBytesAt, rangeBytes - kRangeBytes);
      return;
    }
    if (m < first - 1) {
      if (!extended) insertAt(at);
      return;
    }
  }
  if (!extended) insertAt(end);
}

bool TReadMesTable::IsMarked(uint32_t key) {
  const int m = int(key & 0xFFFF);
  if (m == 0) return false;
  const uint32_t block = FindBlock(key >> 16);
  if (block == 0) return false;
  const uint8_t* b = buffer_.get();
  const uint32_t ranges = block + kBlockHeaderBytes;
  const uint32_t end = ranges + LoadLE32(b + block + kRangeBytesAt);
  for (uint32_t at = ranges; at < end; at += kRangeBytes) {
    if (LoadLE16(b + at) > m) return false;
    if (m <= LoadLE16(b + at + 2)) return true;
  }
  return false;
}

bool TReadMesTable::Load(const uint8_t* bytes, size_t n) {
  if (bytes == nullptr || !IsWellFormedReadMes(bytes, n)) return false;
  std::memcpy(buffer_.get(), bytes, n);
  foundScript_ = -1;
  return true;
}

bool TReadMesTable::IsWellFormed() const { return IsWellFormedReadMes(buffer_.get(), GetUsed()); }
