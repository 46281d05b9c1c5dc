// The LZ77 codec: compression method 1 of the pack archives. A greedy coder
// with a 1535-byte window, items grouped by 32 under a flag word and
// nibble-packed length/distance tokens. The pack reader and writer drive it
// through their ReadIn, WriteOut and Progress callbacks.
//
// Stream: a sequence of groups, each a u32 flag word (little-endian) and up
// to 32 items; bit 31 describes the first item. A clear bit is a literal
// byte; a set bit is a match: token t (length field t >> 4, distance field
// t & 15), the length's extra bytes, then the distance's extra byte:
//   length   0..13: t + 1          14: one byte       15: u16
//   distance 0..9:  t + 1          10..15: (d - 10) * 256 + one byte
// No header or trailer: the caller knows both lengths.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/codecs/Zocodec.h"


// The sizes of the format and of the drivers' buffers.
constexpr int kMarielGroupItems = 32;          // items under one flag word
constexpr uint32_t kMarielFirstItemBit = 0x80000000u;
constexpr int kMarielMaxDistance = 1535;       // (15 - 10) * 256 + 255
constexpr int kMarielMaxMatch = 8192;          // the longest match the encoder writes
constexpr int kMarielLongEnough = 1024;        // a match longer than this ends the search
constexpr int kMarielHistory = 1536;           // bytes kept behind the current position
constexpr int kMarielSlide = 16384;            // the encoder's window moves by this much
constexpr int kMarielEncodeWindow = kMarielHistory + 2 * kMarielSlide;  // 34304
constexpr int kMarielEncodeOutput = 18944;
constexpr int kMarielDecodeInput = kMarielSlide + 256;                   // 16640
constexpr int kMarielDecodeOutput = kMarielHistory + 2 * kMarielSlide;  // 34304
constexpr int kMarielDecodeMaxMatch = kMarielSlide;  // a longer match is corrupt
constexpr int kMarielHushKeys = 65536;

// One position in the encoder's hash chains.
struct TMarielHushNode {
  int Key = -1;  // -1 while free
  int Position = 0;
  TMarielHushNode* Newer = nullptr;
  TMarielHushNode* Older = nullptr;
};

// Hash chains of the positions seen last, one chain per two-byte key,
// newest first. Nodes live in a fixed ring: Add reuses the oldest node, so
// with n nodes the chains hold only the last n positions added.
class TMarielHush {
 public:
  TMarielHush() = default;
  ~TMarielHush() { Release(); }
  TMarielHush(const TMarielHush&) = delete;
  TMarielHush& operator=(const TMarielHush&) = delete;

  // Allocates the heads and nodeCount nodes and clears them. A count below
  // 1, or memory that cannot be had, leaves it not ready: false.
  bool Create(int nodeCount);
  void Release();
  // Every head empty, every node free, the ring back at its first node.
  void Clear();
  // Makes position the newest entry of key's chain, reusing the oldest node.
  void Add(int key, int position);
  // The newest node of key's chain, or null.
  const TMarielHushNode* First(int key) const;
  // The next older node of the same chain, or null.
  static const TMarielHushNode* Next(const TMarielHushNode* node) { return node->Older; }

  bool Ready() const { return ready_; }

 private:
  bool ready_ = false;
  int nodeCount_ = 0;
  int ring_ = 0;  // the next node to reuse
  std::vector<TMarielHushNode*> heads_;
  std::vector<TMarielHushNode> nodes_;
};

// What one call of the encoder or decoder keeps: busy, the sizes, and the
// callbacks, which are valid only while the call runs.
class TMarielCall {
 protected:
  // One call: false at once when busy; else busy until it ends, with the
  // callbacks kept for its length, and the result of run. An EGameStop
  // passes through, any other exception gives false, and every way out
  // calls finish and forgets the callbacks.
  template <typename Run, typename Finish>
  bool Call(int inputSize, int outputLimit, const TCodecReadIn& readIn, const TCodecWriteOut& writeOut,
            const TCodecProgress& progress, Run run, Finish finish);

