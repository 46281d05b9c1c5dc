// The range coder with its adaptive frequency model, and the block-sorting
// codec built on it (rotation sort, move-to-front, range coder). The save
// files use the range coder alone; the pack archives use the block-sorting
// drivers as their compression method 2.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/codecs/Zocodec.h"

// Quasi-static frequency model: the cumulative table the coder sees changes
// only at rescales; between them, updates gather in pending counts. The
// total frequency stays 2^log2Total.
class TQSModel {
 public:
  // Sets up symbols symbols with the initial frequencies (nullptr or a table
  // whose sum is not the total: uniform). False when memory runs out, with
  // the model freed.
  bool SetUp(int symbols, int log2Total, bool withSearch, const int32_t* initial, int targetInterval);
  void Free();
  bool Ready() const { return ready_; }
  // Back to the initial frequencies given (see SetUp).
  void Reset(const int32_t* initial);

  int SymbolLow(int s) const { return cumulative_[s]; }
  int SymbolSize(int s) const { return cumulative_[s + 1] - cumulative_[s]; }
  // The symbol whose cumulative range holds value (decoder only).
  int FindSymbol(int value) const;
  void Update(int s) {
    if (left_ <= 0) Rescale();
    --left_;
    pending_[s] = uint16_t(pending_[s] + increment_);
  }

 private:
  // The decoder's inner loop keeps the counters in registers.
  friend class TRangeDecode;

  void Rescale();

  bool ready_ = false;
  int symbols_ = 0;
  int left_ = 0;
  int nextLeft_ = 0;
  int interval_ = 0;
  int targetInterval_ = 0;
  int increment_ = 0;
  int searchShift_ = 0;
  std::vector<uint16_t> cumulative_;
  std::vector<uint16_t> pending_;
  std::vector<uint16_t> search_;
};

// Range encoder over one buffer per call. The model carries its adapted
// state from one Encode to the next until Reset; a caller that wants
// independent streams calls Reset between them (the decoder must mirror it).
class TRangeEncode {
 public:
  TRangeEncode() = default;
  ~TRangeEncode();
  TRangeEncode(const TRangeEncode&) = delete;
  TRangeEncode& operator=(const TRangeEncode&) = delete;

  // Sets up the model once; true at once when already set up.
  bool Initialize();
  void Finish();
  // A fresh model at the initial frequencies.
  bool Reset();
  // Codes source and the end symbol into destination. True with
  // GetResultSize() bytes produced; false when not initialised, called
  // re-entrantly, or when destination is too small (result size 0, and the
  // model has adapted to the bytes coded: call Reset before going on). An
  // empty source gives true with 0 bytes.
  bool Encode(std::span<const uint8_t> source, std::span<uint8_t> destination);
  int GetResultSize() const { return resultSize_; }

 private:
  void Start();
  void Normalise();
  void CodeSymbol(int s);
  void Flush();
  void Output(uint8_t b) {
    if (written_ < room_) {
      destination_[written_++] = b;
    } else {
      overflow_ = true;
    }
  }

  bool busy_ = false;
  int resultSize_ = 0;
  bool overflow_ = false;
  const uint8_t* source_ = nullptr;
  uint8_t* destination_ = nullptr;
  int read_ = 0;
  int written_ = 0;
  int length_ = 0;
  int room_ = 0;
  uint32_t low_ = 0;
  uint32_t range_ = 0;
  int pendingBytes_ = 0;
  uint8_t buffer_ = 0;
  uint32_t byteCount_ = 0;
  TQSModel model_;
};

// Range decoder: the mirror of TRangeEncode, with the same carried model.
class TRangeDecode {
 public:
  TRangeDecode() = default;
  ~TRangeDecode();
  TRangeDecode(const TRangeDecode&) = delete;
  TRangeDecode& operator=(const TRangeDecode&) = delete;

  bool Initialize();
  void Finish();
  bool Reset();
  // Decodes until the end symbol or until destination is full. True with
  // GetResultSize() bytes, which may be fewer than destination.size() when
  // the end symbol comes first. False when the source runs out (result
  // size 0), when it holds a single byte, when not initialised or called
  // re-entrantly. An empty source gives true with 0 bytes.
  bool Decode(std::span<const uint8_t> source, std::span<uint8_t> destination);
  // True only when Decode is true and filled destination exactly.
  bool DecodeExact(std::span<const uint8_t> source, std::span<uint8_t> destination);
  int GetResultSize() const { return resultSize_; }

