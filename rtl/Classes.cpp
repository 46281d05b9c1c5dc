// Ownership and notification invariants:
// - a component is in at most one owner's list, and its FOwner names that
//   owner; both sides change together;
// - free-notification links are two-way and dropped on both sides at once,
//   so no list holds a pointer to a destroyed component;
// - walks over lists that handlers may change iterate a snapshot and skip
//   members that left the live list meanwhile.
#include "rtl/Classes.h"

#include <algorithm>

#include "rtl/Forms.h"

namespace {

bool Contains(const std::vector<TComponent*>& list, const TComponent* c) {
  return std::find(list.begin(), list.end(), c) != list.end();
}

void Erase(std::vector<TComponent*>& list, const TComponent* c) {
  const auto it = std::find(list.begin(), list.end(), c);
  if (it != list.end()) list.erase(it);
}

}  // namespace

TComponent::TComponent(TComponent* AOwner) {
  if (AOwner) AOwner->InsertComponent(this);
}

TComponent::~TComponent() {
  FComponentState |= csDestroying;

  // 1. Tell the partners that asked to hear of our end.
  while (!FFreeNotifies.empty()) {
    TComponent* partner = FFreeNotifies.back();
    FFreeNotifies.pop_back();
    Erase(partner->FFreeNotifies, this);
    partner->Notification(this, opRemove);
  }

  // 2. Our own components, last-created first. Each leaves this list in its
  //    own destructor. What their teardown raises is reported here, as a
  //    destructor cannot pass it on.
  while (!FComponents.empty()) {
    try {
      DestroyObject(FComponents.back());
    } catch (const std::exception& e) {
      Application->ShowException(e);
    } catch (...) {
      Application->ShowException(Exception("Unknown exception"));
    }
  }

  // 3. Leave the owner, which tells our siblings.
  if (FOwner) FOwner->RemoveComponent(this);
}

void TComponent::BeforeDestruction() { FComponentState |= csDestroying; }

TComponent* TComponent::Components(int index) const {
  if (index < 0 || index >= ComponentCount()) {
    throw EListError(FormatStr("List index out of bounds (%d)", index));
  }
  return FComponents[size_t(index)];
}

void TComponent::InsertComponent(TComponent* AComponent) {
  if (!AComponent || AComponent == this || AComponent->FOwner == this) return;
  if (AComponent->FOwner) AComponent->FOwner->RemoveComponent(AComponent);
  FComponents.push_back(AComponent);
  AComponent->FOwner = this;
  try {
    Notification(AComponent, opInsert);
  } catch (...) {
    // A component under construction must not stay in a list when its
    // constructor fails.
    Erase(FComponents, AComponent);
    AComponent->FOwner = nullptr;
    throw;
  }
}

void TComponent::RemoveComponent(TComponent* AComponent) {
  if (!AComponent || AComponent->FOwner != this) return;
  Notification(AComponent, opRemove);
  Erase(FComponents, AComponent);
  AComponent->FOwner = nullptr;
}

void TComponent::FreeNotification(TComponent* AComponent) {
  if (!AComponent || AComponent == this) return;
  if (FOwner && AComponent->FOwner == FOwner) return;
  if (Contains(FFreeNotifies, AComponent)) return;
  FFreeNotifies.push_back(AComponent);
  AComponent->FFreeNotifies.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* AComponent) { Unlink(AComponent); }

void TComponent::Unlink(TComponent* AComponent) {
  if (!AComponent) return;
  Erase(FFreeNotifies, AComponent);
  Erase(AComponent->FFreeNotifies, this);
}

void TComponent::DestroyComponents() {
  while (!FComponents.empty()) {
    // The component leaves this list in its own destructor.
    DestroyObject(FComponents.back());
  }
}

void TComponent::Notification(TComponent* AComponent, TOperation Operation) {
  if (Operation == opRemove) Unlink(AComponent);
  const std::vector<TComponent*> snapshot = FComponents;
  for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it) {
    TComponent* child = *it;
    if (child != AComponent && Contains(FComponents, child)) child->Notification(AComponent, Operation);
  }
}
