// Which generation of the display services is there: 0x700 when the
// chosen display backend can open (the display device needs that), else 0.
#pragma once

#include <cstdint>

uint32_t GetDXVersion();
