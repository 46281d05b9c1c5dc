// libjpeg ends a decode on a fatal error by calling the error manager's
// exit hook, which must not return; ours records the library's message
// and longjmps. So, as with libpng, everything one call owns lives in one
// context (TJpegCall) in the calling C++ frame, each library operation
// runs in a small guarded function that holds the setjmp, and the steps
// and callbacks keep only trivially destructible locals. The source
// manager's callbacks are noexcept: a stream's exception is recorded and
// ends the decode through the same jump. Afterwards the context's
// destructor destroys the decompressor and frees the buffers; a recorded
// game-ending exception is raised again; anything else is false.
//
// The size of the picture is checked between reading the header and
// starting the decompressor, and the library's memory for a progressive
// picture is held to the picture-bytes cap, so a forged frame fails before
// it costs memory.
#include "media/pictures/Zojpeg.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <exception>

#include <jpeglib.h>

#include "core/base/Zolimits.h"
#include "rtl/Types.h"

namespace {

using zopicture::Fail;

constexpr size_t kSourceBufferBytes = 4096;
constexpr size_t kTextRoom = 200;
constexpr JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

constexpr const char* kLibraryError = "LoadJpeg Error";
constexpr const char* kEmptyInput = "Jpeg Error. Imput empty.";
constexpr const char* kAllocError = "LoadJpeg32 MemoryAllocError";

struct TJpegCall;

struct TJpegSource {
  jpeg_source_mgr pub;
  TJpegCall* call;
  bool firstFill;
  JOCTET buffer[kSourceBufferBytes];
};

// Everything one decode owns, and how it failed.
struct TJpegCall {
  jpeg_decompress_struct info{};
  jpeg_error_mgr error{};
  jmp_buf jump;
  TJpegSource source{};
  TStream* stream = nullptr;
  // Our own failure text when the source ended the decode; the library's
  // formatted message when the library did.
  char text[kTextRoom] = {};
  char detail[JMSG_LENGTH_MAX] = {};
  int warnings = 0;
  std::exception_ptr exception;

  TPixFormat format = pfNone;
  uint8_t* picture = nullptr;  // the output block, owned by the caller's frame
  uint8_t* row = nullptr;      // one row of blue, green, red

