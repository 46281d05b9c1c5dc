// The LZ77 codec.
//
// Encoder. The window holds kMarielHistory bytes before the window base and
// 2 * kMarielSlide bytes from it. An item starts at most kMarielSlide bytes
// past the base and a match is at most kMarielMaxMatch long, so every byte
// a search compares is loaded, and every position the hash chains hold
// (the last kMarielMaxDistance) is still in the window. After an item that
// ends more than kMarielSlide past the base, the window moves by
// kMarielSlide with one memmove and the next piece of input is read behind
// it. Between two moves at most kMarielSlide + 1 literals are coded; with
// their flag words and the group carried over from the last hand-out that
// stays below kMarielEncodeOutput bytes.
//
// Decoder. Output goes behind kMarielHistory bytes of history. A piece is
// handed out once more than kMarielSlide bytes are pending, so an item
// starts with at most kMarielSlide pending and a match, capped at
// kMarielDecodeMaxMatch, ends inside the buffer. A match may reach back
// only to bytes produced, and a distance never exceeds kMarielMaxDistance,
// which the history covers. Input is refilled when fewer than 256 loaded
// bytes are unread, and an item needs at most 8, so reading an item checks
// only the end of the loaded bytes: before the end of the input there are
// always enough. A group whose input is loaded with the refill margin
// behind it is read without input checks; its copies may write up to 32
// bytes past the output position, which later items overwrite and the
// buffer has room for. Both paths stop after the same items, so refills,
// hand-outs and the result are those of a plain item-by-item loop.
#include "core/codecs/Zomariel.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "rtl/Sysutils.h"
#include "rtl/Types.h"

namespace {

// Token fields: the length field's long forms, the distance field's first
// long form, and where the encoder switches to them.
constexpr int kLengthByte = 14;
constexpr int kLengthWord = 15;
constexpr int kDistanceByte = 10;
constexpr int kLengthByteFrom = 15;
constexpr int kLengthWordFrom = 256;
constexpr int kDistanceByteFrom = 11;

constexpr int kFlagBytes = 4;
constexpr int kRefillBelow = 256;

int KeyAt(const uint8_t* p) { return p[0] | (p[1] << 8); }

int MarielPercent(int64_t done, int total) { return total < 1 ? 100 : int(done * 100 / total); }

// How far here and there agree, from length up to limit.
int MatchLength(const uint8_t* here, const uint8_t* there, int length, int limit) {
  if constexpr (std::endian::native == std::endian::little) {
    while (length + 8 <= limit) {
      uint64_t a, b;
      std::memcpy(&a, here + length, 8);
      std::memcpy(&b, there + length, 8);
      if (a != b) return length + (std::countr_zero(a ^ b) >> 3);
      length += 8;
    }
  }
  while (length < limit && here[length] == there[length]) ++length;
  return length;
}

// Copies a match to out as if byte by byte, so that a match overlapping
// its own output repeats the last distance bytes.
inline void CopyMatch(uint8_t* out, int distance, int length) {
  const uint8_t* from = out - distance;
  if (distance >= length) {
    std::memcpy(out, from, size_t(length));
  } else if (distance == 1) {
    std::memset(out, *from, size_t(length));
  } else {
    // [from, out + copied) repeats with period distance, and copied stays
    // a multiple of it, so each chunk can come from the start again.
    int copied = 0;
    while (copied < length) {
      const int n = std::min(length - copied, copied + distance);
      std::memcpy(out + copied, from, size_t(n));
      copied += n;
    }
  }
}

// The input a whole group may take (its flag word and 32 of the longest
// matches) with the refill margin behind it.
constexpr ptrdiff_t kWholeGroupInput = kFlagBytes + kMarielGroupItems * 4 + kRefillBelow;

// The bytes that follow a match token.
inline int MatchExtraBytes(int token) {
  const int length = token >> 4;
  return (length == kLengthByte) + 2 * (length == kLengthWord) + ((token & 15) >= kDistanceByte);
}

struct TMatch {
  int length;
  int distance;
};

// Reads a match token and its extra bytes; in moves past them.
inline TMatch ReadMatch(const uint8_t*& in) {
  const int token = *in++;
  TMatch m{token >> 4, token & 15};
  if (m.length == kLengthByte) {
    m.length = *in++;
  } else if (m.length == kLengthWord) {
    m.length = LoadLE16(in);
    in += 2;
  } else {
    m.length += 1;
  }
  if (m.distance >= kDistanceByte) {
    m.distance = (m.distance - kDistanceByte) * 256 + *in++;
  } else {
    m.distance += 1;
  }
  return m;
}

// CopyMatch for a buffer with at least 16 bytes of room after out. A short
// match that does not overlap within 8 bytes goes in two 8-byte copies, the
// second reading only bytes already final; the bytes written past the
// match are overwritten by the items after it.
inline void CopyMatchFast(uint8_t* out, int distance, int length) {
  if (distance >= 8 && length <= 16) {
    std::memcpy(out, out - distance, 8);
    std::memcpy(out + 8, out + 8 - distance, 8);
  } else {
    CopyMatch(out, distance, length);
  }
}

// Ends a driver call on every way out: buffers released, busy cleared.
template <class Driver>
struct TCallEnd {
  Driver& driver;
  bool& busy;
  ~TCallEnd() {
    driver();
    busy = false;
  }
};

}  // namespace

