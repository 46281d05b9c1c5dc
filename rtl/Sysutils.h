// Strings, exceptions and text helpers of the class library, as the library
// and the game use them. AnsiString holds CP932 (Shift-JIS) bytes; widths,
// cuts and matches are on bytes. Serves the core and media libraries.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

using AnsiString = std::string;

// The base of every exception of the program; Message is CP932 text.
class Exception : public std::exception {
 public:
  explicit Exception(AnsiString message) : Message(std::move(message)) {}
  const char* what() const noexcept override { return Message.c_str(); }

  AnsiString Message;
};

// Marker of the exceptions that end the game. Every catch-all in the
// library passes them on:
//   catch (EGameStop&) { throw; } catch (...) { ... }
class EGameStop : public Exception {
 public:
  using Exception::Exception;
};

class EStreamError : public Exception {
 public:
  using Exception::Exception;
};
class EReadError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EFOpenError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EFCreateError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EListError : public Exception {
 public:
  using Exception::Exception;
};
class EOutOfResources : public Exception {
 public:
  using Exception::Exception;
};

// Shift-JIS lead bytes: 0x81-0x9F and 0xE0-0xFC.
constexpr bool IsLeadByte(uint8_t c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// The index of the character after the one starting at pos: pos + 2 for a
// lead byte followed by a byte, else pos + 1 (never past s.size()).
size_t NextCharPos(std::string_view s, size_t pos);

// True when byte index pos is the second byte of a double-byte character,
// scanning from the start of s.
bool IsTrailByteAt(std::string_view s, size_t pos);

// Folds a-z to A-Z outside double-byte characters.
AnsiString AsciiUpperCase(std::string_view s);

AnsiString IntToStr(int64_t value);

// The class library's string-to-integer conversion. Accepted: optional
// leading blanks, then an optional '+' or '-' and decimal digits, or '$',
// "0x" or "0X" and hex digits taken as a 32-bit pattern ("$FFFFFFFF" is -1).
// Nothing may follow. Anything else, or a value outside 32 bits, fails.
bool TryStrToInt(std::string_view text, int32_t& value);
// TryStrToInt, or def when it fails.
int32_t StrToIntDef(std::string_view text, int32_t def);

// printf-style formatting into an AnsiString.
[[gnu::format(printf, 1, 2)]] AnsiString FormatStr(const char* format, ...);

// At least 8 lower-case hex digits with leading zeros, never truncated.
AnsiString FormatHex8(uintptr_t value);

// CP932 <-> UTF-8 over iconv "CP932". Bad input never throws: an invalid
// CP932 sequence becomes U+FFFD, a character CP932 lacks becomes '?'.
std::string Cp932ToUtf8(std::string_view cp932);
AnsiString Utf8ToCp932(std::string_view utf8);

// The strict forms, for names that reach the file system: any sequence that
// does not convert makes the whole call fail (false, out empty); nothing is
// ever replaced.
bool Cp932ToUtf8Strict(std::string_view cp932, std::string& out);
bool Utf8ToCp932Strict(std::string_view utf8, AnsiString& out);
