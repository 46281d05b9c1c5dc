/*
 * Tests the CPUID probe by handing it a reader function in place of the processor. FakeProcessor
 * answers leaf 0 with its vendor string packed into ebx, edx and ecx, answers listed leaves from
 * its map, and gives zeros for any other leaf. ScansByVendor traces each vendor's path through the
 * leaves, and ProbesTheHost checks the real processor as far as the build architecture allows. The
 * last test checks that nested MMX override scopes each put back the override that was in force
 * before them and that clearing it returns the default to the probed answer.
 */
#include "core/base/Zocpuid.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <stdexcept>
#include <string>

namespace {

// Leaves of a made-up processor; a leaf not listed reads as zeros, and
// throwLeaf (when set) throws.
struct FakeProcessor {
  std::string vendor;
  std::map<uint32_t, TCpuidLeaf> leaves;
  int64_t throwLeaf = -1;

  TCpuidReader Reader() const {
    // The lambda captures a copy of the processor, so the reader stays usable after the case that
    // built it is gone.
    return [*this](uint32_t leaf) {
      // The comparison is done in 64 bits so that the default of -1 matches no 32-bit leaf number.
      if (int64_t(leaf) == throwLeaf) throw std::runtime_error("fault");
      // The vendor needs at least 12 characters, because three 4-byte words are copied from it in
      // the order ebx, edx, ecx.
      if (leaf == 0) {
        TCpuidLeaf r;
        std::memcpy(&r.ebx, vendor.data(), 4);
        std::memcpy(&r.edx, vendor.data() + 4, 4);
        std::memcpy(&r.ecx, vendor.data() + 8, 4);
        return r;
      }
      const auto it = leaves.find(leaf);
      return it == leaves.end() ? TCpuidLeaf{} : it->second;
    };
  }
};

// The answers of every query, as the names of those that are true.
std::string Answers(const CPUID& c) {
  std::string s;
  const auto add = [&](bool on, const char* name) {
    // Names are joined by single spaces in the fixed order of the calls below, which the expected
    // strings in the cases follow.
    if (on) s += std::string(s.empty() ? "" : " ") + name;
  };
  add(c.IsFPUSupport(), "fpu");
  add(c.IsTimeStampCounterSupport(), "tsc");
  add(c.IsCmpxchg8bSupport(), "cx8");
  add(c.IsCmovSupport(), "cmov");
  add(c.IsMmxSupport(), "mmx");
  add(c.Is3dnowSupport(), "3dnow");
  add(c.IsEx3dnowSupport(), "ex3dnow");
  add(c.IsPsnEnable(), "psn");
  add(c.IsFxsaveSupport(), "fxsave");
  add(c.IsSseSupport(), "sse");
  return s;
}

constexpr uint32_t kAll = 0xFFFFFFFF;                // every feature bit
// Clearing bit 18 drops the "psn" answer and leaves the serial words at zero, as the two cases
// with the same vendor show.
constexpr uint32_t kNoPsn = kAll & ~(1u << 18);
constexpr uint32_t kBasic = (1u << 0) | (1u << 23);  // fpu and mmx only
constexpr uint32_t kExt = 0x80000000, kExtFeatures = 0x80000001;

struct ProbeCase {
  const char* name;
  FakeProcessor cpu;
  int type, family, model, stepping;
  uint32_t features;
  const char* answers;
  // The serial words default to zero, which is what cases that list no serial expect.
  uint32_t serialLow = 0, serialMiddle = 0, serialHigh = 0;
};

}  // namespace