// ---- TMarielHush

bool TMarielHush::Create(int nodeCount) {
  Release();
  if (nodeCount < 1) return false;
  try {
    heads_.assign(kMarielHushKeys, nullptr);
    nodes_.assign(size_t(nodeCount), TMarielHushNode{});
  } catch (const std::bad_alloc&) {
    Release();
    return false;
  }
  nodeCount_ = nodeCount;
  ready_ = true;
  Clear();
  return true;
}

void TMarielHush::Release() {
  std::vector<TMarielHushNode*>().swap(heads_);
  std::vector<TMarielHushNode>().swap(nodes_);
  ready_ = false;
  nodeCount_ = 0;
  ring_ = 0;
}

void TMarielHush::Clear() {
  std::fill(heads_.begin(), heads_.end(), nullptr);
  std::fill(nodes_.begin(), nodes_.end(), TMarielHushNode{});
  ring_ = 0;
}

void TMarielHush::Add(int key, int position) {
  if (!ready_ || key < 0 || key >= kMarielHushKeys) return;
  TMarielHushNode& node = nodes_[size_t(ring_)];
  if (node.Key >= 0) {
    if (node.Newer) {
      node.Newer->Older = node.Older;
    } else {
      heads_[size_t(node.Key)] = node.Older;
    }
    if (node.Older) node.Older->Newer = node.Newer;
  }
  TMarielHushNode*& head = heads_[size_t(key)];
  node.Key = key;
  node.Position = position;
  node.Newer = nullptr;
  node.Older = head;
  if (head) head->Newer = &node;
  head = &node;
  if (++ring_ == nodeCount_) ring_ = 0;
}

const TMarielHushNode* TMarielHush::First(int key) const {
  if (!ready_ || key < 0 || key >= kMarielHushKeys) return nullptr;
  return heads_[size_t(key)];
}

template <typename Run, typename Finish>
bool TMarielCall::Call(int inputSize, int outputLimit, const TCodecReadIn& readIn, const TCodecWriteOut& writeOut,
                       const TCodecProgress& progress, Run run, Finish finish) {
  if (busy_) return false;
  busy_ = true;
  success_ = false;
  inputSize_ = inputSize;
  outputLimit_ = outputLimit;
  readIn_ = &readIn;
  writeOut_ = &writeOut;
  progress_ = &progress;
  auto end = [this, &finish] {
    finish();
    readIn_ = nullptr;
    writeOut_ = nullptr;
    progress_ = nullptr;
  };
  TCallEnd<decltype(end)> ending{end, busy_};
  try {
    success_ = run();
  } catch (EGameStop&) {
    throw;
  } catch (...) {
    success_ = false;
  }
  return success_;
}

// ---- TMarielEncode

bool TMarielEncode::Encode(int inputSize, int outputLimit, const TCodecReadIn& readIn,
                           const TCodecWriteOut& writeOut, const TCodecProgress& progress) {
  if (inputSize < 0 || outputLimit < 0) return false;
  if (inputSize == 0) return true;
  return Call(
      inputSize, outputLimit, readIn, writeOut, progress,
      [this] { return Initialize() && EncodeItems(); }, [this] { Finish(); });
}

