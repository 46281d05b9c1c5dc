/*
 * Implements the shared test helpers: hex text to bytes, temporary folders, whole-file reads and
 * writes, a seeded generator and a notifier sink that records messages. CaptureNotifier installs
 * itself as Application's sink on construction and restores the previous sink on destruction. A
 * single mutex guards its message list and scripted answer, because reports may arrive from other
 * threads.
 */
#include "tests/support/TestSupport.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>

namespace zotest {

namespace {

// Gives 0 to 15 for a hex digit of either case, and -1 for anything else, which Bytes treats as
// fatal.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::vector<uint8_t> Bytes(std::string_view hex) {
  std::vector<uint8_t> out;
  // Holds the first digit of a pending pair, or -1 when there is none; "e9" gives 14 * 16 + 9 =
  // 233.
  int high = -1;
  for (char c : hex) {
    if (c == ' ' || c == '\n' || c == '\t') continue;
    const int d = HexDigit(c);
    if (d < 0) std::abort();
    if (high < 0) {
      high = d;
    } else {
      out.push_back(uint8_t(high * 16 + d));
      high = -1;
    }
  }
  // A digit left over means the count was odd.
  if (high >= 0) std::abort();
  return out;
}

std::string ByteString(std::string_view hex) {
  const std::vector<uint8_t> b = Bytes(hex);
  return std::string(b.begin(), b.end());
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zotest-XXXXXX").string();
  // mkdtemp rewrites the trailing XXXXXX in place, so pattern becomes the created folder's path.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFileBytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

std::mt19937 SeededRandom(uint32_t defaultSeed) {
  // The variable's decimal value, cut to 32 bits, replaces the default seed.
  if (const char* env = std::getenv("ZO_TEST_SEED")) return std::mt19937(uint32_t(std::strtoul(env, nullptr, 10)));
  return std::mt19937(defaultSeed);
}

CaptureNotifier::CaptureNotifier() {
  // The sink captures this, so the previous sink must be restored before the object goes.
  previous_ = Application->SetSink([this](const TNotifierMessage& m) { return Record(m); });
}

CaptureNotifier::~CaptureNotifier() { Application->SetSink(std::move(previous_)); }

int CaptureNotifier::Record(const TNotifierMessage& m) {
  std::lock_guard lock(mutex_);
  messages_.push_back(m);
  // A nonzero scripted answer wins; otherwise the box's button mask picks the default reply.
  if (answer_ != 0) return answer_;
  switch (m.Flags & kMbButtonsMask) {
    case mbYesNo:
      return idNo;
    case mbOKCancel:
      return idCancel;
    default:
      return idOK;
  }
}

void CaptureNotifier::SetAnswer(int answer) {
  std::lock_guard lock(mutex_);
  answer_ = answer;
}

std::vector<TNotifierMessage> CaptureNotifier::Messages() const {
  std::lock_guard lock(mutex_);
  return messages_;
}

std::vector<AnsiString> CaptureNotifier::Texts() const {
  std::lock_guard lock(mutex_);
  std::vector<AnsiString> texts;
  for (const auto& m : messages_) texts.push_back(m.Text);
  return texts;
}

void CaptureNotifier::Clear() {
  std::lock_guard lock(mutex_);
  messages_.clear();
}

}  // namespace zotest
