/*
 * Keeps each screen's declared panels in a table, finds them by name or pointer, empties their
 * bound events and prints the panel tree as text, and gives the screen base its setup state and
 * standard handlers. The table is a vector in declaration order, and every lookup is a linear
 * scan. The dump starts from the root list and then walks each root's children through the panel's
 * own child list. BeforeDestruction runs Release, AllRelease on each root and Unbind in that
 * order, once, guarded by a flag. The handlers load or free a panel's picture through the file
 * manager kept by Setup, and make or free a text panel's buffer.
 */
#include "game/shell/flow/ScreenModule.h"

#include <cstdio>
#include <memory>

#include "game/shell/GameGlobals.h"
#include "game/shell/assets/Pictures.h"
#include "game/shell/window/GameForm.h"
#include "media/widgets/Zorgbbtn.h"
#include "media/widgets/Zorgbnum.h"
#include "media/widgets/Zorgbtext.h"
#include "rtl/Sysutils.h"

// The table follows TPanelEvent's order, so Draw (18) is the last name. Any value of 19 or more
// gives "On?" instead of reading past the array.
const char* PanelEventName(TPanelEvent event) {
  static const char* const names[] = {
      "OnClick",      "OnCreate",     "OnRelease",  "OnShow",    "OnHide",     "OnMouseMove", "OnMouseDown",
      "OnMouseUp",    "OnMouseEnter", "OnMouseLeave", "OnMouseWheel", "OnKeyDown", "OnKeyUp",  "OnKeyPress",
      "OnChange",     "OnActivate",   "OnDeactivate", "OnAnime",   "OnDraw",
  };
  const size_t i = size_t(event);
  return i < sizeof names / sizeof names[0] ? names[i] : "On?";
}

// ------------------------------------------------------------------ table

TPanelEntry& TPanelTable::Add(TZoRGBPanel* panel, TPanelKind kind, const AnsiString& name) {
  // The returned reference points into the vector. A later Add may reallocate the vector, so hold
  // the reference only until the next Add.
  TPanelEntry entry;
  entry.panel = panel;
  entry.kind = kind;
  entry.name = name;
  entries_.push_back(std::move(entry));
  return entries_.back();
}

// The first match wins: with duplicate names, only the earliest-declared panel is found.
TZoRGBPanel* TPanelTable::Find(const AnsiString& name) const {
  for (const TPanelEntry& e : entries_)
    if (e.name == name) return e.panel;
  return nullptr;
}

// Matches by pointer identity and returns null for a panel that was never added. Roots and
// DumpPanel rely on this to tell declared panels from other panels.
TPanelEntry* TPanelTable::EntryOf(const TZoRGBPanel* panel) {
  for (TPanelEntry& e : entries_)
    if (e.panel == panel) return &e;
  return nullptr;
}

const TPanelEntry* TPanelTable::EntryOf(const TZoRGBPanel* panel) const {
  for (const TPanelEntry& e : entries_)
    if (e.panel == panel) return &e;
  return nullptr;
}

// A panel is a root when it has no parent or its parent is not in this table, for example a panel
// hung under another screen's panel. Roots are listed in entry order, not tree order.
std::vector<TZoRGBPanel*> TPanelTable::Roots() const {
  std::vector<TZoRGBPanel*> out;
  for (const TPanelEntry& e : entries_)
    if (e.panel->Parent() == nullptr || EntryOf(e.panel->Parent()) == nullptr) out.push_back(e.panel);
  return out;
}

// Runs each binding's clear closure and skips empty ones. Entries and bindings stay in place, so a
// second call just empties the same events again.
void TPanelTable::Unbind() {
  for (TPanelEntry& e : entries_)
    for (TPanelEntry::Binding& b : e.bindings)
      if (b.clear) b.clear();
}

namespace {

// The class name printed after the row name. Panel, and any value not listed, gives the base class
// name.
const char* KindName(TPanelKind kind) {
  switch (kind) {
    case TPanelKind::Btn: return "TZoRGBBtn";
    case TPanelKind::Num: return "TZoRGBNum";
    case TPanelKind::Text: return "TZoRGBText";
    case TPanelKind::Panel: break;
  }
  return "TZoRGBPanel";
}

// A panel of the kind as its owner-only constructor leaves it.
std::unique_ptr<TZoRGBPanel, TObjectDeleter> Pristine(TPanelKind kind) {
  TZoRGBPanel* p = nullptr;
  switch (kind) {
    case TPanelKind::Btn: p = new TZoRGBBtn(nullptr); break;
    case TPanelKind::Num: p = new TZoRGBNum(nullptr); break;
    case TPanelKind::Text: p = new TZoRGBText(nullptr); break;
    case TPanelKind::Panel: p = new TZoRGBPanel(nullptr); break;
  }
  // The reference panel made for each dumped line is handed to the deleter when DumpPanel returns,
  // and also when it raises.
  return std::unique_ptr<TZoRGBPanel, TObjectDeleter>(p);
}

// Panel texts are held in CP932. They are converted so that the dump is UTF-8, then wrapped in
// double quotes with no escaping inside.
std::string Quoted(const AnsiString& cp932) { return "\"" + Cp932ToUtf8(cp932) + "\""; }

std::string Hex6(uint32_t v) {
  char buf[16];
  // Keeps only the low 24 bits and prints six upper-case hex digits. For example, 0x12ABCDEF
  // prints as "ABCDEF" and 0xFF as "0000FF".
  std::snprintf(buf, sizeof buf, "%06X", unsigned(v & 0xFFFFFF));
  return buf;
}

}  // namespace

