/*
 * Passes the arguments after the program name to ZopackMain, using stdout and stderr, and returns
 * its exit code.
 */
#include <iostream>
#include <string>
#include <vector>

#include "tools/zopack/ZopackTool.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return ZopackMain(args, std::cout, std::cerr);
}
