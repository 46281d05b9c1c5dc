// The process-wide network cancel: once the program starts to close, it
// sets the latch before it waits for the game thread, and every network
// exchange gives up as soon as it sees it, so no close waits on a server.
#pragma once

namespace plat {

// Sets the latch; it stays set for the rest of the process.
void CancelNetwork();
// Whether the latch is set; any thread may ask.
bool NetworkCancelled();
// Clears the latch, so that each test starts from a process that never
// closed.
void ResetNetworkCancel();

}  // namespace plat
