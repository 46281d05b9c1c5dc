// The rotation sort of the block transform, its inverse, and move-to-front.
//
// The sort must give exactly one order, identical rotations included, since
// the primary index is part of the stream. That order comes from a fixed
// procedure: a stable counting sort by the first two bytes, then, per key
// range and for at most four levels, a stable radix step (over the length
// of a run of one byte, or over the next two bytes), and last an unstable
// Shell sort. Every range the Shell sort sees holds rotations that agree on
// their first `offset` bytes, so comparing the rest of two rotations is the
// same as comparing them whole: the Shell sort compares precomputed ranks
// of whole rotations (prefix doubling, stopped as soon as a doubling splits
// no class) and makes the very decisions a byte-wise comparison would,
// without the cost of long equal runs in repetitive blocks.
#include <algorithm>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/codecs/Zococotte.h"
#include "rtl/Types.h"

namespace {

constexpr int kMaxBlock = 65536;
constexpr int kMaxDepth = 4;
constexpr int kRunCap = 16384;
constexpr int kRunKeyCapped = 16384;
constexpr int kRunKeyTop = 32768;
constexpr int kTwoByteMinRange = 100;
constexpr int kShellDivisor = 9;

template <typename T>
std::unique_ptr<T[]> Allocate(size_t count) {
  return std::unique_ptr<T[]>(new (std::nothrow) T[count]);
}

class TStageBusy {
 public:
  explicit TStageBusy(bool& busy) : busy_(busy) { busy_ = true; }
  ~TStageBusy() { busy_ = false; }
  TStageBusy(const TStageBusy&) = delete;
  TStageBusy& operator=(const TStageBusy&) = delete;

 private:
  bool& busy_;
};

// Links of a run: runLinks[j] = i + j and runBack[j] = k + j.
void LinkRun(uint32_t* runLinks, uint32_t* runBack, uint32_t i, uint32_t k, uint32_t length) {
  uint32_t j = 0;
#if defined(__SSE2__)
  __m128i at = _mm_add_epi32(_mm_set1_epi32(int(i)), _mm_setr_epi32(0, 1, 2, 3));
  __m128i to = _mm_add_epi32(_mm_set1_epi32(int(k)), _mm_setr_epi32(0, 1, 2, 3));
  const __m128i four = _mm_set1_epi32(4);
  for (; j + 4 <= length; j += 4) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(runLinks + j), at);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(runBack + j), to);
    at = _mm_add_epi32(at, four);
    to = _mm_add_epi32(to, four);
  }
#endif
  for (; j < length; ++j) {
    runLinks[j] = i + j;
    runBack[j] = k + j;
  }
}

}  // namespace

bool TBWTEncode::CreateBuffer() {
  if (ready_) return true;
  text_ = Allocate<uint8_t>(2 * kMaxBlock);
  rotations_ = Allocate<uint32_t>(kMaxBlock);
  counters_ = Allocate<uint32_t>(kMaxBlock);
  runs_ = Allocate<uint32_t>(2 * kMaxBlock);
  keys_ = Allocate<uint16_t>(kMaxBlock);
  keyWork_ = Allocate<uint16_t>(kMaxBlock);
  rotationWork_ = Allocate<uint32_t>(kMaxBlock);
  ranks_ = Allocate<uint32_t>(kMaxBlock);
  bool ok = text_ && rotations_ && counters_ && runs_ && keys_ && keyWork_ && rotationWork_ && ranks_;
  for (auto& work : rankWork_) {
    work = Allocate<uint32_t>(kMaxBlock);
    ok = ok && work;
  }
  if (!ok) {
    ReleaseBuffer();
    return false;
  }
  ready_ = true;
  return true;
}

void TBWTEncode::ReleaseBuffer() {
  ready_ = false;
  text_.reset();
  rotations_.reset();
  counters_.reset();
  runs_.reset();
  keys_.reset();
  keyWork_.reset();
  rotationWork_.reset();
  ranks_.reset();
  for (auto& work : rankWork_) work.reset();
}

