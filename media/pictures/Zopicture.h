// What the picture decoders and the PNG saver share: the record of the
// last failure on this thread, the checks of picture sizes against the
// picture caps, and the output blocks a decoder fills for its caller.
// Serves Zopng, Zobmp, Zojpeg and Zogny.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>

#include "rtl/Sysutils.h"

// The last failure of a picture decoder or of the saver on this thread:
// the failure's own short text ("LoadBmp MemoryAllocError", "Png Error.
// Read Error.") and, for an error inside libpng or libjpeg, the library's
// message. Every call starts by clearing it, so a success leaves it empty.
// Nothing shows or prints it.
struct TPictureFailure {
  AnsiString Text;
  AnsiString Detail;
};
const TPictureFailure& LastPictureFailure();

namespace zopicture {

void ClearFailure();
// Records the failure and returns false, for `return Fail(...)`.
bool Fail(AnsiString text, AnsiString detail = {});

// Bytes of a width x height block of bytesPerPixel-byte pixels, computed
// in 64 bits; -1 when a side is outside 1..PictureSide or the bytes are
// over PictureBytes.
int64_t PictureBytes(int64_t width, int64_t height, int64_t bytesPerPixel);
// True when bytes fits the picture-bytes cap (and is not negative).
bool WithinPictureCap(int64_t bytes);

// Raises a recorded exception again when it ends the game; any other
// recorded exception is dropped (its call fails as usual).
void RaiseIfGameStop(const std::exception_ptr& recorded);

// Runs a decoder's body under its catch-all: the texts it raises itself
// and any stream error become its false, with the text recorded; a
// game-ending exception passes.
template <class Body>
bool Guard(const char* name, Body body) {
  try {
    return body();
  } catch (EGameStop&) {
    throw;
  } catch (const Exception& e) {
    return Fail(e.Message);
  } catch (...) {
    return Fail(AnsiString(name) + " Error");
  }
}

// A block handed to the caller through the address of its pointer
// variable. With a null variable Prepare allocates the block from the
// global heap and stores it there; with a block in the variable it checks
// the caller's capacity instead. Unless Keep was called, the destructor
// frees a block it allocated and sets the variable back to null; a block
// of the caller stays the caller's. A null variable address means the
// caller wants no block.
class TOutputBlock {
 public:
  // name is the decoder's, for the failure texts ("LoadBmp").
  TOutputBlock(uint8_t** variable, size_t capacity, const char* name)
      : variable_(variable), capacity_(capacity), name_(name) {}
  ~TOutputBlock();
  TOutputBlock(const TOutputBlock&) = delete;
  TOutputBlock& operator=(const TOutputBlock&) = delete;

  bool Wanted() const { return variable_ != nullptr; }
  // Raises Exception with allocError when the allocation fails, and with
  // "<name> Error:Buffer Size" when the caller's block is smaller than
  // bytes. Nothing is written either way.
  uint8_t* Prepare(int64_t bytes, const char* allocError);
  uint8_t* Block() const { return variable_ ? *variable_ : nullptr; }
  void Keep() { kept_ = true; }

 private:
  uint8_t** variable_;
  size_t capacity_;
  const char* name_;
  bool allocated_ = false;
  bool kept_ = false;
};

// A working buffer from the global heap, freed when it goes.
class THeapBlock {
 public:
  THeapBlock() = default;
  ~THeapBlock();
  THeapBlock(const THeapBlock&) = delete;
  THeapBlock& operator=(const THeapBlock&) = delete;

  // Raises Exception with allocError when the allocation fails. The block
  // holds what the heap left in it unless zero is set.
  uint8_t* Allocate(int64_t bytes, const char* allocError, bool zero = false);
  uint8_t* Get() const { return block_; }

 private:
  uint8_t* block_ = nullptr;
};

}  // namespace zopicture
