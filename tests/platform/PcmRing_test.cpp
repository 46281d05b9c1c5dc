/*
 * Tests a byte ring buffer: writes and reads limited to what fits or what is held, wrapping past
 * the buffer's end, and an end mark that counts as ended only once drained. A writer thread then
 * streams two million bytes in random chunk sizes while this thread reads and checks their order.
 */
#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <vector>

#include "plat/PcmRing.h"

TEST(PcmRing, ShortReadsAndWritesWrapAndEndOnlyWhenEmpty) {
  plat::PcmRing ring(8);
  const uint8_t in[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  EXPECT_EQ(ring.Write(in, 6), 6u);
  // Capacity 8 with 6 held leaves room for 2, so bytes 7 and 8 go in.
  EXPECT_EQ(ring.Write(in + 6, 4), 2u) << "only what fits";
  EXPECT_EQ(ring.Writable(), 0u);
  uint8_t out[10] = {};
  EXPECT_EQ(ring.Read(out, 5), 5u);
  EXPECT_EQ(ring.Write(in + 8, 2), 2u) << "across the end of the buffer";
  ring.MarkEnd();
  EXPECT_TRUE(ring.EndMarked());
  EXPECT_FALSE(ring.Ended()) << "bytes are still waiting";
  // Reading 5 frees 5 slots, then 9 and 10 are added, so 5 bytes remain.
  EXPECT_EQ(ring.Read(out + 5, 10), 5u) << "only what is there";
  EXPECT_EQ(std::vector<uint8_t>(out, out + 10), std::vector<uint8_t>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_TRUE(ring.Ended());
  EXPECT_EQ(ring.TotalRead(), 10u);
  EXPECT_EQ(ring.Read(out, 4), 0u);
}

TEST(PcmRing, ThreadedBytesArriveInOrderWhateverTheChunks) {
  plat::PcmRing ring(1000);
  constexpr size_t kTotal = 2000000;
  std::thread writer([&] {
    std::mt19937 rng(7);
    std::vector<uint8_t> chunk(700);
    size_t sent = 0;
    while (sent < kTotal) {
      const size_t want = std::min<size_t>(rng() % 700 + 1, kTotal - sent);
      // Each byte is derived from its stream position, so the reader checks order without shared
      // state: position 10 gives 310 % 251 = 59.
      for (size_t i = 0; i < want; ++i) chunk[i] = uint8_t((sent + i) * 31 % 251);
      const size_t n = ring.Write(chunk.data(), want);
      sent += n;
      if (n == 0) std::this_thread::yield();
    }
    ring.MarkEnd();
  });
  std::mt19937 rng(11);
  std::vector<uint8_t> chunk(700);
  size_t got = 0;
  bool ordered = true;
  // This loop ends only after MarkEnd and a full drain.
  while (!ring.Ended()) {
    const size_t n = ring.Read(chunk.data(), rng() % 700 + 1);
    for (size_t i = 0; i < n; ++i) ordered = ordered && chunk[i] == uint8_t((got + i) * 31 % 251);
    got += n;
    if (n == 0) std::this_thread::yield();
  }
  writer.join();
  EXPECT_TRUE(ordered);
  EXPECT_EQ(got, kTotal);
}
