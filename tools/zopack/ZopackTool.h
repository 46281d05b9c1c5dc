// zopack: builds, lists, extracts and checks pack archives through TZoPack.
//   create PACK [-m METHOD] [-k] FILE...   a new pack from the files
//   add PACK [-m METHOD] [-k] FILE...      adds the files; PACK is replaced
//                                          only when every file went in
//   list PACK                              one line per directory entry
//   extract PACK [-C DIR] [NAME...]        the named entries, or every one
//   verify PACK                            trailer and entry CRCs, and a
//                                          full decode of every entry
// METHOD is a requested method, 0 to 5; -k keeps the encoded form even when
// it is larger. FILE is a path, stored under its base name, or NAME=PATH.
// Arguments and printed names are UTF-8; the pack holds CP932 names.
// The library's own error texts go to the application's notifier, which
// writes them to stderr.
#pragma once

#include <ostream>
#include <string>
#include <vector>

constexpr int kZopackOk = 0;
constexpr int kZopackFailed = 1;
constexpr int kZopackUsage = 2;

// Runs one command; args exclude the program name. Returns the exit code.
int ZopackMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
