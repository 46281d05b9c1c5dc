/*
 * Returns 0x700 when a display backend exists and can open; otherwise logs to stderr and returns
 * 0.
 */
#include "media/display/Getdxver.h"

#include <cstdio>

#include "plat/Display.h"

uint32_t GetDXVersion() {
  auto backend = plat::GetDisplayBackend();
  if (backend && backend->CanOpen()) return 0x700;
  std::fprintf(stderr, "display: no display backend can open\n");
  return 0;
}
