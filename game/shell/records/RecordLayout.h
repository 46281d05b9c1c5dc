// The byte layouts of the game's records as tables of fields. Each record
// that is saved names its fields once, with the offset and size they take in
// the file; writing and reading walk that table and go through the
// little-endian load and store helpers, so the in-memory layout never
// reaches a file. Bytes no field covers (padding) are written as zero and
// ignored when read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "rtl/Sysutils.h"
#include "rtl/Types.h"

enum class TFieldKind {
  Bytes,    // bytes as they are (flags, texts, one-byte numbers)
  Int32,    // 32-bit numbers, little-endian (whole arrays and records of them)
  Records,  // an array of nested records with their own table
};

template <typename T>
struct TRecordField {
  const char* Name;
  uint32_t Offset;
  uint32_t Size;
  TFieldKind Kind;
  // The field's first byte in a record.
  void* (*At)(T& record);
  // Records: the size of one element and its own coders.
  uint32_t ElementSize = 0;
  void (*StoreElement)(const void* element, uint8_t* out) = nullptr;
  void (*LoadElement)(const uint8_t* in, void* element) = nullptr;
};

// Writes record into out (at least the record's size, all of it zeroed
// first, so padding is zero).
template <typename T>
void StoreRecordFields(const T& record, std::span<const TRecordField<T>> fields, std::span<uint8_t> out) {
  std::memset(out.data(), 0, out.size());
  T& source = const_cast<T&>(record);
  for (const TRecordField<T>& f : fields) {
    const auto* from = static_cast<const uint8_t*>(f.At(source));
    uint8_t* to = out.data() + f.Offset;
    switch (f.Kind) {
      case TFieldKind::Bytes:
        std::memcpy(to, from, f.Size);
        break;
      case TFieldKind::Int32:
        for (uint32_t i = 0; i < f.Size; i += 4) {
          uint32_t v;
          std::memcpy(&v, from + i, 4);
          StoreLE32(to + i, v);
        }
        break;
      case TFieldKind::Records:
        for (uint32_t i = 0, at = 0; i < f.Size; i += f.ElementSize) {
          f.StoreElement(from + at, to + i);
          at += f.ElementSize;
        }
        break;
    }
  }
}

// Reads every field of record from in; padding is ignored.
template <typename T>
void LoadRecordFields(T& record, std::span<const TRecordField<T>> fields, std::span<const uint8_t> in) {
  for (const TRecordField<T>& f : fields) {
    auto* to = static_cast<uint8_t*>(f.At(record));
    const uint8_t* from = in.data() + f.Offset;
    switch (f.Kind) {
      case TFieldKind::Bytes:
        std::memcpy(to, from, f.Size);
        break;
      case TFieldKind::Int32:
        for (uint32_t i = 0; i < f.Size; i += 4) {
          const uint32_t v = LoadLE32(from + i);
          std::memcpy(to + i, &v, 4);
        }
        break;
      case TFieldKind::Records:
        for (uint32_t i = 0, at = 0; i < f.Size; i += f.ElementSize) {
          f.LoadElement(from + i, to + at);
          at += f.ElementSize;
        }
        break;
    }
  }
}

// Whether a fixed text array holds its terminating NUL.
inline bool HoldsNul(const char* text, size_t size) { return std::memchr(text, 0, size) != nullptr; }

// The longest start of text, taken as a C string (up to its first NUL), that
// holds only whole characters and at most limit bytes. Characters are found
// by walking from the first byte: a lead byte takes the byte after it, which
// may itself look like a lead byte. A lead byte at the very end stands alone.
inline std::string_view WholeCharPrefix(std::string_view text, size_t limit) {
  const size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  size_t at = 0;
  while (at < text.size()) {
    const size_t width = IsLeadByte(uint8_t(text[at])) && at + 1 < text.size() ? 2 : 1;
    if (at + width > limit) break;
    at += width;
  }
  return text.substr(0, at);
}
