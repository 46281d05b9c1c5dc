// Test data and callback harness for the range coder and block-sorting
// codec tests: seeded blocks of the kinds that exercise the sort and the
// model, and drivers run over in-memory buffers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/codecs/Zocodec.h"

namespace cocotte_test {

using Buffer = std::vector<uint8_t>;

enum class Kind { Equal, Period2, Period3, Period4, Text, Random, TextRandomText, RunHeavy };

inline const char* KindName(Kind k) {
  switch (k) {
    case Kind::Equal: return "equal";
    case Kind::Period2: return "period2";
    case Kind::Period3: return "period3";
    case Kind::Period4: return "period4";
    case Kind::Text: return "text";
    case Kind::Random: return "random";
    case Kind::TextRandomText: return "text-random-text";
    case Kind::RunHeavy: return "run-heavy";
  }
  return "?";
}

// Script-like text: ASCII words and double-byte characters, repeating.
inline void AppendText(Buffer& out, size_t n, std::mt19937& rng) {
  static const char* const words[] = {
      "\x82\xa0\x82\xa2", "\x82\xa4\x82\xa6\x82\xa8", "\x88\xa4", "\x8e\x84\x82\xcd", "\x81\x41", "\x81\x42",
      "the ",            "music ",                   "stage ",   "@msg ",            "\r\n",     "\x81\x75",
      "\x81\x76",        "voice01_",                 "0123 ",    "\x83\x4c\x83\x83", "wait 30\r\n",
  };
  while (out.size() < n) {
    const char* w = words[rng() % (sizeof(words) / sizeof(words[0]))];
    for (const char* p = w; *p && out.size() < n; ++p) out.push_back(uint8_t(*p));
  }
}

inline Buffer Make(Kind kind, size_t n, uint32_t seed = 1) {
  std::mt19937 rng(seed);
  Buffer out;
  out.reserve(n);
  switch (kind) {
    case Kind::Equal: out.assign(n, 0x5a); break;
    case Kind::Period2:
    case Kind::Period3:
    case Kind::Period4: {
      const size_t period = kind == Kind::Period2 ? 2 : kind == Kind::Period3 ? 3 : 4;
      for (size_t i = 0; i < n; ++i) out.push_back(uint8_t("\x12\x34\x56\x78"[i % period]));
      break;
    }
    case Kind::Text: AppendText(out, n, rng); break;
    case Kind::Random:
      for (size_t i = 0; i < n; ++i) out.push_back(uint8_t(rng()));
      break;
    case Kind::TextRandomText:
      // Coded, then stored, then coded blocks, at every block size.
      AppendText(out, n / 4, rng);
      while (out.size() < n * 3 / 4) out.push_back(uint8_t(rng()));
      AppendText(out, n, rng);
      break;
    case Kind::RunHeavy:
      while (out.size() < n) {
        const uint8_t b = uint8_t(rng() % 4);
        const size_t run = rng() % 3 == 0 ? rng() % 300 : rng() % 8;
        for (size_t i = 0; i <= run && out.size() < n; ++i) out.push_back(b);
      }
      break;
  }
  return out;
}

// What a driver call did through its callbacks.
struct Run {
  bool result = false;
  Buffer out;
  std::vector<int> progress;
  int reads = 0;
};

// Callbacks over an in-memory input; a request past its end is a test
// failure (the driver must never ask for bytes it was not given).
struct Harness {
  explicit Harness(const Buffer& input) : in(input) {}

  const Buffer& in;
  size_t at = 0;
  Run run;

  TCodecReadIn ReadIn() {
    return [this](uint8_t* buffer, int count) {
      if (count < 0 || at + size_t(count) > in.size()) {
        ADD_FAILURE() << "read past the input: " << at << " + " << count << " > " << in.size();
        return false;
      }
      if (count > 0) std::memcpy(buffer, in.data() + at, size_t(count));
      at += size_t(count);
      ++run.reads;
      return true;
    };
  }
  TCodecWriteOut WriteOut() {
    return [this](const uint8_t* buffer, int count) {
      run.out.insert(run.out.end(), buffer, buffer + count);
      return true;
    };
  }
  TCodecProgress Progress() {
    return [this](int percent) { run.progress.push_back(percent); };
  }
};

inline Run EncodeWith(TCodecEncode& encoder, const Buffer& in, int outputLimit) {
  Harness h(in);
  h.run.result = encoder.Encode(int(in.size()), outputLimit, h.ReadIn(), h.WriteOut(), h.Progress());
  return h.run;
}

inline Run DecodeWith(TCodecDecode& decoder, const Buffer& in, int outputLimit) {
  Harness h(in);
  h.run.result = decoder.Decode(int(in.size()), outputLimit, h.ReadIn(), h.WriteOut(), h.Progress());
  return h.run;
}

}  // namespace cocotte_test
