// The ledger is changed only under FLock, and every outcome (stored,
// removed, refused) is settled there. The handlers run afterwards with the
// lock released, on copies taken under it, so a handler may call the
// manager again and an assignment from another thread never tears a call.
// Nothing raised while the ledger is changed or a text is built reaches the
// caller; of the handlers' exceptions only EGameStop does, and only as the
// last step of an operation.
#include "core/base/Zomemman.h"

#include <algorithm>
#include <exception>

#include "rtl/Forms.h"

namespace {

// A release of kind `release` may remove a record of kind `record`: the
// same kind, or an object entered by AddPtr given to Delete. A block
// release never takes an AddPtr record, which was not made on the heap.
bool ReleaseFits(uint8_t release, uint8_t record) {
  return record == release || (record == mkAddPtr && release == mkCreate);
}

}  // namespace

TMemMan::TMemMan(TComponent* AOwner) : TComponent(AOwner) {}

TMemMan::~TMemMan() {
  TMemErrorEvent onError;
  TMemPointerEvent onNotRelease;
  {
    std::lock_guard lock(FLock);
    try {
      onError = FOnError;
      onNotRelease = FOnNotRelease;
    } catch (...) {
    }
  }
  if (onError || onNotRelease) {
    for (;;) {
      TMemPointer record;
      {
        std::lock_guard lock(FLock);
        if (FList.empty()) break;
        record = FList.back();
        FList.pop_back();
      }
      try {
        if (onError) {
          onError(this, "NotRelease " + FormatHex8(reinterpret_cast<uintptr_t>(record.Pointer)) + ":Call(" +
                            FormatHex8(record.Call) + ")");
        }
        if (onNotRelease) onNotRelease(this, record);
      } catch (const std::exception& e) {
        try {
          Application->ShowException(e);
        } catch (...) {
        }
      } catch (...) {
        try {
          Application->ShowException(Exception("Unknown exception"));
        } catch (...) {
        }
      }
    }
  }
  std::lock_guard lock(FLock);
  FList.clear();
  FList.shrink_to_fit();
}

bool TMemMan::AddPointerList(TMemPointer MemPointer) {
  TMemPointerEvent handler;
  {
    std::lock_guard lock(FLock);
    try {
      FList.push_back(MemPointer);
    } catch (...) {
      return false;
    }
    try {
      handler = FOnAddPointer;
    } catch (...) {
    }
  }
  if (handler) {
    try {
      handler(this, MemPointer);
    } catch (EGameStop&) {
      throw;
    } catch (...) {
    }
  }
  return true;
}

bool TMemMan::DelPointerList(TMemPointer MemPointer) {
  enum { Removed, NotFound, Differs } outcome;
  TMemPointer found{};
  {
    std::lock_guard lock(FLock);
    const auto it = std::find_if(FList.begin(), FList.end(),
                                 [&](const TMemPointer& r) { return r.Pointer == MemPointer.Pointer; });
    if (it == FList.end()) {
      outcome = NotFound;
    } else if (!ReleaseFits(MemPointer.Kind, it->Kind)) {
      outcome = Differs;
      found = *it;
    } else {
      FList.erase(it);
      outcome = Removed;
    }
  }
  switch (outcome) {
    case Removed:
      return true;
    case NotFound:
      Report([&] { return "Pointer is not found Delete(" + FormatHex8(MemPointer.Call) + ")"; });
      return false;
    case Differs:
      Report([&] {
        return "TypeDiffers " + FormatHex8(reinterpret_cast<uintptr_t>(found.Pointer)) + ":Create(" +
               FormatHex8(found.Call) + ") Delete(" + FormatHex8(MemPointer.Call) + ")";
      });
      return false;
  }
  return false;
}

void TMemMan::ReportCall(const char* name, uintptr_t call) {
  Report([&] { return AnsiString(name) + " Call(" + FormatHex8(call) + ")"; });
}

template <class MakeText>
void TMemMan::Report(MakeText makeText) {
  TMemErrorEvent handler;
  {
    std::lock_guard lock(FLock);
    if (!FOnError) return;
    try {
      handler = FOnError;
    } catch (...) {
      return;
    }
  }
  try {
    handler(this, makeText());
  } catch (EGameStop&) {
    throw;
  } catch (...) {
  }
}

TMemErrorEvent TMemMan::OnError() const {
  std::lock_guard lock(FLock);
  return FOnError;
}

void TMemMan::SetOnError(TMemErrorEvent value) {
  std::lock_guard lock(FLock);
  FOnError = std::move(value);
  FErrorAssigned.store(bool(FOnError), std::memory_order_relaxed);
}

TMemPointerEvent TMemMan::OnAddPointer() const {
  std::lock_guard lock(FLock);
  return FOnAddPointer;
}

void TMemMan::SetOnAddPointer(TMemPointerEvent value) {
  std::lock_guard lock(FLock);
  FOnAddPointer = std::move(value);
}

TMemPointerEvent TMemMan::OnNotRelease() const {
  std::lock_guard lock(FLock);
  return FOnNotRelease;
}

void TMemMan::SetOnNotRelease(TMemPointerEvent value) {
  std::lock_guard lock(FLock);
  FOnNotRelease = std::move(value);
}
