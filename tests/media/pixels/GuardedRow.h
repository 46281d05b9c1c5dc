// A page of memory between two inaccessible pages, for tests that prove a
// routine touches no byte before or after its row: a row placed flush
// against either guard faults on the first stray access.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace zotest {

class GuardedRow {
 public:
  GuardedRow() : page_(size_t(sysconf(_SC_PAGESIZE))) {
    void* p = mmap(nullptr, 3 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) std::abort();
    base_ = static_cast<uint8_t*>(p);
    if (mprotect(base_, page_, PROT_NONE) != 0 || mprotect(base_ + 2 * page_, page_, PROT_NONE) != 0) std::abort();
  }
  ~GuardedRow() { munmap(base_, 3 * page_); }
  GuardedRow(const GuardedRow&) = delete;
  GuardedRow& operator=(const GuardedRow&) = delete;

  size_t Capacity() const { return page_; }
  // A row of the given length that starts right after the leading guard.
  uint8_t* AtStart(size_t) const { return base_ + page_; }
  // A row of the given length that ends right before the trailing guard.
  uint8_t* AtEnd(size_t bytes) const { return base_ + 2 * page_ - bytes; }

 private:
  size_t page_;
  uint8_t* base_ = nullptr;
};

}  // namespace zotest
