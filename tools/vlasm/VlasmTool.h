// vlasm: the assembler and disassembler of the scene scripts.
//   vlasm [-o DIR | -p PACK] [-W] FILE...   assembles the .vls files as one
//                                            program: "scr%04d.qdr" for each
//                                            script and "Scene.tbl"
//   vlasm -d FILE.qdr                        prints a script as source
// Sources are UTF-8; texts are stored in CP932. Messages go to stderr as
// "file:line:col: text"; -W makes warnings errors. The language is
// described in tools/vlasm/README.md. Tests call the library directly.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

constexpr int kVlasmOk = 0;
constexpr int kVlasmFailed = 1;
constexpr int kVlasmUsage = 2;

struct TVlasmSource {
  std::string Name;
  std::string Text;  // UTF-8
};

struct TVlasmMessage {
  std::string File;
  int Line = 0;
  int Column = 0;
  bool Warning = false;
  std::string Text;
};

// "file:line:col: text", with "warning: " before the text of a warning.
std::string FormatMessage(const TVlasmMessage& m);

struct TVlasmFile {
  std::string Name;  // "scr0001.qdr" or "Scene.tbl"
  std::vector<uint8_t> Bytes;
};

struct TVlasmResult {
  // Empty when any error was found.
  std::vector<TVlasmFile> Files;
  // Errors and warnings, in the order found.
  std::vector<TVlasmMessage> Messages;
  bool Failed = false;
};

// Assembles the sources as one program. "Scene.tbl" is written when the
// program declares at least one scene.
TVlasmResult Assemble(const std::vector<TVlasmSource>& sources, bool warningsAsErrors = false);

// The source form of a script file; false with a reason in error when its
// header or its areas do not hold together.
bool Disassemble(const std::vector<uint8_t>& bytes, std::string& text, std::string& error);

// Runs one command line; args exclude the program name. Returns the exit code.
int VlasmMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
