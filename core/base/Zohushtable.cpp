// Each bucket is a chain of slots linked through their next fields, in the
// order the slots were stored (SetData appends at the chain's end), so
// Search returns the oldest of equal strings. Each slot owns its string.
#include "core/base/Zohushtable.h"

#include <cstring>
#include <new>

#include "rtl/Sysutils.h"

// kEnd in a head marks an empty bucket.
TZoHushTable::TZoHushTable() { heads_.fill(kEnd); }

TZoHushTable::TZoHushTable(int n) : TZoHushTable() { Alloc(n); }

void TZoHushTable::Alloc(int n) {
  // Never shrinks: a request at or below the current size does nothing.
  if (n > kMaxSlots) n = kMaxSlots;
  if (n <= GetSize()) return;
  try {
    slots_.resize(size_t(n));
  } catch (std::bad_alloc&) {
    throw Exception("TZoHushTable Alloc Error");
  }
}

bool TZoHushTable::IsValid(int slot) const { return slot >= 0 && slot < GetSize() && slots_[size_t(slot)].used; }

int TZoHushTable::CalcHush(const char* str) {
  unsigned sum = 0;
  // Low 8 bits of the byte sum: "ab" gives 97 + 98 = 195. Strings with the same bytes in any order
  // share a bucket, and "" goes to bucket 0.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(str); *p; ++p) sum += *p;
  return int(sum & 0xFF);
}

bool TZoHushTable::SetData(int slot, const char* str, uint32_t param) {
  if (slot < 0 || slot >= GetSize() || !str) return false;
  const size_t length = std::strlen(str);
  if (length >= kMaxLength) return false;
  std::string text;
  // The copy is made before ClrData, so a failed allocation leaves the slot's old string in place.
  try {
    text.assign(str, length);
  } catch (std::bad_alloc&) {
    throw Exception("TZoHushTable SetData Error");
  }
  // Unlinks the slot's previous string, so re-setting a used slot moves it to the new string's
  // bucket.
  ClrData(slot);
  Slot& s = slots_[size_t(slot)];
  s.used = true;
  s.next = kEnd;
  s.param = param;
  s.text = std::move(text);

  uint16_t* link = &heads_[size_t(CalcHush(s.text.c_str()))];
  while (*link != kEnd) link = &slots_[*link].next;
  *link = uint16_t(slot);
  return true;
}

int TZoHushTable::AddData(const char* str, uint32_t param) {
  // Every slot below freeHint_ is in use, so the scan starts there; on a full table the hint
  // becomes the size.
  size_t slot = freeHint_;
  while (slot < slots_.size() && slots_[slot].used) ++slot;
  freeHint_ = slot;
  if (slot >= slots_.size()) return -1;
  return SetData(int(slot), str, param) ? int(slot) : -1;
}

void TZoHushTable::ClrData(int slot) {
  if (!IsValid(slot)) return;
  Slot& s = slots_[size_t(slot)];
  // Walking through link pointers lets a chain's head and middle be unlinked alike.
  uint16_t* link = &heads_[size_t(CalcHush(s.text.c_str()))];
  while (*link != kEnd && *link != slot) link = &slots_[*link].next;
  if (*link == slot) *link = s.next;
  s.used = false;
  s.next = kEnd;
  s.param = 0;
  std::string().swap(s.text);
  // Lowering the hint keeps every slot below it in use.
  if (size_t(slot) < freeHint_) freeHint_ = size_t(slot);
}

void TZoHushTable::AllClear() {
  // Keeps the slot count; only contents and chains are reset.
  for (Slot& s : slots_) s = Slot();
  heads_.fill(kEnd);
  freeHint_ = 0;
}

int TZoHushTable::Search(const char* str) const {
  if (!str) return -1;
  for (uint16_t i = heads_[size_t(CalcHush(str))]; i != kEnd; i = slots_[i].next) {
    if (slots_[i].text == str) return i;
  }
  return -1;
}

const char* TZoHushTable::GetString(int slot) const {
  return IsValid(slot) ? slots_[size_t(slot)].text.c_str() : nullptr;
}

// An unused slot gives 0, the same as a stored 0.
uint32_t TZoHushTable::GetParam(int slot) const { return IsValid(slot) ? slots_[size_t(slot)].param : 0; }

bool TZoHushTable::SetParam(int slot, uint32_t param) {
  if (!IsValid(slot)) return false;
  slots_[size_t(slot)].param = param;
  return true;
}
