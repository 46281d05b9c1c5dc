// Range coder (31-bit low; a carry is resolved through a count of held-back
// bytes) over a quasi-static model of 257 symbols: the byte values and an
// end symbol. The total frequency is 4096, so the encoder splits the range
// with a shift and the decoder needs one division per symbol.
//
// The model halves its pending counts at each rescale and hands the freed
// frequency back in equal steps over the next interval of updates, so the
// pending counts sum to the total again exactly when the next rescale
// comes. Rescales come after 36 updates first, the interval doubling up to
// 2000. The stream layout (leading byte, 3-byte byte count at the end) is
// fixed by existing files and must not change.
#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <new>
#include <string>

#include "core/codecs/Zococotte.h"
#include "rtl/Sysutils.h"

namespace {

constexpr int kSymbols = 257;
constexpr int kEndSymbol = 256;
constexpr int kTotalShift = 12;
constexpr int kTotal = 1 << kTotalShift;
constexpr int kTargetInterval = 2000;
constexpr int kSearchCells = 512;

constexpr uint32_t kTop = 0x80000000u;
constexpr uint32_t kBottom = 0x00800000u;
constexpr int kByteShift = 23;
constexpr uint32_t kNoCarryLimit = 0xFFu << kByteShift;
constexpr uint32_t kLowMask = 0x7FFFFFFFu;

// The frequencies every coder starts from; the save files depend on them.
constexpr std::array<int32_t, kSymbols> MakeInitialFrequencies() {
  struct Span {
    int first;
    int last;
    int32_t frequency;
  };
  constexpr Span spans[] = {
      {0, 0, 1400},   {1, 1, 640},    {2, 2, 320},    {3, 3, 240},   {4, 4, 160},  {5, 5, 120},
      {6, 6, 80},     {7, 7, 64},     {8, 8, 48},     {9, 9, 40},    {10, 10, 32}, {11, 11, 24},
      {12, 15, 20},   {16, 19, 16},   {20, 25, 12},   {26, 31, 8},   {32, 47, 6},  {48, 63, 5},
      {64, 95, 4},    {96, 133, 3},   {134, 256, 2},
  };
  std::array<int32_t, kSymbols> table{};
  for (const Span& s : spans) {
    for (int i = s.first; i <= s.last; ++i) table[i] = s.frequency;
  }
  return table;
}

constexpr std::array<int32_t, kSymbols> kInitialFrequencies = MakeInitialFrequencies();

constexpr int32_t Sum(const std::array<int32_t, kSymbols>& table) {
  int32_t sum = 0;
  for (int32_t f : table) sum += f;
  return sum;
}
static_assert(Sum(kInitialFrequencies) == kTotal);

// Holds the busy flag for one call, on every way out.
class TBusyScope {
 public:
  explicit TBusyScope(bool& busy) : busy_(busy) { busy_ = true; }
  ~TBusyScope() { busy_ = false; }
  TBusyScope(const TBusyScope&) = delete;
  TBusyScope& operator=(const TBusyScope&) = delete;

 private:
  bool& busy_;
};

bool TooLong(size_t length) { return length > size_t(INT_MAX); }

void Fill16(uint16_t* p, int count, uint16_t value) {
  const uint64_t pattern = uint64_t(value) * 0x0001000100010001u;
  for (; count >= 4; count -= 4, p += 4) std::memcpy(p, &pattern, sizeof(pattern));
  for (; count > 0; --count) *p++ = value;
}

}  // namespace

bool TQSModel::SetUp(int symbols, int log2Total, bool withSearch, const int32_t* initial, int targetInterval) {
  Free();
  if (symbols < 2 || log2Total < 1 || log2Total > 15 || (1 << log2Total) < symbols || targetInterval < 1) {
    return false;
  }
  try {
    symbols_ = symbols;
    targetInterval_ = targetInterval;
    searchShift_ = log2Total > 9 ? log2Total - 9 : 0;
    cumulative_.assign(size_t(symbols) + 1, 0);
    pending_.assign(size_t(symbols) + 1, 0);
    cumulative_[symbols] = uint16_t(1 << log2Total);
    if (withSearch) {
      search_.assign(kSearchCells + 1, 0);
      search_[kSearchCells] = uint16_t(symbols - 1);
    }
  } catch (...) {
    Free();
    return false;
  }
  ready_ = true;
  Reset(initial);
  return true;
}

void TQSModel::Free() {
  ready_ = false;
  cumulative_ = {};
  pending_ = {};
  search_ = {};
}

