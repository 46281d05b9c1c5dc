#include "rtl/Object.h"

void DestroyObject(TObject* obj) {
  if (!obj) return;
  obj->BeforeDestruction();
  delete obj;
}
