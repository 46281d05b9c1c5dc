/*
 * Checks the element copy and fill routines against a byte-by-byte model and against memmove. A
 * table pairs each routine with its element size of 1 to 4 bytes and a kind that selects its
 * signature. Call dispatches a routine through that table, and Reference computes what the same
 * call should leave in the buffer. The main test runs every member over counts, alignments, keys
 * and mask lengths, with canary bytes around the destination. Smaller tests pin down zero counts,
 * mask lengths below one, hand-traced examples and overlapping block moves.
 */
#include "core/base/Zomem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "tests/support/TestSupport.h"

namespace {

using zotest::Bytes;

// Mirror kinds write element i to slot count-1-i. Key kinds skip elements equal to the key. Mask
// kinds copy only where the repeating mask bit is set. Fill writes the key into every element.
enum class CopyKind { Mirror, Key, MirrorKey, Mask, MirrorMask, Fill };

// One routine under test, with its printed name, its element size in bytes, its kind, and the
// pointer its kind calls through.
struct Member {
  const char* name;
  int size;
  CopyKind kind;
  // Exactly one of these is set, by kind.
  void* (*copy)(void*, const void*, uint32_t) = nullptr;
  void* (*keyed)(void*, const void*, uint32_t, uint32_t) = nullptr;
  void* (*masked)(void*, const void*, uint32_t, const void*, int32_t) = nullptr;
  void* (*fill)(void*, uint32_t, uint32_t) = nullptr;
};

// Built once, on first use. The initializers are positional, so the slot a routine fills fixes its
// signature and the pointers before it are passed as nullptr.
const std::vector<Member>& Members() {
  static const std::vector<Member> members = {
      {"ZoMemcpyR", 1, CopyKind::Mirror, ZoMemcpyR},
      {"ZoMemcpy2R", 2, CopyKind::Mirror, ZoMemcpy2R},
      {"ZoMemcpy3R", 3, CopyKind::Mirror, ZoMemcpy3R},
      {"ZoMemcpy4R", 4, CopyKind::Mirror, ZoMemcpy4R},
      {"ZoMemcpyK", 1, CopyKind::Key, nullptr, ZoMemcpyK},
      {"ZoMemcpy2K", 2, CopyKind::Key, nullptr, ZoMemcpy2K},
      {"ZoMemcpy3K", 3, CopyKind::Key, nullptr, ZoMemcpy3K},
      {"ZoMemcpy4K", 4, CopyKind::Key, nullptr, ZoMemcpy4K},
      {"ZoMemcpyRK", 1, CopyKind::MirrorKey, nullptr, ZoMemcpyRK},
      {"ZoMemcpy2RK", 2, CopyKind::MirrorKey, nullptr, ZoMemcpy2RK},
      {"ZoMemcpy3RK", 3, CopyKind::MirrorKey, nullptr, ZoMemcpy3RK},
      {"ZoMemcpy4RK", 4, CopyKind::MirrorKey, nullptr, ZoMemcpy4RK},
      {"ZoMemcpyM", 1, CopyKind::Mask, nullptr, nullptr, ZoMemcpyM},
      {"ZoMemcpy2M", 2, CopyKind::Mask, nullptr, nullptr, ZoMemcpy2M},
      {"ZoMemcpy3M", 3, CopyKind::Mask, nullptr, nullptr, ZoMemcpy3M},
      {"ZoMemcpy4M", 4, CopyKind::Mask, nullptr, nullptr, ZoMemcpy4M},
      {"ZoMemcpyRM", 1, CopyKind::MirrorMask, nullptr, nullptr, ZoMemcpyRM},
      {"ZoMemcpy2RM", 2, CopyKind::MirrorMask, nullptr, nullptr, ZoMemcpy2RM},
      {"ZoMemcpy3RM", 3, CopyKind::MirrorMask, nullptr, nullptr, ZoMemcpy3RM},
      {"ZoMemcpy4RM", 4, CopyKind::MirrorMask, nullptr, nullptr, ZoMemcpy4RM},
      {"ZoMemset", 1, CopyKind::Fill, nullptr, nullptr, nullptr, ZoMemset},
      {"ZoMemset2", 2, CopyKind::Fill, nullptr, nullptr, nullptr, ZoMemset2},
      {"ZoMemset3", 3, CopyKind::Fill, nullptr, nullptr, nullptr, ZoMemset3},
      {"ZoMemset4", 4, CopyKind::Fill, nullptr, nullptr, nullptr, ZoMemset4},
  };
  return members;
}

// Reads an element of size bytes as little-endian: for bytes 34 12 and size 2, v is 0x34 | 0x12 <<
// 8 = 0x1234.
uint32_t ElementValue(const uint8_t* p, int size) {
  uint32_t v = 0;
  for (int b = 0; b < size; ++b) v |= uint32_t(p[b]) << (8 * b);
  return v;
}

// Gives the part of the key an element is compared with: the low 8 bits for size 1, the low 16
// bits for size 2, and the whole key for sizes 3 and 4. A 3-byte element is at most 0xFFFFFF, so
// it never equals a key with any bit above bit 23 set.
uint32_t KeyPart(uint32_t key, int size) {
  if (size == 1) return key & 0xFF;
  if (size == 2) return key & 0xFFFF;
  return key;
}

// Takes bit i of the mask, repeated every maskBits bits, reading each byte from its most
// significant bit down. For mask byte 0xA0 and maskBits 3, elements 0 to 6 get bits 1,0,1,1,0,1,1.
bool MaskBit(const std::vector<uint8_t>& mask, int maskBits, uint32_t i) {
  const uint32_t bit = i % uint32_t(maskBits);
  return (mask[bit / 8] >> (7 - bit % 8)) & 1;
}

// The naive model of every member: which source element lands where.
void Reference(const Member& m, uint8_t* d, const uint8_t* s, uint32_t count, uint32_t key,
               const std::vector<uint8_t>& mask, int maskBits) {
  const int n = m.size;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* from = s + size_t(i) * n;
    const bool mirrored = m.kind == CopyKind::Mirror || m.kind == CopyKind::MirrorKey || m.kind == CopyKind::MirrorMask;
    // Mirrored kinds reverse the order of whole elements but keep the bytes inside each one: with
    // count 2, source element 0 lands in slot 1 and element 1 in slot 0.
    uint8_t* to = d + size_t(mirrored ? count - 1 - i : i) * n;
    switch (m.kind) {
      case CopyKind::Mirror:
        std::memcpy(to, from, n);
        break;
      case CopyKind::Key:
      case CopyKind::MirrorKey:
        // An element equal to the key part is skipped, so the destination bytes under it stay as
        // they were.
        if (ElementValue(from, n) != KeyPart(key, n)) std::memcpy(to, from, n);
        break;
      case CopyKind::Mask:
      case CopyKind::MirrorMask:
        if (MaskBit(mask, maskBits, i)) std::memcpy(to, from, n);
        break;
      case CopyKind::Fill:
        // Fill ignores the source and writes the key's low n bytes, low byte first. A 3-byte fill
        // with key 0xAA332211 writes 11 22 33 and drops the top byte.
        for (int b = 0; b < n; ++b) to[b] = uint8_t(key >> (8 * b));
        break;
    }
  }
}