  TJpegCall() = default;
  TJpegCall(const TJpegCall&) = delete;
  TJpegCall& operator=(const TJpegCall&) = delete;
  // Safe also when the decompressor was never created: its memory
  // manager is then null.
  ~TJpegCall() {
    jpeg_destroy_decompress(&info);
    GlobalHeapFree(row);
  }
};

TJpegCall& CallOf(j_common_ptr info) { return *static_cast<TJpegCall*>(info->client_data); }

void CopyText(char* to, const char* text) noexcept {
  if (to[0] != 0) return;  // the first cause is kept
  std::strncpy(to, text, kTextRoom - 1);
}

[[noreturn]] void JpegErrorExit(j_common_ptr info) noexcept {
  TJpegCall& call = CallOf(info);
  (*info->err->format_message)(info, call.detail);
  std::longjmp(call.jump, 1);
}

// Warnings and traces are counted, never printed.
void JpegOutputMessage(j_common_ptr info) noexcept { ++CallOf(info).warnings; }

void SourceInit(j_decompress_ptr info) noexcept {
  reinterpret_cast<TJpegSource*>(info->src)->firstFill = true;
}

boolean SourceFill(j_decompress_ptr info) noexcept {
  TJpegSource& source = *reinterpret_cast<TJpegSource*>(info->src);
  TJpegCall& call = *source.call;
  int64_t got = 0;
  bool raised = false;
  try {
    got = call.stream->Read(source.buffer, int64_t(kSourceBufferBytes));
  } catch (const Exception& e) {
    call.exception = std::current_exception();
    CopyText(call.text, e.Message.c_str());
    raised = true;
  } catch (...) {
    call.exception = std::current_exception();
    raised = true;
  }
  if (raised) {
    CopyText(call.text, "Jpeg Error. Read Error.");
    std::longjmp(call.jump, 1);
  }
  if (got <= 0) {
    if (source.firstFill) {
      CopyText(call.text, kEmptyInput);
      std::longjmp(call.jump, 1);
    }
    std::memcpy(source.buffer, kEndOfImage, sizeof kEndOfImage);
    got = sizeof kEndOfImage;
  }
  source.pub.next_input_byte = source.buffer;
  source.pub.bytes_in_buffer = size_t(got);
  source.firstFill = false;
  return TRUE;
}

void SourceSkip(j_decompress_ptr info, long count) noexcept {
  if (count <= 0) return;
  jpeg_source_mgr& pub = *info->src;
  size_t left = size_t(count);
  while (left > pub.bytes_in_buffer) {
    left -= pub.bytes_in_buffer;
    SourceFill(info);
  }
  pub.next_input_byte += left;
  pub.bytes_in_buffer -= left;
}

void SourceTerm(j_decompress_ptr) noexcept {}

// Runs one step under the error manager's jump. The frame holds no object.
using TJpegStep = void (*)(TJpegCall&);
bool Guarded(TJpegCall& call, TJpegStep step) {
  if (setjmp(call.jump)) return false;
  step(call);
  return true;
}

// The steps. Locals are trivially destructible: the library may jump out.

void CreateStep(TJpegCall& call) {
  jpeg_create_decompress(&call.info);
  call.source.call = &call;
  call.source.pub.init_source = SourceInit;
  call.source.pub.fill_input_buffer = SourceFill;
  call.source.pub.skip_input_data = SourceSkip;
  call.source.pub.resync_to_restart = jpeg_resync_to_restart;
  call.source.pub.term_source = SourceTerm;
  call.info.src = &call.source.pub;
}

void ReadHeaderStep(TJpegCall& call) { jpeg_read_header(&call.info, TRUE); }

void AbortStep(TJpegCall& call) { jpeg_abort_decompress(&call.info); }

void StartStep(TJpegCall& call) {
  // Blue, green, red: the order of the row converters' triples.
  call.info.out_color_space = JCS_EXT_BGR;
  call.info.mem->max_memory_to_use = long(zolimits::Limits().PictureBytes);
  jpeg_start_decompress(&call.info);
}

void ReadRowsStep(TJpegCall& call) {
  const TRowConvertProc convert = _RGBTRIPLEcpyToProcTable[call.format];
  const size_t stride = size_t(call.info.output_width) * _FormatAndDepthTable[call.format];
  JSAMPROW rows[1] = {call.row};
  while (call.info.output_scanline < call.info.output_height) {
    const JDIMENSION y = call.info.output_scanline;
    // Our source never suspends, so no row means a broken decode.
    if (jpeg_read_scanlines(&call.info, rows, 1) != 1) {
      CopyText(call.text, kLibraryError);
      std::longjmp(call.jump, 1);
    }
    convert(call.picture + size_t(y) * stride, call.row, call.info.output_width);
  }
  jpeg_finish_decompress(&call.info);
}

// Records why a guarded step failed; a stream's game-ending exception is
// raised again (the context is released on the way out).
bool StepFailed(TJpegCall& call) {
  zopicture::RaiseIfGameStop(call.exception);
  if (call.text[0] != 0) return Fail(call.text, call.detail);
  return Fail(kLibraryError, call.detail);
}

}  // namespace

bool LoadJpeg(TStream* stream, unsigned char** pixels, int* width, int* height, TPixFormat format,
              size_t pixelsCapacity) {
  zopicture::ClearFailure();
  if (!stream || format < pf16_565 || format > pf32_8888) return Fail("LoadJpeg Error:Argument");

  TJpegCall call;
  call.stream = stream;
  call.format = format;
  call.info.err = jpeg_std_error(&call.error);
  call.error.error_exit = JpegErrorExit;
  call.error.output_message = JpegOutputMessage;
  call.info.client_data = &call;
  if (!Guarded(call, CreateStep)) return StepFailed(call);
  if (!Guarded(call, ReadHeaderStep)) return StepFailed(call);

  const int64_t w = call.info.image_width;
  const int64_t h = call.info.image_height;
  if (width) *width = int(w);
  if (height) *height = int(h);
  const int bytesPerPixel = _FormatAndDepthTable[format];
  const int64_t pictureBytes = zopicture::PictureBytes(w, h, bytesPerPixel);
  if (pictureBytes < 0) return Fail("LoadJpeg Error:Size.Not Support");
  if (!pixels) {
    if (!Guarded(call, AbortStep)) return StepFailed(call);
    return true;
  }

  zopicture::TOutputBlock out(pixels, pixelsCapacity, "LoadJpeg");
  try {
    // A caller's block that is too small is refused before decoding.
    if (*pixels) out.Prepare(pictureBytes, kAllocError);
  } catch (const Exception& e) {
    return Fail(e.Message);
  }
  if (!Guarded(call, StartStep)) return StepFailed(call);
  if (call.info.output_width != call.info.image_width || call.info.output_height != call.info.image_height ||
      call.info.output_components != 3) {
    return Fail(kLibraryError);
  }
  call.row = static_cast<uint8_t*>(GlobalHeapAlloc(size_t(w) * 3));
  if (!call.row) return Fail(kAllocError);
  try {
    call.picture = out.Prepare(pictureBytes, kAllocError);
  } catch (const Exception& e) {
    return Fail(e.Message);
  }
  if (!Guarded(call, ReadRowsStep)) return StepFailed(call);
  out.Keep();
  return true;
}
