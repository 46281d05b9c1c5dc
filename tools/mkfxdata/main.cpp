/*
 * Hands the arguments after the program name to MkFxDataMain and returns its result as the exit
 * code.
 */
#include <iostream>
#include <string>
#include <vector>

#include "tools/fxdata/FxData.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return fxdata::MkFxDataMain(args, std::cerr);
}