// Dispatches on the kind. A fill takes its value before its count, the reverse of the keyed
// copies. Returns whatever the routine returns, which the tests require to be the destination.
void* Call(const Member& m, void* d, const void* s, uint32_t count, uint32_t key, const void* mask, int maskBits) {
  switch (m.kind) {
    case CopyKind::Mirror:
      return m.copy(d, s, count);
    case CopyKind::Key:
    case CopyKind::MirrorKey:
      return m.keyed(d, s, count, key);
    case CopyKind::Mask:
    case CopyKind::MirrorMask:
      return m.masked(d, s, count, mask, maskBits);
    case CopyKind::Fill:
      return m.fill(d, key, count);
  }
  // Reached only for a value outside the enumeration.
  return nullptr;
}

// Bytes of random filler kept before and after the destination region. A write outside the region
// changes them, which fails the whole-buffer comparison.
constexpr size_t kMemCanary = 16;

}  // namespace

// Every member against the model, for every count up to 40, every
// misalignment of either row, keys that hit often, and every mask length
// up to 17. The destination carries 16 canary bytes on each side, and the
// whole buffer is compared, so a byte written out of place shows.
TEST(ZoMem, MembersMatchTheModel) {
  std::mt19937 rng = zotest::SeededRandom(77);
  for (const Member& m : Members()) {
    SCOPED_TRACE(m.name);
    // Only the masked kinds loop over mask lengths. The others run once with maskBits 1.
    const bool masked = m.kind == CopyKind::Mask || m.kind == CopyKind::MirrorMask;
    for (uint32_t count = 0; count <= 40; ++count) {
      for (int misalign = 0; misalign < 4; ++misalign) {
        for (int maskBits = 1; maskBits <= (masked ? 17 : 1); ++maskBits) {
          const size_t bytes = size_t(count) * m.size;
          // The source has 4 spare bytes to take the misalignment offset. The destination has
          // kMemCanary bytes on each side plus 4 for its offset. Three mask bytes hold the 17 bits
          // of the longest mask.
          std::vector<uint8_t> src(bytes + 4), dst(kMemCanary * 2 + bytes + 4), mask(3);
          for (auto& b : src) b = uint8_t(rng());
          for (auto& b : dst) b = uint8_t(rng());
          for (auto& b : mask) b = uint8_t(rng());
          uint8_t* s = src.data() + misalign;
          // The destination offset runs against the source offset (3, 2, 1, 0 against 0, 1, 2, 3),
          // giving four relative alignments. At least kMemCanary bytes stay on each side: for
          // misalign 0 the region starts at byte 19 and leaves 17 bytes after it.
          uint8_t* d = dst.data() + kMemCanary + (3 - misalign);
          // A key taken from the row, its unused high bits set at random;
          // about a third of the elements are made equal to it.
          uint32_t key = rng();
          // With count 0 there is no element to take a key from, so the key stays fully random.
          if (count > 0) {
            const uint32_t element = ElementValue(s + size_t(rng() % count) * m.size, m.size);
            // Bits that the compare ignores for sizes 1 and 2 are set at random, to show they make
            // no difference. For size 3, bit 24 is set at random, and by KeyPart that key then
            // matches nothing. Size 4 compares every bit.
            const uint32_t unused = m.size == 1 ? 0xFFFFFF00u : m.size == 2 ? 0xFFFF0000u : m.size == 3 ? 0x01000000u : 0;
            key = element | (rng() & unused);
            for (uint32_t i = 0; i < count; ++i) {
              if (rng() % 3 == 0) {
                // Writes the chosen element, low byte first, into slot i. These elements equal the
                // key part unless a random bit 24 has spoiled a 3-byte key.
                for (int b = 0; b < m.size; ++b) s[size_t(i) * m.size + b] = uint8_t(element >> (8 * b));
              }
            }
          }
          // The model runs on a copy at the same offset, so the canaries and every untouched byte
          // are compared too.
          std::vector<uint8_t> want = dst;
          Reference(m, want.data() + (d - dst.data()), s, count, key, mask, maskBits);
          ASSERT_EQ(Call(m, d, s, count, key, mask.data(), maskBits), d);
          ASSERT_EQ(dst, want) << "count " << count << " misalign " << misalign << " maskBits " << maskBits
                               << " key " << std::hex << key;
        }
      }
    }
  }
}

