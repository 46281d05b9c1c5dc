/*
 * Hands the arguments after the program name to VlasmMain and returns its exit code.
 */
#include <iostream>
#include <string>
#include <vector>

#include "tools/vlasm/VlasmTool.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return VlasmMain(args, std::cout, std::cerr);
}
