// The system clipboard. Its calls may come from any thread: they run on
// the UI thread, and another thread waits for them at most about 100 ms
// (the UI thread may be waiting for a lock that thread holds); a call
// that did not run in time fails or gives nothing.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace plat {

class Ui;

class Clipboard {
 public:
  static constexpr uint32_t kWaitMs = 100;

  explicit Clipboard(Ui& ui) : ui_(ui) {}
  virtual ~Clipboard();
  Clipboard(const Clipboard&) = delete;
  Clipboard& operator=(const Clipboard&) = delete;

  // Puts a picture on the clipboard: w x h pixels of 3 bytes (blue, green,
  // red), rows top to bottom and packed. False when the clipboard takes no
  // pictures, refused it, or the call did not run in time.
  bool SetImage(const uint8_t* bgr24, int32_t w, int32_t h);
  // The clipboard's text in CP932; empty when there is none, it has no
  // CP932 form, or the call did not run in time.
  std::string GetText(uint32_t timeoutMs = kWaitMs);

 protected:
  // On the UI thread.
  virtual bool SetImageNow(const std::vector<uint8_t>& bgr24, int32_t w, int32_t h) = 0;
  // UTF-8.
  virtual std::string GetTextNow() = 0;

 private:
  Ui& ui_;
};

// The clipboard twin for tests: it keeps what it is given, and can be told
// to refuse pictures as a text-only clipboard does.
class MemoryClipboard final : public Clipboard {
 public:
  using Clipboard::Clipboard;

  // Any thread.
  void RefuseImages(bool refuse);
  void SetText(const std::string& utf8);
  bool HasImage() const;
  std::vector<uint8_t> Image() const;
  int32_t ImageWidth() const;
  int32_t ImageHeight() const;
  int ImagesSet() const;

 protected:
  bool SetImageNow(const std::vector<uint8_t>& bgr24, int32_t w, int32_t h) override;
  std::string GetTextNow() override;

 private:
  mutable std::mutex mutex_;
  bool refuse_ = false;
  std::string text_;
  std::vector<uint8_t> image_;
  int32_t w_ = 0, h_ = 0;
  int count_ = 0;
};

}  // namespace plat
