// The files of one song as its loaders read them: whether a name exists,
// the file as a stream, the names it lists, and whole reads under a cap.
// The game reads through the music file manager (a pack or a folder);
// tests and fuzz targets hand in files held in memory.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/archives/Zofileman.h"
#include "rtl/Streams.h"
#include "rtl/Sysutils.h"

class TSongData {
 public:
  virtual ~TSongData() = default;

  virtual bool Exists(const AnsiString& name) = 0;
  // The named file, read from its start; null when it cannot be had. Give
  // it back with Close.
  virtual TStream* Open(const AnsiString& name) = 0;
  virtual void Close(TStream*& stream) = 0;
  // The file names in listing order, at most max of them; names longer
  // than maxBytes are passed over. Deleted pack entries, folders and
  // special files are never listed.
  virtual std::vector<AnsiString> List(int max, size_t maxBytes) = 0;
  // True when an open file is a copy held in memory (a pack entry), so that
  // keeping it open costs its size.
  virtual bool KeptInMemory() const = 0;

  // The whole file when it holds at most cap bytes; false when it is
  // missing, larger (refused before it is read) or cannot be read whole.
  bool ReadWhole(const AnsiString& name, int64_t cap, AnsiString& out);
  // The same into a new memory stream at position 0 (the caller deletes
  // it); null on failure.
  TMemoryStream* ReadStream(const AnsiString& name, int64_t cap);

 protected:
  // The file's size before it is opened, when it is known cheaply; -1
  // otherwise.
  virtual int64_t SizeOf(const AnsiString& name) = 0;
};

// The song data through a file manager (not owned), in whichever mode it
// was initialised.
class TFileManSongData : public TSongData {
 public:
  explicit TFileManSongData(TFileMan* files = nullptr) : files_(files) {}
  void SetFiles(TFileMan* files) { files_ = files; }
  TFileMan* Files() const { return files_; }

  bool Exists(const AnsiString& name) override;
  TStream* Open(const AnsiString& name) override;
  void Close(TStream*& stream) override;
  std::vector<AnsiString> List(int max, size_t maxBytes) override;
  bool KeptInMemory() const override;

 protected:
  int64_t SizeOf(const AnsiString& name) override;

 private:
  TFileMan* files_;
};

// Files held in memory, found by their ASCII-folded names; names from data
// that may not be joined to a folder are missing, as in a folder. Opens are
// counted with the bytes handed out, so tests can see what was read.
class TMemorySongData : public TSongData {
 public:
  void Add(const AnsiString& name, std::string bytes);
  // Every name that is not added gives these bytes.
  void SetFallback(std::string bytes) {
    fallback_ = std::move(bytes);
    hasFallback_ = true;
  }
  // A name with this ending (ASCII-folded) gives these bytes.
  void AddEnding(const AnsiString& ending, std::string bytes);

  bool Exists(const AnsiString& name) override;
  TStream* Open(const AnsiString& name) override;
  void Close(TStream*& stream) override;
  std::vector<AnsiString> List(int max, size_t maxBytes) override;
  bool KeptInMemory() const override { return true; }

  int64_t BytesOpened() const { return bytesOpened_; }
  int OpenCount() const { return openCount_; }

 protected:
  int64_t SizeOf(const AnsiString& name) override;

 private:
  const std::string* Find(const AnsiString& name) const;

  std::vector<std::pair<AnsiString, std::string>> files_;  // in added order
  std::vector<std::pair<AnsiString, std::string>> endings_;
  std::string fallback_;
  bool hasFallback_ = false;
  int64_t bytesOpened_ = 0;
  int openCount_ = 0;
};
