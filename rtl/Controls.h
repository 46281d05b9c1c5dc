// The class library's windowed control, reduced to what the devices need:
// a component that carries the platform window it stands for (null while
// there is none). The display and the sound device take one as their
// window.
#pragma once

#include "rtl/Classes.h"

namespace plat {
class Window;
}

class TWinControl : public TComponent {
 public:
  explicit TWinControl(TComponent* AOwner) : TComponent(AOwner) {}

  plat::Window* Handle() const { return FHandle; }
  void SetHandle(plat::Window* value) { FHandle = value; }

 private:
  plat::Window* FHandle = nullptr;
};
