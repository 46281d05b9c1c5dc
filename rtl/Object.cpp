#include "rtl/Object.h"

void DestroyObject(TObject* obj) {
  if (!obj) return;
  // Teardown that raises still ends in delete; the exception goes on.
  try {
    obj->BeforeDestruction();
  } catch (...) {
    delete obj;
    throw;
  }
  delete obj;
}
