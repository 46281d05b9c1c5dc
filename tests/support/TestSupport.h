// Helpers shared by every test executable: byte vectors written as hex,
// a temporary folder per test, a seeded random source and a notifier sink
// that records what the program reports.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/Forms.h"
#include "rtl/Streams.h"

namespace zotest {

// UTF-8 text from a u8 literal, as the bytes the code under test reads.
inline std::string U8(std::u8string_view s) { return std::string(s.begin(), s.end()); }

// Bytes("00 e9 db") = {0x00, 0xe9, 0xdb}. Whitespace separates nothing but
// looks; an odd digit count or a non-hex character aborts the test run.
std::vector<uint8_t> Bytes(std::string_view hex);

// The same, as a std::string of raw bytes (CP932 text in tests).
std::string ByteString(std::string_view hex);

// A fresh, empty folder under the system's temporary folder, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string file(std::string_view name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// A whole file's bytes; empty when it cannot be read.
std::string ReadFileBytes(const std::filesystem::path& path);

// Replaces a file with the bytes, creating it when missing.
void WriteFileBytes(const std::filesystem::path& path, std::string_view bytes);

// The project's seeded random source: the seed is printed on failure by
// the tests that use it, and ZO_TEST_SEED overrides the default.
std::mt19937 SeededRandom(uint32_t defaultSeed = 1234);

// Records every message shown through Application while it lives, instead
// of writing it to stderr, and restores the previous sink when it goes.
// MessageBox returns the scripted answer, or without one the default
// sink's (idNo for a Yes/No box, idOK otherwise). Safe to read while other
// threads report.
class CaptureNotifier {
 public:
  CaptureNotifier();
  ~CaptureNotifier();
  CaptureNotifier(const CaptureNotifier&) = delete;
  CaptureNotifier& operator=(const CaptureNotifier&) = delete;

  // The answer for every later MessageBox; 0 returns to the default.
  void SetAnswer(int answer);

  std::vector<TNotifierMessage> Messages() const;
  // The Text of each message, in order.
  std::vector<AnsiString> Texts() const;
  void Clear();

 private:
  int Record(const TNotifierMessage& m);

  mutable std::mutex mutex_;
  std::vector<TNotifierMessage> messages_;
  int answer_ = 0;
  TNotifierSink previous_;
};

// A memory stream holding bytes, positioned at its start.
class BytesStream : public TMemoryStream {
 public:
  explicit BytesStream(const std::string& bytes) {
    if (!bytes.empty()) WriteBuffer(bytes.data(), int64_t(bytes.size()));
    SetPosition(0);
  }
};

}  // namespace zotest
