#include "tests/support/game/GameRig.h"

#include <thread>
#include <vector>

#include "plat/NullOutput.h"
#include "plat/VirtualKeys.h"
#include "tests/support/TestSupport.h"

namespace zotest {

namespace {

// A backend that says the display cannot open.
class ClosedBackend final : public plat::DisplayBackend {
 public:
  // Stands for a machine with no usable display: nothing opens and CanOpen reports false.
  std::shared_ptr<plat::Display> OpenDisplay() override { return nullptr; }
  bool CanOpen() override { return false; }
};

}  // namespace

// Members start in declaration order, so dir_ exists before the body uses its path.
GameRig::GameRig(GameRigOptions options)
    : presenter_(std::make_shared<plat::HeadlessPresenter>(options.display)),
      timer_(std::make_shared<ManualTimer>(options.timerCaps)),
      clock_(std::make_shared<plat::ManualClock>()),
      owner_(std::make_unique<TComponent>(nullptr)) {
  // The previous directory is kept so the destructor can return to it. Relative game paths then
  // resolve inside the temp folder.
  previousDir_ = std::filesystem::current_path();
  std::filesystem::current_path(dir_.path());
  WriteShellPictures(dir_.path() / "VL_Pak");
  if (options.displayOpens)
    previousDisplay_ = plat::SetDisplayBackend(std::make_shared<plat::HeadlessBackend>(presenter_));
  else
    previousDisplay_ = plat::SetDisplayBackend(std::make_shared<ClosedBackend>());
  // A caller's factory wins, and output_ then stays null. Without one, each NullOutput the factory
  // makes is recorded as the latest. With audio off, a null factory is installed.
  if (options.audio && options.audioFactory)
    previousAudio_ = plat::SetAudioOutputFactory(options.audioFactory);
  else if (options.audio)
    previousAudio_ = plat::SetAudioOutputFactory([slot = output_] {
      // The slot is a copy of the shared pointer, so it outlives the rig if the factory is kept.
      // The raw pointer is stored before the caller takes ownership.
      auto output = std::make_unique<plat::NullOutput>();
      slot->store(output.get());
      return output;
    });
  else
    previousAudio_ = plat::SetAudioOutputFactory(nullptr);
  previousClock_ = plat::SetClock(clock_);
}

// The form goes first while the headless devices are still installed. The devices are then
// restored in reverse order of installation. The working directory leaves the temp folder before
// dir_, the first member declared and so the last destroyed.
GameRig::~GameRig() {
  DropForm();
  owner_.reset();
  plat::SetClock(previousClock_);
  plat::SetAudioOutputFactory(previousAudio_);
  plat::SetDisplayBackend(previousDisplay_);
  std::filesystem::current_path(previousDir_);
}

// The form shares the test's clock and timer objects. ui stays null unless a caller has set it.
TShellPlatform GameRig::Platform() const {
  TShellPlatform p;
  p.ui = ui;
  p.clock = clock_;
  p.timerDevice = timer_;
  return p;
}

// owner_ is the parent, unlike FlowRig::Make's ownerless form.
TGameForm* GameRig::MakeForm() {
  GameForm = new TGameForm(owner_.get(), "VL", Platform());
  return GameForm;
}

// This is a no-op when no form exists. The global is cleared before destruction so it never names
// a form being torn down.
void GameRig::DropForm() {
  TGameForm* form = GameForm;
  if (form == nullptr) return;
  form->FormHide();
  form->FormDestroy();
  GameForm = nullptr;
  DestroyObject(form);
}

// Any depth other than 16 gets 8-8-8 masks. So 24 and 32 differ only in rgbBitCount, while 16 uses
// 5-6-5 (0xF800, 0x07E0, 0x001F).
plat::DisplayMode ModeOf(int bits) {
  plat::DisplayMode m;
  m.width = 640;
  m.height = 480;
  m.pixelFormat.flags = plat::kPfRgb;
  m.pixelFormat.rgbBitCount = uint32_t(bits);
  if (bits == 16) {
    m.pixelFormat.rBitMask = 0xF800;
    m.pixelFormat.gBitMask = 0x07E0;
    m.pixelFormat.bBitMask = 0x001F;
  } else {
    m.pixelFormat.rBitMask = 0xFF0000;
    m.pixelFormat.gBitMask = 0x00FF00;
    m.pixelFormat.bBitMask = 0x0000FF;
  }
  return m;
}

// The default mode list is cleared first. The order of the depths is kept, and a repeated depth
// gives a repeated mode.
GameRigOptions ModesOf(std::vector<int> depths) {
  GameRigOptions o;
  o.display.modes.clear();
  for (int bits : depths) o.display.modes.push_back(ModeOf(bits));
  return o;
}

// This is only the key-down; no key-up follows.
plat::UiEvent AltEnter() {
  plat::UiEvent e;
  e.kind = plat::UiEventKind::KeyDown;
  e.keyCode = plat::key::kReturn;
  e.modifiers = plat::kModAlt;
  return e;
}

// The try runs on a new thread because the question is about other threads. join makes got safe to
// read, and a lock that is taken is released at once.
bool FreeForOthers(TCriticalSection& lock) {
  bool got = false;
  std::thread([&] {
    got = lock.TryEnter();
    if (got) lock.Release();
  }).join();
  return got;
}

}  // namespace zotest
