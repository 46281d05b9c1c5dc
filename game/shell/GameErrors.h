// The game's two exceptions: EGameErr ends the game as a fatal error,
// EGameEnd ends it quietly. Both pass through every catch-all of the
// library (they derive from its end-of-game marker).
#pragma once

#include <cstring>
#include <source_location>

#include "rtl/Sysutils.h"

// "GameErr" and the place that raised it, "GameErr (game/vm/X.cpp:51)":
// the one report of a fatal error says where to look.
class EGameErr : public EGameStop {
 public:
  explicit EGameErr(std::source_location where = std::source_location::current())
      : EGameStop(FormatStr("GameErr (%s:%u)", SourceName(where.file_name()), unsigned(where.line()))),
        line_(int(where.line())),
        file_(SourceName(where.file_name())) {}

  // The source file below the project's folder, and the line.
  const char* File() const { return file_; }
  int Line() const { return line_; }

 private:
  // The name below the project's folder, found from this header's own.
  static const char* SourceName(const char* full) {
    constexpr const char* kOwn = "game/shell/GameErrors.h";
    const char* here = std::source_location::current().file_name();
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