bool TBWTEncode::Encode(const uint8_t* input, uint8_t* output, int n) {
  if (!ready_ || busy_ || n < 1 || n > kMaxBlock) return false;
  TStageBusy busy(busy_);
  n_ = n;
  ranksReady_ = false;
  uint8_t* d = text_.get();
  std::memcpy(d, input, size_t(n));
  std::memcpy(d + n, input, size_t(n));

  uint32_t* runs = runs_.get();
  runs[2 * n - 1] = 1;
  for (int i = 2 * n - 2; i >= 0; --i) runs[i] = d[i] == d[i + 1] ? runs[i + 1] + 1 : 1;

  if (runs[0] >= uint32_t(n)) {
    StoreLE16(output, 0);
    std::memset(output + 2, d[0], size_t(n));
    return true;
  }

  // Stable counting sort by the first two bytes, then each key's range.
  uint32_t* sa = rotations_.get();
  uint32_t* count = counters_.get();
  std::fill(count, count + kMaxBlock, 0);
  for (int i = 0; i < n; ++i) ++count[(d[i] << 8) | d[i + 1]];
  uint32_t sum = 0;
  for (int k = 0; k < kMaxBlock; ++k) {
    const uint32_t c = count[k];
    count[k] = sum;
    sum += c;
  }
  for (int i = 0; i < n; ++i) sa[count[(d[i] << 8) | d[i + 1]]++] = uint32_t(i);
  // count[k] is now the end of key k's range.
  int lo = 0;
  for (int k = 0; k < kMaxBlock && lo < n; ++k) {
    const int hi = int(count[k]);
    SortRange(lo, hi, 0, 2);
    lo = hi;
  }

  for (int k = 0; k < n; ++k) {
    const uint32_t start = sa[k];
    if (start == 0) StoreLE16(output, uint16_t(k));
    output[2 + k] = d[start + n - 1];
  }
  return true;
}

void TBWTEncode::SortRange(int lo, int hi, int depth, int offset) {
  if (offset >= n_ || hi - lo < 2) return;
  if (depth < kMaxDepth) {
    if (RunStep(lo, hi, depth, offset)) return;
    if (TwoByteStep(lo, hi, depth, offset)) return;
  }
  ShellSort(lo, hi, offset);
}

// The common prefix ends in a run of one byte c: sort by how many more c
// follow and whether the byte after them is below or above c.
bool TBWTEncode::RunStep(int lo, int hi, int depth, int offset) {
  const int n = n_;
  const uint32_t* sa = rotations_.get();
  const uint32_t* runs = runs_.get();
  if (offset < 4 || hi - lo <= n / 4 || runs[sa[lo] + offset - 4] < 4 || n - 2 <= offset) return false;
  const uint8_t* d = text_.get();
  const uint8_t c = d[sa[lo] + offset - 1];
  const int cap = std::min(n - offset, kRunCap);
  uint16_t* keys = keys_.get();
  for (int k = lo; k < hi; ++k) {
    const uint32_t e = sa[k];
    const int r = int(runs[e + offset - 1]) - 1;
    if (r >= cap) {
      keys[k] = kRunKeyCapped;
    } else {
      keys[k] = uint16_t(d[e + offset + r] > c ? kRunKeyTop - r : r);
    }
  }
  StableSortByKeys(lo, hi);
  for (int a = lo; a < hi;) {
    const int key = keys[a];
    int b = a + 1;
    while (b < hi && keys[b] == key) ++b;
    int common;
    if (key < kRunKeyCapped) {
      common = key;
    } else if (key == kRunKeyCapped) {
      common = cap;
    } else {
      common = kRunKeyTop - key;
    }
    SortRange(a, b, depth + 1, offset + common);
    a = b;
  }
  return true;
}

bool TBWTEncode::TwoByteStep(int lo, int hi, int depth, int offset) {
  const int n = n_;
  if (hi - lo <= kTwoByteMinRange || n - 2 <= offset) return false;
  const uint8_t* d = text_.get();
  const uint32_t* sa = rotations_.get();
  uint16_t* keys = keys_.get();
  for (int k = lo; k < hi; ++k) {
    const uint32_t e = sa[k] + uint32_t(offset);
    keys[k] = uint16_t((d[e] << 8) | d[e + 1]);
  }
  StableSortByKeys(lo, hi);
  for (int a = lo; a < hi;) {
    const int key = keys[a];
    int b = a + 1;
    while (b < hi && keys[b] == key) ++b;
    SortRange(a, b, depth + 1, offset + 2);
    a = b;
  }
  return true;
}

// Stable sort of rotations[lo, hi) by keys[lo, hi), keys moving along: two
// stable passes, low byte then high byte.
void TBWTEncode::StableSortByKeys(int lo, int hi) {
  const int m = hi - lo;
  uint32_t* sa = rotations_.get() + lo;
  uint16_t* keys = keys_.get() + lo;
  uint32_t* saWork = rotationWork_.get();
  uint16_t* keyWork = keyWork_.get();
  uint32_t count[256];

  std::fill(count, count + 256, 0);
  for (int k = 0; k < m; ++k) ++count[keys[k] & 0xFF];
  uint32_t sum = 0;
  for (uint32_t& c : count) {
    const uint32_t here = c;
    c = sum;
    sum += here;
  }
  for (int k = 0; k < m; ++k) {
    const uint32_t at = count[keys[k] & 0xFF]++;
    saWork[at] = sa[k];
    keyWork[at] = keys[k];
  }

  std::fill(count, count + 256, 0);
  for (int k = 0; k < m; ++k) ++count[keyWork[k] >> 8];
  sum = 0;
  for (uint32_t& c : count) {
    const uint32_t here = c;
    c = sum;
    sum += here;
  }
  for (int k = 0; k < m; ++k) {
    const uint32_t at = count[keyWork[k] >> 8]++;
    sa[at] = saWork[k];
    keys[at] = keyWork[k];
  }
}