void TQSModel::Reset(const int32_t* initial) {
  const int n = symbols_;
  interval_ = (n >> 4) | 2;
  nextLeft_ = 0;
  bool uniform = initial == nullptr;
  if (!uniform) {
    int64_t sum = 0;
    for (int i = 0; i < n; ++i) {
      pending_[i] = uint16_t(initial[i]);
      sum += initial[i];
    }
    uniform = sum != cumulative_[n];
  }
  if (uniform) {
    const int q = cumulative_[n] / n;
    const int r = cumulative_[n] % n;
    for (int i = 0; i < n; ++i) pending_[i] = uint16_t(i < r ? q + 1 : q);
  }
  Rescale();
}

void TQSModel::Rescale() {
  if (nextLeft_ != 0) {
    ++increment_;
    left_ = nextLeft_;
    nextLeft_ = 0;
    return;
  }
  if (interval_ < targetInterval_) {
    interval_ = interval_ * 2 < targetInterval_ ? interval_ * 2 : targetInterval_;
  }
  const int n = symbols_;
  int total = cumulative_[n];
  int missing = total;
  for (int i = n - 1; i >= 1; --i) {
    int c = pending_[i];
    total -= c;
    cumulative_[i] = uint16_t(total);
    c = (c >> 1) | 1;
    missing -= c;
    pending_[i] = uint16_t(c);
  }
  if (total != pending_[0]) {
    Free();
    throw Exception("rescaling left " + std::to_string(total) + " total frequency");
  }
  pending_[0] = uint16_t((pending_[0] >> 1) | 1);
  missing -= pending_[0];
  increment_ = missing / interval_;
  nextLeft_ = missing % interval_;
  left_ = interval_ - nextLeft_;
  // Each search cell holds the lowest symbol whose range reaches into the
  // cell: the one that holds the cell's first value.
  if (!search_.empty()) {
    const int round = (1 << searchShift_) - 1;
    int cell = 0;
    for (int s = 0; s < n && cell < kSearchCells; ++s) {
      const int end = std::min((cumulative_[s + 1] + round) >> searchShift_, kSearchCells);
      if (end > cell) {
        Fill16(search_.data() + cell, end - cell, uint16_t(s));
        cell = end;
      }
    }
  }
}

