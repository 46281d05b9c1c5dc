#include "game/shell/GameRecords.h"

// The records, in the order they are built; C++ destroys them in reverse.
// The game-state records take their places after the random generator and
// before the user settings.
TErrLog ErrLog;
TRandom GameRandom;
TUserConfig UserConfig;

void ResetGameRecords() {
  ErrLog = TErrLog();
  GameRandom = TRandom();
  UserConfig = TUserConfig();
}

TErrLog::TErrLog() : lines_(std::make_unique<TStringList>()) {}

TErrLog::~TErrLog() = default;

TErrLog& TErrLog::operator=(TErrLog&& other) noexcept {
  if (this != &other) {
    std::scoped_lock both(lock_, other.lock_);
    lines_.swap(other.lines_);
  }
  return *this;
}

void TErrLog::Add(const AnsiString& text) {
  std::lock_guard<std::mutex> g(lock_);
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
  for (int i = 0; i < lines_->Count(); ++i) out.push_back((*lines_)[i]);
  return out;
}
