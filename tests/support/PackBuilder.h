// Writes the raw bytes of a pack archive of any version, malformed ones
// included, for the tests and the fuzz seeds. It shares no code with the
// pack writer, so the two check each other. Header-only: the fuzz seed
// maker uses it too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zotest {

// The pack CRC-16 computed bit by bit: reflected polynomial, start 0xFFFF.
inline uint16_t ReferenceCrc16(std::string_view bytes, uint16_t poly = 0x8408) {
  uint16_t crc = 0xFFFF;
  for (unsigned char b : bytes) {
    crc ^= b;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? uint16_t((crc >> 1) ^ poly) : uint16_t(crc >> 1);
  }
  return crc;
}

inline void PutLE(std::string& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(char(uint8_t(v >> (8 * i))));
}

// 2000-01-01 00:00:00 UTC as a FILETIME.
constexpr uint32_t kTime2000Low = 0x256D4000;
constexpr uint32_t kTime2000High = 0x01BF53EB;

struct RawEntry {
  std::string name;  // written as 21 bytes, NUL-padded or cut
  std::string ext;   // written as 3 bytes
  uint32_t offset = 0;
  uint32_t size = 0;
  uint32_t stored = 0;
  uint8_t method = 0;
  uint8_t crcFlag = 0;
  uint16_t crc = 0;
  uint32_t timeLow = kTime2000Low;
  uint32_t timeHigh = kTime2000High;
};

class PackBuilder {
 public:
  explicit PackBuilder(uint16_t v = 0x0300) : version(v) {}

  // Appends the stored bytes to the data area, padded to 16, with an entry
  // named fullName (split at its last dot, as the writer does). The size
  // defaults to the stored length; the CRC is computed and flagged.
  RawEntry& Add(std::string_view fullName, std::string_view storedBytes, uint8_t method = 0,
                std::optional<uint32_t> size = {}) {
    RawEntry e;
    const size_t dot = fullName.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
      e.name = fullName;
    } else {
      e.name = fullName.substr(0, dot);
      e.ext = fullName.substr(dot + 1);
    }
    e.offset = uint32_t(data.size());
    e.stored = uint32_t(storedBytes.size());
    e.size = size.value_or(e.stored);
    e.method = method;
    e.crcFlag = 1;
    e.crc = ReferenceCrc16(storedBytes);
    data += storedBytes;
    data.append((16 - data.size() % 16) % 16, '\0');
    entries.push_back(e);
    return entries.back();
  }

  // A deleted entry: empty name and extension, bytes left behind.
  RawEntry& AddDeleted(std::string_view storedBytes) {
    RawEntry& e = Add("", storedBytes);
    e.name.clear();
    e.ext.clear();
    return e;
  }

  int EntrySize() const { return version == 0x0100 ? 32 : version == 0x0200 ? 40 : 48; }

  std::string Build() const {
    std::string out = "ZoPack";
    PutLE(out, version, 2);
    PutLE(out, dataSize.value_or(uint32_t(data.size())), 4);
    PutLE(out, count.value_or(uint32_t(entries.size())), 4);
    out += data;
    for (const RawEntry& e : entries) {
      std::string name = e.name.substr(0, 21);
      name.resize(21, '\0');
      std::string ext = e.ext.substr(0, 3);
      ext.resize(3, '\0');
      out += name;
      out += ext;
      PutLE(out, e.offset, 4);
      PutLE(out, e.size, 4);
      if (EntrySize() == 32) continue;
      PutLE(out, e.stored, 4);
      out.push_back(char(e.method));
      if (EntrySize() == 40) {
        out.append(3, '\xEE');  // ignored by the reader
        continue;
      }
      out.push_back(char(e.crcFlag));
      PutLE(out, e.crc, 2);
      PutLE(out, e.timeLow, 4);
      PutLE(out, e.timeHigh, 4);
    }
    if (EntrySize() == 48 && trailer) PutLE(out, ReferenceCrc16(out), 2);
    return out;
  }

  uint16_t version;
  std::string data;
  std::vector<RawEntry> entries;
  std::optional<uint32_t> dataSize;  // replaces the header's data size
  std::optional<uint32_t> count;     // replaces the header's entry count
  bool trailer = true;
};

}  // namespace zotest
