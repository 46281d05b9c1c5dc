/*
 * Reads the x86 identification leaves through a reader function and keeps the vendor string, the
 * signature fields and one feature word. Each constructor that scans runs Probe, which marks the
 * object valid and calls ScanCPUID. ScanCPUID reads leaf 0 for the vendor and hands over to a
 * vendor scan, which ends in SetFamily. A throwing reader leaves the feature word at zero.
 * ZoDefaultMmxFlag is answered by a process-wide probe, built on first use, unless an atomic
 * override is set.
 */
#include "core/base/Zocpuid.h"

#include <atomic>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define ZO_HAS_CPUID 1
#else
#define ZO_HAS_CPUID 0
#endif

namespace {

constexpr uint32_t kIdentificationBit = 1u << 21;
constexpr uint32_t kExtendedBase = 0x80000000u;
constexpr uint32_t kExtendedFeatures = 0x80000001u;

// Off x86 no instruction is run and every register reads 0.
TCpuidLeaf ReadLeaf([[maybe_unused]] uint32_t leaf) {
  TCpuidLeaf r;
#if ZO_HAS_CPUID
  __cpuid(leaf, r.eax, r.ebx, r.ecx, r.edx);
#endif
  return r;
}

}  // namespace

CPUID::CPUID() : reader_(ReadLeaf) {
  // Without the instruction, valid_ stays 0 and family, model and stepping stay -1.
  if (ValidCPUID() != 0) Probe();
}

CPUID::CPUID(TCpuidReader reader) : reader_(std::move(reader)) {
  if (reader_) Probe();
}

void CPUID::Probe() {
  // Set before the scan, so Valid() is 1 even when the reader throws part way.
  valid_ = 1;
  try {
    ScanCPUID();
  } catch (...) {
    features_ = 0;
  }
}

uint32_t CPUID::ValidCPUID() {
#if defined(__x86_64__)
  return kIdentificationBit;
#elif defined(__i386__)
  // The compiler's helper makes the same flags-register test and answers 0
  // when the bit cannot be changed.
  return __get_cpuid_max(0, nullptr) != 0 ? kIdentificationBit : 0;
#else
  return 0;
#endif
}

void CPUID::ScanCPUID() {
  const TCpuidLeaf leaf0 = reader_(0);
  // The vendor text lies in EBX, EDX, ECX in that order: "GenuineIntel" is "Genu", "ineI", "ntel".
  std::memcpy(vendor_.data(), &leaf0.ebx, 4);
  std::memcpy(vendor_.data() + 4, &leaf0.edx, 4);
  std::memcpy(vendor_.data() + 8, &leaf0.ecx, 4);
  if (IsVendor(kAmd)) ScanCPUID_AMD();
  if (IsVendor(kCyrix)) ScanCPUID_CYRIX();
  if (IsVendor(kCentaur)) ScanCPUID_OTHER();
  if (IsVendor(kRise)) ScanCPUID_OTHER();
  if (IsVendor(kIntel)) ScanCPUID_INTEL();
}

void CPUID::ScanCPUID_AMD() {
  // An extended-base EAX of 0 means no extended leaves, so the standard leaf 1 is used. Otherwise
  // the feature word is leaf 0x80000001's EDX, whose bits 30 and 31 feed the 3DNow questions.
  if (reader_(kExtendedBase).eax == 0) {
    ScanCPUID_OTHER();
    return;
  }
  const TCpuidLeaf ext = reader_(kExtendedFeatures);
  SetFamily(ext.eax, ext.edx);
}

void CPUID::ScanCPUID_CYRIX() {
  if (reader_(kExtendedBase).eax >= kExtendedBase) {
    const TCpuidLeaf ext = reader_(kExtendedFeatures);
    SetFamily(ext.eax, ext.edx);
  } else {
    ScanCPUID_OTHER();
  }
}

void CPUID::ScanCPUID_INTEL() {
  const TCpuidLeaf leaf1 = reader_(1);
  SetFamily(leaf1.eax, leaf1.edx);
  // The serial is leaf 1's EAX (the signature) above leaf 3's EDX and ECX.
  if (IsPsnEnable()) {
    serialHigh_ = leaf1.eax;
    const TCpuidLeaf leaf3 = reader_(3);
    serialMiddle_ = leaf3.edx;
    serialLow_ = leaf3.ecx;
  }
}

void CPUID::ScanCPUID_OTHER() {
  const TCpuidLeaf leaf1 = reader_(1);
  SetFamily(leaf1.eax, leaf1.edx);
}

void CPUID::SetFamily(uint32_t signature, uint32_t features) {
  features_ = features;
  // For signature 0x652: type (0x652 >> 12) & 3 = 0, family 6, model 5, stepping 2.
  type_ = int((signature >> 12) & 3);
  family_ = int((signature >> 8) & 15);
  model_ = int((signature >> 4) & 15);
  stepping_ = int(signature & 15);
}

namespace {

// -1 follows the probe, 0 forces the plain kernels, 1 the twins.
std::atomic<int> g_mmxOverride{-1};

}  // namespace

const CPUID& ZoProcessorProbe() {
  static const CPUID probe;
  return probe;
}

bool ZoDefaultMmxFlag() {
  const int forced = g_mmxOverride.load(std::memory_order_relaxed);
  if (forced >= 0) return forced != 0;
  return ZoProcessorProbe().IsMmxSupport();
}

std::optional<bool> ZoSetMmxOverride(std::optional<bool> value) {
  // Stores -1 for nullopt, 0 or 1 otherwise; the exchanged value is decoded the same way.
  const int previous = g_mmxOverride.exchange(value ? int(*value) : -1);
  if (previous < 0) return std::nullopt;
  return previous != 0;
}
