/*
 * Keeps an 8-bit alpha plane in DIB storage and lends out its one drawing context. CreateDIB
 * builds a header with a 256-entry grey table and asks zodib::Make for zeroed rows. Create and
 * Resize then put the returned block, top-row pointer and signed pitch into the base plane's bits_
 * and pitch_. Release takes back a context that is out before freeing the storage, so the context
 * is detached first. Direction can change only while the plane is not created, because the top row
 * and the sign of the pitch are fixed when the storage is made.
 */
#include "media/text/Zoalphadib.h"

#include "rtl/Types.h"

TZoAlphaDib::TZoAlphaDib(TComponent* AOwner) : TZoAlpha(AOwner), context_(this) {}

TZoAlphaDib::~TZoAlphaDib() {
  // The qualified call runs this class's Release directly: it takes back the context and frees the
  // storage while the members still exist.
  if (created_) TZoAlphaDib::Release();
}

void TZoAlphaDib::SetDirection(TDIBDirection value) {
  if (!created_) direction_ = value;
}

bool TZoAlphaDib::CreateDIB(int32_t w, int32_t h, TZoDibPtr* dib, uint8_t** topRow, int32_t* pitch) {
  // One byte per pixel, with rows rounded to 4 bytes: w = 5 gives (5 + 3) & ~3 = 8. A result of -1
  // means the caps refused the size.
  const int64_t stride = zodib::Stride(w, h, 1);
  if (stride < 0) return false;
  std::vector<uint8_t> header = zodib::MakeHeader(kHeaderBytes, w, h, direction_, 8, zodib::kBiRgb, stride);
  // ClrUsed 256 says the table after the 40-byte information header has all 256 entries; 40 + 256
  // * 4 = 1064 = kHeaderBytes.
  StoreLE32(header.data() + zodib::kOffClrUsed, 256);
  for (int i = 0; i < 256; ++i) {
    uint8_t* entry = header.data() + zodib::kInfoHeaderBytes + 4 * i;
    // Entry i has blue, green and red all equal to i and its fourth byte left 0, so pixel value i
    // reads as grey level i.
    entry[0] = entry[1] = entry[2] = uint8_t(i);
  }
  return zodib::Make(w, h, 1, direction_, std::move(header), dib, topRow, pitch);
}

bool TZoAlphaDib::Create() {
  // An already created plane is refused rather than rebuilt. The size comes from width_ and
  // height_, which Resize records before creation.
  if (created_ || width_ < 1 || height_ < 1) return false;
  TZoDibPtr dib;
  uint8_t* top = nullptr;
  int32_t pitch = 0;
  if (!CreateDIB(width_, height_, &dib, &top, &pitch)) return false;
  // Members change only after CreateDIB has succeeded, so a failure leaves the plane uncreated
  // with nothing half set.
  dib_ = std::move(dib);
  bits_ = top;
  pitch_ = pitch;
  created_ = true;
  return true;
}

void TZoAlphaDib::Release() {
  if (!created_) return;
  // A context still out is taken back and detached, so later calls through it return false instead
  // of writing into freed pixels.
  if (context_.Out()) ReleaseDC(context_.Context());
  dib_.reset();
  bits_ = nullptr;
  pitch_ = 0;
  created_ = false;
}

bool TZoAlphaDib::Resize(int32_t w, int32_t h) {
  if (w < 1 || h < 1) return false;
  // Before creation, Resize only records the size for Create.
  if (!created_) {
    width_ = w;
    height_ = h;
    return true;
  }
  TZoDibPtr dib;
  uint8_t* top = nullptr;
  int32_t pitch = 0;
  if (!CreateDIB(w, h, &dib, &top, &pitch)) return false;
  // The assignment frees the old storage, and the new rows are all zero, so earlier contents are
  // not carried over. On failure the old storage and size stay.
  dib_ = std::move(dib);
  bits_ = top;
  pitch_ = pitch;
  width_ = w;
  height_ = h;
  return true;
}

// Only a created plane lends its context, and only to one borrower at a time.
bool TZoAlphaDib::GetDC(TDrawContext** dc) { return created_ && context_.HandOut(dc); }

// This also works when the plane is not created: with nothing out, it returns true.
bool TZoAlphaDib::ReleaseDC(TDrawContext* dc) { return context_.TakeBack(dc); }

// Create's result is dropped, so a plane without a valid size simply stays uncreated.
void TZoAlphaDib::Loaded() { Create(); }
