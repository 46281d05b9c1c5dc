/*
 * Tests TComponent ownership and removal notices. TLogged writes its BeforeDestruction call, its
 * destructor and each opRemove notice into a shared vector, and Tree builds a root owning a, b and
 * c, so each test compares the exact order of events. The cases cover an owner destroying its
 * children, a child deleted on its own, FreeNotification links from either side, moving a child
 * between owners, the unique_ptr deleter and a constructor whose insertion the owner refuses.
 */
#include "rtl/Classes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Names by address, so that a component half way through its destruction
// (no longer a TLogged to dynamic_cast) can still be named in the log.
std::map<const TComponent*, std::string>& Names() {
  // Entries are never erased; a later object at the same address overwrites its entry when
  // constructed.
  static std::map<const TComponent*, std::string> names;
  return names;
}

// A component that writes what happens to it into a shared log. Once its
// own destructor has run, notifications reach the base class only, as for
// any C++ object under destruction.
class TLogged : public TComponent {
 public:
  TLogged(TComponent* owner, std::string name, std::vector<std::string>* log)
      : TComponent(owner), name_(std::move(name)), log_(log) {
    Names()[this] = name_;
  }
  ~TLogged() override { log_->push_back("~" + name_); }

  // The base runs first, so the log line marks the point after the base's own work.
  void BeforeDestruction() override {
    TComponent::BeforeDestruction();
    log_->push_back("before " + name_);
  }

  // Gives "?" for a component that never registered a name.
  static std::string NameOf(TComponent* c) {
    const auto it = Names().find(c);
    return it == Names().end() ? "?" : it->second;
  }

 protected:
  // Only removals are logged, so inserts made while building a Tree do not appear; the call still
  // goes on to the base so its own bookkeeping runs.
  void Notification(TComponent* c, TOperation op) override {
    if (op == opRemove) log_->push_back(name_ + " hears " + NameOf(c));
    TComponent::Notification(c, op);
  }

 private:
  std::string name_;
  std::vector<std::string>* log_;
};

struct Tree {
  std::vector<std::string> log;
  // Members are built in declaration order, so root exists before a, b and c and owns them in that
  // order; Tree never frees them, each case must.
  TLogged* root = new TLogged(nullptr, "root", &log);
  TLogged* a = new TLogged(root, "a", &log);
  TLogged* b = new TLogged(root, "b", &log);
  TLogged* c = new TLogged(root, "c", &log);
};

}  // namespace

TEST(TComponent, OwnershipAndNotifications) {
  struct Case {
    const char* name;
    std::function<void(Tree&)> act;
    std::vector<std::string> want;
  };
  // Trace of the first case: root logs "before root" and "~root", then its children go
  // last-created first; when c goes, b and a hear of it, later siblings first, while root is
  // silent because its TLogged part is already gone.
  const Case cases[] = {
      {"owner destroys children last-created first",
       [](Tree& t) { DestroyObject(t.root); },
       {"before root", "~root", "before c", "~c", "b hears c", "a hears c", "before b", "~b", "a hears b",
        "before a", "~a"}},
      {"a deleted child unlinks itself and siblings hear of it",
       [](Tree& t) {
         DestroyObject(t.b);
         // A count of 2 shows that b took itself out of root's list before root was destroyed.
         t.log.push_back("count " + std::to_string(t.root->ComponentCount()));
         DestroyObject(t.root);
       },
       {"before b", "~b", "root hears b", "c hears b", "a hears b", "count 2", "before root", "~root", "before c",
        "~c", "a hears c", "before a", "~a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tree t;
    c.act(t);
    EXPECT_EQ(t.log, c.want);
  }
}

TEST(TComponent, FreeNotificationWorksWhicheverSideDiesFirst) {
  // Both orders run, since the link must be undone from whichever side dies first.
  for (bool watcherFirst : {false, true}) {
    SCOPED_TRACE(watcherFirst ? "watcher dies first" : "watched dies first");
    std::vector<std::string> log;
    auto* watcher = new TLogged(nullptr, "watcher", &log);
    auto* watched = new TLogged(nullptr, "watched", &log);
    watcher->FreeNotification(watched);
    if (watcherFirst) {
      DestroyObject(watcher);
      DestroyObject(watched);  // must not tell the dead watcher
      // The dead watcher's notice reaches the watched one too, so the link runs both ways.
      EXPECT_EQ(log, (std::vector<std::string>{"before watcher", "~watcher", "watched hears watcher",
                                               "before watched", "~watched"}));
    } else {
      DestroyObject(watched);
      DestroyObject(watcher);
      EXPECT_EQ(log, (std::vector<std::string>{"before watched", "~watched", "watcher hears watched",
                                               "before watcher", "~watcher"}));
    }
  }
}

TEST(TComponent, RemoveFreeNotificationDropsBothSides) {
  std::vector<std::string> log;
  auto* x = new TLogged(nullptr, "x", &log);
  auto* y = new TLogged(nullptr, "y", &log);
  x->FreeNotification(y);
  // Called on the other side from FreeNotification and still removes both directions, so neither
  // destruction logs a "hears" line.
  y->RemoveFreeNotification(x);
  DestroyObject(y);
  DestroyObject(x);
  EXPECT_EQ(log, (std::vector<std::string>{"before y", "~y", "before x", "~x"}));
}

TEST(TComponent, InsertComponentMovesBetweenOwners) {
  std::vector<std::string> log;
  auto* first = new TLogged(nullptr, "first", &log);
  auto* second = new TLogged(nullptr, "second", &log);
  auto* child = new TLogged(first, "child", &log);
  second->InsertComponent(child);
  EXPECT_EQ(child->Owner(), second);
  EXPECT_EQ(first->ComponentCount(), 0);
  ASSERT_EQ(second->ComponentCount(), 1);
  EXPECT_EQ(second->Components(0), child);
  // An index past the count throws instead of reading out of range.
  EXPECT_THROW(second->Components(1), EListError);
  // First no longer owns child, so destroying it must leave child alive.
  DestroyObject(first);
  EXPECT_EQ(std::count(log.begin(), log.end(), "~child"), 0);
  DestroyObject(second);
  EXPECT_EQ(std::count(log.begin(), log.end(), "~child"), 1);
}

TEST(TComponent, UniquePtrUsesTheDeletionPath) {
  std::vector<std::string> log;
  {
    // The deleter must take the same path as DestroyObject, which the "before p" line shows.
    std::unique_ptr<TLogged, TObjectDeleter> p(new TLogged(nullptr, "p", &log));
    EXPECT_EQ(p->ComponentState() & csDestroying, 0u);
  }
  EXPECT_EQ(log, (std::vector<std::string>{"before p", "~p"}));
  // A null pointer must be accepted.
  DestroyObject(nullptr);
}

namespace {

class TRefusingOwner : public TComponent {
 public:
  using TComponent::TComponent;

 protected:
  void Notification(TComponent* c, TOperation op) override {
    // Fires while the new child's constructor inserts it into this owner.
    if (op == opInsert) throw Exception("refused");
    TComponent::Notification(c, op);
  }
};

}  // namespace

TEST(TComponent, FailedInsertLeavesNoDanglingMember) {
  auto* owner = new TRefusingOwner(nullptr);
  // The child's construction throws, so the owner must not keep a pointer to it.
  EXPECT_THROW(new TComponent(owner), Exception);
  EXPECT_EQ(owner->ComponentCount(), 0);
  DestroyObject(owner);
}
