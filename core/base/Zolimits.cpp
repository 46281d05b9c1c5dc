/*
 * Keeps the one set of caps shared by every caller of Limits.
 */
#include "core/base/Zolimits.h"

namespace zolimits {

TLimits& Limits() {
  // Made on the first call; every later call returns this same object.
  static TLimits limits;
  return limits;
}

}  // namespace zolimits
