// mkdemo OUTDIR [--folders] [--no-movie]
#include <iostream>
#include <string>
#include <vector>

#include "tools/mkdemo/MkDemo.h"

// fontconfig keeps a few small blocks of its own past the end of the
// process; they are not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

int main(int argc, char** argv) { return demo::MkDemoMain(std::vector<std::string>(argv + 1, argv + argc), std::cerr); }