  bool busy_ = false;
  bool success_ = false;
  int inputSize_ = 0;
  int outputLimit_ = 0;
  const TCodecReadIn* readIn_ = nullptr;
  const TCodecWriteOut* writeOut_ = nullptr;
  const TCodecProgress* progress_ = nullptr;
};

// The encoder. Encode reads inputSize bytes through ReadIn and hands the
// stream to WriteOut in pieces of about 16 KiB. It returns false when the
// stream would be longer than outputLimit; output already handed out must
// then be discarded. Empty input gives true and no output.
class TMarielEncode : public TCodecEncode, private TMarielCall {
 public:
  TMarielEncode() = default;
  ~TMarielEncode() override { ReleaseBuffer(); }
  TMarielEncode(const TMarielEncode&) = delete;
  TMarielEncode& operator=(const TMarielEncode&) = delete;

  bool Encode(int inputSize, int outputLimit, const TCodecReadIn& readIn, const TCodecWriteOut& writeOut,
              const TCodecProgress& progress) override;

 protected:
  bool Initialize();
  void Finish() { ReleaseBuffer(); }
  bool CreateBuffer();
  void ReleaseBuffer();
  void ReadInBuffer();
  void WriteOutBuffer();
  void ProgressCallBack();
  // The longest match at the current position, the nearest among equals;
  // both 0 when there is none.
  void HushSearch(uint16_t& length, uint16_t& distance);

 private:
  // Codes the whole input once set up; false when the stream would pass
  // the output limit.
  bool EncodeItems();
  void EmitItem(int length, int distance);

  std::vector<uint8_t> window_;  // kMarielHistory bytes of history, then the input
  std::vector<uint8_t> output_;
  int coded_ = 0;                // the input position
  int64_t emitted_ = 0;
  uint8_t* current_ = nullptr;   // the input position in the window
  uint8_t* out_ = nullptr;
  int windowBase_ = 0;           // the input position at window offset kMarielHistory
  int64_t handedOut_ = 0;
  uint32_t flag_ = 0;
  uint32_t mask_ = 0;
  int groupItems_ = 0;
  int flagPlace_ = 0;            // the offset of the current group's flag word
  int64_t finished_ = 0;         // bytes emitted up to the last finished group
  TMarielHush hush_;
};

// The decoder. Decode reads a stream of inputSize bytes through ReadIn and
// hands exactly outputLimit bytes to WriteOut; content beyond the limit is
// dropped. It returns true only when all outputLimit bytes were produced.
// A false result (truncated or corrupt stream, a callback's false) may come
// after part of the output has been handed out: the caller must discard it.
class TMarielDecode : public TCodecDecode, private TMarielCall {
 public:
  TMarielDecode() = default;
  ~TMarielDecode() override { ReleaseBuffer(); }
  TMarielDecode(const TMarielDecode&) = delete;
  TMarielDecode& operator=(const TMarielDecode&) = delete;

  bool Decode(int inputSize, int outputLimit, const TCodecReadIn& readIn, const TCodecWriteOut& writeOut,
              const TCodecProgress& progress) override;

 protected:
  bool Initialize();
  void Finish() { ReleaseBuffer(); }
  bool CreateBuffer();
  void ReleaseBuffer();
  void ReadInBuffer();
  // Hands out the pending output. Between pieces (final false) it waits
  // for kMarielHistory pending bytes and keeps the last kMarielHistory
  // bytes as history.
  void WriteOutBuffer(bool final);
  void ProgressCallBack();

 private:
  enum class TItems { More, Done, Exhausted, Corrupt };
  TItems DecodeItems();

  std::vector<uint8_t> input_;
  std::vector<uint8_t> output_;  // kMarielHistory bytes of history, then new output
  int consumed_ = 0;
  int64_t produced_ = 0;
  const uint8_t* in_ = nullptr;
  uint8_t* out_ = nullptr;
  int inputBase_ = 0;            // the input position at input_[0]
  int loaded_ = 0;
  int64_t producedAtHandOut_ = 0;
  uint32_t flag_ = 0;
  uint32_t mask_ = 0;            // 0: the next item starts a group
  int64_t handedOut_ = 0;
};
