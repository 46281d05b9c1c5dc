// The test program runs GoogleTest's own main, so the broken-pipe signal
// is ignored here, before any test starts a thread, as the program's main
// does: a server or client that writes to a closed connection must not
// end the run.
#include "plat/Signals.h"

namespace {
const bool g_brokenPipeIgnored = plat::IgnoreBrokenPipe();
}  // namespace