bool TMarielEncode::EncodeItems() {
  if (!(*readIn_)(current_, std::min(inputSize_, 2 * kMarielSlide))) throw Exception("ReadBuffer Error");
  while (coded_ < inputSize_) {
    uint16_t length = 0;
    uint16_t distance = 0;
    HushSearch(length, distance);
    EmitItem(length, distance);
    if (coded_ == inputSize_ || groupItems_ == kMarielGroupItems) {
      StoreLE32(output_.data() + flagPlace_, flag_);
      finished_ = emitted_;
      if (coded_ < inputSize_) {
        flagPlace_ = int(out_ - output_.data());
        out_ += kFlagBytes;
        emitted_ += kFlagBytes;
        flag_ = 0;
        mask_ = kMarielFirstItemBit;
        groupItems_ = 0;
      }
    }
    if (emitted_ > outputLimit_) return false;
    if (coded_ - windowBase_ > kMarielSlide) {
      ReadInBuffer();
      WriteOutBuffer();
      ProgressCallBack();
    }
  }
  WriteOutBuffer();
  ProgressCallBack();
  return true;
}

bool TMarielEncode::Initialize() {
  if (!CreateBuffer()) return false;
  coded_ = 0;
  windowBase_ = 0;
  current_ = window_.data() + kMarielHistory;
  flagPlace_ = 0;
  out_ = output_.data() + kFlagBytes;
  emitted_ = kFlagBytes;
  finished_ = 0;
  handedOut_ = 0;
  flag_ = 0;
  mask_ = kMarielFirstItemBit;
  groupItems_ = 0;
  return true;
}

bool TMarielEncode::CreateBuffer() {
  ReleaseBuffer();
  try {
    // Zeroed once: the key of the last input position takes one byte
    // beyond the input.
    window_.assign(kMarielEncodeWindow, 0);
    output_.assign(kMarielEncodeOutput, 0);
  } catch (const std::bad_alloc&) {
    ReleaseBuffer();
    return false;
  }
  if (!hush_.Create(kMarielMaxDistance)) {
    ReleaseBuffer();
    return false;
  }
  return true;
}

void TMarielEncode::ReleaseBuffer() {
  std::vector<uint8_t>().swap(window_);
  std::vector<uint8_t>().swap(output_);
  hush_.Release();
  current_ = nullptr;
  out_ = nullptr;
}

void TMarielEncode::ReadInBuffer() {
  uint8_t* window = window_.data();
  std::memmove(window, window + kMarielSlide, kMarielEncodeWindow - kMarielSlide);
  const int64_t loadedEnd = int64_t(windowBase_) + 2 * kMarielSlide;
  if (inputSize_ > loadedEnd) {
    const int count = int(std::min<int64_t>(inputSize_ - loadedEnd, kMarielSlide));
    if (!(*readIn_)(window + kMarielEncodeWindow - kMarielSlide, count)) throw Exception("ReadBuffer Error");
  }
  windowBase_ += kMarielSlide;
  current_ = window + kMarielHistory + (coded_ - windowBase_);
}

void TMarielEncode::WriteOutBuffer() {
  uint8_t* buffer = output_.data();
  const int count = int(finished_ - handedOut_);
  if (count > 0 && !(*writeOut_)(buffer, count)) throw Exception("WriteBuffer Error");
  std::memmove(buffer, buffer + count, size_t(out_ - (buffer + count)));
  flagPlace_ -= count;
  out_ -= count;
  handedOut_ += count;
}

void TMarielEncode::ProgressCallBack() {
  if (*progress_) (*progress_)(MarielPercent(coded_, inputSize_));
}

void TMarielEncode::HushSearch(uint16_t& length, uint16_t& distance) {
  length = 0;
  distance = 0;
  const int left = inputSize_ - coded_;
  if (left < 2) return;
  const int limit = std::min(left, kMarielMaxMatch);
  int best = 0;
  for (const TMarielHushNode* node = hush_.First(KeyAt(current_)); node; node = TMarielHush::Next(node)) {
    const int d = coded_ - node->Position;
    if (d > kMarielMaxDistance) continue;
    // The first two bytes agree by the key.
    const int n = MatchLength(current_, current_ - d, 2, limit);
    if (n > best) {
      best = n;
      length = uint16_t(n);
      distance = uint16_t(d);
      if (n > kMarielLongEnough) break;
    }
  }
}

