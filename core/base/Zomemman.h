// The memory and object manager: the one place through which the game
// allocates its blocks and creates and destroys its objects. It keeps a
// ledger of everything handed out, refuses a release that does not match
// it and reports what is left when it is destroyed. It frees nothing by
// itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <type_traits>
#include <vector>

#include "rtl/Classes.h"
#include "rtl/Object.h"
#include "rtl/Sysutils.h"
#include "rtl/Types.h"

// Kinds of ledger records.
enum : uint8_t {
  mkAddPtr = 0,  // an object made elsewhere and entered by AddPtr
  mkCreate = 1,  // an object made by Create or CreateVCL
  mkAlloc = 3,   // a block made by Alloc
};

// One record of the ledger.
struct TMemPointer {
  uint8_t Kind;
  void* Pointer;
  uintptr_t Call;  // the calling code location; 0 while OnError is unassigned
  uint32_t Size;   // bytes of the block or the instance; 0 for AddPtr
};

using TMemErrorEvent = std::function<void(TObject* Sender, const AnsiString& Mes)>;
using TMemPointerEvent = std::function<void(TObject* Sender, TMemPointer MemPointer)>;

// Every operation may be called from any thread. The ledger is changed
// under an internal lock; the events run afterwards, with the lock
// released, so a handler may call the manager again. Exceptions raised by
// handlers are swallowed, except EGameStop, which leaves the operation
// once its work is done (never the destructor, which shows every handler
// exception through Application->ShowException).
class TMemMan : public TComponent {
 public:
  explicit TMemMan(TComponent* AOwner);
  // Reports every record left (newest first) to OnError and OnNotRelease,
  // when either is assigned. Frees none of them.
  ~TMemMan() override;

  // Appends the record and raises OnAddPointer. False only when the record
  // could not be stored (no memory); the event is then not raised.
  bool AddPointerList(TMemPointer MemPointer);
  // Removes the oldest record of MemPointer.Pointer when the release fits
  // its kind: a record of the same kind, or one entered by AddPtr released
  // as an object (mkCreate). Otherwise refuses with a report and keeps the
  // record.
  bool DelPointerList(TMemPointer MemPointer);

  // A block of count elements from the global heap, not cleared; null
  // (with "AllocErr Call(...)") when it cannot be had or its byte size
  // exceeds 32 bits. A count of 0 takes one byte and records size 0.
  template <class T>
  [[gnu::noinline]] T* Alloc(unsigned long count);
  // Gives a block from Alloc back and clears p; null p does nothing.
  template <class T>
  [[gnu::noinline]] void Free(T*& p);
  // A new T by its default constructor; null (with "CreateErr Call(...)")
  // when it cannot be made.
  template <class T>
  [[gnu::noinline]] T* Create();
  // A new component T(Owner()), so that this manager's owner also owns it;
  // null (with "CreateVCLErr Call(...)") when it cannot be made.
  template <class T>
  [[gnu::noinline]] T* CreateVCL();
  // Destroys an object from Create, CreateVCL or AddPtr and clears p; null
  // p does nothing.
  template <class T>
  [[gnu::noinline]] void Delete(T*& p);
  // Enters an object made elsewhere, so that Delete can release it; null p
  // is ignored.
  template <class T>
  [[gnu::noinline]] void AddPtr(T* p);

  // The number of records, read under the ledger's lock.
  size_t Count() const {
    std::lock_guard<std::mutex> g(FLock);
    return FList.size();
  }

  TMemErrorEvent OnError() const;
  void SetOnError(TMemErrorEvent value);
  TMemPointerEvent OnAddPointer() const;
  void SetOnAddPointer(TMemPointerEvent value);
  TMemPointerEvent OnNotRelease() const;
  void SetOnNotRelease(TMemPointerEvent value);

