/*
 * Defines the process-wide records, a reset that replaces each with a freshly built one, and the
 * error log's methods. The log writes each line to stderr before taking its lock, then keeps a
 * bounded in-memory copy that Count and Lines read under that same lock.
 */
#include "game/shell/records/GameRecords.h"

#include <cstdio>
#include <string>

#include "game/shell/records/SaveFiles.h"

// The records, in the order they are built; C++ destroys them in reverse.
TErrLog ErrLog;
TRandom GameRandom;
TReadMesTable ReadMes;
TSysData SysData;
TGameData GameData;
TGameData SceneStartData;
TUserConfig UserConfig;

void ResetGameRecords() {
  ErrLog = TErrLog();
  GameRandom = TRandom();
  ReadMes = TReadMesTable();
  SysData = TSysData();
  GameData = TGameData();
  SceneStartData = TGameData();
  UserConfig = TUserConfig();
  ResetSysSaveGuard();
}

TErrLog::TErrLog() : lines_(std::make_unique<TStringList>()) {}

TErrLog::~TErrLog() = default;

TErrLog& TErrLog::operator=(TErrLog&& other) noexcept {
  if (this != &other) {
    // Both mutexes are taken together by scoped_lock, so two logs moved into each other at once
    // cannot deadlock.
    std::scoped_lock both(lock_, other.lock_);
    lines_.swap(other.lines_);
  }
  return *this;
}

void TErrLog::Add(const AnsiString& text) {
  // One write per line, so lines from several threads never interleave.
  const std::string line = std::string(kProgramName) + ": " + Cp932ToUtf8(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  std::lock_guard<std::mutex> g(lock_);
  // After appending, the oldest lines are deleted until at most kMaxLines remain.
  lines_->Add(text);
  while (lines_->Count() > kMaxLines) lines_->Delete(0);
}

int TErrLog::Count() const {
  std::lock_guard<std::mutex> g(lock_);
  return lines_->Count();
}

std::vector<AnsiString> TErrLog::Lines() const {
  std::lock_guard<std::mutex> g(lock_);
  std::vector<AnsiString> out;
  out.reserve(size_t(lines_->Count()));
  // The copy is made under the lock, so later Adds cannot change the returned snapshot.
  for (int i = 0; i < lines_->Count(); ++i) out.push_back((*lines_)[i]);
  return out;
}
