// Where the running program lives: the game finds its data files and its
// single-instance lock beside the executable.
#pragma once

#include <string>

namespace plat {

// The absolute folder of the running executable as the file system names
// it (UTF-8 on our systems), without a trailing slash ("/" for the root);
// empty when it cannot be found out.
std::string ProgramDir();

}  // namespace plat