 private:
  void Start();
  void Normalise();
  uint8_t Input() {
    if (read_ < length_) return source_[read_++];
    exhausted_ = true;
    return 0;
  }
  void Consume(int s);
  void DecodeSymbols();
  void SaveState(const uint8_t* in, const uint8_t* out, uint32_t low, uint32_t range, uint32_t quotient,
                 uint8_t buffer);

  bool busy_ = false;
  int resultSize_ = 0;
  const uint8_t* source_ = nullptr;
  uint8_t* destination_ = nullptr;
  int read_ = 0;
  int written_ = 0;
  int length_ = 0;
  int room_ = 0;
  uint32_t low_ = 0;
  uint32_t range_ = 0;
  uint32_t quotient_ = 0;
  uint8_t buffer_ = 0;
  bool exhausted_ = false;
  TQSModel model_;
};

// Burrows-Wheeler transform of one block's cyclic rotations. The sort
// order, identical rotations included, is fixed: streams must come out
// byte for byte the same.
class TBWTEncode {
 public:
  TBWTEncode() = default;
  TBWTEncode(const TBWTEncode&) = delete;
  TBWTEncode& operator=(const TBWTEncode&) = delete;

  bool CreateBuffer();
  void ReleaseBuffer();
  // Writes the primary index (u16, little-endian) and the n-byte last
  // column: n + 2 bytes. False for n outside 1 .. 65536.
  bool Encode(const uint8_t* input, uint8_t* output, int n);

  // Compares rotations byte by byte in the final sorting pass instead of
  // by precomputed rank. Same order, far slower on repetitive blocks; kept
  // to check the rank comparison against.
  bool ByteWiseCompare = false;

 private:
  void SortRange(int lo, int hi, int depth, int offset);
  bool RunStep(int lo, int hi, int depth, int offset);
  bool TwoByteStep(int lo, int hi, int depth, int offset);
  void StableSortByKeys(int lo, int hi);
  void ShellSort(int lo, int hi, int offset);
  void ComputeRanks();

  bool ready_ = false;
  bool busy_ = false;
  int n_ = 0;
  bool ranksReady_ = false;
  std::unique_ptr<uint8_t[]> text_;         // the block twice
  std::unique_ptr<uint32_t[]> rotations_;   // rotation starts, being sorted
  std::unique_ptr<uint32_t[]> counters_;    // two-byte key counters
  std::unique_ptr<uint32_t[]> runs_;        // equal-byte run length at each position
  std::unique_ptr<uint16_t[]> keys_;        // sort keys of a range, by position
  std::unique_ptr<uint16_t[]> keyWork_;
  std::unique_ptr<uint32_t[]> rotationWork_;
  std::unique_ptr<uint32_t[]> ranks_;       // rank of each whole rotation
  std::unique_ptr<uint32_t[]> rankWork_[3];
};

// Inverse transform.
class TBWTDecode {
 public:
  TBWTDecode() = default;
  TBWTDecode(const TBWTDecode&) = delete;
  TBWTDecode& operator=(const TBWTDecode&) = delete;

  bool CreateBuffer();
  void ReleaseBuffer();
  // input: the u16 primary index and length - 2 bytes of last column;
  // writes length - 2 bytes. False for length outside 3 .. 65538 or a
  // primary index not below length - 2.
  bool Decode(const uint8_t* input, uint8_t* output, int length);

 private:
  bool ready_ = false;
  bool busy_ = false;
  std::unique_ptr<uint32_t[]> links_;      // sorted position -> next text position
  std::unique_ptr<uint32_t[]> backLinks_;  // the inverse
};

// Move-to-front over bytes, in place; the table carries over calls until
// Reset.
class TMTFEncode {
 public:
  TMTFEncode() { Reset(); }
  void Reset();
  bool Encode(uint8_t* buffer, int length);

 private:
  bool busy_ = false;
  uint8_t rank_[256];    // byte value -> position
  uint8_t order_[256];   // position -> byte value
};

class TMTFDecode {
 public:
  TMTFDecode() { Reset(); }
  void Reset();
  bool Decode(uint8_t* buffer, int length);