int TQSModel::FindSymbol(int value) const {
  const int cell = value >> searchShift_;
  int lo = search_[cell];
  int hi = search_[cell + 1] + 1;
  while (lo + 1 < hi) {
    const int mid = (lo + hi) >> 1;
    if (value < cumulative_[mid]) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  return lo;
}

TRangeEncode::~TRangeEncode() { Finish(); }

bool TRangeEncode::Initialize() {
  if (model_.Ready()) return true;
  return model_.SetUp(kSymbols, kTotalShift, false, kInitialFrequencies.data(), kTargetInterval);
}

void TRangeEncode::Finish() { model_.Free(); }

bool TRangeEncode::Reset() {
  Finish();
  return Initialize();
}

void TRangeEncode::Start() {
  low_ = 0;
  range_ = kTop;
  buffer_ = 0;
  pendingBytes_ = 0;
  byteCount_ = 0;
}

void TRangeEncode::Normalise() {
  if (range_ == 0) throw Exception("Range Is Zero");
  while (range_ <= kBottom) {
    if (low_ < kNoCarryLimit) {
      Output(buffer_);
      for (; pendingBytes_ > 0; --pendingBytes_) Output(0xFF);
      buffer_ = uint8_t(low_ >> kByteShift);
    } else if (low_ & kTop) {
      Output(uint8_t(buffer_ + 1));
      for (; pendingBytes_ > 0; --pendingBytes_) Output(0x00);
      buffer_ = uint8_t(low_ >> kByteShift);
    } else {
      ++pendingBytes_;
    }
    range_ <<= 8;
    low_ = (low_ << 8) & kLowMask;
    ++byteCount_;
  }
}

void TRangeEncode::CodeSymbol(int s) {
  const uint32_t size = uint32_t(model_.SymbolSize(s));
  const uint32_t low = uint32_t(model_.SymbolLow(s));
  Normalise();
  const uint32_t r = range_ >> kTotalShift;
  low_ += r * low;
  if (low + size < uint32_t(kTotal)) {
    range_ = r * size;
  } else {
    range_ -= r * low;
  }
}

void TRangeEncode::Flush() {
  Normalise();
  byteCount_ += 5;
  uint32_t t = low_ >> kByteShift;
  if (!((low_ & (kBottom - 1)) < (byteCount_ >> 1))) ++t;
  if (t > 0xFF) {
    Output(uint8_t(buffer_ + 1));
    for (; pendingBytes_ > 0; --pendingBytes_) Output(0x00);
  } else {
    Output(buffer_);
    for (; pendingBytes_ > 0; --pendingBytes_) Output(0xFF);
  }
  Output(uint8_t(t));
  Output(uint8_t(byteCount_ >> 16));
  Output(uint8_t(byteCount_ >> 8));
  Output(uint8_t(byteCount_));
}

bool TRangeEncode::Encode(std::span<const uint8_t> source, std::span<uint8_t> destination) {
  if (TooLong(source.size()) || TooLong(destination.size())) return false;
  if (source.empty()) {
    resultSize_ = 0;
    return true;
  }
  if (!model_.Ready() || busy_) return false;
  TBusyScope busy(busy_);
  try {
    source_ = source.data();
    destination_ = destination.data();
    length_ = int(source.size());
    room_ = int(destination.size());
    read_ = 0;
    written_ = 0;
    overflow_ = false;
    Start();
    while (read_ < length_ && !overflow_) {
      const int b = source_[read_++];
      CodeSymbol(b);
      model_.Update(b);
    }
    CodeSymbol(kEndSymbol);
    Flush();
    resultSize_ = overflow_ ? 0 : written_;
    return !overflow_;
  } catch (EGameStop&) {
    throw;
  } catch (...) {
    return false;
  }
}

TRangeDecode::~TRangeDecode() { Finish(); }

bool TRangeDecode::Initialize() {
  if (model_.Ready()) return true;
  return model_.SetUp(kSymbols, kTotalShift, true, kInitialFrequencies.data(), kTargetInterval);
}

void TRangeDecode::Finish() { model_.Free(); }

bool TRangeDecode::Reset() {
  Finish();
  return Initialize();
}

void TRangeDecode::Start() {
  Input();  // the encoder's leading byte carries nothing
  buffer_ = Input();
  low_ = buffer_ >> 1;
  range_ = 1u << 7;
}

void TRangeDecode::Normalise() {
  if (range_ == 0) throw Exception("Range Is Zero");
  while (range_ <= kBottom) {
    low_ = (low_ << 8) | ((uint32_t(buffer_) << 7) & 0xFF);
    buffer_ = Input();
    low_ |= uint32_t(buffer_) >> 1;
    range_ <<= 8;
  }
}

void TRangeDecode::Consume(int s) {
  const uint32_t size = uint32_t(model_.SymbolSize(s));
  const uint32_t low = uint32_t(model_.SymbolLow(s));
  const uint32_t part = quotient_ * low;
  low_ -= part;
  if (size + low >= uint32_t(kTotal)) {
    range_ -= part;
  } else {
    range_ = quotient_ * size;
  }
}

namespace {

struct TDecodedSymbol {
  uint32_t low;
  uint32_t range;
  int symbol;
};

// A symbol other than 0: the division and the table search. Kept out of
// line so that the loop around it holds its state in registers.
[[gnu::noinline]] TDecodedSymbol DecodeOther(const uint16_t* cumulative, const uint16_t* search, int shift,
                                              uint32_t low, uint32_t range, uint32_t quotient) {
  uint32_t v = low / quotient;
  if (v >= uint32_t(kTotal)) v = kTotal - 1;
  const int cell = int(v) >> shift;
  int lo = search[cell];
  int hi = search[cell + 1] + 1;
  while (lo + 1 < hi) {
    const int mid = (lo + hi) >> 1;
    if (v < cumulative[mid]) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  if (lo == kEndSymbol) return {low, range, lo};
  const uint32_t symbolLow = cumulative[lo];
  const uint32_t size = cumulative[lo + 1] - symbolLow;
  low -= quotient * symbolLow;
  if (symbolLow + size >= uint32_t(kTotal)) {
    range -= quotient * symbolLow;
  } else {
    range = quotient * size;
  }
  return {low, range, lo};
}

}  // namespace

// Decodes until the end symbol, a full destination or an exhausted source,
// with the coder state and the model's counters in locals (byte stores
// would otherwise force them to be reloaded). Symbol 0, by far the most
// frequent after move-to-front, is recognised without a division:
// low / q < cumulative[1] exactly when low < q * cumulative[1]; its pending
// count stays in a register until the next rescale.
void TRangeDecode::DecodeSymbols() {
  TQSModel& m = model_;
  uint16_t* pending = m.pending_.data();
  int left = m.left_;
  uint32_t increment = uint32_t(m.increment_);
  uint32_t pendingZero = pending[0];
  uint32_t firstSize = m.cumulative_[1];
  const uint8_t* in = source_ + read_;
  const uint8_t* const inEnd = source_ + length_;
  uint8_t* out = destination_ + written_;
  uint8_t* outEnd = destination_ + room_;
  uint32_t low = low_;
  uint32_t range = range_;
  uint32_t quotient = quotient_;
  uint8_t buffer = buffer_;
  if (exhausted_) outEnd = out;

  while (out < outEnd) {
    // Symbols 0 that need no rescale: a loop without calls, so that its
    // state stays in registers. It leaves with the coder normalised and
    // the quotient taken for the next symbol.
    for (;;) {
      if (range == 0) {
        pending[0] = uint16_t(pendingZero);
        SaveState(in, out, low, range, quotient, buffer);
        throw Exception("Range Is Zero");
      }
      while (range <= kBottom) {
        low = (low << 8) | ((uint32_t(buffer) << 7) & 0xFF);
        if (in < inEnd) {
          buffer = *in++;
        } else {
          // An exhausted source still yields the symbol being decoded.
          buffer = 0;
          exhausted_ = true;
          outEnd = out + 1;
        }
        low |= uint32_t(buffer) >> 1;
        range <<= 8;
      }
      quotient = range >> kTotalShift;
      const uint32_t firstBound = quotient * firstSize;
      if (low >= firstBound || left <= 0) break;
      range = firstBound;
      *out++ = 0;
      --left;
      pendingZero += increment;
      if (out >= outEnd) break;
    }
    if (out >= outEnd) break;

    int s = 0;
    const uint32_t firstBound = quotient * firstSize;
    if (low < firstBound) {
      range = firstBound;
    } else {
      const TDecodedSymbol d = DecodeOther(m.cumulative_.data(), m.search_.data(), m.searchShift_, low, range,
                                           quotient);
      if (d.symbol == kEndSymbol) break;
      low = d.low;
      range = d.range;
      s = d.symbol;
    }
    *out++ = uint8_t(s);
    if (left <= 0) {
      pending[0] = uint16_t(pendingZero);
      m.left_ = left;
      m.Rescale();
      left = m.left_;
      increment = uint32_t(m.increment_);
      firstSize = m.cumulative_[1];
      pendingZero = pending[0];
    }
    --left;
    if (s == 0) {
      pendingZero += increment;
    } else {
      pending[s] = uint16_t(pending[s] + increment);
    }
  }
  pending[0] = uint16_t(pendingZero);
  m.left_ = left;
  SaveState(in, out, low, range, quotient, buffer);
}

void TRangeDecode::SaveState(const uint8_t* in, const uint8_t* out, uint32_t low, uint32_t range,
                             uint32_t quotient, uint8_t buffer) {
  read_ = int(in - source_);
  written_ = int(out - destination_);
  low_ = low;
  range_ = range;
  quotient_ = quotient;
  buffer_ = buffer;
}

bool TRangeDecode::Decode(std::span<const uint8_t> source, std::span<uint8_t> destination) {
  if (TooLong(source.size()) || TooLong(destination.size())) return false;
  if (source.empty()) {
    resultSize_ = 0;
    return true;
  }
  if (!model_.Ready() || busy_) return false;
  if (source.size() < 2) {
    resultSize_ = 0;
    return false;
  }
  TBusyScope busy(busy_);
  try {
    source_ = source.data();
    destination_ = destination.data();
    length_ = int(source.size());
    room_ = int(destination.size());
    read_ = 0;
    written_ = 0;
    exhausted_ = false;
    Start();
    DecodeSymbols();
    // A fresh quotient: after a full destination the last one is stale.
    Normalise();
    quotient_ = range_ >> kTotalShift;
    Consume(kEndSymbol);
    Normalise();
    if (exhausted_) {
      resultSize_ = 0;
      return false;
    }
    resultSize_ = written_;
    return true;
  } catch (EGameStop&) {
    throw;
  } catch (...) {
    return false;
  }
}

bool TRangeDecode::DecodeExact(std::span<const uint8_t> source, std::span<uint8_t> destination) {
  return Decode(source, destination) && size_t(resultSize_) == destination.size();
}
