// mkdemo OUTDIR [--folders] [--no-movie]
#include <iostream>
#include <string>
#include <vector>

#include "tools/mkdemo/MkDemo.h"

int main(int argc, char** argv) { return demo::MkDemoMain(std::vector<std::string>(argv + 1, argv + argc), std::cerr); }
