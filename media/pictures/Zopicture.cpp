/*
 * Keeps each thread's last picture failure and the helpers the decoders share: a size check
 * against the picture caps, a filter that rethrows only game-ending exceptions, and two heap
 * blocks freed on scope exit.
 */
#include "media/pictures/Zopicture.h"

#include <cstring>
#include <utility>

#include "core/base/Zolimits.h"
#include "rtl/Types.h"

namespace {

// Being thread_local, a failure on one thread never overwrites another thread's record.
thread_local TPictureFailure lastFailure;

}  // namespace

const TPictureFailure& LastPictureFailure() { return lastFailure; }

namespace zopicture {

void ClearFailure() {
  lastFailure.Text.clear();
  lastFailure.Detail.clear();
}

bool Fail(AnsiString text, AnsiString detail) {
  lastFailure.Text = std::move(text);
  lastFailure.Detail = std::move(detail);
  return false;
}

int64_t PictureBytes(int64_t width, int64_t height, int64_t bytesPerPixel) {
  const int64_t side = zolimits::Limits().PictureSide;
  const int64_t cap = zolimits::Limits().PictureBytes;
  if (width < 1 || height < 1 || width > side || height > side || bytesPerPixel < 1) return -1;
  // Divide before multiplying, so no cap makes the product overflow.
  if (width > cap / height / bytesPerPixel) return -1;
  // Example: with a cap of 16,000,000, height 2000 and 4 bytes a pixel, the bound is 16,000,000 /
  // 2000 / 4 = 2000, so width 2000 gives exactly 16,000,000 and width 2001 was refused above.
  return width * height * bytesPerPixel;
}

bool WithinPictureCap(int64_t bytes) { return bytes >= 0 && bytes <= zolimits::Limits().PictureBytes; }

void RaiseIfGameStop(const std::exception_ptr& recorded) {
  if (!recorded) return;
  try {
    std::rethrow_exception(recorded);
  } catch (EGameStop&) {
    throw;
  } catch (...) {
  }
}

TOutputBlock::~TOutputBlock() {
  // A caller's own block is never freed, and neither is a block already passed on by Keep.
  if (allocated_ && !kept_) {
    GlobalHeapFree(*variable_);
    *variable_ = nullptr;
  }
}

uint8_t* TOutputBlock::Prepare(int64_t bytes, const char* allocError) {
  if (*variable_) {
    if (bytes < 0 || uint64_t(bytes) > capacity_) throw Exception(AnsiString(name_) + " Error:Buffer Size");
    return *variable_;
  }
  void* block = bytes < 0 ? nullptr : GlobalHeapAlloc(size_t(bytes));
  if (!block) throw Exception(allocError);
  *variable_ = static_cast<uint8_t*>(block);
  allocated_ = true;
  return *variable_;
}

THeapBlock::~THeapBlock() { GlobalHeapFree(block_); }

uint8_t* THeapBlock::Allocate(int64_t bytes, const char* allocError, bool zero) {
  // Frees any earlier block first, so calling Allocate again replaces the block rather than
  // leaking it.
  GlobalHeapFree(block_);
  block_ = bytes < 0 ? nullptr : static_cast<uint8_t*>(GlobalHeapAlloc(size_t(bytes)));
  if (!block_) throw Exception(allocError);
  if (zero) std::memset(block_, 0, size_t(bytes));
  return block_;
}

}  // namespace zopicture
