// Picture loading. Each routine raises its failure texts inside a try
// block and turns them into false at its end, deleting what it made; the
// stream sits in a guard that closes it on every path. The game's own end
// (EGameStop) is passed on after the same clean-up.
#include "game/shell/assets/Pictures.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <utility>

#include "game/shell/GameGlobals.h"
#include "game/shell/assets/GnyKey.h"
#include "game/shell/records/FailureNote.h"
#include "game/shell/records/GameRecords.h"
#include "media/pictures/Zopng.h"
#include "rtl/Sysutils.h"

namespace {

// The key Decode hands to "LZH" pictures; atomic so a switch by SetGnyKey and a read by
// CurrentGnyKey on different threads do not race.
std::atomic<const uint8_t*> currentKey{kGnyKey.data()};

// Guards only the pictureLog receiver, not the work the receiver does.
std::mutex logLock;
// The default receiver appends each line to ErrLog; SetPictureLog swaps it.
TPictureLog pictureLog = [](const AnsiString& line) { ErrLog.Add(line); };

// Copies the receiver under the lock and calls it outside, so a receiver that itself calls
// SetPictureLog does not block on the non-recursive mutex; an empty receiver drops the line.
void Log(const AnsiString& line) {
  TPictureLog log;
  {
    std::lock_guard<std::mutex> g(logLock);
    log = pictureLog;
  }
  if (log) log(line);
}

// The failure texts the loaders raise; their catch blocks free what the call made and turn the
// text into false.
[[noreturn]] void Raise(const char* text) { throw Exception(text); }

// The open stream of one call, closed through its file manager when the
// call leaves; or a stream the caller lent, which stays open.
class TOpenFile {
 public:
  // With a null file manager or a failed Open the stream stays null and construction raises
  // "FileOpen Error", so a TOpenFile always holds a stream.
  TOpenFile(TFileMan* files, const AnsiString& name) : files_(files) {
    if (files_ != nullptr) stream_ = files_->Open(name);
    if (stream_ == nullptr) Raise("FileOpen Error");
  }
  // A lent stream is rewound to 0, so it is read from its start whatever position the caller left
  // it at.
  explicit TOpenFile(TStream* lent) : stream_(lent) {
    if (stream_ == nullptr) Raise("FileOpen Error");
    stream_->SetPosition(0);
  }
  ~TOpenFile() { Close(); }
  TOpenFile(const TOpenFile&) = delete;
  TOpenFile& operator=(const TOpenFile&) = delete;

  TStream* get() const { return stream_; }
  // Only a stream opened through a file manager is closed; for a lent one files_ is null and
  // nothing happens.
  void Close() {
    if (files_ != nullptr && stream_ != nullptr) files_->Close(stream_);
  }
  void Rewind() const { stream_->SetPosition(0); }

 private:
  TFileMan* files_ = nullptr;
  TStream* stream_ = nullptr;
};

// Creation goes through MemMan; a missing MemMan or a null result raises "Alloc Error" so the
// caller's catch frees whatever was made before.
template <class T>
T* Make() {
  T* made = MemMan != nullptr ? MemMan->CreateVCL<T>() : nullptr;
  if (made == nullptr) Raise("Alloc Error");
  return made;
}

// Takes the pointer by reference and nulls it, so a later Drop of the same variable does nothing.
template <class T>
void Drop(T*& p) {
  if (p != nullptr && MemMan != nullptr) MemMan->Delete(p);
  p = nullptr;
}

// The game's bytes per pixel, read afresh on each call.
TBitDepth PictureDepth() { return TBitDepth(PixelBytes.load()); }

// An RGBA PNG, asked only when the caller takes a plane; the stream goes
// back to its start.
bool HasAlpha(TPictureType type, const TOpenFile& file) {
  if (type != TPictureType::Png) return false;
  const bool rgba = ChkChannelPng(file.get()) == 4;
  file.Rewind();
  return rgba;
}

// Only the PNG decoder gets the plane, which may be null; None yields false just like a failed
// decode.
bool Decode(TPictureType type, TZoRGBBits* bits, TZoAlpha* alpha, TStream* s, int32_t x, int32_t y) {
  switch (type) {
    case TPictureType::Bmp:
      return bits->DrawBmpStream(s, x, y);
    case TPictureType::Jpg:
      return bits->DrawJpegStream(s, x, y);
    case TPictureType::Png:
      return bits->DrawPngStream(s, x, y, alpha);
    case TPictureType::Lzh:
      return bits->DrawGnyStream(s, x, y, CurrentGnyKey());
    case TPictureType::None:
      break;
  }
  return false;
}

}  // namespace

// Upper-cases the text after the last dot: "a.b.Png" gives Png, while "pic" (no dot) and "pic."
// (empty extension) give None.
TPictureType PictureTypeOf(const AnsiString& name) {
  const size_t dot = name.rfind('.');
  if (dot == AnsiString::npos) return TPictureType::None;
  const AnsiString ext = AsciiUpperCase(std::string_view(name).substr(dot + 1));
  if (ext == "BMP") return TPictureType::Bmp;
  if (ext == "JPG") return TPictureType::Jpg;
  if (ext == "PNG") return TPictureType::Png;
  if (ext == "LZH") return TPictureType::Lzh;
  return TPictureType::None;
}

