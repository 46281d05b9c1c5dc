/*
 * Builds the harness for the threaded flow tests. The constructor resets the game records, gives
 * the GameRig a focused headless Ui and writes the transition resources into the rig's VL_Pak
 * folder. Make builds the full-screen form as the global GameForm, Start shows it and keeps the
 * global MainThread, and Close ends that thread and drops the form, so they are called in that
 * order. The free input helpers turn pointer and text actions into UiEvent lists and pump them
 * through the Ui's loop on the calling thread.
 */
#include "tests/support/game/FlowRig.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tools/fxdata/FxData.h"

namespace zotest {

// Each file the data maker returns is written in binary under its own name in the folder,
// replacing any file already there.
void WriteTransitionFiles(const std::filesystem::path& folder) {
  for (const fxdata::TFxFile& f : fxdata::MakeAll()) {
    std::ofstream out(folder / f.name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(f.bytes.data()), std::streamsize(f.bytes.size()));
  }
}

// rig.ui is set before any form is made, so the platform that Make copies from the rig carries
// this Ui.
FlowRig::FlowRig() {
  ResetGameRecords();
  ui.SetFocus(true);
  rig.ui = &ui;
  WriteTransitionFiles(Pak());
}

// The form is dropped while the Ui member still exists, because members are destroyed only after
// this body. DropForm does nothing when Close has already dropped it.
FlowRig::~FlowRig() {
  rig.DropForm();
  ResetGameRecords();
}

// WindowMode is cleared before the form is built so that it opens full screen. Its owner is null,
// so only DropForm frees it.
TGameForm& FlowRig::Make(GameThreadMaker make) {
  TShellPlatform platform = rig.Platform();
  platform.makeGameThread = std::move(make);
  WindowMode = false;
  GameForm = new TGameForm(nullptr, "VL", platform);
  GameForm->SetFpsMode(fpmFull);
  return *GameForm;
}

// Make must have run, since GameForm is dereferenced. Showing the form starts the game thread,
// which is then read from the global.
TMainThread* FlowRig::Start() {
  GameForm->FormShow();
  thread = MainThread;
  return thread;
}

// ASSERT_TRUE returns from this function on failure, skipping FormHide and DropForm. The
// destructor's DropForm still removes the form.
void FlowRig::Close() {
  TGameForm& form = *GameForm;
  EXPECT_FALSE(form.FormCloseQuery());
  ASSERT_TRUE(TickUntil(form, [&] { return thread->Finished(); }));
  EXPECT_FALSE(thread->FatalException());
  form.FormHide();
  rig.DropForm();
}

// A null panel is never shown. Otherwise the panel must be a direct child of the root and the form
// must be in panel state.
bool Shown(TGameForm& form, const TZoRGBPanel* panel) {
  return panel != nullptr && panel->Parent() == form.RootPanel && form.GetFormState() == fsPanel;
}

// The posted Quit makes Run return instead of waiting for more input. The Ui is captured by
// reference, which holds because Run finishes before this function does.
void Deliver(plat::HeadlessUi& ui, const std::vector<plat::UiEvent>& events) {
  for (const plat::UiEvent& e : events) ui.Inject(e);
  ui.Post([&ui] { ui.Quit(0); });
  ui.Run(nullptr);
}

namespace {

plat::UiEvent Motion(int x, int y) {
  plat::UiEvent move;
  move.kind = plat::UiEventKind::Motion;
  move.x = x;
  move.y = y;
  return move;
}

// Appends a button-down and then a button-up at the same point, each a single click of the given
// button.
void AddPress(std::vector<plat::UiEvent>& events, int x, int y, int button) {
  for (plat::UiEventKind kind : {plat::UiEventKind::ButtonDown, plat::UiEventKind::ButtonUp}) {
    plat::UiEvent e;
    e.kind = kind;
    e.x = x;
    e.y = y;
    e.button = button;
    e.clicks = 1;
    events.push_back(e);
  }
}

}  // namespace

void MoveTo(plat::HeadlessUi& ui, int x, int y) { Deliver(ui, {Motion(x, y)}); }

// The motion comes first so the pointer is over the point when the press arrives.
void ClickAt(plat::HeadlessUi& ui, int x, int y, int button) {
  std::vector<plat::UiEvent> events = {Motion(x, y)};
  AddPress(events, x, y, button);
  Deliver(ui, events);
}

// Always uses the left button and sends no motion.
void PressAt(plat::HeadlessUi& ui, int x, int y) {
  std::vector<plat::UiEvent> events;
  AddPress(events, x, y, plat::kButtonLeft);
  Deliver(ui, events);
}

// The whole string goes in one Text event.
void Type(plat::HeadlessUi& ui, const std::string& text) {
  plat::UiEvent e;
  e.kind = plat::UiEventKind::Text;
  e.text = text;
  Deliver(ui, {e});
}

}  // namespace zotest
