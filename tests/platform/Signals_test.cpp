#include "plat/Signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

namespace plat {
namespace {

// In a child process, so that a signal that went astray can only end the
// child: SIGINT and SIGTERM sent to the process reach the watcher's
// callback, in order, and the process goes on.
TEST(SignalWatcher, TerminationSignalsBecomeCallsInAChildProcess) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(10);  // a lost signal ends the child instead of hanging the test
    if (!BlockTerminationSignals()) _exit(2);
    std::atomic<int> calls{0};
    std::atomic<int> first{0}, second{0};
    {
      SignalWatcher watcher([&](int signo) {
        (calls.load() == 0 ? first : second).store(signo);
        calls.fetch_add(1);
      });
      kill(getpid(), SIGINT);
      while (calls.load() < 1) usleep(1000);
      kill(getpid(), SIGTERM);
      while (calls.load() < 2) usleep(1000);
    }
    // The watcher stopped without calling back for its own wake-up.
    _exit(calls.load() == 2 && first.load() == SIGINT && second.load() == SIGTERM ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace plat