namespace {

// OpenFile returns a TOpenFile prvalue, so its deleted copy is never needed and one body serves
// both the file-manager and the lent-stream variants.
template <class OpenFile>
bool LoadPictureWith(TZoRGBBits*& bits, TZoAlpha** alpha, const AnsiString& name, OpenFile open) {
  // Checked before the outputs are cleared, so an unknown extension leaves them as they were.
  const TPictureType type = PictureTypeOf(name);
  if (type == TPictureType::None) return false;
  bits = nullptr;
  if (alpha != nullptr) *alpha = nullptr;
  TZoRGBBits* b = nullptr;
  TZoAlpha* a = nullptr;
  try {
    TOpenFile file = open();
    b = Make<TZoRGBBits>();
    b->SetBitDepth(PictureDepth());
    // The plane is made only when the caller asks and the file is an RGBA PNG; otherwise *alpha
    // ends null.
    if (alpha != nullptr && HasAlpha(type, file)) a = Make<TZoAlpha>();
    if (!Decode(type, b, a, file.get(), 0, 0)) Raise("FileLoad Error");
    file.Close();
    // Outputs are written only after a full decode, so on false both stay null.
    bits = b;
    if (alpha != nullptr) *alpha = a;
    return true;
  } catch (const EGameStop&) {
    Drop(b);
    Drop(a);
    throw;
  } catch (const std::exception&) {
    Drop(b);
    Drop(a);
    return false;
  }
}

template <class OpenFile>
bool LoadPictureIntoWith(TZoRGBBits* bits, TZoAlpha* alpha, const AnsiString& name, int32_t x, int32_t y,
                         OpenFile open) {
  const TPictureType type = PictureTypeOf(name);
  // Nothing is made here, so the catch paths have nothing to free; the file's destructor closes
  // the stream.
  if (type == TPictureType::None || bits == nullptr) return false;
  try {
    TOpenFile file = open();
    // The caller's plane goes to the decoder only for an RGBA PNG and is left untouched otherwise.
    TZoAlpha* plane = alpha != nullptr && HasAlpha(type, file) ? alpha : nullptr;
    if (!Decode(type, bits, plane, file.get(), x, y)) Raise("FileLoad Error");
    return true;
  } catch (const EGameStop&) {
    throw;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

bool LoadPicture(TZoRGBBits*& bits, TZoAlpha** alpha, const AnsiString& name, TFileMan* files) {
  if (LoadPictureWith(bits, alpha, name, [&] { return TOpenFile(files, name); })) return true;
  // Only the file-manager variants note the failing name; the stream variants just return false.
  NoteFailedFile(name, files);
  return false;
}

bool LoadPictureFrom(TZoRGBBits*& bits, TZoAlpha** alpha, const AnsiString& name, TStream* stream) {
  return LoadPictureWith(bits, alpha, name, [&] { return TOpenFile(stream); });
}

bool LoadPictureInto(TZoRGBBits* bits, TZoAlpha* alpha, const AnsiString& name, int32_t x, int32_t y,
                     TFileMan* files) {
  if (LoadPictureIntoWith(bits, alpha, name, x, y, [&] { return TOpenFile(files, name); })) return true;
  NoteFailedFile(name, files);
  return false;
}

bool LoadPictureIntoFrom(TZoRGBBits* bits, TZoAlpha* alpha, const AnsiString& name, int32_t x, int32_t y,
                         TStream* stream) {
  return LoadPictureIntoWith(bits, alpha, name, x, y, [&] { return TOpenFile(stream); });
}

bool LoadPanelPicture(TZoRGBPanel* panel, const AnsiString& name, TFileMan* files) {
  if (panel == nullptr) return false;
  TZoRGBBits* bits = nullptr;
  TZoAlpha* alpha = nullptr;
  if (!LoadPicture(bits, &alpha, name, files)) return false;
  // The panel takes the pointers, and FreePanelPicture is what deletes them later.
  panel->SetImage(bits);
  panel->SetMaskMode(alpha != nullptr ? 1 : 0);
  if (alpha != nullptr) panel->SetAlpha(alpha);
  return true;
}

bool CreateBlankPicture(TZoRGBPanel* panel, int32_t w, int32_t h, TMaskMode mask) {
  if (panel == nullptr) return false;
  TZoRGBBits* b = nullptr;
  TZoAlpha* a = nullptr;
  try {
    b = Make<TZoRGBBits>();
    // Only mask mode 1 gets a plane; other modes are stored on the panel as given.
    if (mask == 1) a = Make<TZoAlpha>();
    b->SetBitDepth(PictureDepth());
    b->SetWidth(w);
    b->SetHeight(h);
    // The size is checked after both objects exist so the catch frees them; 0 x 10, for example,
    // raises "ZoRGBBits Init Error".
    if (w < 1 || h < 1 || !b->Create()) Raise("ZoRGBBits Init Error");
    if (a != nullptr) {
      a->SetWidth(w);
      a->SetHeight(h);
      if (!a->Create()) Raise("ZoAlpha Init Error");
      // A new plane of the game starts fully transparent.
      a->Fill(0);
    }
  } catch (const EGameStop&) {
    Drop(b);
    Drop(a);
    throw;
  } catch (const std::exception&) {
    Drop(b);
    Drop(a);
    return false;
  }
  // The panel is touched only on success, so a failure leaves its old picture in place.
  panel->SetImage(b);
  panel->SetMaskMode(mask);
  if (a != nullptr) panel->SetAlpha(a);
  return true;
}

bool CreateBlankPanelPicture(TZoRGBPanel* panel, TMaskMode mask) {
  if (panel == nullptr) return false;
  // Uses the panel's current size, so a panel whose SizeX or SizeY is 0 gets false.
  return CreateBlankPicture(panel, panel->SizeX(), panel->SizeY(), mask);
}

void FreePanelPicture(TZoRGBPanel* panel) {
  if (panel == nullptr) return;
  if (TZoRGBBits* bits = panel->Image(); bits != nullptr) {
    // The panel's pointer is cleared before the delete so it never holds a deleted picture.
    panel->SetImage(nullptr);
    Drop(bits);
  }
  if (TZoAlpha* alpha = panel->Alpha(); alpha != nullptr) {
    panel->SetAlpha(nullptr);
    Drop(alpha);
  }
}

bool LoadParts(TZoRGBParts*& parts, const AnsiString& name, TFileMan* files, const TZoPartsData* list) {
  const TPictureType type = PictureTypeOf(name);
  if (type == TPictureType::None) return false;
  // A parts object made here stays with the caller even when the load fails later.
  if (parts == nullptr) {
    parts = MemMan != nullptr ? MemMan->CreateVCL<TZoRGBParts>() : nullptr;
    if (parts == nullptr) return false;
  }
  // Set before loading, on an existing parts object as well as a new one.
  parts->SetBitDepth(PictureDepth());
  TZoRGBBits* sheet = nullptr;
  TZoAlpha* sheetAlpha = nullptr;
  try {
    TOpenFile file(files, name);
    sheet = Make<TZoRGBBits>();
    sheet->SetBitDepth(PictureDepth());
    // Unlike LoadPicture, the channel count is probed for every PNG sheet, so an RGBA sheet always
    // passes its alpha to SetParts.
    if (HasAlpha(type, file)) sheetAlpha = Make<TZoAlpha>();
    if (!Decode(type, sheet, sheetAlpha, file.get(), 0, 0)) Raise("FileLoad Error");
    file.Close();
    // A null list makes cut false, which raises "ZoRGBParts SetParts Error".
    const bool cut = list != nullptr && (sheetAlpha != nullptr ? parts->SetParts(sheet, sheetAlpha, list)
                                                               : parts->SetParts(sheet, list));
    if (!cut) Raise("ZoRGBParts SetParts Error");
    // The sheet and its plane are deleted after cutting, on success as on failure.
    Drop(sheet);
    Drop(sheetAlpha);
    return true;
  } catch (const EGameStop&) {
    Drop(sheet);
    Drop(sheetAlpha);
    throw;
  } catch (const std::exception& e) {
    // An open failure, for example, logs "ZoRGBLoad FileOpen Error".
    Log(AnsiString("ZoRGBLoad ") + e.what());
    NoteFailedFile(name, files);
    Drop(sheet);
    Drop(sheetAlpha);
    return false;
  }
}

void ShowPart(TZoRGBPanel* panel, TZoRGBParts* parts, const TPartPlace& place) {
  if (panel == nullptr) return;
  panel->SetOffsetX(place.X);
  panel->SetOffsetY(place.Y);
  // The offset is set even when no part is shown; a negative Part, null parts or a missing image
  // only moves the panel.
  if (parts == nullptr || place.Part < 0) return;
  TZoRGBBits* image = parts->GetImage(place.Part);
  if (image == nullptr) return;
  TZoAlpha* alpha = parts->GetAlpha(place.Part);
  panel->SetImage(image);
  panel->SetAlpha(alpha);
  panel->SetMaskMode(alpha != nullptr ? 1 : 0);
  // The width is the whole part's; the height below is per frame, e.g. 64 high with pattern 4
  // gives 16, and pattern 0 gives 64.
  panel->SetSizeX(image->Width());
  // The frames stand one below the other; a count below 1 counts as one.
  panel->SetSizeY(image->Height() / std::max(1, parts->GetPattern(place.Part)));
}

void SetGnyKey(int kind) {
  // Kinds 0 and 1 both select kGnyKey; any other kind keeps the current key.
  if (kind == 0 || kind == 1) currentKey = kGnyKey.data();
}

const uint8_t* CurrentGnyKey() { return currentKey.load(); }

// Swaps under the same lock Log copies under and returns the old receiver; an empty one makes Log
// drop later lines.
TPictureLog SetPictureLog(TPictureLog log) {
  std::lock_guard<std::mutex> g(logLock);
  return std::exchange(pictureLog, std::move(log));
}
