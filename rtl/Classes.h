// Components: objects with an owner that destroys them, and notifications
// that tell a component when another it refers to goes away. Screens,
// widgets, devices and the memory manager are components.
#pragma once

#include <functional>
#include <vector>

#include "rtl/Object.h"
#include "rtl/Sysutils.h"

class TComponent;

enum TOperation { opInsert, opRemove };

// Bits of TComponent::ComponentState.
enum : unsigned { csDestroying = 1u << 0 };

using TNotifyEvent = std::function<void(TObject* Sender)>;

class TComponent : public TObject {
 public:
  explicit TComponent(TComponent* AOwner);
  ~TComponent() override;

  void BeforeDestruction() override;

  TComponent* Owner() const { return FOwner; }
  int ComponentCount() const { return int(FComponents.size()); }
  TComponent* Components(int index) const;
  unsigned ComponentState() const { return FComponentState; }

  const AnsiString& Name() const { return FName; }
  void SetName(const AnsiString& value) { FName = value; }
  int Tag() const { return FTag; }
  void SetTag(int value) { FTag = value; }

  // Takes AComponent into the owned list (leaving its old owner first) and
  // tells the tree with opInsert.
  void InsertComponent(TComponent* AComponent);
  // Tells the tree with opRemove, then drops AComponent from the owned list.
  void RemoveComponent(TComponent* AComponent);

  // Asks to hear (through Notification) when AComponent is destroyed, and
  // AComponent to hear when this one is. Siblings of one owner hear of each
  // other through the owner already.
  void FreeNotification(TComponent* AComponent);
  void RemoveFreeNotification(TComponent* AComponent);

  // Destroys every owned component, last-created first.
  void DestroyComponents();

 protected:
  // On opRemove, drops a free-notification link to AComponent; then passes
  // the news to every owned component.
  virtual void Notification(TComponent* AComponent, TOperation Operation);

 private:
  void Unlink(TComponent* AComponent);

  TComponent* FOwner = nullptr;
  std::vector<TComponent*> FComponents;
  std::vector<TComponent*> FFreeNotifies;
  unsigned FComponentState = 0;
  AnsiString FName;
  int FTag = 0;
};
