// The root of the class hierarchy and the one path by which objects die.
// Teardown that must reach overrides runs in BeforeDestruction, which
// DestroyObject calls once before delete (destructors in C++ no longer see
// the derived class).
#pragma once

class TObject {
 public:
  TObject() = default;
  virtual ~TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;

  virtual void BeforeDestruction() {}
};

// Null-safe: calls BeforeDestruction once, then deletes the object.
void DestroyObject(TObject* obj);

// For std::unique_ptr of any TObject.
struct TObjectDeleter {
  void operator()(TObject* obj) const { DestroyObject(obj); }
};
