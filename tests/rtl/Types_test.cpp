/*
 * Checks the little-endian load and store helpers, including unaligned addresses, and the global
 * heap: allocation of small and zero sizes, refusal of oversized requests, freeing null, and the
 * record of the largest request.
 */
#include "rtl/Types.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/support/TestSupport.h"

using zotest::Bytes;

TEST(Types, LittleEndianLoadsAndStores) {
  const std::vector<uint8_t> b = Bytes("f1 e2 d3 c4 b5 a6 97 88");
  // The first byte is the least significant, so f1 e2 reads as 0xE2F1.
  EXPECT_EQ(LoadLE16(b.data()), 0xE2F1u);
  EXPECT_EQ(LoadLE32(b.data()), 0xC4D3E2F1u);
  EXPECT_EQ(LoadLE64(b.data()), 0x8897A6B5C4D3E2F1ull);
  // Unaligned reads.
  EXPECT_EQ(LoadLE16(b.data() + 1), 0xD3E2u);
  EXPECT_EQ(LoadLE32(b.data() + 3), 0x97A6B5C4u);

  std::vector<uint8_t> out(9, 0);
  // Storing at offset 1 leaves byte 0 and the bytes past the stored width at zero, which the
  // expected strings check.
  StoreLE16(out.data() + 1, 0xE2F1);
  EXPECT_EQ(out, Bytes("00 f1 e2 00 00 00 00 00 00"));
  StoreLE32(out.data() + 1, 0xC4D3E2F1);
  EXPECT_EQ(out, Bytes("00 f1 e2 d3 c4 00 00 00 00"));
  StoreLE64(out.data() + 1, 0x8897A6B5C4D3E2F1ull);
  EXPECT_EQ(out, Bytes("00 f1 e2 d3 c4 b5 a6 97 88"));
}

TEST(Types, GlobalHeap) {
  for (size_t bytes : {size_t(0), size_t(1), size_t(4096)}) {
    SCOPED_TRACE(bytes);
    auto* block = static_cast<uint8_t*>(GlobalHeapAlloc(bytes));
    ASSERT_NE(block, nullptr);
#if defined(ZO_SANITIZED)
    // A zero-byte request is still checked for one byte.
    for (size_t i = 0; i < (bytes == 0 ? 1 : bytes); ++i) ASSERT_EQ(block[i], 0xCD) << i;
#endif
    block[bytes == 0 ? 0 : bytes - 1] = 1;  // the sanitizers check the size
    GlobalHeapFree(block);
  }
  EXPECT_EQ(GlobalHeapAlloc(SIZE_MAX), nullptr);
  EXPECT_EQ(GlobalHeapAlloc(size_t(PTRDIFF_MAX) + 1), nullptr);
  GlobalHeapFree(nullptr);
}

TEST(Types, GlobalHeapLargestRequestSeesRefusedSizesToo) {
  ResetGlobalHeapLargestRequest();
  GlobalHeapFree(GlobalHeapAlloc(300));
  GlobalHeapFree(GlobalHeapAlloc(20));
  EXPECT_EQ(GlobalHeapLargestRequest(), 300u);
  EXPECT_EQ(GlobalHeapAlloc(SIZE_MAX), nullptr);
  // A refused request still raises the recorded largest size.
  EXPECT_EQ(GlobalHeapLargestRequest(), SIZE_MAX);
  ResetGlobalHeapLargestRequest();
  EXPECT_EQ(GlobalHeapLargestRequest(), 0u);
}
