// The bitmap suite that runs on every kind of pixel storage. A storage
// kind is a factory of uncreated bitmaps; Zorgbbits_blocks_test.cpp runs
// the suite on the heap bitmap and on test bitmaps whose pitch is wider
// than a row or negative, and any further kind (the DIB bitmaps in both
// row orders) reruns it with one more instantiation in its own test file:
//
//   INSTANTIATE_TEST_SUITE_P(Dib, TZoRGBBitsStorage,
//                            testing::Values(zotest::TBitsKind{"BottomUp", ...}),
//                            zotest::BitsKindName);
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "media/pixels/Zorgbbits.h"

namespace zotest {

using TBitsPtr = std::unique_ptr<TZoRGBBits, TObjectDeleter>;

struct TBitsKind {
  const char* name;
  // A new, uncreated bitmap of this kind. The suite sets its format and
  // size and calls Create.
  std::function<TZoRGBBits*()> make;
  // True when the bytes of the storage outside the pixel rows are as the
  // kind left them; empty when the kind has none to check.
  std::function<bool(const TZoRGBBits&)> intact;
};

inline void PrintTo(const TBitsKind& kind, std::ostream* os) { *os << kind.name; }

inline std::string BitsKindName(const testing::TestParamInfo<TBitsKind>& info) { return info.param.name; }

class TZoRGBBitsStorage : public testing::TestWithParam<TBitsKind> {
 public:
  // A created bitmap of this kind; null (with a failure) when it cannot be.
  TBitsPtr Make(int32_t w, int32_t h, TPixFormat f) const {
    TBitsPtr b(GetParam().make());
    b->SetPixFormat(f);
    b->SetWidth(w);
    b->SetHeight(h);
    if (!b->Create()) {
      ADD_FAILURE() << "cannot create " << w << "x" << h << " format " << int(f);
      return nullptr;
    }
    return b;
  }

  bool Intact(const TZoRGBBits& b) const { return !GetParam().intact || GetParam().intact(b); }
};

}  // namespace zotest
