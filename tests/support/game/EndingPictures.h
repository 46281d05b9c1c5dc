// The placeholder pictures of the ending roll, as the demo data maker
// writes them: the tests use its table.
#pragma once

#include "tools/mkdemo/DemoTables.h"

namespace zotest {

using demo::EndingPictures;

}  // namespace zotest
