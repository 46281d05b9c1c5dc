/*
 * Tests TMemMan, which makes blocks and objects and keeps a record of each: its kind, pointer,
 * call site and size. It releases a thing only through the release that fits the record's kind.
 * Ledger owns a manager through a TComponent and writes down what its OnError, OnAddPointer and
 * OnNotRelease handlers receive. Closing a Ledger destroys the manager and collects the leftover
 * records from its leak report. Tests cover the make-and-release matrix, exact error texts, call
 * sites, sizes, failed making, the leak report, handler exceptions, reentrant handlers, a failed
 * record allocation and threads.
 */
#include "core/base/Zomemman.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "rtl/Forms.h"
#include "tests/support/TestSupport.h"

namespace {

// Objects that count how many of them are alive.
struct TCounted : TObject {
  // The Alive counters let tests see whether the manager destroyed an object or kept it.
  static inline int Alive = 0;
  TCounted() { ++Alive; }
  ~TCounted() override { --Alive; }
};

class TCountedComp : public TComponent {
 public:
  static inline int Alive = 0;
  explicit TCountedComp(TComponent* owner) : TComponent(owner) { ++Alive; }
  ~TCountedComp() override { --Alive; }
};

// Not derived from TObject, yet Create still makes it and records sizeof(TPlain).
struct TPlain {
  static inline int Alive = 0;
  TPlain() { ++Alive; }
  ~TPlain() { --Alive; }
  int value[3];
};

// Constructors that throw, to make Create and CreateVCL fail.
struct TThrowing : TObject {
  TThrowing() { throw std::runtime_error("no"); }
};

class TThrowingComp : public TComponent {
 public:
  explicit TThrowingComp(TComponent* owner) : TComponent(owner) { throw std::runtime_error("no"); }
};

uintptr_t Addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// The call site in a text that must read head + hex + ")", the hex being at
// least 8 lower-case digits; nullopt when the text has another shape.
std::optional<uintptr_t> SiteIn(const AnsiString& text, const AnsiString& head) {
  // The 9 stands for the minimum 8 hex digits plus the closing parenthesis. For head "AllocErr
  // Call(", the shortest accepted text is "AllocErr Call(00000000)".
  if (text.size() < head.size() + 9 || text.compare(0, head.size(), head) != 0 || text.back() != ')') {
    return std::nullopt;
  }
  const AnsiString hex = text.substr(head.size(), text.size() - head.size() - 1);
  if (hex.size() < 8 || hex.find_first_not_of("0123456789abcdef") != AnsiString::npos) return std::nullopt;
  // Parses the digits between the head and the parenthesis as base 16.
  return uintptr_t(std::stoull(hex, nullptr, 16));
}

// A manager owned by a component, with its events written down.
struct Ledger {
  // The owner has no owner of its own. The manager is its only component, which tests check
  // through ComponentCount.
  TComponent owner{nullptr};
  TMemMan* mm = new TMemMan(&owner);
  std::vector<AnsiString> errors;
  std::vector<TMemPointer> added;

  // With listen false, OnError stays unset, and the manager then records 0 as every call site.
  explicit Ledger(bool listen = true) {
    if (listen) {
      mm->SetOnError([this](TObject* sender, const AnsiString& mes) {
        // Each error must come from this manager.
        EXPECT_EQ(sender, mm);
        errors.push_back(mes);
      });
    }
    mm->SetOnAddPointer([this](TObject*, TMemPointer p) { added.push_back(p); });
  }
  // Destroys the manager in the destructor body, so it goes before the owner member is destroyed.
  ~Ledger() { Close(); }

