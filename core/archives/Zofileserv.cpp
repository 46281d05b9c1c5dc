// Existence tests, memory figures and the document launcher.
//
// ZoFileExec never hands a name to a shell: it opens only a plain document
// it has checked itself, and passes the launcher the absolute real path as
// the single argument, so a name that starts with '-' or looks like an
// address cannot act as an option or a URL.
#include "core/archives/Zofileserv.h"

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

#include "rtl/Forms.h"
#include "rtl/PathResolver.h"

extern char** environ;

namespace {

enum class TKind { Missing, File, Folder };

TKind KindOf(const char* path) {
  if (!path) return TKind::Missing;
  const TPathProbeScope probe;
  const TResolvedPath r = ResolvePath(path, TPathUse::Open, TPathOrigin::Program);
  if (!r.Found()) return TKind::Missing;
  struct stat st;
  if (stat(r.Path.c_str(), &st) != 0) return TKind::Missing;
  return S_ISDIR(st.st_mode) ? TKind::Folder : TKind::File;
}

}  // namespace

bool FileIsExist(const char* path) { return KindOf(path) == TKind::File; }

bool FolderIsExist(const char* path) { return KindOf(path) == TKind::Folder; }

namespace {

uint64_t PageSize() {
  const long size = sysconf(_SC_PAGESIZE);
  return size > 0 ? uint64_t(size) : 4096;
}

// A "Name: value kB" line of /proc/meminfo in bytes, or 0.
uint64_t MemInfoBytes(const char* key) {
  FILE* f = std::fopen("/proc/meminfo", "r");
  if (!f) return 0;
  char line[256];
  uint64_t bytes = 0;
  const size_t keyLength = std::strlen(key);
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, key, keyLength) == 0 && line[keyLength] == ':') {
      bytes = uint64_t(std::strtoull(line + keyLength + 1, nullptr, 10)) * 1024;
      break;
    }
  }
  std::fclose(f);
  return bytes;
}

uint64_t TotalVirtualBytes() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) return uint64_t(limit.rlim_cur);
  // The user part of the address space.
  return sizeof(void*) >= 8 ? uint64_t(1) << 47 : uint64_t(3) << 30;
}

uint64_t ProcessVirtualBytes() {
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  unsigned long long pages = 0;
  if (std::fscanf(f, "%llu", &pages) != 1) pages = 0;
  std::fclose(f);
  return uint64_t(pages) * PageSize();
}

}  // namespace

int TotalPhysicalMemory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  return SaturateMemoryFigure(pages > 0 ? uint64_t(pages) * PageSize() : 0);
}

int AvailPhysicalMemory() { return SaturateMemoryFigure(MemInfoBytes("MemAvailable")); }

int TotalVirtualMemory() { return SaturateMemoryFigure(TotalVirtualBytes()); }

int AvailVirtualMemory() {
  const uint64_t total = TotalVirtualBytes();
  const uint64_t used = ProcessVirtualBytes();
  return SaturateMemoryFigure(total > used ? total - used : 0);
}

namespace {

TDocumentLauncher& Launcher() {
  static TDocumentLauncher launcher;
  return launcher;
}

const char* const kNoMemoryText = "システムに､ メモリまたはリソースが足りません。";
const char* const kNoFileText = "指定されたファイルが見つかりませんでした。";
const char* const kNoPathText = "指定されたパスが見つかりませんでした。";
const char* const kNoAssociationText = "指定されたファイル名拡張子には､ アプリケーションが関連付けられていません。";
const char* const kUnknownText = "不明なエラー";

// Extensions of the documents ZoFileExec opens, upper case.
const char* const kDocumentExtensions[] = {"TXT", "HTM", "HTML", "PDF", "PNG", "JPG", "JPEG", "BMP"};

bool IsDocumentName(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = base.rfind('.');
  if (dot == std::string::npos) return false;
  std::string extension = base.substr(dot + 1);
  for (char& c : extension) {
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  }
  for (const char* known : kDocumentExtensions) {
    if (extension == known) return true;
  }
  return false;
}

struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};

struct SpawnActions {
  SpawnActions() { posix_spawn_file_actions_init(&actions); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
  posix_spawn_file_actions_t actions;
};

// Waits for the launcher's exit status for a while; one still running is
// left to a detached waiter so that it never stays a zombie. Returns the
// message for the status, or null.
const char* AwaitLauncher(pid_t pid, int waitMilliseconds) {
  constexpr int kPollMilliseconds = 10;
  for (int waited = 0;; waited += kPollMilliseconds) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      if (!WIFEXITED(status)) return kUnknownText;
      switch (WEXITSTATUS(status)) {
        case 0: return nullptr;
        case 2: return kNoFileText;
        case 3: return kNoAssociationText;
        default: return kUnknownText;
      }
    }
    if (done < 0 && errno != EINTR) return kUnknownText;
    if (waited >= waitMilliseconds) break;
    const timespec pause{0, kPollMilliseconds * 1000000L};
    nanosleep(&pause, nullptr);
  }
  try {
    std::thread([pid] {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (std::system_error&) {
    // No thread to spare: the launcher is reaped when the program ends.
  }
  return nullptr;
}

// Opens the document; null on success, else the text to show.
const char* OpenDocument(const AnsiString& fileName) {
  const TResolvedPath resolved = ResolvePath(fileName, TPathUse::Open, TPathOrigin::Program);
  if (resolved.Status == TPathStatus::NoFolder) return kNoPathText;
  if (!resolved.Found()) return kNoFileText;

  const std::unique_ptr<char, FreeDeleter> real(realpath(resolved.Path.c_str(), nullptr));
  if (!real) return (errno == ENOENT || errno == ENOTDIR) ? kNoFileText : kUnknownText;
  const std::string path = real.get();
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return kNoFileText;
  if (!S_ISREG(st.st_mode) || (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0 || !IsDocumentName(path)) {
    return kNoAssociationText;
  }

  const size_t slash = path.rfind('/');
  const std::string folder = slash == 0 ? std::string("/") : path.substr(0, slash);
  const TDocumentLauncher launcher = Launcher();

  SpawnActions spawn;
  if (posix_spawn_file_actions_addopen(&spawn.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) != 0 ||
      posix_spawn_file_actions_addchdir_np(&spawn.actions, folder.c_str()) != 0) {
    return kNoMemoryText;
  }
  std::string program = launcher.Path;
  std::string argument = path;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, program.c_str(), &spawn.actions, nullptr, argv, environ);
  if (rc == ENOENT) return kNoAssociationText;
  if (rc == ENOMEM || rc == EAGAIN) return kNoMemoryText;
  if (rc != 0) return kUnknownText;
  return AwaitLauncher(pid, launcher.WaitMilliseconds);
}

}  // namespace

TDocumentLauncher SetDocumentLauncher(TDocumentLauncher launcher) {
  TDocumentLauncher previous = Launcher();
  Launcher() = std::move(launcher);
  return previous;
}

void ZoFileExec(AnsiString fileName) {
  if (fileName.empty()) return;
  if (const char* text = OpenDocument(fileName)) Application->MessageBox(text, "エラー", mbOK | mbIconError);
}