// With count 0 even null pointers are passed, and each routine must hand its null destination back
// without touching memory. maskBits is 8 so the masked members get a valid length.
TEST(ZoMem, CountZeroTouchesNothing) {
  for (const Member& m : Members()) {
    SCOPED_TRACE(m.name);
    EXPECT_EQ(Call(m, nullptr, nullptr, 0, 0, nullptr, 8), nullptr);
  }
  EXPECT_EQ(ZoMemcpy(nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(ZoMemcpyB(nullptr, nullptr, 0), nullptr);
}

// An all-ones mask would copy every element. An unchanged destination therefore shows that a
// maskBits of 0 or less copies nothing, in both the plain and the mirrored masked form.
TEST(ZoMem, MaskLengthBelowOneCopiesNothing) {
  const uint8_t src[4] = {1, 2, 3, 4}, mask[1] = {0xFF};
  for (int maskBits : {0, -1, -8}) {
    uint8_t dst[4] = {9, 9, 9, 9};
    ZoMemcpyM(dst, src, 4, mask, maskBits);
    ZoMemcpy4RM(dst, src, 1, mask, maskBits);
    EXPECT_EQ(std::vector<uint8_t>(dst, dst + 4), std::vector<uint8_t>(4, 9)) << maskBits;
  }
}

// One hand-traced call. run gets the destination copy and the source data; want holds the
// destination after the call.
struct ExampleCase {
  const char* name;
  std::function<void(uint8_t* dest, const uint8_t* source)> run;
  std::vector<uint8_t> source;
  std::vector<uint8_t> dest;  // before
  std::vector<uint8_t> want;  // after
};

// mask101 is 0xA0, bits 1010 0000, so 2 mask bits read 1,0 and 3 mask bits read 1,0,1. The lambdas
// capture it by reference.
TEST(ZoMem, WorkedExamples) {
  const uint8_t mask101[1] = {0xA0};
  // In the first case, i%3 runs 0,1,2,0,1,2,0, so elements 1 and 4 keep 00. In the key case, ff 00
  // ff reads 0xFF00FF, equal to 0x00FF00FF, so the first and last elements are skipped. In the
  // mirrored mask case, elements 0 and 2 are copied to slots 3 and 1. Every trailing 99 must
  // survive.
  const ExampleCase cases[] = {
      {"masked copy, 3 mask bits over 7 elements",
       [&](uint8_t* d, const uint8_t* s) { ZoMemcpyM(d, s, 7, mask101, 3); }, Bytes("01 02 03 04 05 06 07"),
       Bytes("00 00 00 00 00 00 00"), Bytes("01 00 03 04 00 06 07")},
      {"3-byte key skips exactly FF 00 FF",
       [](uint8_t* d, const uint8_t* s) { ZoMemcpy3K(d, s, 4, 0x00FF00FF); },
       Bytes("ff 00 ff  ff 00 fe  00 ff 00  ff 00 ff"), Bytes("11 11 11  22 22 22  33 33 33  44 44 44"),
       Bytes("11 11 11  ff 00 fe  00 ff 00  44 44 44")},
      {"3-byte key with a top byte never matches",
       [](uint8_t* d, const uint8_t* s) { ZoMemcpy3K(d, s, 2, 0x01FF00FF); }, Bytes("ff 00 ff  ff 00 ff"),
       Bytes("11 11 11  22 22 22"), Bytes("ff 00 ff  ff 00 ff")},
      {"3-byte fill", [](uint8_t* d, const uint8_t*) { ZoMemset3(d, 0xAA332211, 5); }, {},
       Bytes("00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 99"),
       Bytes("11 22 33 11 22 33 11 22 33 11 22 33 11 22 33 99")},
      {"mirror of one 3-byte element", [](uint8_t* d, const uint8_t* s) { ZoMemcpy3R(d, s, 1); },
       Bytes("01 02 03"), Bytes("00 00 00 99"), Bytes("01 02 03 99")},
      {"mirror of two 3-byte elements", [](uint8_t* d, const uint8_t* s) { ZoMemcpy3R(d, s, 2); },
       Bytes("01 02 03 04 05 06"), Bytes("00 00 00 00 00 00 99"), Bytes("04 05 06 01 02 03 99")},
      {"mirrored masked copy writes from the end",
       [&](uint8_t* d, const uint8_t* s) { ZoMemcpyRM(d, s, 4, mask101, 2); }, Bytes("01 02 03 04"),
       Bytes("00 00 00 00"), Bytes("00 03 00 01")},
      {"2-byte key compares the low 16 bits",
       [](uint8_t* d, const uint8_t* s) { ZoMemcpy2K(d, s, 2, 0xDEAD1234); }, Bytes("34 12 35 12"),
       Bytes("00 00 00 00"), Bytes("00 00 35 12")},
  };
  // Each case works on a fresh copy of its dest.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> dest = c.dest;
    c.run(dest.data(), c.source.data());
    EXPECT_EQ(dest, c.want);
  }
}

// ZoMemcpy and ZoMemcpyB are the program's block moves: any overlap, in
// either direction, gives what memmove gives.
TEST(ZoMem, BlockMovesHandleOverlapLikeMemmove) {
  std::mt19937 rng = zotest::SeededRandom(5);
  // Both block moves get the same checks.
  for (auto* move : {ZoMemcpy, ZoMemcpyB}) {
    for (uint32_t shift = 1; shift <= 33; ++shift) {
      for (uint32_t count : {1u, 7u, 32u, 33u, 100u}) {
        std::vector<uint8_t> buf(count + shift + 8);
        for (auto& b : buf) b = uint8_t(rng());
        for (bool up : {true, false}) {
          std::vector<uint8_t> ours = buf, want = buf;
          // Up puts the destination shift bytes above the source, and down puts it below. The
          // ranges overlap whenever count exceeds shift. The 4-byte start plus 8 spare bytes keep
          // both ranges inside buf.
          uint8_t* d = ours.data() + 4 + (up ? shift : 0);
          const uint8_t* s = ours.data() + 4 + (up ? 0 : shift);
          // memmove on an identical copy of buf gives the expected bytes.
          std::memmove(want.data() + (d - ours.data()), want.data() + (s - ours.data()), count);
          EXPECT_EQ(move(d, s, count), d);
          EXPECT_EQ(ours, want) << "shift " << shift << " count " << count << (up ? " up" : " down");
        }
      }
    }
  }
  // Shifts five bytes forward by one. A front-to-back byte copy would spread 01 over the whole
  // row, while memmove gives 01 01 02 03 04 05.
  std::vector<uint8_t> row = Bytes("01 02 03 04 05 00");
  ZoMemcpyB(row.data() + 1, row.data(), 5);
  EXPECT_EQ(row, Bytes("01 01 02 03 04 05"));
}