// Each property is compared against a freshly made panel of the same kind, so only values changed
// since construction appear. The method then recurses into children found in the table; undeclared
// children and their subtrees are skipped.
void TPanelTable::DumpPanel(std::string& out, const TPanelEntry& entry, int depth) const {
  const TZoRGBPanel* p = entry.panel;
  const auto base = Pristine(entry.kind);
  const TZoRGBPanel* d = base.get();
  // Two spaces per level, so depth 2 gives four spaces before the name.
  std::string line(size_t(depth) * 2, ' ');
  line += entry.name + " " + KindName(entry.kind);
  line += " at=" + std::to_string(p->OffsetX()) + "," + std::to_string(p->OffsetY());
  line += " size=" + std::to_string(p->SizeX()) + "x" + std::to_string(p->SizeY());
  // The outside parent is printed only for roots. A panel whose parent is declared here never
  // shows the label, even when it is set.
  if (!entry.outsideParent.empty() && (p->Parent() == nullptr || EntryOf(p->Parent()) == nullptr))
    line += " parent=[" + entry.outsideParent + "]";
  auto add = [&line](const std::string& item) { line += " " + item; };

  if (p->Tag() != d->Tag()) add("tag=" + std::to_string(p->Tag()));
  if (p->Visible() != d->Visible()) add(p->Visible() ? "visible" : "hidden");
  if (p->KeyControl() != d->KeyControl()) add(p->KeyControl() ? "keys" : "nokeys");
  if (p->MouseControl() != d->MouseControl()) add(p->MouseControl() ? "mouse" : "nomouse");
  if (p->MouseTrans() != d->MouseTrans()) add(p->MouseTrans() ? "mousetrans" : "nomousetrans");
  if (p->AutoSize() != d->AutoSize()) add(p->AutoSize() ? "autosize" : "noautosize");
  if (p->NumBlock() != d->NumBlock()) add("blocks=" + std::to_string(p->NumBlock()));
  if (p->BlockIndex() != d->BlockIndex()) add("index=" + std::to_string(p->BlockIndex()));
  if (p->GetText() != d->GetText()) add("text=" + Quoted(p->GetText()));

  if (entry.kind == TPanelKind::Btn) {
    const auto* b = static_cast<const TZoRGBBtn*>(p);
    const auto* db = static_cast<const TZoRGBBtn*>(d);
    if (b->Enabled() != db->Enabled()) add(b->Enabled() ? "enabled" : "disabled");
    if (b->Selected() != db->Selected()) add(b->Selected() ? "selected" : "unselected");
    // If any one of the five patterns differs, all five print together, e.g. "pat=0/1/2/0/3".
    if (b->PatNormal() != db->PatNormal() || b->PatFocus() != db->PatFocus() ||
        b->PatSelected() != db->PatSelected() || b->PatDown() != db->PatDown() ||
        b->PatDisable() != db->PatDisable())
      add("pat=" + std::to_string(b->PatNormal()) + "/" + std::to_string(b->PatFocus()) + "/" +
          std::to_string(b->PatSelected()) + "/" + std::to_string(b->PatDown()) + "/" +
          std::to_string(b->PatDisable()));
    if (b->AnimeWait() != db->AnimeWait()) add("wait=" + std::to_string(b->AnimeWait()));
    // Any anime type other than batRoundtrip prints as wraparound.
    if (b->AnimeType() != db->AnimeType()) add(b->AnimeType() == batRoundtrip ? "roundtrip" : "wraparound");
  } else if (entry.kind == TPanelKind::Num) {
    const auto* n = static_cast<const TZoRGBNum*>(p);
    const auto* dn = static_cast<const TZoRGBNum*>(d);
    if (n->Column() != dn->Column()) add("column=" + std::to_string(n->Column()));
    if (n->Number() != dn->Number()) add("number=" + std::to_string(n->Number()));
  } else if (entry.kind == TPanelKind::Text) {
    auto* t = const_cast<TZoRGBText*>(static_cast<const TZoRGBText*>(p));
    auto* dt = const_cast<TZoRGBText*>(static_cast<const TZoRGBText*>(d));
    if (t->GetText() != dt->GetText()) add("text=" + Quoted(t->GetText()));
    if (t->AntiAliase() != dt->AntiAliase()) add(t->AntiAliase() ? "aa" : "noaa");
    if (t->GetTextColor() != dt->GetTextColor()) add("colour=" + Hex6(t->GetTextColor()));
    if (t->FontSize() != dt->FontSize()) add("fontsize=" + std::to_string(t->FontSize()));
    const TFont& f = *t->GetFont();
    const TFont& df = *dt->GetFont();
    if (f.Name != df.Name) add("font=" + Quoted(f.Name));
    if (f.Height != df.Height) add("height=" + std::to_string(f.Height));
    // A pitch that is neither fixed nor variable prints as defaultpitch.
    if (f.Pitch != df.Pitch) add(f.Pitch == fpFixed ? "fixed" : f.Pitch == fpVariable ? "variable" : "defaultpitch");
    if (f.Charset != df.Charset) add("charset=" + std::to_string(int(f.Charset)));
    if (t->Centering() != dt->Centering()) add(t->Centering() ? "centering" : "nocentering");
  }

  // The outer loop over event values puts handlers in TPanelEvent order, whatever order they were
  // bound in. An event bound twice prints twice, in binding order.
  for (int ev = 0; ev <= int(TPanelEvent::Draw); ++ev)
    for (const TPanelEntry::Binding& b : entry.bindings)
      if (int(b.event) == ev) add(std::string(PanelEventName(b.event)) + "=" + b.handler);

  out += line + "\n";
  // Children are visited in the panel's own child order.
  for (int i = 0; i < p->GetChildCount(); ++i) {
    const TPanelEntry* child = EntryOf(p->GetChild(i));
    if (child != nullptr) DumpPanel(out, *child, depth + 1);
  }
}