// Gaps 1, 4, 13, 40, ...: the first is the smallest not below a ninth of
// the range. An entry moves down only past a strictly greater one.
void TBWTEncode::ShellSort(int lo, int hi, int offset) {
  uint32_t* sa = rotations_.get();
  const int limit = (hi - lo) / kShellDivisor;
  int gap = 1;
  while (gap < limit) gap = 3 * gap + 1;
  if (ByteWiseCompare) {
    const uint8_t* d = text_.get();
    const size_t rest = size_t(n_ - offset);
    for (; gap >= 1; gap /= 3) {
      for (int i = lo + gap; i < hi; ++i) {
        const uint32_t v = sa[i];
        int k = i;
        while (k - gap >= lo && std::memcmp(d + sa[k - gap] + offset, d + v + offset, rest) > 0) {
          sa[k] = sa[k - gap];
          k -= gap;
        }
        sa[k] = v;
      }
    }
    return;
  }
  if (!ranksReady_) {
    ComputeRanks();
    ranksReady_ = true;
  }
  const uint32_t* rank = ranks_.get();
  for (; gap >= 1; gap /= 3) {
    for (int i = lo + gap; i < hi; ++i) {
      const uint32_t v = sa[i];
      const uint32_t rv = rank[v];
      int k = i;
      while (k - gap >= lo && rank[sa[k - gap]] > rv) {
        sa[k] = sa[k - gap];
        k -= gap;
      }
      sa[k] = v;
    }
  }
}

// Ranks of whole cyclic rotations: equal rotations share a rank, and a
// rank is the position of its class's first member in sorted order. Each
// round doubles the compared length; once a round splits no class, none
// ever will, and the ranks are final.
void TBWTEncode::ComputeRanks() {
  const int n = n_;
  const uint8_t* s = text_.get();
  uint32_t* rank = ranks_.get();
  uint32_t* order = rankWork_[0].get();
  uint32_t* next = rankWork_[1].get();
  uint32_t* spare = rankWork_[2].get();

  uint32_t start[256] = {};
  for (int i = 0; i < n; ++i) ++start[s[i]];
  int classes = 0;
  uint32_t sum = 0;
  for (uint32_t& c : start) {
    classes += c != 0;
    const uint32_t here = c;
    c = sum;
    sum += here;
  }
  for (int i = 0; i < n; ++i) rank[i] = start[s[i]];
  for (int i = 0; i < n; ++i) order[start[s[i]]++] = uint32_t(i);

  for (int h = 1; h < n && classes < n; h *= 2) {
    // Order by (rank[j], rank[j + h]): walk the rotations by rank[j + h]
    // and drop each j at its class's cursor.
    uint32_t* cursor = spare;
    for (int k = 0; k < n; ++k) cursor[k] = uint32_t(k);
    for (int k = 0; k < n; ++k) {
      const uint32_t j = order[k] >= uint32_t(h) ? order[k] - uint32_t(h) : order[k] + uint32_t(n - h);
      next[cursor[rank[j]]++] = j;
    }
    uint32_t* fresh = spare;
    int count = 1;
    uint32_t head = 0;
    fresh[next[0]] = 0;
    for (int k = 1; k < n; ++k) {
      const uint32_t a = next[k - 1];
      const uint32_t b = next[k];
      const uint32_t ah = a + uint32_t(h) < uint32_t(n) ? a + uint32_t(h) : a + uint32_t(h) - uint32_t(n);
      const uint32_t bh = b + uint32_t(h) < uint32_t(n) ? b + uint32_t(h) : b + uint32_t(h) - uint32_t(n);
      if (rank[a] != rank[b] || rank[ah] != rank[bh]) {
        head = uint32_t(k);
        ++count;
      }
      fresh[b] = head;
    }
    spare = rank;
    rank = fresh;
    std::swap(order, next);
    if (count == classes) break;
    classes = count;
  }
  if (rank != ranks_.get()) std::memcpy(ranks_.get(), rank, size_t(n) * sizeof(uint32_t));
}

bool TBWTDecode::CreateBuffer() {
  if (ready_) return true;
  links_ = Allocate<uint32_t>(kMaxBlock);
  backLinks_ = Allocate<uint32_t>(kMaxBlock);
  if (!links_ || !backLinks_) {
    ReleaseBuffer();
    return false;
  }
  ready_ = true;
  return true;
}

