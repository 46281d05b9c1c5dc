// The one way the performance's parts give back an object they own: the
// song's buffers, streams and pictures, the stage's decoded backgrounds and
// the screen's own pictures are all made through the memory manager and
// deleted through it here.
#pragma once

#include "core/base/Zomemman.h"
#include "game/shell/GameGlobals.h"
#include "rtl/Object.h"

// Deletes an object made or entered through the memory manager and clears
// the pointer; without a manager (a part built alone) the object is
// destroyed as its owner would destroy it. Null does nothing.
template <class T>
void DeleteOwned(T*& p) {
  if (p == nullptr) return;
  if (MemMan != nullptr) {
    MemMan->Delete(p);
  } else {
    DestroyObject(p);
  }
  p = nullptr;
}
