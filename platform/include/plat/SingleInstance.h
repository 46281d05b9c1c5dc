// The lock that keeps a second copy of the game from starting on the same
// game folder: an exclusive lock on a file in that folder, held for the
// object's life. The system drops it when the process ends, however it
// ends, and no child process inherits it.
#pragma once

#include <string>

namespace plat {

class SingleInstance {
 public:
  enum class State {
    Acquired,       // this process holds the lock
    HeldElsewhere,  // another process (or object) holds it
    Unavailable,    // the lock file cannot be opened or locked
  };

  // The lock file's name in the game folder; it is never deleted, so that
  // two processes always lock the same file.
  static constexpr const char* kLockName = ".vessaline.lock";

  // Tries once, without waiting, to lock "<folder>/.vessaline.lock"
  // (folder in UTF-8; empty for the current folder). Unavailable writes
  // one line saying why to stderr: the game then runs without the lock.
  explicit SingleInstance(const std::string& folder);
  // Releases the lock.
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  State GetState() const { return state_; }
  bool Acquired() const { return state_ == State::Acquired; }
  // The lock file's path as opened.
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
  State state_ = State::Unavailable;
};

}  // namespace plat
