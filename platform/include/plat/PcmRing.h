// A ring of PCM bytes between one writer and one reader on two threads,
// without locks: a movie's decode thread writes the sound it decodes, the
// sound stream's notification thread reads it block by block. Neither side
// ever waits for the other; a read that finds too little takes what there
// is, a write that finds too little room takes what fits.
//
// The two counters only grow: written bytes are published by the writer
// (release) after the data, read bytes by the reader after it has copied
// them out, so each side sees only whole bytes of the other. The end mark
// is set after the last write, so a reader that sees it and then an empty
// ring has heard everything.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace plat {

class PcmRing {
 public:
  explicit PcmRing(size_t capacityBytes) : data_(std::max<size_t>(capacityBytes, 1)) {}
  PcmRing(const PcmRing&) = delete;
  PcmRing& operator=(const PcmRing&) = delete;

  size_t Capacity() const { return data_.size(); }

  // Writer: copies as much of src as fits; answers how much that was.
  size_t Write(const void* src, size_t bytes) {
    const uint64_t written = written_.load(std::memory_order_relaxed);
    const uint64_t read = read_.load(std::memory_order_acquire);
    const size_t n = std::min(bytes, Capacity() - size_t(written - read));
    CopyIn(written, static_cast<const uint8_t*>(src), n);
    written_.store(written + n, std::memory_order_release);
    return n;
  }
  // Writer: room for that many bytes now.
  size_t Writable() const {
    return Capacity() - size_t(written_.load(std::memory_order_relaxed) - read_.load(std::memory_order_acquire));
  }
  // Writer: nothing more will be written.
  void MarkEnd() { end_.store(true, std::memory_order_release); }

  // Reader: copies up to bytes into dst; answers how many there were.
  size_t Read(void* dst, size_t bytes) {
    const uint64_t read = read_.load(std::memory_order_relaxed);
    const uint64_t written = written_.load(std::memory_order_acquire);
    const size_t n = std::min(bytes, size_t(written - read));
    CopyOut(read, static_cast<uint8_t*>(dst), n);
    read_.store(read + n, std::memory_order_release);
    return n;
  }
  // Either side: bytes waiting to be read.
  size_t Readable() const {
    return size_t(written_.load(std::memory_order_acquire) - read_.load(std::memory_order_acquire));
  }
  // Either side: every byte ever read.
  uint64_t TotalRead() const { return read_.load(std::memory_order_acquire); }
  bool EndMarked() const { return end_.load(std::memory_order_acquire); }
  // Reader: the end is marked and every byte before it has been read.
  bool Ended() const { return EndMarked() && Readable() == 0; }

 private:
  // Copies n bytes into or out of the ring at the running position at, in
  // one or two pieces.
  void CopyIn(uint64_t at, const uint8_t* src, size_t n) {
    const size_t start = size_t(at % Capacity());
    const size_t first = std::min(n, Capacity() - start);
    if (first) std::memcpy(&data_[start], src, first);
    if (n > first) std::memcpy(&data_[0], src + first, n - first);
  }
  void CopyOut(uint64_t at, uint8_t* dst, size_t n) const {
    const size_t start = size_t(at % Capacity());
    const size_t first = std::min(n, Capacity() - start);
    if (first) std::memcpy(dst, &data_[start], first);
    if (n > first) std::memcpy(dst + first, &data_[0], n - first);
  }

  std::vector<uint8_t> data_;
  std::atomic<uint64_t> written_{0};
  std::atomic<uint64_t> read_{0};
  std::atomic<bool> end_{false};
};

}  // namespace plat
