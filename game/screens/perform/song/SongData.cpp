/*
 * Whole reads under a cap are built once on the virtual Open, Close and SizeOf, so both sources
 * share them. The file-manager source forwards each call to a manager it does not own; with no
 * manager, every name is missing and nothing is listed. The memory source looks a name up in the
 * added files, then the endings, then the fallback, and counts each open with the bytes it copies
 * out.
 */
#include "game/screens/perform/song/SongData.h"

#include "rtl/PathResolver.h"

bool TSongData::ReadWhole(const AnsiString& name, int64_t cap, AnsiString& out) {
  // A size known to be above cap is refused before the file is opened; -1 means unknown, and the
  // stream's own size decides.
  const int64_t known = SizeOf(name);
  if (known > cap) return false;
  TStream* stream = Open(name);
  if (stream == nullptr) return false;
  bool ok = false;
  try {
    // The size counts from the current position, which Open leaves at the start.
    const int64_t size = stream->Size() - stream->Position();
    if (size >= 0 && size <= cap) {
      AnsiString text(size_t(size), '\0');
      ok = stream->Read(text.data(), size) == size;
      if (ok) out = std::move(text);
    }
  } catch (const EGameStop&) {
    // EGameStop still gives the stream back before it passes on; other standard exceptions only
    // make the read fail, and out is left as it was.
    Close(stream);
    throw;
  } catch (const std::exception&) {
    ok = false;
  }
  Close(stream);
  return ok;
}

TMemoryStream* TSongData::ReadStream(const AnsiString& name, int64_t cap) {
  AnsiString bytes;
  if (!ReadWhole(name, cap, bytes)) return nullptr;
  auto* stream = new TMemoryStream();
  try {
    stream->WriteBuffer(bytes.data(), int64_t(bytes.size()));
    stream->SetPosition(0);
  } catch (...) {
    delete stream;
    throw;
  }
  return stream;
}

bool TFileManSongData::Exists(const AnsiString& name) { return files_ != nullptr && files_->FileIsExist(name); }

TStream* TFileManSongData::Open(const AnsiString& name) {
  if (files_ == nullptr) return nullptr;
  TStream* stream = files_->Open(name);
  if (stream != nullptr) stream->SetPosition(0);
  return stream;
}

void TFileManSongData::Close(TStream*& stream) {
  if (stream == nullptr) return;
  if (files_ != nullptr) {
    files_->Close(stream);
  } else {
    // With no manager to give it back to, the stream is deleted here.
    delete stream;
    stream = nullptr;
  }
}

std::vector<AnsiString> TFileManSongData::List(int max, size_t maxBytes) {
  std::vector<AnsiString> names;
  if (files_ == nullptr) return names;
  files_->FindFirst("*");
  // The count is checked before FindNext, so at most max names are taken; a long name is still
  // consumed and passed over.
  for (AnsiString name; int(names.size()) < max && files_->FindNext(name);) {
    if (name.size() <= maxBytes) names.push_back(name);
  }
  // Ends the search, so that the next one starts afresh.
  files_->FindFirst("");
  return names;
}

bool TFileManSongData::KeptInMemory() const { return files_ != nullptr && files_->ChkIsPack(); }

int64_t TFileManSongData::SizeOf(const AnsiString& name) {
  if (files_ == nullptr || !files_->ChkIsPack()) return -1;
  TZoPack* pack = files_->GetPack();
  const int index = pack->CheckFileName(name.c_str());
  // Only a pack gives a size without opening, so a folder answers -1. The size is taken as
  // unsigned 32 bits, so it is never negative.
  return index < 0 ? -1 : int64_t(uint32_t(pack->GetFileSize(index)));
}

void TMemorySongData::Add(const AnsiString& name, std::string bytes) {
  files_.emplace_back(name, std::move(bytes));
}

void TMemorySongData::AddEnding(const AnsiString& ending, std::string bytes) {
  endings_.emplace_back(AsciiUpperCase(ending), std::move(bytes));
}

// An exact folded name wins in added order, then the first matching ending, then the fallback;
// with the ending ".WAV", "a.wav" folds to "A.WAV" and matches.
const std::string* TMemorySongData::Find(const AnsiString& name) const {
  if (!IsSafeDataName(name)) return nullptr;
  const AnsiString folded = AsciiUpperCase(name);
  for (const auto& [n, bytes] : files_) {
    if (AsciiUpperCase(n) == folded) return &bytes;
  }
  for (const auto& [ending, bytes] : endings_) {
    if (folded.size() >= ending.size() && folded.compare(folded.size() - ending.size(), ending.size(), ending) == 0)
      return &bytes;
  }
  return hasFallback_ ? &fallback_ : nullptr;
}

bool TMemorySongData::Exists(const AnsiString& name) { return Find(name) != nullptr; }

TStream* TMemorySongData::Open(const AnsiString& name) {
  const std::string* bytes = Find(name);
  if (bytes == nullptr) return nullptr;
  auto* stream = new TMemoryStream();
  stream->WriteBuffer(bytes->data(), int64_t(bytes->size()));
  stream->SetPosition(0);
  // A file opened twice counts twice; SizeOf finds a file without counting it.
  bytesOpened_ += int64_t(bytes->size());
  ++openCount_;
  return stream;
}

void TMemorySongData::Close(TStream*& stream) {
  delete stream;
  stream = nullptr;
}

std::vector<AnsiString> TMemorySongData::List(int max, size_t maxBytes) {
  std::vector<AnsiString> names;
  for (const auto& entry : files_) {
    if (int(names.size()) >= max) break;
    // Only added files are listed, never endings or the fallback.
    if (!entry.first.empty() && entry.first.size() <= maxBytes) names.push_back(entry.first);
  }
  return names;
}

int64_t TMemorySongData::SizeOf(const AnsiString& name) {
  const std::string* bytes = Find(name);
  return bytes == nullptr ? -1 : int64_t(bytes->size());
}
