// Processor identification: CPUID reads the x86 identification leaves once,
// when it is built, and answers feature questions afterwards. The one answer
// the program uses is IsMmxSupport, which picks the plain or the twin pixel
// kernels: every new bitmap and alpha plane copies ZoDefaultMmxFlag() at
// construction.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

// The registers one identification leaf returns.
struct TCpuidLeaf {
  uint32_t eax = 0;
  uint32_t ebx = 0;
  uint32_t ecx = 0;
  uint32_t edx = 0;
};

// Reads one leaf. The default reader runs the instruction; tests give their
// own. A reader may throw: the scan then ends with no features.
using TCpuidReader = std::function<TCpuidLeaf(uint32_t leaf)>;

// A plain class: everything is read in the constructor and never changes,
// so any thread may query it.
class CPUID {
 public:
  // Probes this processor: the leaves are read only when ValidCPUID
  // reports the instruction present (never off x86).
  CPUID();
  // Scans through the given reader, as if the instruction were present.
  explicit CPUID(TCpuidReader reader);

  // The bits of the flags register's identification bit (bit 21) that can
  // be changed: non-zero when the instruction exists. Always 0x200000 on
  // x86-64, always 0 on other architectures.
  static uint32_t ValidCPUID();

  void ScanCPUID();
  void ScanCPUID_AMD();
  void ScanCPUID_CYRIX();
  void ScanCPUID_INTEL();
  void ScanCPUID_OTHER();
  void SetFamily(uint32_t signature, uint32_t features);

  bool IsFPUSupport() const { return Bit(0); }
  bool IsTimeStampCounterSupport() const { return Bit(4); }
  bool IsCmpxchg8bSupport() const { return Bit(8); }
  bool IsCmovSupport() const { return Bit(15); }
  bool IsMmxSupport() const { return Bit(23); }
  bool Is3dnowSupport() const { return (IsVendor(kAmd) || IsVendor(kCentaur)) && Bit(31); }
  bool IsEx3dnowSupport() const { return IsVendor(kAmd) && Bit(30); }
  bool IsPsnEnable() const { return IsVendor(kIntel) && Bit(18); }
  bool IsFxsaveSupport() const { return IsVendor(kIntel) && Bit(24); }
  bool IsSseSupport() const { return IsVendor(kIntel) && Bit(25); }

  int Valid() const { return valid_; }
  int Type() const { return type_; }
  int Family() const { return family_; }
  int Model() const { return model_; }
  int Stepping() const { return stepping_; }
  uint32_t Features() const { return features_; }
  // The 12 vendor characters (zero bytes before a scan).
  std::string_view Vendor() const { return {vendor_.data(), vendor_.size()}; }
  uint32_t SerialLow() const { return serialLow_; }
  uint32_t SerialMiddle() const { return serialMiddle_; }
  uint32_t SerialHigh() const { return serialHigh_; }

  static constexpr std::string_view kAmd = "AuthenticAMD";
  static constexpr std::string_view kCyrix = "CyrixInstead";
  static constexpr std::string_view kCentaur = "CentaurHauls";
  static constexpr std::string_view kRise = "RiseRiseRise";
  static constexpr std::string_view kIntel = "GenuineIntel";

 private:
  void Probe();
  bool Bit(int n) const { return (features_ >> n) & 1; }
  bool IsVendor(std::string_view name) const { return Vendor() == name; }

  TCpuidReader reader_;
  int valid_ = 0;
  int type_ = 0;
  int family_ = -1;
  int model_ = -1;
  int stepping_ = -1;
  uint32_t features_ = 0;
  std::array<char, 12> vendor_{};
  uint32_t serialLow_ = 0;
  uint32_t serialMiddle_ = 0;
  uint32_t serialHigh_ = 0;
};

// The process's one probe of this processor, built on first use.
const CPUID& ZoProcessorProbe();

// Whether new bitmaps and alpha planes use the twin kernels: the probe's
// IsMmxSupport, unless an override is in force.
bool ZoDefaultMmxFlag();

// Forces the answer of ZoDefaultMmxFlag (true: twins, false: plain) or,
// with nullopt, lets the probe decide again. Returns the previous setting.
// Process-wide and atomic; meant for tests that run both kernel paths.
std::optional<bool> ZoSetMmxOverride(std::optional<bool> value);

// Sets the override for its lifetime, then restores the previous one.
class TZoMmxOverrideScope {
 public:
  explicit TZoMmxOverrideScope(std::optional<bool> value) : saved_(ZoSetMmxOverride(value)) {}
  ~TZoMmxOverrideScope() { ZoSetMmxOverride(saved_); }
  TZoMmxOverrideScope(const TZoMmxOverrideScope&) = delete;
  TZoMmxOverrideScope& operator=(const TZoMmxOverrideScope&) = delete;

 private:
  std::optional<bool> saved_;
};