  // Destroys the manager and returns the records it still held, newest
  // first (through its leak report).
  std::vector<TMemPointer> Close() {
    std::vector<TMemPointer> left;
    if (!mm) return left;
    // OnError is cleared first so the leak report's NotRelease texts stay out of errors. Only
    // OnNotRelease receives the leftover records.
    mm->SetOnError(nullptr);
    mm->SetOnNotRelease([&left](TObject*, TMemPointer p) { left.push_back(p); });
    DestroyObject(mm);
    mm = nullptr;
    return left;
  }
};

// Field-by-field equality over the four record fields.
bool SameRecord(const TMemPointer& a, const TMemPointer& b) {
  return a.Kind == b.Kind && a.Pointer == b.Pointer && a.Call == b.Call && a.Size == b.Size;
}

enum class Make { Alloc, Create, CreateVCL, AddPtr };
enum class Release { Free, Delete };
const char* const kMakeNames[] = {"Alloc", "Create", "CreateVCL", "AddPtr"};
const char* const kReleaseNames[] = {"Free", "Delete"};

// Takes the pointer by reference. An accepted release sets the caller's pointer to null; a refused
// one leaves it as it was.
template <class T>
void ReleaseWith(TMemMan& mm, Release how, T*& p) {
  if (how == Release::Free) {
    mm.Free(p);
  } else {
    mm.Delete(p);
  }
}

}  // namespace

TEST(TMemMan, ReleaseMatrix) {
  struct Case {
    Make make;
    Release release;
    bool accepted;
  };
  // Alloc pairs only with Free, and Create, CreateVCL and AddPtr pair only with Delete.
  const Case cases[] = {
      {Make::Alloc, Release::Free, true},       {Make::Alloc, Release::Delete, false},
      {Make::Create, Release::Free, false},     {Make::Create, Release::Delete, true},
      {Make::CreateVCL, Release::Free, false},  {Make::CreateVCL, Release::Delete, true},
      {Make::AddPtr, Release::Free, false},     {Make::AddPtr, Release::Delete, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << kMakeNames[int(c.make)] << " x " << kReleaseNames[int(c.release)]);
    Ledger l;
    const int counted = TCounted::Alive;
    const int comps = TCountedComp::Alive;
    uint32_t* block = nullptr;
    TCounted* obj = nullptr;
    TCountedComp* comp = nullptr;
    switch (c.make) {
      case Make::Alloc: block = l.mm->Alloc<uint32_t>(4); break;
      case Make::Create: obj = l.mm->Create<TCounted>(); break;
      case Make::CreateVCL: comp = l.mm->CreateVCL<TCountedComp>(); break;
      // AddPtr records an object made outside the manager.
      case Make::AddPtr: obj = new TCounted; l.mm->AddPtr(obj); break;
    }
    // Whichever of the three pointers was set is the made thing.
    const void* made = block ? static_cast<void*>(block) : obj ? static_cast<void*>(obj) : comp;
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(l.added.size(), 1u);
    EXPECT_EQ(l.added[0].Pointer, made);
    if (comp) {
      EXPECT_EQ(comp->Owner(), &l.owner);
    }

    switch (c.make) {
      case Make::Alloc: ReleaseWith(*l.mm, c.release, block); break;
      case Make::Create:
      case Make::AddPtr: ReleaseWith(*l.mm, c.release, obj); break;
      case Make::CreateVCL: ReleaseWith(*l.mm, c.release, comp); break;
    }
    const void* now = block ? static_cast<void*>(block) : obj ? static_cast<void*>(obj) : comp;
    if (c.accepted) {
      EXPECT_EQ(now, nullptr);
      EXPECT_TRUE(l.errors.empty());
      EXPECT_EQ(TCounted::Alive, counted);
      EXPECT_EQ(TCountedComp::Alive, comps);
      EXPECT_TRUE(l.Close().empty());
      continue;
    }
    EXPECT_EQ(now, made);
    // A refused release destroys nothing. An object maker leaves one extra counted object alive; a
    // block adds none.
    EXPECT_EQ(TCounted::Alive + TCountedComp::Alive, counted + comps + (block ? 0 : 1));
    ASSERT_EQ(l.errors.size(), 1u);
    // The text names the address and the recorded call site, then ends with the site of the
    // refused release. That site must be nonzero and differ from the making site.
    const AnsiString head =
        "TypeDiffers " + FormatHex8(Addr(made)) + ":Create(" + FormatHex8(l.added[0].Call) + ") Delete(";
    const std::optional<uintptr_t> site = SiteIn(l.errors[0], head);
    ASSERT_TRUE(site) << l.errors[0];
    EXPECT_NE(*site, 0u);
    EXPECT_NE(*site, l.added[0].Call);

    // The record was kept: the fitting release takes it.
    l.errors.clear();
    // Each maker's fitting release.
    switch (c.make) {
      case Make::Alloc: l.mm->Free(block); break;
      case Make::Create:
      case Make::AddPtr: l.mm->Delete(obj); break;
      case Make::CreateVCL: l.mm->Delete(comp); break;
    }
    EXPECT_TRUE(l.errors.empty());
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(comp, nullptr);
    EXPECT_EQ(TCounted::Alive, counted);
    EXPECT_EQ(TCountedComp::Alive, comps);
  }
}

