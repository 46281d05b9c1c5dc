/*
 * Clipboard runs image and text requests on the UI thread through ui_.Invoke, copying the caller's
 * pixels and keeping results in shared slots, and converts text read there from UTF-8 to CP932.
 * MemoryClipboard keeps text, the last image, its size and a count of stored images behind one
 * mutex, and can be told to refuse images.
 */
#include "plat/Clipboard.h"

#include "plat/Ui.h"
#include "rtl/Sysutils.h"

namespace plat {

Clipboard::~Clipboard() = default;

bool Clipboard::SetImage(const uint8_t* bgr24, int32_t w, int32_t h) {
  // A null buffer or a non-positive side is rejected before any copy; the copy is w*h*3 bytes, so
  // a 4x2 image takes 24.
  if (bgr24 == nullptr || w <= 0 || h <= 0) return false;
  // The copy lives in the job: a caller that stopped waiting leaves it
  // nothing dangling.
  auto pixels = std::make_shared<std::vector<uint8_t>>(bgr24, bgr24 + size_t(w) * size_t(h) * 3);
  auto ok = std::make_shared<bool>(false);
  // False when the loop is not running or the job never started within kWaitMs.
  if (!ui_.Invoke([this, pixels, ok, w, h] { *ok = SetImageNow(*pixels, w, h); }, kWaitMs)) return false;
  return *ok;
}

std::string Clipboard::GetText(uint32_t timeoutMs) {
  auto text = std::make_shared<std::string>();
  if (!ui_.Invoke([this, text] { *text = GetTextNow(); }, timeoutMs)) return {};
  AnsiString cp932;
  // Text with no CP932 form yields an empty string, as does a failed Invoke.
  if (!Utf8ToCp932Strict(*text, cp932)) return {};
  return cp932;
}

void MemoryClipboard::RefuseImages(bool refuse) {
  std::lock_guard<std::mutex> g(mutex_);
  refuse_ = refuse;
}

void MemoryClipboard::SetText(const std::string& utf8) {
  std::lock_guard<std::mutex> g(mutex_);
  text_ = utf8;
}

bool MemoryClipboard::HasImage() const {
  std::lock_guard<std::mutex> g(mutex_);
  return !image_.empty();
}

std::vector<uint8_t> MemoryClipboard::Image() const {
  std::lock_guard<std::mutex> g(mutex_);
  return image_;
}

int32_t MemoryClipboard::ImageWidth() const {
  std::lock_guard<std::mutex> g(mutex_);
  return w_;
}

int32_t MemoryClipboard::ImageHeight() const {
  std::lock_guard<std::mutex> g(mutex_);
  return h_;
}

int MemoryClipboard::ImagesSet() const {
  std::lock_guard<std::mutex> g(mutex_);
  return count_;
}

bool MemoryClipboard::SetImageNow(const std::vector<uint8_t>& bgr24, int32_t w, int32_t h) {
  std::lock_guard<std::mutex> g(mutex_);
  // A refused image leaves the stored image, size and count unchanged.
  if (refuse_) return false;
  image_ = bgr24;
  w_ = w;
  h_ = h;
  ++count_;
  return true;
}

std::string MemoryClipboard::GetTextNow() {
  std::lock_guard<std::mutex> g(mutex_);
  return text_;
}

}  // namespace plat
