/*
 * Runs the program once per game folder. It enters the folder and returns 0 at once when another
 * instance holds it; otherwise it loads the settings, applies the switches and builds the
 * platform. The platform's clock is installed for the run, and the Ui's close and terminate events
 * go to the game form. The Ui loop runs with a splash form that makes the game form on its first
 * pass. After the loop the form is deleted and the settings are saved; the status becomes 1 on an
 * error end or on any exception.
 */
#include "game/shell/window/ProgramMain.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <exception>
#include <memory>

#include "game/shell/records/Switches.h"
#include "plat/Clock.h"
#include "plat/SingleInstance.h"

extern TSplashForm* SplashForm;
TSplashForm* SplashForm = nullptr;

namespace {

// A switch is "-" or "/" and a word, compared after upper-casing; only
// "WINDOW" and "FPS" mean anything, and they only turn things on.
void ApplySwitches(int argc, const char* const* argv) {
  // argv[0] is skipped, and a null entry counts as empty, so "-" alone, "x" or "-window=1" change
  // nothing while "/fps" sets ShowFPS.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i] != nullptr ? argv[i] : "";
    if (arg.size() < 2 || (arg[0] != '-' && arg[0] != '/')) continue;
    std::string word = arg.substr(1);
    for (char& c : word) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (word == "WINDOW")
      WindowMode = true;
    else if (word == "FPS")
      ShowFPS = true;
  }
}

void WriteUtf8Error(const std::string& utf8) { std::fprintf(stderr, "vessaline: %s\n", utf8.c_str()); }

// Puts the previous clock back when the run ends.
class TClockScope {
 public:
  // A null clock leaves the current one in place and makes the destructor do nothing. Because this
  // object lives inside the try block, the clock is put back before a catch runs.
  explicit TClockScope(std::shared_ptr<plat::Clock> clock) : active_(clock != nullptr) {
    if (active_) previous_ = plat::SetClock(std::move(clock));
  }
  ~TClockScope() {
    if (active_) plat::SetClock(previous_);
  }
  TClockScope(const TClockScope&) = delete;
  TClockScope& operator=(const TClockScope&) = delete;

 private:
  bool active_;
  std::shared_ptr<plat::Clock> previous_;
};

}  // namespace

TSplashForm::TSplashForm(TComponent* AOwner, const TShellPlatform& platform)
    : TComponent(AOwner), platform_(platform) {}

TSplashForm::~TSplashForm() { FormDestroy(); }

void TSplashForm::ApplicationIdle() {
  GameForm = new TGameForm(this, "VL", platform_);
  if (platform_.ui != nullptr) platform_.ui->Show();
  GameForm->FormShow();
}

void TSplashForm::FormDestroy() {
  TGameForm* form = GameForm;
  // Returning on null makes the second call harmless: the destructor calls this again after
  // ProgramMain's own call. The global is cleared before the form is freed, so the Ui listener
  // ignores later events.
  if (form == nullptr) return;
  form->FormHide();
  form->FormDestroy();
  errorEnd_ = errorEnd_ || form->ErrorEnd();
  GameForm = nullptr;
  DestroyObject(form);
}

int ProgramMain(const std::string& folder, int argc, const char* const* argv, const TMakePlatform& makePlatform) {
  // A failed chdir is only reported. ProgramFolder stays empty when the path has no strict CP932
  // form.
  if (!folder.empty() && ::chdir(folder.c_str()) != 0) WriteUtf8Error("cannot enter the game folder " + folder);
  AnsiString cp932;
  ProgramFolder = Utf8ToCp932Strict(folder, cp932) ? cp932 : AnsiString();

  plat::SingleInstance instance(folder);
  if (instance.GetState() == plat::SingleInstance::State::HeldElsewhere) return 0;

  int status = 0;
  try {
    LoadIniSettings();
    ApplySwitches(argc, argv);
    TShellPlatform platform = makePlatform ? makePlatform() : TShellPlatform{};
    if (platform.ui == nullptr) {
      WriteUtf8Error("the window cannot be opened");
      // This returns from inside the try block, so the settings are not saved.
      return 1;
    }
    TClockScope clock(platform.clock);
    platform.ui->AddListener([](const plat::UiEvent& e) {
      if (GameForm == nullptr) return;
      if (e.kind == plat::UiEventKind::Close) GameForm->HandleClose();
      if (e.kind == plat::UiEventKind::Terminate) GameForm->ConfirmQuit();
    });
    bool errorEnd = false;
    {
      auto splash = std::make_unique<TSplashForm>(nullptr, platform);
      SplashForm = splash.get();
      status = platform.ui->Run([&splash] { splash->ApplicationIdle(); });
      // Called before ErrorEnd so that the game form's own error flag is collected.
      splash->FormDestroy();
      errorEnd = splash->ErrorEnd();
      SplashForm = nullptr;
    }
    SaveIniSettings();
    if (errorEnd) status = 1;
  } catch (const std::exception& e) {
    WriteUtf8Error(Cp932ToUtf8(e.what()));
    status = 1;
  } catch (...) {
    WriteUtf8Error("start-up failed");
    status = 1;
  }
  return status;
}