 private:
  // The code location that called a template operation, from its return
  // address (less one, so that it lies inside the call instruction); 0
  // while OnError is unassigned.
  uintptr_t CallSite(void* returnAddress) const {
    return FErrorAssigned.load(std::memory_order_relaxed) ? reinterpret_cast<uintptr_t>(returnAddress) - 1 : 0;
  }
  // Reports "<name> Call(<call>)" to OnError.
  void ReportCall(const char* name, uintptr_t call);
  template <class MakeText>
  void Report(MakeText makeText);

  template <class T>
  static void* Untyped(T* p) {
    return const_cast<void*>(static_cast<const volatile void*>(p));
  }
  template <class T>
  static void DestroyMade(T* obj) {
    if constexpr (std::is_base_of_v<TObject, T>) {
      DestroyObject(obj);
    } else {
      delete obj;
    }
  }

  mutable std::mutex FLock;
  std::vector<TMemPointer> FList;  // oldest first
  TMemErrorEvent FOnError;
  TMemPointerEvent FOnAddPointer;
  TMemPointerEvent FOnNotRelease;
  std::atomic<bool> FErrorAssigned{false};
};

template <class T>
T* TMemMan::Alloc(unsigned long count) {
  static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>,
                "Alloc hands out raw blocks: T must need no construction or destruction");
  const uintptr_t call = CallSite(__builtin_return_address(0));
  // The byte size must fit the record's 32 bits; the test cannot overflow.
  if (count > UINT32_MAX / sizeof(T)) {
    ReportCall("AllocErr", call);
    return nullptr;
  }
  const auto bytes = uint32_t(count * sizeof(T));
  void* block = GlobalHeapAlloc(bytes == 0 ? 1 : bytes);
  if (!block) {
    ReportCall("AllocErr", call);
    return nullptr;
  }
  if (!AddPointerList({mkAlloc, block, call, bytes})) {
    GlobalHeapFree(block);
    ReportCall("AllocErr", call);
    return nullptr;
  }
  return static_cast<T*>(block);
}

template <class T>
void TMemMan::Free(T*& p) {
  if (!p) return;
  const uintptr_t call = CallSite(__builtin_return_address(0));
  if (!DelPointerList({mkAlloc, Untyped(p), call, uint32_t(sizeof(T))})) return;
  void* block = Untyped(p);
  p = nullptr;
  GlobalHeapFree(block);
}

template <class T>
T* TMemMan::Create() {
  const uintptr_t call = CallSite(__builtin_return_address(0));
  T* obj = nullptr;
  try {
    obj = new T();
  } catch (EGameStop&) {
    throw;
  } catch (...) {
  }
  if (obj && AddPointerList({mkCreate, Untyped(obj), call, uint32_t(sizeof(T))})) return obj;
  DestroyMade(obj);
  ReportCall("CreateErr", call);
  return nullptr;
}

template <class T>
T* TMemMan::CreateVCL() {
  static_assert(std::is_base_of_v<TComponent, T>, "CreateVCL makes components");
  const uintptr_t call = CallSite(__builtin_return_address(0));
  T* obj = nullptr;
  try {
    obj = new T(Owner());
  } catch (EGameStop&) {
    throw;
  } catch (...) {
  }
  if (obj && AddPointerList({mkCreate, Untyped(obj), call, uint32_t(sizeof(T))})) return obj;
  DestroyMade(obj);
  ReportCall("CreateVCLErr", call);
  return nullptr;
}

template <class T>
void TMemMan::Delete(T*& p) {
  if (!p) return;
  const uintptr_t call = CallSite(__builtin_return_address(0));
  if (!DelPointerList({mkCreate, Untyped(p), call, uint32_t(sizeof(T))})) return;
  // Cleared first, so that nothing reached from the destructor sees a
  // pointer to a dying object.
  T* obj = p;
  p = nullptr;
  DestroyMade(obj);
}

template <class T>
void TMemMan::AddPtr(T* p) {
  if (!p) return;
  const uintptr_t call = CallSite(__builtin_return_address(0));
  AddPointerList({mkAddPtr, Untyped(p), call, 0});
}
