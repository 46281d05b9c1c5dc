// mkdemo: writes a complete small game folder of generated placeholder
// content in the game's own formats.
//   mkdemo OUTDIR [--folders] [--no-movie]
// By default the archives are packs ("VL.pak", "Scr_qc.pak", "EvBG.pak",
// ...); --folders writes their folder forms instead. It writes only its
// own files: it overwrites them, deletes nothing, and writes "VL.ini" only
// when the folder has none. The same options always give the same bytes.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace demo {

constexpr int kMkDemoOk = 0;
constexpr int kMkDemoFailed = 1;
constexpr int kMkDemoUsage = 2;

struct TDemoOptions {
  bool folders = false;  // the archives' folder forms instead of packs
  bool movie = true;     // "VLOP.mpg"
};

// Writes the demo into out (made when missing). False with the file and
// the reason in error.
bool WriteDemo(const std::filesystem::path& out, const TDemoOptions& options, std::string& error);

// The command line; args exclude the program name. Returns the exit code.
int MkDemoMain(const std::vector<std::string>& args, std::ostream& err);

}  // namespace demo