void TBWTDecode::ReleaseBuffer() {
  ready_ = false;
  links_.reset();
  backLinks_.reset();
}

bool TBWTDecode::Decode(const uint8_t* input, uint8_t* output, int length) {
  if (!ready_ || busy_ || length < 3 || length > kMaxBlock + 2) return false;
  const int n = length - 2;
  const int primary = LoadLE16(input);
  if (primary >= n) return false;
  TStageBusy busy(busy_);
  const uint8_t* last = input + 2;

  // Runs of one byte, found a word at a time where they are long: the
  // counts and the links both go by runs.
  auto runEnd = [&](int at) {
    const uint8_t c = last[at];
    const uint64_t pattern = uint64_t(c) * 0x0101010101010101u;
    int end = at + 1;
    while (end + 8 <= n && LoadLE64(last + end) == pattern) end += 8;
    while (end < n && last[end] == c) ++end;
    return end;
  };

  // Bucket starts: the number of bytes below each value.
  uint32_t start[256] = {};
  for (int i = 0; i < n;) {
    const int end = runEnd(i);
    start[last[i]] += uint32_t(end - i);
    i = end;
  }
  if (start[last[0]] == uint32_t(n)) {
    // One byte value: every walk reads it.
    std::memset(output, last[0], size_t(n));
    return true;
  }
  uint32_t sum = 0;
  for (uint32_t& c : start) {
    const uint32_t here = c;
    c = sum;
    sum += here;
  }
  // links[k]: the position whose byte follows sorted row k's, i.e. the
  // k-th occurrence in sorted order; backLinks is its inverse. A run of
  // one byte takes consecutive places.
  uint32_t* links = links_.get();
  uint32_t* back = backLinks_.get();
  for (int i = 0; i < n;) {
    const int end = runEnd(i);
    const uint32_t k = start[last[i]];
    start[last[i]] = k + uint32_t(end - i);
    LinkRun(links + k, back + i, uint32_t(i), k, uint32_t(end - i));
    i = end;
  }
  // The text is the walk links[primary], links[links[primary]], ... When
  // the links form one cycle, the walk ends at the primary index, so the
  // second half can be read backwards from there at the same time,
  // halving the chain of dependent loads. A check at the meeting point
  // catches links of shorter cycles (corrupt input), which are then walked
  // forwards as well, so every input gives the bytes of the plain walk.
  const int half = n / 2;
  uint32_t forward = links[primary];
  uint32_t backward = uint32_t(primary);
  for (int k = 0; k < half; ++k) {
    output[k] = last[forward];
    forward = links[forward];
    output[n - 1 - k] = last[backward];
    backward = back[backward];
  }
  const bool met = n % 2 == 0 ? links[backward] == forward : backward == forward;
  if (met) {
    if (n % 2 != 0) output[half] = last[forward];
    return true;
  }
  for (int k = half; k < n; ++k) {
    output[k] = last[forward];
    forward = links[forward];
  }
  return true;
}

void TMTFEncode::Reset() {
  for (int i = 0; i < 256; ++i) {
    rank_[i] = uint8_t(i);
    order_[i] = uint8_t(i);
  }
}

bool TMTFEncode::Encode(uint8_t* buffer, int length) {
  if (length < 1) return true;
  if (busy_) return false;
  TStageBusy busy(busy_);
  for (int i = 0; i < length; ++i) {
    const uint8_t c = buffer[i];
    const int k = rank_[c];
    buffer[i] = uint8_t(k);
    if (k == 0) continue;
    for (int j = k; j > 0; --j) {
      const uint8_t moved = order_[j - 1];
      order_[j] = moved;
      ++rank_[moved];
    }
    order_[0] = c;
    rank_[c] = 0;
  }
  return true;
}

void TMTFDecode::Reset() {
  for (int i = 0; i < 256; ++i) order_[i] = uint8_t(i);
}

bool TMTFDecode::Decode(uint8_t* buffer, int length) {
  if (length < 1) return true;
  if (busy_) return false;
  TStageBusy busy(busy_);
  // A local table: stores into buffer cannot touch it.
  uint8_t order[256];
  std::memcpy(order, order_, sizeof(order));
  for (int i = 0; i < length; ++i) {
    // Runs of zero (the front byte again) a word at a time.
    while (i + 8 <= length && LoadLE64(buffer + i) == 0) {
      std::memset(buffer + i, order[0], 8);
      i += 8;
    }
    if (i == length) break;
    const int k = buffer[i];
    const uint8_t c = order[k];
    if (k > 0) {
      std::memmove(order + 1, order, size_t(k));
      order[0] = c;
    }
    buffer[i] = c;
  }
  std::memcpy(order_, order, sizeof(order));
  return true;
}