 private:
  bool busy_ = false;
  uint8_t order_[256];
};

// What the block-sorting encoder and decoder share: the buffers and the
// three stages one call owns, the call's arguments and counts, and the run
// of a call. Driver is the encoder or decoder itself; its CreateBuffer
// makes the buffers through MakeBuffers.
template <typename Driver, typename BWT, typename MTF, typename Range>
class TCocotteDriver {
 public:
  TCocotteDriver(const TCocotteDriver&) = delete;
  TCocotteDriver& operator=(const TCocotteDriver&) = delete;

  bool Initialize();
  void ReleaseBuffer();
  void Finish() { ReleaseBuffer(); }

 protected:
  TCocotteDriver() = default;
  ~TCocotteDriver() = default;

  // Makes the three buffers and the stages; false, keeping nothing, when
  // any of them fails.
  bool MakeBuffers(size_t inputBytes, size_t transformBytes, size_t outputBytes);
  // One call: false at once when busy; else busy until it ends, the
  // buffers set up, then blocks run. An EGameStop passes through, any
  // other exception gives false, and every way out releases the buffers.
  bool Run(int inputSize, int outputLimit, const TCodecReadIn& readIn, const TCodecWriteOut& writeOut,
           const TCodecProgress& progress, bool (Driver::*blocks)());
  void ProgressCallBack();

  bool busy_ = false;
  bool success_ = false;
  int inputSize_ = 0;
  int outputLimit_ = 0;
  std::unique_ptr<uint8_t[]> inputBlock_;
  std::unique_ptr<uint8_t[]> transform_;
  std::unique_ptr<uint8_t[]> outputBlock_;
  int bytesRead_ = 0;
  int bytesWritten_ = 0;
  int n_ = 0;
  int p_ = 0;
  int handedOut_ = 0;
  std::unique_ptr<BWT> bwt_;
  std::unique_ptr<MTF> mtf_;
  std::unique_ptr<Range> range_;
  TCodecReadIn readIn_;
  TCodecWriteOut writeOut_;
  TCodecProgress progress_;
};

// Block-sorting encoder with 32 KiB blocks. Stream: blocks of
//   u16 P (block bytes, header included), u16 n (1 .. 32768 plain bytes),
//   payload: the primary index and last column, moved to front, either
//   range-coded (P - 4 < n + 2) or stored (P = n + 6).
// One call owns its buffers from start to end; a false result means the
// output handed out so far must be discarded.
class TCocotteEncode : public TCodecEncode,
                       public TCocotteDriver<TCocotteEncode, TBWTEncode, TMTFEncode, TRangeEncode> {
 public:
  TCocotteEncode() : TCocotteEncode(32768) {}
  ~TCocotteEncode() override;

  bool Encode(int inputSize, int outputLimit, const TCodecReadIn& readIn, const TCodecWriteOut& writeOut,
              const TCodecProgress& progress) override;
  bool CreateBuffer();

 protected:
  explicit TCocotteEncode(int blockSize) : blockSize_(blockSize) {}
  void ReadInBuffer();
  void WriteOutBuffer();

 private:
  bool EncodeBlocks();

  const int blockSize_;
};

// 8 KiB blocks.
class TCocotteLEEncode : public TCocotteEncode {
 public:
  TCocotteLEEncode() : TCocotteEncode(8192) {}
};

// 1 KiB blocks.
class TCocotteMiniEncode : public TCocotteEncode {
 public:
  TCocotteMiniEncode() : TCocotteEncode(1024) {}
};

// Reads the streams of all three encoders. True only when outputLimit
// bytes were produced; blocks past the limit are cut. On false, output
// handed out so far must be discarded.
class TCocotteDecode : public TCodecDecode,
                       public TCocotteDriver<TCocotteDecode, TBWTDecode, TMTFDecode, TRangeDecode> {
 public:
  TCocotteDecode() = default;
  ~TCocotteDecode() override;

  bool Decode(int inputSize, int outputLimit, const TCodecReadIn& readIn, const TCodecWriteOut& writeOut,
              const TCodecProgress& progress) override;
  bool CreateBuffer();

 protected:
  // False when the block header is corrupt.
  bool ReadInBuffer();
  void WriteOutBuffer();

 private:
  bool DecodeBlocks();
};
