// Text helpers for Shift-JIS byte strings: bounded copies, line splitting,
// cutting and trimming, Base64, code-set conversion between Shift-JIS,
// EUC-JP and JIS, DOS-style wildcards and full-width numbers. The file
// manager matches names with WildCardCmp; the game cuts and trims script
// text and fields with the rest. Positions at the API are 1-based.
#pragma once

#include "rtl/Sysutils.h"

// Copies source into destination until a NUL, a carriage return, a ','
// (when stopAtComma) or limit bytes. A byte 0x80-0x9F or 0xE0-0xEF goes
// together with the byte after it, and only when both fit; a lone one before
// the NUL is dropped. Always writes a NUL after the copy, so destination
// needs limit + 1 bytes. Returns destination.
char* hstrncpy(char* destination, const char* source, unsigned int limit, bool stopAtComma);

// Fills parts[0 .. count - 1] with the lines of text split at each line
// feed (dropped; a carriage return stays in its line). Parts beyond the
// last line become empty; lines beyond count are dropped.
void SeparateString(AnsiString text, AnsiString* parts, int count);

// Up to the first 8 characters as hexadecimal; a character that is not a
// hex digit adds 0 but still shifts the result ("1G2" is 0x102).
int HexToInt(AnsiString text);

// The first n bytes (all of s when shorter, empty when n < 1).
AnsiString DivideFront(const AnsiString s, int n);
// From byte n (1-based, n < 1 counts as 1) to the end; empty past the end.
AnsiString DivideRear(const AnsiString s, int n);

// Strip the bytes 0x00-0x20 from both ends, the end, or the start. Such a
// byte is never part of a double-byte character, so none is ever split.
AnsiString ZoTrim(const AnsiString s);
AnsiString ZoTrimRight(const AnsiString s);
AnsiString ZoTrimLeft(const AnsiString s);

// Base64 (A-Z, a-z, 0-9, '+', '/', '=' padding, no line breaks).
AnsiString MIMEEncode(AnsiString data);
// Base64 decoding without any check: it stops at the first '=', maps any
// unknown character to some value, and a group cut short yields only the
// bytes it has whole characters for.
AnsiString MIMEDecode(AnsiString text);

// Code sets of jis_conv_a: detect (input only), JIS (ISO-2022-JP),
// Shift-JIS, EUC-JP.
enum : int { kJisConvDetect = 0, kJisConvJis = 1, kJisConvSjis = 2, kJisConvEuc = 3 };

// Converts text from one code set to another; line breaks (CR LF, CR, LF)
// become CR LF when crlf is true and LF otherwise. A Shift-JIS character
// with no JIS X 0208 code (first byte 0xF0-0xFC) becomes the geta mark in
// JIS and EUC output. Shows "MEMORY ERROR" and returns "" when memory runs
// out.
AnsiString jis_conv_a(AnsiString text, int from, int to, bool crlf);

// DOS-style match of name against pattern: '*' any run, '?' one byte (but
// nothing at the end of the name or before a '.'), ASCII letters without
// regard to case, double-byte characters of the pattern exactly. A pattern
// that is used up also matches a name that has a single '.' left.
bool WildCardCmp(const char* pattern, const char* name);

// value in full-width digits, at least minDigits of them (1 to 10), with
// full-width zeros in front and a full-width minus for negatives.
AnsiString IntToWideStr(int value, int minDigits);
