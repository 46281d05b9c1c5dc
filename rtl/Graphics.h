// The class library's font description and the size of a text extent.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "rtl/Sysutils.h"

struct TSize {
  int32_t cx = 0;
  int32_t cy = 0;
};

enum TFontPitch : uint8_t { fpDefault, fpVariable, fpFixed };
enum TFontStyle : uint8_t { fsBold, fsItalic, fsUnderline, fsStrikeOut };

// A set of TFontStyle kept as bits of one byte, each style at bit 1 << s, so fsStrikeOut (3) is
// 0x08; << adds a style and >> removes one, and each returns the set so calls can be chained.
class TFontStyles {
 public:
  TFontStyles() = default;
  TFontStyles(std::initializer_list<TFontStyle> styles) {
    for (TFontStyle s : styles) *this << s;
  }
  bool Contains(TFontStyle s) const { return (bits_ & Bit(s)) != 0; }
  TFontStyles& operator<<(TFontStyle s) {
    bits_ = uint8_t(bits_ | Bit(s));
    return *this;
  }
  TFontStyles& operator>>(TFontStyle s) {
    bits_ = uint8_t(bits_ & ~Bit(s));
    return *this;
  }
  bool operator==(const TFontStyles&) const = default;

 private:
  static uint8_t Bit(TFontStyle s) { return uint8_t(1u << s); }
  uint8_t bits_ = 0;
};

// A font as the class library describes it; Name is CP932.
class TFont {
 public:
  static constexpr uint8_t kDefaultCharset = 1;

  AnsiString Name = "Default";
  int32_t Height = -12;
  TFontPitch Pitch = fpDefault;
  uint8_t Charset = kDefaultCharset;
  TFontStyles Style;

  // Copies every field, the same as plain assignment.
  void Assign(const TFont& source) { *this = source; }
  // Two fonts are equal only when Name, Height, Pitch, Charset and Style all match.
  bool operator==(const TFont&) const = default;
};
