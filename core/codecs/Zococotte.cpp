// The block-sorting drivers: each block goes through the rotation sort,
// move-to-front and the range coder, and comes back the same way. The
// move-to-front table and the range model carry over from block to block
// within one call; after a stored block both sides restart the range model,
// so a stored block never leaves the model in a state the decoder lacks.
//
// Every way out of Encode and Decode, an EGameStop from a callback
// included, releases the buffers and clears busy.
#include <cstring>
#include <new>

#include "core/codecs/Zococotte.h"
#include "rtl/Sysutils.h"
#include "rtl/Types.h"

namespace {

constexpr int kHeaderBytes = 4;
constexpr int kMaxBlockBytes = 32768;
constexpr int kIndexBytes = 2;
// A stored block: the header and the transformed bytes as they are.
constexpr int kStoredExtra = kHeaderBytes + kIndexBytes;
constexpr int kDecodeInputBytes = 65540;

template <typename T>
std::unique_ptr<T[]> AllocateArray(size_t count) {
  return std::unique_ptr<T[]>(new (std::nothrow) T[count]);
}

// Releases the driver's buffers and clears busy when the call ends.
template <typename Driver>
class TCallScope {
 public:
  TCallScope(Driver& driver, bool& busy) : driver_(driver), busy_(busy) { busy_ = true; }
  ~TCallScope() {
    driver_.Finish();
    busy_ = false;
  }
  TCallScope(const TCallScope&) = delete;
  TCallScope& operator=(const TCallScope&) = delete;

 private:
  Driver& driver_;
  bool& busy_;
};

int Percent(int done, int total) { return total < 1 ? 100 : int(int64_t(done) * 100 / total); }

}  // namespace

template <typename Driver, typename BWT, typename MTF, typename Range>
bool TCocotteDriver<Driver, BWT, MTF, Range>::Initialize() {
  if (!static_cast<Driver*>(this)->CreateBuffer()) return false;
  bytesRead_ = 0;
  bytesWritten_ = 0;
  handedOut_ = 0;
  return true;
}

template <typename Driver, typename BWT, typename MTF, typename Range>
bool TCocotteDriver<Driver, BWT, MTF, Range>::MakeBuffers(size_t inputBytes, size_t transformBytes,
                                                          size_t outputBytes) {
  ReleaseBuffer();
  inputBlock_ = AllocateArray<uint8_t>(inputBytes);
  transform_ = AllocateArray<uint8_t>(transformBytes);
  outputBlock_ = AllocateArray<uint8_t>(outputBytes);
  bwt_.reset(new (std::nothrow) BWT);
  mtf_.reset(new (std::nothrow) MTF);
  range_.reset(new (std::nothrow) Range);
  if (!inputBlock_ || !transform_ || !outputBlock_ || !bwt_ || !mtf_ || !range_ || !bwt_->CreateBuffer() ||
      !range_->Initialize()) {
    ReleaseBuffer();
    return false;
  }
  return true;
}

template <typename Driver, typename BWT, typename MTF, typename Range>
void TCocotteDriver<Driver, BWT, MTF, Range>::ReleaseBuffer() {
  inputBlock_.reset();
  transform_.reset();
  outputBlock_.reset();
  bwt_.reset();
  mtf_.reset();
  range_.reset();
}

template <typename Driver, typename BWT, typename MTF, typename Range>
bool TCocotteDriver<Driver, BWT, MTF, Range>::Run(int inputSize, int outputLimit, const TCodecReadIn& readIn,
                                                  const TCodecWriteOut& writeOut, const TCodecProgress& progress,
                                                  bool (Driver::*blocks)()) {
  if (busy_) return false;
  TCallScope scope(*this, busy_);
  success_ = false;
  inputSize_ = inputSize;
  outputLimit_ = outputLimit;
  readIn_ = readIn;
  writeOut_ = writeOut;
  progress_ = progress;
  try {
    if (!Initialize()) return false;
    success_ = (static_cast<Driver*>(this)->*blocks)();
  } catch (EGameStop&) {
    throw;
  } catch (...) {
    success_ = false;
  }
  return success_;
}

template <typename Driver, typename BWT, typename MTF, typename Range>
void TCocotteDriver<Driver, BWT, MTF, Range>::ProgressCallBack() {
  if (progress_) progress_(Percent(bytesRead_, inputSize_));
}

template class TCocotteDriver<TCocotteEncode, TBWTEncode, TMTFEncode, TRangeEncode>;
template class TCocotteDriver<TCocotteDecode, TBWTDecode, TMTFDecode, TRangeDecode>;

TCocotteEncode::~TCocotteEncode() { ReleaseBuffer(); }

bool TCocotteEncode::CreateBuffer() {
  return MakeBuffers(size_t(blockSize_), size_t(blockSize_) + kIndexBytes, kHeaderBytes + 2 * size_t(blockSize_));
}

