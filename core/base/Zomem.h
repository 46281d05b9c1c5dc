// Row copy and fill routines: copy one row of 1-, 2-, 3- or 4-byte elements
// forwards, mirrored, past a colour key or under a repeating bit mask, and
// fill a row with one value. Every bitmap, plane, picture and display
// routine builds on them; ZoMemcpy is the program's general block copy.
//
// Counts are elements (bytes for the 1-byte members). A count of 0 touches
// nothing, null pointers included. A 3-byte element is b0 | b1 << 8 |
// b2 << 16. Every copy returns the destination; so does every fill.
//
// Keys: the 1-byte members compare with the key's low byte, the 2-byte ones
// with its low 16 bits, the 3- and 4-byte ones with the whole key (so a key
// with any of bits 24-31 set never matches a 3-byte element). A source
// element equal to the key leaves its destination element unchanged.
//
// Masks are read most significant bit first (bit 0 is bit 7 of the first
// byte); element i is copied when mask bit i mod maskBits is set, however
// long the row. A maskBits below 1 copies nothing.
//
// Mirrored members put source element i at destination element
// count - 1 - i. Only ZoMemcpy and ZoMemcpyB accept overlapping rows.
#pragma once

#include <cstdint>

// Forward copy of count bytes; overlapping rows are moved correctly.
void* ZoMemcpy(void* dest, const void* source, uint32_t count);
// Copy from the last byte to the first: a move to a higher address.
void* ZoMemcpyB(void* dest, const void* source, uint32_t count);

void* ZoMemcpyR(void* dest, const void* source, uint32_t count);
void* ZoMemcpy2R(void* dest, const void* source, uint32_t count);
void* ZoMemcpy3R(void* dest, const void* source, uint32_t count);
void* ZoMemcpy4R(void* dest, const void* source, uint32_t count);

void* ZoMemcpyK(void* dest, const void* source, uint32_t count, uint32_t key);
void* ZoMemcpy2K(void* dest, const void* source, uint32_t count, uint32_t key);
void* ZoMemcpy3K(void* dest, const void* source, uint32_t count, uint32_t key);
void* ZoMemcpy4K(void* dest, const void* source, uint32_t count, uint32_t key);

void* ZoMemcpyRK(void* dest, const void* source, uint32_t count, uint32_t key);
void* ZoMemcpy2RK(void* dest, const void* source, uint32_t count, uint32_t key);
void* ZoMemcpy3RK(void* dest, const void* source, uint32_t count, uint32_t key);
void* ZoMemcpy4RK(void* dest, const void* source, uint32_t count, uint32_t key);

void* ZoMemcpyM(void* dest, const void* source, uint32_t count, const void* mask, int32_t maskBits);
void* ZoMemcpy2M(void* dest, const void* source, uint32_t count, const void* mask, int32_t maskBits);
void* ZoMemcpy3M(void* dest, const void* source, uint32_t count, const void* mask, int32_t maskBits);
void* ZoMemcpy4M(void* dest, const void* source, uint32_t count, const void* mask, int32_t maskBits);

void* ZoMemcpyRM(void* dest, const void* source, uint32_t count, const void* mask, int32_t maskBits);
void* ZoMemcpy2RM(void* dest, const void* source, uint32_t count, const void* mask, int32_t maskBits);
void* ZoMemcpy3RM(void* dest, const void* source, uint32_t count, const void* mask, int32_t maskBits);
void* ZoMemcpy4RM(void* dest, const void* source, uint32_t count, const void* mask, int32_t maskBits);

// Fills with the low byte, the low 16 bits, the three low bytes (in the
// order value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF) or all of
// value.
void* ZoMemset(void* dest, uint32_t value, uint32_t count);
void* ZoMemset2(void* dest, uint32_t value, uint32_t count);
void* ZoMemset3(void* dest, uint32_t value, uint32_t count);
void* ZoMemset4(void* dest, uint32_t value, uint32_t count);
