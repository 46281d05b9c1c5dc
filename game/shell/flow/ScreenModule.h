// TScreenModule, the base of every screen and window unit of the game:
// the panels it declares (with the builder of PanelBuilder.h), the file
// manager its pictures come from, the standard picture and text-buffer
// handlers of its panels, and a teardown that releases the tree while the
// screen is still whole. A screen that also implements its interface of
// ScreenPorts.h overrides Setup and Release once for both.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/archives/Zofileman.h"
#include "media/widgets/Zorgbpanel.h"
#include "rtl/Classes.h"

// The kinds of panel a screen declares.
enum class TPanelKind : uint8_t { Panel, Btn, Num, Text };

// The panel events in the order the panel declares them; the dump lists
// bound handlers in this order.
enum class TPanelEvent : uint8_t {
  Click, Create, Release, Show, Hide, MouseMove, MouseDown, MouseUp, MouseEnter, MouseLeave,
  MouseWheel, KeyDown, KeyUp, KeyPress, Change, Activate, Deactivate, Anime, Draw,
};
const char* PanelEventName(TPanelEvent event);

// One declared panel: its row name and kind, the label of the other
// screen's panel it will hang under (empty: none), and its bound handlers.
struct TPanelEntry {
  struct Binding {
    TPanelEvent event;
    std::string handler;
    std::function<void()> clear;  // empties the event member
  };
  TZoRGBPanel* panel = nullptr;
  TPanelKind kind = TPanelKind::Panel;
  AnsiString name;
  std::string outsideParent;
  std::vector<Binding> bindings;
};

// The declared panels of one screen, in declaration order.
class TPanelTable {
 public:
  TPanelEntry& Add(TZoRGBPanel* panel, TPanelKind kind, const AnsiString& name);
  // Null when no row has the name.
  TZoRGBPanel* Find(const AnsiString& name) const;
  TPanelEntry* EntryOf(const TZoRGBPanel* panel);
  const TPanelEntry* EntryOf(const TZoRGBPanel* panel) const;
  // The panels whose parent is not a declared panel, in declaration order.
  std::vector<TZoRGBPanel*> Roots() const;
  // Empties every event member bound by the builder.
  void Unbind();
  // One line per panel, depth-first in child order from the roots in
  // declaration order, indented two spaces a level: name, kind, place and
  // size, the parent of a root when it is another screen's, what differs
  // from the kind's constructor values in streaming order, and the bound
  // handlers. Texts are shown in UTF-8.
  std::string Dump() const;
  const std::vector<TPanelEntry>& Entries() const { return entries_; }

 private:
  void DumpPanel(std::string& out, const TPanelEntry& entry, int depth) const;

  std::vector<TPanelEntry> entries_;
};

class TScreenModule : public TComponent {
 public:
  explicit TScreenModule(TComponent* AOwner);

  // While the screen is whole: its own Release when still set up,
  // AllRelease on every declared root, every bound event emptied; then
  // the component's teardown. Only then do the owned panels die.
  void BeforeDestruction() override;

  // The skeleton: keeps the file manager and marks the screen set up.
  // Screens call it first from their own and Release's last.
  virtual bool Setup(TFileMan* files);
  virtual void Release();
  bool IsCreated() const { return created_; }
  TFileMan* Files() const { return files_; }

  // The standard handlers: the picture named by the panel's Text, loaded
  // from the screen's file manager (a failure raises, so the panel's
  // Create fails) and freed; a text panel's buffers in the game's pixel
  // format (pf24_888 at 3 bytes, else pf32_888).
  void PanelCreate(TObject* Sender);
  void PanelRelease(TObject* Sender);
  void TextCreate(TObject* Sender);
  void TextRelease(TObject* Sender);
  // A system sound from the screen's file manager.
  void PlaySe(const AnsiString& name);

  TZoRGBPanel* Find(const AnsiString& name) const { return table_.Find(name); }
  std::string DumpTree() const { return table_.Dump(); }
  TPanelTable& Panels() { return table_; }
  const TPanelTable& Panels() const { return table_; }

 protected:
  void SetCreatedFlag(bool value) { created_ = value; }

 private:
  TPanelTable table_;
  TFileMan* files_ = nullptr;
  bool created_ = false;
  bool tornDown_ = false;
};
