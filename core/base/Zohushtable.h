// A table of strings in numbered slots, each with a 32-bit param, found
// again by Search through 256 buckets keyed by the byte sum. The game fills
// one from its scene table and looks scene names up in it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class TZoHushTable {
 public:
  // The most slots a table can have; slot numbers fit 16 bits with 0xFFFF
  // left over as the end of a bucket's chain.
  static constexpr int kMaxSlots = 65535;
  // Strings must be shorter than this.
  static constexpr size_t kMaxLength = 65536;

  // No slots; AddData fails until Alloc.
  TZoHushTable();
  // Then Alloc(n).
  explicit TZoHushTable(int n);

  // Grows the table to n slots (at most kMaxSlots), the new ones free. A
  // smaller or equal n changes nothing. Throws "TZoHushTable Alloc Error"
  // when memory runs out.
  void Alloc(int n);
  int GetSize() const { return int(slots_.size()); }

  // Stores str and param in slot, replacing what was there, and links it at
  // the end of its bucket. False with nothing changed for a slot out of
  // range or a string of kMaxLength bytes or more. Throws "TZoHushTable
  // SetData Error" when memory runs out.
  bool SetData(int slot, const char* str, uint32_t param = 0);
  // SetData into the lowest free slot; that slot, or -1.
  int AddData(const char* str, uint32_t param = 0);
  // Frees a used slot; anything else is left alone.
  void ClrData(int slot);
  // Frees every slot; the slot count stays.
  void AllClear();

  // The slot of the string equal to str (byte for byte) linked first in
  // its bucket, or -1.
  int Search(const char* str) const;
  // The stored string, valid until the table next changes; null for a free
  // slot or one out of range.
  const char* GetString(int slot) const;
  // The param; 0 for a free slot or one out of range.
  uint32_t GetParam(int slot) const;
  bool SetParam(int slot, uint32_t param);
  bool IsValid(int slot) const;

  // The bucket of str: its byte sum modulo 256.
  static int CalcHush(const char* str);

 private:
  static constexpr uint16_t kEnd = 0xFFFF;

  struct Slot {
    bool used = false;
    uint16_t next = kEnd;  // next slot of the same bucket
    uint32_t param = 0;
    std::string text;
  };

  std::vector<Slot> slots_;
  std::array<uint16_t, 256> heads_;
  size_t freeHint_ = 0;  // no slot below this is free
};
