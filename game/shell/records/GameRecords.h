// The process-wide game records and the error log. They are built before
// the program's entry runs, in one translation unit and so in a fixed
// order, and live until the process ends; no other static initialiser may
// use them.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "core/base/Zolara.h"
#include "game/shell/records/GameData.h"
#include "game/shell/records/ReadMes.h"
#include "game/shell/records/Settings.h"
#include "game/shell/records/SysData.h"
#include "rtl/StringList.h"

// The diagnostic log: each line goes to stderr at once, after the
// program's name, and the last kMaxLines lines stay in memory. Any thread
// may add lines.
class TErrLog {
 public:
  static constexpr int kMaxLines = 1000;

  TErrLog();
  ~TErrLog();
  TErrLog(const TErrLog&) = delete;
  TErrLog& operator=(const TErrLog&) = delete;
  // Takes the other log's lines (used to start a record afresh).
  TErrLog& operator=(TErrLog&& other) noexcept;

  // Writes the line to stderr and appends it, dropping the oldest beyond
  // kMaxLines.
  void Add(const AnsiString& text);
  int Count() const;
  // A copy of the lines, oldest first.
  std::vector<AnsiString> Lines() const;

 private:
  mutable std::mutex lock_;
  std::unique_ptr<TStringList> lines_;
};

// The name before every line the program writes to stderr.
constexpr const char* kProgramName = "vessaline";

extern TErrLog ErrLog;
// The program's one random generator.
extern TRandom GameRandom;
extern TReadMesTable ReadMes;
extern TSysData SysData;
// The live story state, and its copy taken when a scene starts.
extern TGameData GameData;
extern TGameData SceneStartData;
extern TUserConfig UserConfig;

// Assigns every record a freshly constructed one, in the order they are
// built (tests).
void ResetGameRecords();