// The records here are built by hand, so their kinds, call sites and sizes are set directly.
TEST(TMemMan, DelPointerListByKindWithExactTexts) {
  int a = 0;
  int b = 0;
  // big is 2^32. It shows that wider call sites print every digit, as in 100000000, while smaller
  // ones are padded to 8 digits.
  const uintptr_t big = uintptr_t(1) << 32;
  struct Case {
    const char* name;
    std::vector<TMemPointer> list;
    TMemPointer release;
    bool removed;
    AnsiString text;
  };
  // A match looks past differing call sites, such as 0x10 against 0x20, and past a size of 0
  // against 4. An mkAddPtr record is taken by an mkCreate or an mkAddPtr release, but an mkCreate
  // record refuses mkAddPtr. Not-found texts carry only the release's call site.
  const Case cases[] = {
      {"block by block", {{mkAlloc, &a, 0x10, 4}}, {mkAlloc, &a, 0x20, 4}, true, ""},
      {"object by object", {{mkCreate, &a, 0x10, 4}}, {mkCreate, &a, 0x20, 4}, true, ""},
      {"entered object by object", {{mkAddPtr, &a, 0x10, 0}}, {mkCreate, &a, 0x20, 4}, true, ""},
      {"entered by entered", {{mkAddPtr, &a, 0x10, 0}}, {mkAddPtr, &a, 0x20, 0}, true, ""},
      {"entered object by block",
       {{mkAddPtr, &a, 0xabc, 0}},
       {mkAlloc, &a, 0x1234, 4},
       false,
       "TypeDiffers " + FormatHex8(Addr(&a)) + ":Create(00000abc) Delete(00001234)"},
      {"object by block",
       {{mkCreate, &a, big, 4}},
       {mkAlloc, &a, 0x1234, 4},
       false,
       "TypeDiffers " + FormatHex8(Addr(&a)) + ":Create(100000000) Delete(00001234)"},
      {"block by object",
       {{mkAlloc, &a, 0, 4}},
       {mkCreate, &a, big + 0xf, 4},
       false,
       "TypeDiffers " + FormatHex8(Addr(&a)) + ":Create(00000000) Delete(10000000f)"},
      {"object by entered",
       {{mkCreate, &a, 1, 4}},
       {mkAddPtr, &a, 2, 0},
       false,
       "TypeDiffers " + FormatHex8(Addr(&a)) + ":Create(00000001) Delete(00000002)"},
      {"not found", {{mkAlloc, &b, 1, 4}}, {mkAlloc, &a, 0xfeed, 4}, false, "Pointer is not found Delete(0000feed)"},
      {"empty list", {}, {mkCreate, &a, 0, 4}, false, "Pointer is not found Delete(00000000)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ledger l;
    for (const TMemPointer& r : c.list) EXPECT_TRUE(l.mm->AddPointerList(r));
    ASSERT_EQ(l.added.size(), c.list.size());
    for (size_t i = 0; i < c.list.size(); ++i) EXPECT_TRUE(SameRecord(l.added[i], c.list[i]));
    // DelPointerList returns true only when it removed a record.
    EXPECT_EQ(l.mm->DelPointerList(c.release), c.removed);
    EXPECT_EQ(l.errors, c.text.empty() ? std::vector<AnsiString>{} : std::vector<AnsiString>{c.text});
    // A refused or unmatched release leaves the list as it was.
    EXPECT_EQ(l.Close().size(), c.list.size() - (c.removed ? 1 : 0));
  }
}

TEST(TMemMan, NullPointersDoNothing) {
  Ledger l;
  uint32_t* block = nullptr;
  TCounted* obj = nullptr;
  l.mm->Free(block);
  l.mm->Delete(obj);
  l.mm->AddPtr(obj);
  EXPECT_TRUE(l.errors.empty());
  EXPECT_TRUE(l.added.empty());
  EXPECT_TRUE(l.Close().empty());
}

TEST(TMemMan, DuplicateLosesItsOldestRecordFirst) {
  Ledger l;
  int x = 0;
  int y = 0;
  // x gets two records. The Create release below takes the older one, the AddPtr record with call
  // 1, and leaves the Create record with call 2. The leak report then lists y's newer record
  // first.
  ASSERT_TRUE(l.mm->AddPointerList({mkAddPtr, &x, 1, 0}));
  ASSERT_TRUE(l.mm->AddPointerList({mkCreate, &x, 2, 4}));
  ASSERT_TRUE(l.mm->AddPointerList({mkAlloc, &y, 3, 4}));
  EXPECT_TRUE(l.mm->DelPointerList({mkCreate, &x, 7, 4}));
  const std::vector<TMemPointer> left = l.Close();
  ASSERT_EQ(left.size(), 2u);
  EXPECT_TRUE(SameRecord(left[0], {mkAlloc, &y, 3, 4}));
  EXPECT_TRUE(SameRecord(left[1], {mkCreate, &x, 2, 4}));
}

TEST(TMemMan, CallSitesOnlyWhileOnErrorIsAssigned) {
  {
    // Without OnError, every record's call site is 0.
    Ledger l(false);
    uint32_t* block = l.mm->Alloc<uint32_t>(1);
    TCounted* obj = l.mm->Create<TCounted>();
    TCountedComp* comp = l.mm->CreateVCL<TCountedComp>();
    TCounted* entered = new TCounted;
    l.mm->AddPtr(entered);
    ASSERT_EQ(l.added.size(), 4u);
    for (const TMemPointer& p : l.added) EXPECT_EQ(p.Call, 0u);
    l.mm->Free(block);
    l.mm->Delete(obj);
    l.mm->Delete(comp);
    l.mm->Delete(entered);
  }
  Ledger l;
  std::vector<uint32_t*> blocks;
  // Both allocations made from this one line share a call site, while the next line's Alloc and
  // the Create each get their own. The site therefore follows where the caller made the call.
  for (int i = 0; i < 2; ++i) blocks.push_back(l.mm->Alloc<uint32_t>(1));
  blocks.push_back(l.mm->Alloc<uint32_t>(1));
  TCounted* obj = l.mm->Create<TCounted>();
  ASSERT_EQ(l.added.size(), 4u);
  EXPECT_NE(l.added[0].Call, 0u);
  EXPECT_EQ(l.added[1].Call, l.added[0].Call);
  EXPECT_NE(l.added[2].Call, l.added[0].Call);
  EXPECT_NE(l.added[3].Call, l.added[2].Call);
  EXPECT_NE(l.added[3].Call, 0u);
  for (uint32_t*& b : blocks) l.mm->Free(b);
  l.mm->Delete(obj);
  EXPECT_TRUE(l.errors.empty());
}

TEST(TMemMan, SizesAndFailedMaking) {
  struct Case {
    const char* name;
    std::function<void*(TMemMan&)> make;
    const char* failure;  // null: made
    uint32_t size;
    std::function<void(void*)> dispose;
  };
  // Blocks made by Alloc are released with GlobalHeapFree outside the manager.
  const auto block = [](void* p) { GlobalHeapFree(p); };
  // Size is count times element size for Alloc: 3 × 4 = 12, and 0 for an empty block, which still
  // returns a non-null pointer. For Create and CreateVCL it is the object size. Byte counts beyond
  // 32 bits fail with AllocErr: 0x40000001 × 4 = 0x100000004 bytes, then 0x100000000 bytes, then
  // ULONG_MAX / 4 eight-byte elements.
  const Case cases[] = {
      {"block of 3", [](TMemMan& mm) -> void* { return mm.Alloc<uint32_t>(3); }, nullptr, 12, block},
      {"empty block", [](TMemMan& mm) -> void* { return mm.Alloc<uint8_t>(0); }, nullptr, 0, block},
      {"plain class", [](TMemMan& mm) -> void* { return mm.Create<TPlain>(); }, nullptr, sizeof(TPlain),
       [](void* p) { delete static_cast<TPlain*>(p); }},
      {"component", [](TMemMan& mm) -> void* { return mm.CreateVCL<TCountedComp>(); }, nullptr,
       sizeof(TCountedComp), [](void*) {}},  // the owner destroys it
      {"4 GiB + 4", [](TMemMan& mm) -> void* { return mm.Alloc<uint32_t>(0x40000001); }, "AllocErr", 0, {}},
      {"just past 32 bits", [](TMemMan& mm) -> void* { return mm.Alloc<uint8_t>(0x100000000); }, "AllocErr", 0,
       {}},
      {"past 64 bits", [](TMemMan& mm) -> void* { return mm.Alloc<uint64_t>(ULONG_MAX / 4); }, "AllocErr", 0, {}},
      {"throwing constructor", [](TMemMan& mm) -> void* { return mm.Create<TThrowing>(); }, "CreateErr", 0, {}},
      {"throwing component", [](TMemMan& mm) -> void* { return mm.CreateVCL<TThrowingComp>(); }, "CreateVCLErr",
       0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ledger l;
    void* made = c.make(*l.mm);
    // A failed make returns null and records nothing. It reports "<failure> Call(site)" with a
    // nonzero site, and a failed CreateVCL leaves no component with the owner.
    if (c.failure) {
      EXPECT_EQ(made, nullptr);
      ASSERT_EQ(l.errors.size(), 1u);
      const std::optional<uintptr_t> site = SiteIn(l.errors[0], AnsiString(c.failure) + " Call(");
      ASSERT_TRUE(site) << l.errors[0];
      EXPECT_NE(*site, 0u);
      EXPECT_TRUE(l.added.empty());
      EXPECT_EQ(l.owner.ComponentCount(), 1);  // the manager only
      continue;
    }
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(l.errors.empty());
    ASSERT_EQ(l.added.size(), 1u);
    EXPECT_EQ(l.added[0].Pointer, made);
    EXPECT_EQ(l.added[0].Size, c.size);
    c.dispose(made);
  }
  // Every TPlain that was made has been deleted by its dispose.
  EXPECT_EQ(TPlain::Alive, 0);
}

// Destroying the manager reports each leftover record once, newest first, through OnNotRelease.
// With OnError set, each record also comes out as a "NotRelease <address>:Call(<site>)" text.
TEST(TMemMan, LeakReportRunsNewestFirstAndFreesNothing) {
  zotest::CaptureNotifier notifier;
  const int counted = TCounted::Alive;
  Ledger l;
  uint32_t* block = l.mm->Alloc<uint32_t>(2);
  TCounted* obj = l.mm->Create<TCounted>();
  TCounted* entered = new TCounted;
  l.mm->AddPtr(entered);
  ASSERT_EQ(l.added.size(), 3u);

  std::vector<TMemPointer> reported;
  l.mm->SetOnNotRelease([&reported](TObject*, TMemPointer p) {
    reported.push_back(p);
    // Throwing on the second record does not stop the report. The third record is still reported,
    // and the exception's text reaches the notifier.
    if (reported.size() == 2) throw std::runtime_error("handler failed");
  });
  DestroyObject(l.mm);
  l.mm = nullptr;

  std::vector<AnsiString> want;
  for (auto it = l.added.rbegin(); it != l.added.rend(); ++it) {
    want.push_back("NotRelease " + FormatHex8(Addr(it->Pointer)) + ":Call(" + FormatHex8(it->Call) + ")");
  }
  EXPECT_EQ(l.errors, want);
  ASSERT_EQ(reported.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(SameRecord(reported[i], l.added[2 - i]));
  EXPECT_EQ(notifier.Texts(), std::vector<AnsiString>{"handler failed"});

  // The report frees nothing: the Created and the entered objects are both still alive. The test
  // frees them and the block itself.
  EXPECT_EQ(TCounted::Alive, counted + 2);
  GlobalHeapFree(block);
  DestroyObject(obj);
  DestroyObject(entered);
}

TEST(TMemMan, WithoutHandlersTheLeakReportIsSilent) {
  zotest::CaptureNotifier notifier;
  const int counted = TCounted::Alive;
  // With neither handler set, destruction reports nothing and still frees nothing.
  auto* mm = new TMemMan(nullptr);
  uint32_t* block = mm->Alloc<uint32_t>(2);
  TCounted* obj = mm->Create<TCounted>();
  DestroyObject(mm);
  EXPECT_TRUE(notifier.Texts().empty());
  EXPECT_EQ(TCounted::Alive, counted + 1);
  GlobalHeapFree(block);
  DestroyObject(obj);
}

TEST(TMemMan, HandlerExceptions) {
  // Any other exception is swallowed; the operation has done its work.
  {
    Ledger l;
    l.mm->SetOnAddPointer([](TObject*, TMemPointer) { throw std::runtime_error("add"); });
    l.mm->SetOnError([](TObject*, const AnsiString&) { throw 1; });
    uint32_t* block = l.mm->Alloc<uint32_t>(1);
    ASSERT_NE(block, nullptr);
    // Deleting a block as an object is refused. The int thrown by OnError is swallowed, and the
    // pointer stays set.
    TCounted* wrong = reinterpret_cast<TCounted*>(block);
    l.mm->Delete(wrong);
    EXPECT_EQ(static_cast<void*>(wrong), block);
    l.mm->Free(block);
    EXPECT_EQ(block, nullptr);
    EXPECT_TRUE(l.Close().empty());
  }
  // EGameStop passes once the ledger has changed.
  {
    Ledger l;
    // The record is in the list when OnAddPointer throws. The block that no caller received is
    // therefore handed back by Close and freed here.
    l.mm->SetOnAddPointer([](TObject*, TMemPointer) { throw EGameStop("stop"); });
    EXPECT_THROW(l.mm->Alloc<uint32_t>(1), EGameStop);
    const std::vector<TMemPointer> left = l.Close();
    ASSERT_EQ(left.size(), 1u);
    GlobalHeapFree(left[0].Pointer);
  }
  {
    Ledger l;
    uint32_t* block = l.mm->Alloc<uint32_t>(1);
    // EGameStop from OnError leaves the refused Delete's pointer unchanged and its record in
    // place, so the later Free still succeeds.
    l.mm->SetOnError([](TObject*, const AnsiString&) { throw EGameStop("stop"); });
    TCounted* wrong = reinterpret_cast<TCounted*>(block);
    EXPECT_THROW(l.mm->Delete(wrong), EGameStop);
    EXPECT_EQ(static_cast<void*>(wrong), block);
    l.mm->SetOnError(nullptr);
    l.mm->Free(block);
    EXPECT_EQ(block, nullptr);
  }
  // but never out of the destructor.
  {
    zotest::CaptureNotifier notifier;
    int x = 0;
    auto* mm = new TMemMan(nullptr);
    // A stack address, entered only to leave a record for the leak report. The report frees
    // nothing, so x is never released.
    mm->AddPtr(&x);
    mm->SetOnError([](TObject*, const AnsiString&) { throw EGameStop("stop"); });
    EXPECT_NO_THROW(DestroyObject(mm));
    // The EGameStop raised during the destructor's leak report goes to the notifier instead of out
    // of the destructor.
    EXPECT_EQ(notifier.Texts(), std::vector<AnsiString>{"stop"});
  }
}

TEST(TMemMan, HandlersMayCallTheManager) {
  Ledger l;
  TCounted* obj = l.mm->Create<TCounted>();
  TCounted* held = obj;
  // A handler that releases the object properly when a block release was
  // refused. It runs with the ledger unlocked.
  l.mm->SetOnError([&l, &held](TObject*, const AnsiString& mes) {
    l.errors.push_back(mes);
    l.mm->Delete(held);
  });
  // Free on a Created object is refused. The handler's Delete of that same object succeeds from
  // inside the handler and sets held to null.
  l.mm->Free(obj);
  EXPECT_EQ(l.errors.size(), 1u);
  EXPECT_EQ(held, nullptr);
  EXPECT_TRUE(l.Close().empty());
}

#if !defined(ZO_SANITIZED)
// A replaced operator new that counts the allocations of this thread and,
// once armed, fails the Nth. Unarmed it is malloc. Left out of sanitizer
// builds, whose own operator new checks every new/delete pairing.
namespace {
// Read before and after a call to count the allocations that call makes.
thread_local int gAllocations = 0;
// Counts down on each allocation while above zero. The allocation that brings it to 0 throws, and
// it then stays 0. Armed with 3, the third allocation after arming fails.
thread_local int gFailAllocation = 0;
}  // namespace

// Out of line, so that the compiler pairs no inlined free with a new.
[[gnu::noinline]] void* operator new(size_t size) {
  ++gAllocations;
  if (gFailAllocation > 0 && --gFailAllocation == 0) throw std::bad_alloc();
  // A size of 0 asks malloc for one byte, so a zero-size new still returns a distinct pointer.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, size_t) noexcept { std::free(p); }

TEST(TMemMan, RecordThatCannotBeStoredGivesBackWhatWasMade) {
  struct Case {
    const char* name;
    const char* failure;
    std::function<void*(TMemMan&)> make;
    std::function<void(void*)> dispose;
  };
  const Case cases[] = {
      {"Alloc", "AllocErr", [](TMemMan& mm) -> void* { return mm.Alloc<uint32_t>(1); },
       [](void* p) { GlobalHeapFree(p); }},
      {"Create", "CreateErr", [](TMemMan& mm) -> void* { return mm.Create<TCounted>(); },
       [](void* p) { DestroyObject(static_cast<TCounted*>(p)); }},
      {"CreateVCL", "CreateVCLErr", [](TMemMan& mm) -> void* { return mm.CreateVCL<TCountedComp>(); },
       [](void* p) { DestroyObject(static_cast<TCountedComp*>(p)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int alive = TCounted::Alive + TCountedComp::Alive;
    // On a fresh ledger, whose handler needs no memory, the last
    // allocation of a successful call is the record's; count them first,
    // then fail that one.
    int needed = 0;
    {
      Ledger l;
      // Reserving space keeps OnAddPointer's push_back from allocating inside the counted call.
      l.added.reserve(1);
      const int before = gAllocations;
      void* made = c.make(*l.mm);
      needed = gAllocations - before;
      ASSERT_NE(made, nullptr);
      l.Close();
      c.dispose(made);
    }
    ASSERT_GT(needed, 0);
    Ledger l;
    l.added.reserve(1);
    // Armed with needed, the countdown fails the last allocation of the call, the one the record
    // needs.
    gFailAllocation = needed;
    void* made = c.make(*l.mm);
    gFailAllocation = 0;
    EXPECT_EQ(made, nullptr);
    // Whatever was made has been destroyed. No component stays with the owner, one "<failure>
    // Call(" error is reported and nothing is recorded.
    EXPECT_EQ(TCounted::Alive + TCountedComp::Alive, alive);
    EXPECT_EQ(l.owner.ComponentCount(), 1);  // the manager only
    ASSERT_EQ(l.errors.size(), 1u);
    EXPECT_TRUE(SiteIn(l.errors[0], AnsiString(c.failure) + " Call(")) << l.errors[0];
    EXPECT_TRUE(l.added.empty());
    EXPECT_TRUE(l.Close().empty());
  }
}
#endif

TEST(TMemMan, ThreadedAllocAndFreeEndWithAnEmptyLedger) {
  Ledger l;
  std::atomic<int> added{0};
  // Relaxed order is enough because the count is read only after every thread has been joined.
  l.mm->SetOnAddPointer([&added](TObject*, TMemPointer) { added.fetch_add(1, std::memory_order_relaxed); });
  std::vector<std::thread> threads;
  // Four threads run 10000 Alloc and Free pairs each, with element counts 1 to 8. A thread stops
  // early if an Alloc gives null or a Free leaves its pointer set, and that would show as fewer
  // than 40000 adds.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&l, t] {
      for (int i = 0; i < 10000; ++i) {
        uint32_t* block = l.mm->Alloc<uint32_t>(1 + (i + t) % 8);
        if (!block) return;
        *block = uint32_t(i);
        l.mm->Free(block);
        if (block) return;
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(added.load(), 40000);
  EXPECT_TRUE(l.errors.empty());
  // Every block was freed, so the leak report has nothing to give.
  EXPECT_TRUE(l.Close().empty());
}