void TMarielEncode::EmitItem(int length, int distance) {
  const int tokenSize = 1 + (length >= kLengthByteFrom && length < kLengthWordFrom) +
                        2 * (length >= kLengthWordFrom) + (distance >= kDistanceByteFrom);
  if (length >= tokenSize) {
    flag_ |= mask_;
    uint8_t* token = out_++;
    int lengthField;
    if (length < kLengthByteFrom) {
      lengthField = length - 1;
    } else if (length < kLengthWordFrom) {
      lengthField = kLengthByte;
      *out_++ = uint8_t(length);
    } else {
      lengthField = kLengthWord;
      StoreLE16(out_, uint16_t(length));
      out_ += 2;
    }
    int distanceField;
    if (distance < kDistanceByteFrom) {
      distanceField = distance - 1;
    } else {
      distanceField = kDistanceByte + (distance >> 8);
      *out_++ = uint8_t(distance);
    }
    *token = uint8_t(lengthField << 4 | distanceField);
    emitted_ += tokenSize;
    for (int i = 0; i < length; ++i) {
      hush_.Add(KeyAt(current_), coded_);
      ++current_;
      ++coded_;
    }
  } else {
    hush_.Add(KeyAt(current_), coded_);
    *out_++ = *current_++;
    ++coded_;
    ++emitted_;
  }
  mask_ >>= 1;
  ++groupItems_;
}

// ---- TMarielDecode

bool TMarielDecode::Decode(int inputSize, int outputLimit, const TCodecReadIn& readIn,
                           const TCodecWriteOut& writeOut, const TCodecProgress& progress) {
  if (inputSize < 0 || outputLimit < 0) return false;
  // An empty stream holds nothing, so it is complete only when nothing is
  // expected.
  if (inputSize == 0) return outputLimit == 0;
  return Call(
      inputSize, outputLimit, readIn, writeOut, progress,
      [this] {
        if (!Initialize()) return false;
        ReadInBuffer();
        return DecodeItems() == TItems::Done;
      },
      [this] { Finish(); });
}

bool TMarielDecode::Initialize() {
  if (!CreateBuffer()) return false;
  consumed_ = 0;
  produced_ = 0;
  inputBase_ = 0;
  loaded_ = 0;
  handedOut_ = 0;
  flag_ = 0;
  mask_ = 0;
  in_ = input_.data();
  out_ = output_.data() + kMarielHistory;
  return true;
}

bool TMarielDecode::CreateBuffer() {
  ReleaseBuffer();
  try {
    input_.assign(kMarielDecodeInput, 0);
    output_.assign(kMarielDecodeOutput, 0);
  } catch (const std::bad_alloc&) {
    ReleaseBuffer();
    return false;
  }
  return true;
}

void TMarielDecode::ReleaseBuffer() {
  std::vector<uint8_t>().swap(input_);
  std::vector<uint8_t>().swap(output_);
  in_ = nullptr;
  out_ = nullptr;
}

void TMarielDecode::ReadInBuffer() {
  uint8_t* buffer = input_.data();
  const int unread = loaded_ - consumed_;
  std::memmove(buffer, buffer + (consumed_ - inputBase_), size_t(unread));
  inputBase_ = consumed_;
  const int count = std::min(inputSize_ - loaded_, kMarielSlide);
  if (count > 0 && !(*readIn_)(buffer + unread, count)) throw Exception("ReadBuffer Error");
  loaded_ += count;
  in_ = buffer;
}

void TMarielDecode::WriteOutBuffer(bool final) {
  uint8_t* start = output_.data() + kMarielHistory;
  const int pending = int(out_ - start);
  if (!final && pending < kMarielHistory) return;
  if (pending > 0 && !(*writeOut_)(start, pending)) throw Exception("WriteBuffer Error");
  handedOut_ += pending;
  if (!final) {
    std::memcpy(output_.data(), out_ - kMarielHistory, kMarielHistory);
    out_ = start;
  }
}

void TMarielDecode::ProgressCallBack() {
  if (*progress_) (*progress_)(MarielPercent(consumed_, inputSize_));
}

