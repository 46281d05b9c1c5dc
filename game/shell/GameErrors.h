// The game's two exceptions: EGameErr ends the game as a fatal error,
// EGameEnd ends it quietly. Both pass through every catch-all of the
// library (they derive from its end-of-game marker).
#pragma once

#include <cstring>

#include "rtl/Sysutils.h"

// "GameErr" and the place that raised it, "GameErr (game/vm/X.cpp:51)":
// the one report of a fatal error says where to look.
class EGameErr : public EGameStop {
 public:
  // The defaults are taken where the exception is made (both compilers
  // have the builtins; clang's library has no std::source_location here).
  explicit EGameErr(const char* file = __builtin_FILE(), int line = __builtin_LINE())
      : EGameStop(FormatStr("GameErr (%s:%d)", SourceName(file), line)), line_(line), file_(SourceName(file)) {}

  // The source file below the project's folder, and the line.
  const char* File() const { return file_; }
  int Line() const { return line_; }

 private:
  // The name below the project's folder, found from this header's own.
  static const char* SourceName(const char* full) {
    constexpr const char* kOwn = "game/shell/GameErrors.h";
    const char* here = __builtin_FILE();
    const size_t hereLen = std::strlen(here), ownLen = std::strlen(kOwn);
    if (hereLen < ownLen || std::strcmp(here + hereLen - ownLen, kOwn) != 0) return full;
    const size_t root = hereLen - ownLen;
    return std::strncmp(full, here, root) == 0 ? full + root : full;
  }

  int line_;
  const char* file_;
};

class EGameEnd : public EGameStop {
 public:
  EGameEnd() : EGameStop("GameEnd") {}
};