std::string TPanelTable::Dump() const {
  std::string out;
  // Every root comes from the table, so EntryOf finds it and the dereference has an entry. Each
  // root starts at depth 0.
  for (TZoRGBPanel* root : Roots()) DumpPanel(out, *EntryOf(root), 0);
  return out;
}

// ----------------------------------------------------------------- module

TScreenModule::TScreenModule(TComponent* AOwner) : TComponent(AOwner) {}

void TScreenModule::BeforeDestruction() {
  // With the flag set, a second call does only the base component's teardown.
  if (!tornDown_) {
    tornDown_ = true;
    // The panels die after this object's destructor; each would release
    // itself then and fire its handlers into a screen that is gone. So
    // everything that reaches the screen runs now, while it is whole.
    if (created_) Release();
    for (TZoRGBPanel* root : table_.Roots()) root->AllRelease();
    // Runs after AllRelease, so release handlers still fire during AllRelease; after this, no
    // bound event reaches this screen.
    table_.Unbind();
  }
  TComponent::BeforeDestruction();
}

// Always returns true here. The file manager is stored without a null check.
bool TScreenModule::Setup(TFileMan* files) {
  files_ = files;
  created_ = true;
  return true;
}

// Clears only the flag; files_ is kept, so Files still returns the last manager.
void TScreenModule::Release() { created_ = false; }

void TScreenModule::PanelCreate(TObject* Sender) {
  auto* panel = dynamic_cast<TZoRGBPanel*>(Sender);
  // A Sender that is not a panel is ignored without error.
  if (panel == nullptr) return;
  // The panel's Text names the picture. A failed load raises with the panel's name and text.
  if (!LoadPanelPicture(panel, panel->GetText(), files_))
    throw Exception("PanelCreate [" + panel->Name() + "] " + panel->GetText());
}

void TScreenModule::PanelRelease(TObject* Sender) {
  auto* panel = dynamic_cast<TZoRGBPanel*>(Sender);
  if (panel != nullptr) FreePanelPicture(panel);
}

void TScreenModule::TextCreate(TObject* Sender) {
  auto* text = dynamic_cast<TZoRGBText*>(Sender);
  if (text == nullptr) return;
  // PixelBytes is read atomically on each call: 3 picks pf24_888, and any other value, e.g. 4,
  // picks pf32_888. A failed buffer raises with the panel's name.
  if (!text->MakeBuffer(PixelBytes.load() == 3 ? pf24_888 : pf32_888))
    throw Exception("TextCreate [" + text->Name() + "]");
}

void TScreenModule::TextRelease(TObject* Sender) {
  auto* text = dynamic_cast<TZoRGBText*>(Sender);
  if (text != nullptr) text->ReleaseBuffer();
}

void TScreenModule::PlaySe(const AnsiString& name) {
  // Without a game form, nothing plays.
  if (GameForm != nullptr) GameForm->PlaySystemSe(name, files_);
}
