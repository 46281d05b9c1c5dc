#include "rtl/Sysutils.h"

#if defined(__GNUC__) && !defined(__clang__)
static_assert(sizeof("ア") == 3, "g++ must compile literals to CP932");
#endif