bool TCocotteEncode::Encode(int inputSize, int outputLimit, const TCodecReadIn& readIn, const TCodecWriteOut& writeOut,
                            const TCodecProgress& progress) {
  if (inputSize < 0 || outputLimit < 0) return false;
  if (inputSize == 0) return true;
  return Run(inputSize, outputLimit, readIn, writeOut, progress, &TCocotteEncode::EncodeBlocks);
}

bool TCocotteEncode::EncodeBlocks() {
  while (bytesRead_ < inputSize_) {
    ReadInBuffer();
    const int transformed = n_ + kIndexBytes;
    if (!bwt_->Encode(inputBlock_.get(), transform_.get(), n_)) return false;
    if (!mtf_->Encode(transform_.get(), transformed)) return false;
    // With room for n + 1 bytes the coder fails exactly when its result
    // would not be smaller than the stored form.
    uint8_t* payload = outputBlock_.get() + kHeaderBytes;
    if (range_->Encode({transform_.get(), size_t(transformed)}, {payload, size_t(transformed - 1)})) {
      p_ = range_->GetResultSize() + kHeaderBytes;
    } else {
      std::memcpy(payload, transform_.get(), size_t(transformed));
      p_ = transformed + kHeaderBytes;
      if (!range_->Reset()) return false;
    }
    StoreLE16(outputBlock_.get(), uint16_t(p_));
    StoreLE16(outputBlock_.get() + 2, uint16_t(n_));
    if (int64_t(bytesWritten_) + p_ > outputLimit_) return false;
    bytesWritten_ += p_;
    WriteOutBuffer();
    ProgressCallBack();
  }
  return true;
}

void TCocotteEncode::ReadInBuffer() {
  n_ = inputSize_ - bytesRead_ < blockSize_ ? inputSize_ - bytesRead_ : blockSize_;
  if (!readIn_(inputBlock_.get(), n_)) throw Exception("ReadBuffer Error");
  bytesRead_ += n_;
}

void TCocotteEncode::WriteOutBuffer() {
  if (!writeOut_(outputBlock_.get(), p_)) throw Exception("WriteBuffer Error");
  handedOut_ += p_;
}

TCocotteDecode::~TCocotteDecode() { ReleaseBuffer(); }

bool TCocotteDecode::CreateBuffer() {
  return MakeBuffers(kDecodeInputBytes, kMaxBlockBytes + kIndexBytes, kMaxBlockBytes);
}

bool TCocotteDecode::Decode(int inputSize, int outputLimit, const TCodecReadIn& readIn, const TCodecWriteOut& writeOut,
                            const TCodecProgress& progress) {
  if (inputSize < 0 || outputLimit < 0) return false;
  if (inputSize == 0) return outputLimit == 0;
  return Run(inputSize, outputLimit, readIn, writeOut, progress, &TCocotteDecode::DecodeBlocks);
}

bool TCocotteDecode::DecodeBlocks() {
  while (bytesRead_ < inputSize_) {
    if (!ReadInBuffer()) return false;
    const int transformed = n_ + kIndexBytes;
    const uint8_t* payload = inputBlock_.get() + kHeaderBytes;
    if (p_ == n_ + kStoredExtra) {
      std::memcpy(transform_.get(), payload, size_t(transformed));
      if (!range_->Reset()) return false;
    } else if (!range_->DecodeExact({payload, size_t(p_ - kHeaderBytes)},
                                    {transform_.get(), size_t(transformed)})) {
      return false;
    }
    if (!mtf_->Decode(transform_.get(), transformed)) return false;
    if (!bwt_->Decode(transform_.get(), outputBlock_.get(), transformed)) return false;
    if (int64_t(bytesWritten_) + n_ > outputLimit_) n_ = outputLimit_ - bytesWritten_;
    bytesWritten_ += n_;
    WriteOutBuffer();
    ProgressCallBack();
    if (bytesWritten_ >= outputLimit_) return true;
  }
  return false;
}

// Reads one block. Its header is checked before anything else: the block
// must lie within the input, hold 1 .. 32768 bytes, and be no larger than
// its stored form.
bool TCocotteDecode::ReadInBuffer() {
  const int left = inputSize_ - bytesRead_;
  if (left < kHeaderBytes) return false;
  uint8_t* block = inputBlock_.get();
  if (!readIn_(block, kHeaderBytes)) throw Exception("ReadBuffer Error");
  p_ = LoadLE16(block);
  n_ = LoadLE16(block + 2);
  if (p_ < kHeaderBytes || p_ > left || n_ < 1 || n_ > kMaxBlockBytes || p_ > n_ + kStoredExtra) return false;
  if (p_ > kHeaderBytes && !readIn_(block + kHeaderBytes, p_ - kHeaderBytes)) {
    throw Exception("ReadBuffer Error");
  }
  bytesRead_ += p_;
  return true;
}

void TCocotteDecode::WriteOutBuffer() {
  if (!writeOut_(outputBlock_.get(), n_)) throw Exception("WriteBuffer Error");
  handedOut_ += n_;
}