TMarielDecode::TItems TMarielDecode::DecodeItems() {
  uint8_t* const start = output_.data() + kMarielHistory;
  for (;;) {
    if (produced_ >= outputLimit_) {
      // A last match may run past the limit: it is cut there.
      out_ -= produced_ - outputLimit_;
      produced_ = outputLimit_;
      WriteOutBuffer(true);
      ProgressCallBack();
      return TItems::Done;
    }
    if (loaded_ - consumed_ < kRefillBelow && loaded_ < inputSize_) {
      ReadInBuffer();
      ProgressCallBack();
    }
    if (out_ - start > kMarielSlide) WriteOutBuffer(false);

    // Items until the output limit, a refill or a hand-out is due: the
    // loop stops after the item that reaches stopAt pending bytes or leaves
    // fewer than refillBelow unread. The state lives in locals here and
    // goes back to the members below.
    const uint8_t* in = in_;
    const uint8_t* const inEnd = input_.data() + (loaded_ - inputBase_);
    const ptrdiff_t refillBelow = loaded_ < inputSize_ ? kRefillBelow : 0;
    uint8_t* out = out_;
    // The oldest byte a match may reach: the first one produced, or the
    // history once a piece has been handed out.
    const uint8_t* const oldest = handedOut_ == 0 ? start : output_.data();
    const ptrdiff_t stopAt = ptrdiff_t(std::min<int64_t>(outputLimit_ - handedOut_, kMarielSlide + 1));
    uint32_t flag = flag_;
    uint32_t mask = mask_;
    TItems result = TItems::More;
    while (result == TItems::More) {
      if (mask == 0 && inEnd - in >= kWholeGroupInput) {
        // The whole group is loaded and the refill point lies beyond it, so
        // only the output limits are checked, at each match. Literals go in
        // fixed copies of kMarielGroupItems bytes, of which the bytes past
        // the run are overwritten by the next items.
        flag = LoadLE32(in);
        in += kFlagBytes;
        uint32_t matches = flag;
        int item = 0;
        for (;;) {
          const int next = matches ? std::countl_zero(matches) : kMarielGroupItems;
          const int literals = next - item;
          if ((out - start) + literals >= stopAt) break;  // the item loop cuts this run
          std::memcpy(out, in, kMarielGroupItems);
          out += literals;
          in += literals;
          item = next;
          if (item == kMarielGroupItems) break;
          matches ^= kMarielFirstItemBit >> item;
          ++item;
          const TMatch m = ReadMatch(in);
          if (m.distance == 0 || m.distance > out - oldest || m.length > kMarielDecodeMaxMatch) {
            result = TItems::Corrupt;
            break;
          }
          CopyMatchFast(out, m.distance, m.length);
          out += m.length;
          if (out - start >= stopAt) break;
        }
        mask = item == kMarielGroupItems ? 0 : kMarielFirstItemBit >> item;
        if (result != TItems::More) break;
        if (out - start >= stopAt) break;
        if (mask == 0) continue;
      }
      if (mask == 0) {
        if (inEnd - in < kFlagBytes) {
          result = TItems::Exhausted;
          break;
        }
        flag = LoadLE32(in);
        in += kFlagBytes;
        mask = kMarielFirstItemBit;
      }
      const ptrdiff_t unread = inEnd - in;
      if (unread == 0) {
        result = TItems::Exhausted;
        break;
      }
      if (!(flag & mask)) {
        // The literals up to the next match or the group's end, cut at the
        // output stop and at the item that leaves fewer than refillBelow
        // unread.
        const int item = std::countl_zero(mask);
        const int clear = std::min(std::countl_zero(flag << item), kMarielGroupItems - item);
        const ptrdiff_t run =
            std::min({ptrdiff_t(clear), std::max<ptrdiff_t>(unread - refillBelow + 1, 1), unread, stopAt - (out - start)});
        std::memcpy(out, in, size_t(run));
        out += run;
        in += run;
        mask = run == kMarielGroupItems ? 0 : mask >> run;
      } else {
        if (unread <= MatchExtraBytes(*in)) {
          result = TItems::Exhausted;
          break;
        }
        const TMatch m = ReadMatch(in);
        if (m.distance == 0 || m.distance > out - oldest || m.length > kMarielDecodeMaxMatch) {
          result = TItems::Corrupt;
          break;
        }
        CopyMatchFast(out, m.distance, m.length);
        out += m.length;
        mask >>= 1;
      }
      if (out - start >= stopAt || inEnd - in < refillBelow) break;
    }
    in_ = in;
    out_ = out;
    flag_ = flag;
    mask_ = mask;
    consumed_ = inputBase_ + int(in - input_.data());
    produced_ = handedOut_ + (out - start);
    if (result == TItems::Exhausted) {
      // Pending output goes out only as a whole piece.
      WriteOutBuffer(false);
      return result;
    }
    if (result == TItems::Corrupt) return result;
  }
}
