/*
 * Forwards exit codes to the running game thread, storing the code before raising the flag.
 */
#include "game/shell/MainThread.h"

TMainThread* MainThread = nullptr;

void TMainThread::Notify(int value) {
  code_.store(value);
  notified_.store(true);
}

void NotifyMainThread(int code) {
  if (MainThread != nullptr) MainThread->Notify(code);
}
