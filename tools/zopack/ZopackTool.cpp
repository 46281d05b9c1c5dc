// create and add build the pack in a scratch file beside PACK and rename it
// over PACK only when every step succeeded, so a failed run never leaves a
// damaged or half-made pack under PACK's name.
#include "tools/zopack/ZopackTool.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <utility>

#include "core/archives/Zopack.h"
#include "rtl/Object.h"
#include "rtl/Sysutils.h"

namespace {

namespace fs = std::filesystem;

const char kUsage[] =
    "usage: zopack create PACK [-m METHOD] [-k] FILE...\n"
    "       zopack add PACK [-m METHOD] [-k] FILE...\n"
    "       zopack list PACK\n"
    "       zopack extract PACK [-C DIR] [NAME...]\n"
    "       zopack verify PACK\n"
    "METHOD: 0 stored, 1 LZ77, 2 block-sorting, 3 inverted, 4 and 5 block-sorting\n"
    "with smaller blocks. FILE may be NAME=PATH to store PATH under NAME.\n";

// Prints the usage text and returns kZopackUsage, so each command can return its result directly
// on bad arguments.
int Usage(std::ostream& err) {
  err << kUsage;
  return kZopackUsage;
}

// A UTF-8 argument as the CP932 the library takes; false when it has no
// CP932 form.
bool ToCp932(const std::string& utf8, AnsiString& out, std::ostream& err) {
  if (Utf8ToCp932Strict(utf8, out)) return true;
  err << "zopack: " << utf8 << " cannot be written in CP932\n";
  return false;
}

std::string ToUtf8(const AnsiString& cp932) { return Cp932ToUtf8(cp932); }

struct FileSpec {
  std::string name;  // UTF-8
  std::string path;  // UTF-8
};

struct AddOptions {
  int method = 0;
  bool keep = false;
  std::vector<FileSpec> files;
};

// Reads options and files from args[first] on. It returns false on an unknown option, on a -m not
// followed by a single digit 0 to 5, or on an empty path. Options may sit among the files until
// "--"; after that every argument is a file, so "-- -k" adds a file named "-k".
bool ParseAdd(const std::vector<std::string>& args, size_t first, AddOptions& o) {
  bool options = true;
  for (size_t i = first; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (options && a == "--") {
      options = false;
    } else if (options && a == "-k") {
      o.keep = true;
    } else if (options && a == "-m") {
      if (++i == args.size() || args[i].size() != 1 || args[i][0] < '0' || args[i][0] > '5') return false;
      o.method = args[i][0] - '0';
    } else if (options && a.size() > 1 && a[0] == '-') {
      return false;
    } else {
      // Splits at the first '=', so "a=b=c" stores the path "b=c" under the name "a". Without '=',
      // the name is the path's last component, so "dir/x.bin" is stored as "x.bin".
      const size_t eq = a.find('=');
      FileSpec f;
      if (eq != std::string::npos) {
        f.name = a.substr(0, eq);
        f.path = a.substr(eq + 1);
      } else {
        f.path = a;
        f.name = fs::path(a).filename().string();
      }
      if (f.path.empty()) return false;
      o.files.push_back(std::move(f));
    }
  }
  return true;
}

// A fresh scratch file in PACK's folder; empty when none can be made.
std::string ScratchBeside(const std::string& pack) {
  // mkstemp replaces the XXXXXX with unique characters and creates the file, so the scratch lies
  // in PACK's folder and the final rename stays within that folder.
  std::string pattern = pack + ".zopack-XXXXXX";
  const int fd = mkstemp(pattern.data());
  if (fd < 0) return "";
  ::close(fd);
  return pattern;
}

// Gives a new pack the permissions a plainly created file gets.
void UsualPermissions(const std::string& path) {
  // The umask can only be read by setting it, so it is set to 0 and restored at once. mkstemp made
  // the file 0600; with a mask of 022 the file becomes 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::chmod(path.c_str(), 0666 & ~mask);
}

// Stops at the first file that fails. Files added before it stay only in the scratch pack, which
// the caller then removes.
bool AddFiles(TZoPack& pack, const AddOptions& o, std::ostream& err) {
  for (const FileSpec& f : o.files) {
    AnsiString name;
    AnsiString path;
    // Both the name and the path must have CP932 forms, because the library takes only CP932
    // strings.
    if (!ToCp932(f.name, name, err) || !ToCp932(f.path, path, err)) return false;
    // AddFile shows its own reason through the notifier.
    if (!pack.AddFile(name.c_str(), path.c_str(), o.method, !o.keep)) {
      err << "zopack: " << f.path << " was not added\n";
      return false;
    }
  }
  return true;
}

// args[1] is PACK and options start at args[2]. Every change is made to the scratch copy, so PACK
// is untouched until the final rename.
int CreateOrAdd(const std::vector<std::string>& args, bool create, std::ostream& err) {
  AddOptions o;
  if (args.size() < 2 || !ParseAdd(args, 2, o)) return Usage(err);
  const std::string& packPath = args[1];
  std::error_code ec;
  // add needs an existing regular file. create does no check, and its rename replaces whatever is
  // at PACK.
  if (!create && !fs::is_regular_file(packPath, ec)) {
    err << "zopack: " << packPath << " is not a file\n";
    return kZopackFailed;
  }
  const std::string scratch = ScratchBeside(packPath);
  if (scratch.empty()) {
    err << "zopack: cannot write beside " << packPath << "\n";
    return kZopackFailed;
  }
  bool ok = true;
  if (create) {
    UsualPermissions(scratch);
  } else {
    // mkstemp has already created the scratch file, so without overwrite_existing the copy would
    // fail.
    fs::copy_file(packPath, scratch, fs::copy_options::overwrite_existing, ec);
    if (ec) {
      err << "zopack: cannot copy " << packPath << "\n";
      ok = false;
    }
  }
  AnsiString scratchName;
  // The library opens files by CP932 name, so the scratch path must convert as well.
  if (ok) ok = ToCp932(scratch, scratchName, err);
  if (ok) {
    TZoPack pack(nullptr);
    // Set before NewPack or LoadPack, because this pack is to be written.
    pack.SetReadOnly(false);
    if (create ? !pack.NewPack(scratchName.c_str()) : !pack.LoadPack(scratchName.c_str())) {
      err << "zopack: " << packPath << (create ? " cannot be created\n" : " is not a readable pack\n");
      ok = false;
    }
    if (ok) ok = AddFiles(pack, o, err);
    // EndPack writes the pack out. The rename below runs only after it succeeds.
    if (ok && !pack.EndPack()) {
      err << "zopack: " << packPath << " could not be written\n";
      ok = false;
    }
  }
  if (ok) {
    // Replaces PACK by renaming the finished scratch file over it.
    fs::rename(scratch, packPath, ec);
    if (ec) {
      err << "zopack: cannot replace " << packPath << "\n";
      ok = false;
    }
  }
  // Removes the scratch on any failure, including a failed rename. The error_code form keeps
  // cleanup from throwing.
  if (!ok) fs::remove(scratch, ec);
  return ok ? kZopackOk : kZopackFailed;
}

// Turns the time into Unix seconds, drops the nanoseconds and formats the result as UTC. It
// returns "-" when gmtime_r cannot represent the time.
std::string IsoTime(const FILETIME& t) {
  int64_t seconds;
  int64_t nanoseconds;
  FileTimeToUnix(t, &seconds, &nanoseconds);
  const time_t tt = time_t(seconds);
  struct tm tm {};
  if (!gmtime_r(&tt, &tm)) return "-";
  char buf[64];
  strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

bool OpenPack(TZoPack& pack, const std::string& path, std::ostream& err) {
  AnsiString name;
  if (!ToCp932(path, name, err)) return false;
  if (pack.LoadPack(name.c_str())) return true;
  err << "zopack: " << path << " is not a readable pack\n";
  return false;
}

// Prints a tab-separated table under a header row. A deleted entry, one with an empty name, gets
// only its index and "(deleted)".
int List(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.size() != 2) return Usage(err);
  TZoPack pack(nullptr);
  if (!OpenPack(pack, args[1], err)) return kZopackFailed;
  out << "index\tname\tsize\tstored\tmethod\tcrcflag\tcrc\ttime\n";
  for (int i = 0; i < pack.GetFileNum(); ++i) {
    AnsiString name;
    pack.GetFileName(i, name);
    if (name.empty()) {
      out << i << "\t(deleted)\n";
      continue;
    }
    // The handle gives the stored size and CRC; only the first of equal
    // names can be opened by name.
    AnsiString stored = "-";
    // "-\t-" fills both the crcflag and crc columns, so a row whose entry cannot be opened keeps
    // the same column count.
    AnsiString crc = "-\t-";
    // CheckFileName gives the index of the first entry with this name, so a later duplicate shows
    // "-" for stored and crc.
    if (pack.CheckFileName(name.c_str()) == i) {
      if (ZoFILE* f = pack.ZofopenComp(name.c_str(), false)) {
        stored = FormatStr("%d", pack.Zodsize(f));
        crc = FormatStr("%d\t%04x", pack.ZoIsCrc(f) ? 1 : 0, pack.ZoGetCrc(f));
        pack.Zofclose(f);
      }
    }
    FILETIME t{};
    pack.GetFileTime(i, &t);
    out << i << '\t' << ToUtf8(name) << '\t' << pack.GetFileSize(i) << '\t' << stored << '\t' << pack.GetFileComp(i)
        << '\t' << crc << '\t' << IsoTime(t) << '\n';
  }
  return kZopackOk;
}

// A name that stays a plain file name inside the target folder.
bool SafeOutputName(const std::string& utf8) {
  return !utf8.empty() && utf8.find('/') == std::string::npos && utf8.find('\\') == std::string::npos &&
         utf8.find("..") == std::string::npos;
}

// With no NAMEs it extracts every non-deleted entry; otherwise it extracts the given names. A
// failing entry sets the failed code, but the loop goes on to the rest.
int Extract(const std::vector<std::string>& args, std::ostream& err) {
  if (args.size() < 2) return Usage(err);
  std::string dir;
  std::vector<std::string> wanted;
  bool options = true;
  for (size_t i = 2; i < args.size(); ++i) {
    if (options && args[i] == "--") {
      options = false;
    } else if (options && args[i] == "-C") {
      if (++i == args.size()) return Usage(err);
      dir = args[i];
    } else if (options && args[i].size() > 1 && args[i][0] == '-') {
      return Usage(err);
    } else {
      wanted.push_back(args[i]);
    }
  }
  TZoPack pack(nullptr);
  if (!OpenPack(pack, args[1], err)) return kZopackFailed;

  // (CP932 name, UTF-8 name) of each entry to extract.
  std::vector<std::pair<AnsiString, std::string>> names;
  int rc = kZopackOk;
  if (wanted.empty()) {
    for (int i = 0; i < pack.GetFileNum(); ++i) {
      AnsiString name;
      pack.GetFileName(i, name);
      if (name.empty()) continue;
      std::string utf8;
      // The strict conversion reports an entry whose name has no UTF-8 form and skips it.
      if (!Cp932ToUtf8Strict(name, utf8)) {
        err << "zopack: entry " << i << " has a name that is not CP932\n";
        rc = kZopackFailed;
        continue;
      }
      names.emplace_back(name, utf8);
    }
  } else {
    for (const std::string& w : wanted) {
      AnsiString name;
      if (!ToCp932(w, name, err)) {
        rc = kZopackFailed;
        continue;
      }
      // The name is kept as typed, for messages and for the output path.
      names.emplace_back(name, w);
    }
  }
  for (const auto& [name, utf8] : names) {
    if (!SafeOutputName(utf8)) {
      err << "zopack: refusing to extract " << utf8 << "\n";
      rc = kZopackFailed;
      continue;
    }
    // A name that is not in the pack is reported before any file is written for it.
    if (pack.CheckFileName(name.c_str()) < 0) {
      err << "zopack: " << utf8 << " is not in the pack\n";
      rc = kZopackFailed;
      continue;
    }
    AnsiString target;
    // Writes to DIR/name, or to the current folder when there is no -C. The target path must also
    // convert to CP932.
    if (!ToCp932(dir.empty() ? utf8 : (fs::path(dir) / utf8).string(), target, err) ||
        !pack.GetFile(name.c_str(), target.c_str())) {
      err << "zopack: " << utf8 << " could not be extracted\n";
      rc = kZopackFailed;
    }
  }
  return rc;
}

int Verify(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.size() != 2) return Usage(err);
  TZoPack pack(nullptr);
  // Set before the pack is loaded. Each live entry's CRC is then checked, and the first entry of
  // each name is decoded in full.
  pack.SetCrcMode(cmPackAll);
  if (!OpenPack(pack, args[1], err)) return kZopackFailed;
  int rc = kZopackOk;
  int checked = 0;
  for (int i = 0; i < pack.GetFileNum(); ++i) {
    AnsiString name;
    pack.GetFileName(i, name);
    if (name.empty()) continue;
    ++checked;
    if (!pack.VerifyFileCrc(i)) {
      err << "zopack: " << ToUtf8(name) << " fails its CRC\n";
      rc = kZopackFailed;
    }
    // An entry hidden by an earlier equal name cannot be opened by name, so only its CRC is
    // checked.
    if (pack.CheckFileName(name.c_str()) != i) continue;
    std::unique_ptr<TMemoryStream, TObjectDeleter> m(pack.ZoMakeStream(name.c_str()));
    if (!m) {
      err << "zopack: " << ToUtf8(name) << " cannot be decoded\n";
      rc = kZopackFailed;
    }
  }
  // The count of checked entries is printed only when every entry passed.
  if (rc == kZopackOk) out << checked << " entries ok\n";
  return rc;
}

}  // namespace

// args[0] is the command. A std::exception thrown by the library or the file system is reported
// and returned as kZopackFailed instead of escaping.
int ZopackMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) return Usage(err);
  try {
    const std::string& command = args[0];
    if (command == "create") return CreateOrAdd(args, true, err);
    if (command == "add") return CreateOrAdd(args, false, err);
    if (command == "list") return List(args, out, err);
    if (command == "extract") return Extract(args, err);
    if (command == "verify") return Verify(args, out, err);
    return Usage(err);
  } catch (const std::exception& e) {
    err << "zopack: " << e.what() << "\n";
    return kZopackFailed;
  }
}