TEST(CPUID, ScansByVendor) {
  // Each processor is listed as {vendor, leaves, throwLeaf}. A vendor that is one character off
  // gives -1 for family, model and stepping and no features. A fault on leaf 3 keeps the values
  // already read from leaf 1, including SerialHigh, which equals leaf 1's eax, but leaves the
  // features at 0.
  const ProbeCase cases[] = {
      {"AMD reads the extended leaf",
       {"AuthenticAMD", {{1, {0x0611, 0, 0, kBasic}}, {kExt, {kExtFeatures}}, {kExtFeatures, {0x2F4A, 0, 0, kAll}}}},
       2, 15, 4, 10, kAll, "fpu tsc cx8 cmov mmx 3dnow ex3dnow"},
      {"AMD with any non-zero extended answer",
       {"AuthenticAMD", {{1, {0x0611, 0, 0, kBasic}}, {kExt, {5}}, {kExtFeatures, {0x0F4A, 0, 0, kAll}}}},
       0, 15, 4, 10, kAll, "fpu tsc cx8 cmov mmx 3dnow ex3dnow"},
      {"AMD without the extended leaf",
       {"AuthenticAMD", {{1, {0x0611, 0, 0, kBasic}}, {kExt, {0}}, {kExtFeatures, {0x0F4A, 0, 0, kAll}}}},
       0, 6, 1, 1, kBasic, "fpu mmx"},
      {"Cyrix above the extended base",
       {"CyrixInstead", {{1, {0x0520, 0, 0, kBasic}}, {kExt, {kExt}}, {kExtFeatures, {0x1594, 0, 0, kAll}}}},
       1, 5, 9, 4, kAll, "fpu tsc cx8 cmov mmx"},
      {"Cyrix below the extended base",
       {"CyrixInstead", {{1, {0x0520, 0, 0, kBasic}}, {kExt, {5}}, {kExtFeatures, {0x1594, 0, 0, kAll}}}},
       0, 5, 2, 0, kBasic, "fpu mmx"},
      {"Centaur reads leaf 1 and answers 3DNow",
       {"CentaurHauls", {{1, {0x0585, 0, 0, kAll}}, {kExt, {kExtFeatures}}, {kExtFeatures, {0, 0, 0, 0}}}},
       0, 5, 8, 5, kAll, "fpu tsc cx8 cmov mmx 3dnow"},
      {"Rise reads leaf 1 without 3DNow",
       {"RiseRiseRise", {{1, {0x0500, 0, 0, kAll}}, {kExtFeatures, {0, 0, 0, 0}}}},
       0, 5, 0, 0, kAll, "fpu tsc cx8 cmov mmx"},
      {"Intel with the serial number",
       {"GenuineIntel", {{1, {0x0673, 0, 0, kAll}}, {3, {0, 0, 0xC0DE, 0xBEEF}}, {kExtFeatures, {0, 0, 0, 0}}}},
       0, 6, 7, 3, kAll, "fpu tsc cx8 cmov mmx psn fxsave sse", 0xC0DE, 0xBEEF, 0x0673},
      {"Intel without the serial number",
       {"GenuineIntel", {{1, {0x0673, 0, 0, kNoPsn}}, {3, {0, 0, 0xC0DE, 0xBEEF}}}},
       0, 6, 7, 3, kNoPsn, "fpu tsc cx8 cmov mmx fxsave sse"},
      {"a vendor one character off",
       {"GenuineIntez", {{1, {0x0673, 0, 0, kAll}}, {kExt, {kExtFeatures}}, {kExtFeatures, {0x0F4A, 0, 0, kAll}}}},
       0, -1, -1, -1, 0, ""},
      {"a fault during the scan leaves no features",
       {"GenuineIntel", {{1, {0x0673, 0, 0, kAll}}}, 3},
       0, 6, 7, 3, 0, "", 0, 0, 0x0673},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CPUID probe(c.cpu.Reader());
    // Valid is 1 for every fake reader, even with an unknown vendor or a throwing leaf.
    EXPECT_EQ(probe.Valid(), 1);
    EXPECT_EQ(probe.Vendor(), c.cpu.vendor);
    EXPECT_EQ(probe.Type(), c.type);
    EXPECT_EQ(probe.Family(), c.family);
    EXPECT_EQ(probe.Model(), c.model);
    EXPECT_EQ(probe.Stepping(), c.stepping);
    EXPECT_EQ(probe.Features(), c.features);
    EXPECT_EQ(Answers(probe), c.answers);
    EXPECT_EQ(probe.SerialLow(), c.serialLow);
    EXPECT_EQ(probe.SerialMiddle(), c.serialMiddle);
    EXPECT_EQ(probe.SerialHigh(), c.serialHigh);
  }
}

TEST(CPUID, ProbesTheHost) {
  const CPUID host;
#if defined(__x86_64__)
  EXPECT_EQ(CPUID::ValidCPUID(), 1u << 21);
  EXPECT_EQ(host.Valid(), 1);
  // MMX and a non-negative family are only required when the host reports one of the two named
  // vendor constants.
  if (host.Vendor() == CPUID::kIntel || host.Vendor() == CPUID::kAmd) {
    EXPECT_TRUE(host.IsMmxSupport());
    EXPECT_GE(host.Family(), 0);
  }
#elif !defined(__i386__)
  // Builds that are neither x86-64 nor i386 do no probe at all. Builds for i386 get only the
  // agreement check below.
  EXPECT_EQ(CPUID::ValidCPUID(), 0u);
  EXPECT_EQ(host.Valid(), 0);
  EXPECT_EQ(host.Family(), -1);
  EXPECT_EQ(Answers(host), "");
#endif
  // ZoProcessorProbe must give the same MMX answer as a freshly built CPUID.
  EXPECT_EQ(ZoProcessorProbe().IsMmxSupport(), host.IsMmxSupport());
}

TEST(CPUID, OverrideFlipsTheDefaultFlagAndRestoresIt) {
  const bool probed = ZoProcessorProbe().IsMmxSupport();
  EXPECT_EQ(ZoDefaultMmxFlag(), probed);
  {
    TZoMmxOverrideScope twins(true);
    EXPECT_TRUE(ZoDefaultMmxFlag());
    {
      TZoMmxOverrideScope plain(false);
      EXPECT_FALSE(ZoDefaultMmxFlag());
    }
    EXPECT_TRUE(ZoDefaultMmxFlag());
  }
  EXPECT_EQ(ZoDefaultMmxFlag(), probed);
  // ZoSetMmxOverride returns the override it replaces. It returns none once both scopes have
  // closed, and then false for the value just set. Passing nullopt clears the override again.
  EXPECT_EQ(ZoSetMmxOverride(false), std::nullopt);
  EXPECT_EQ(ZoSetMmxOverride(std::nullopt), std::optional<bool>(false));
  EXPECT_EQ(ZoDefaultMmxFlag(), probed);
}
