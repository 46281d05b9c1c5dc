// The read-text table: which messages of which scene script the player has
// read, across all games. The adventure's skip mode stops at unread ones;
// the table is saved as the second part of the system save. Game thread
// only (the load at start-up runs before the game thread starts).
#pragma once

#include <cstdint>

#include "rtl/Types.h"

// One buffer of at most kBufferBytes, little-endian:
//   u32 Used (bytes in use, header included), u32 BlockCount, then blocks of
//   u32 RangeBytes, u32 ScriptNo, u32 Stamp and RangeBytes / 4 ranges
//   {u16 first, u16 last}: read message numbers, ascending, never touching.
// A message's key is (script number << 16) OR its number 1..65535.
class TReadMesTable {
 public:
  static constexpr uint32_t kBufferBytes = 262144;
  static constexpr uint32_t kHeaderBytes = 8;
  static constexpr uint32_t kBlockHeaderBytes = 12;
  static constexpr uint32_t kRangeBytes = 4;

  // Empty. Throws std::bad_alloc when the buffer cannot be had.
  TReadMesTable();
  ~TReadMesTable();
  TReadMesTable(const TReadMesTable& other);
  TReadMesTable& operator=(const TReadMesTable& other);
  // Swaps buffers, so both tables stay usable.
  TReadMesTable& operator=(TReadMesTable&& other) noexcept;

  // Called when a script file is loaded: a script seen with another stamp
  // loses its marks; a new script gets an empty block while there is room.
  void SetScript(uint32_t scriptNo, uint32_t stamp);
  // Marks one message read; nothing when its script has no block or its
  // number is 0.
  void Mark(uint32_t key);
  bool IsMarked(uint32_t key);

  uint32_t GetUsed() const;
  const uint8_t* GetBuffer() const { return buffer_.get(); }

  // Takes n bytes as the whole buffer when they form a well-formed table
  // (see IsWellFormed); otherwise false, and nothing changes.
  bool Load(const uint8_t* bytes, size_t n);
  // The buffer's structure holds: Used matches the blocks exactly, no
  // script appears twice, every block's ranges are ascending, in 1..65535
  // and do not touch.
  bool IsWellFormed() const;

  // The same bytes in use.
  bool operator==(const TReadMesTable& other) const;

 private:
  // The offset of script's block, or 0 when it has none.
  uint32_t FindBlock(uint32_t scriptNo);
  // Moves the bytes from offset on by delta (positive: up, making room).
  void Shift(uint32_t offset, int32_t delta);
  void SetUsed(uint32_t used);

  TGlobalHeapBlock buffer_;
  // The block found last; -1 for none.
  int64_t foundScript_ = -1;
  uint32_t foundOffset_ = 0;
};

// Checks bytes[0 .. n) as a read-text buffer (the rules of IsWellFormed,
// with its stored Used equal to n and n below the buffer size).
bool IsWellFormedReadMes(const uint8_t* bytes, size_t n);
