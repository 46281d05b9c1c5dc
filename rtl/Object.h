// The class library's root object and the one path by which objects are
// deleted. Teardown that must reach a subclass's overrides runs in
// BeforeDestruction, which DestroyObject calls before delete (a C++
// destructor no longer sees the derived class). Serves every library.
#pragma once

class TObject {
 public:
  TObject() = default;
  virtual ~TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual void BeforeDestruction() {}
};

// Calls obj->BeforeDestruction() once, then deletes obj. Null does nothing.
void DestroyObject(TObject* obj);

// For std::unique_ptr<T, TObjectDeleter>.
struct TObjectDeleter {
  void operator()(TObject* o) const { DestroyObject(o); }
};
