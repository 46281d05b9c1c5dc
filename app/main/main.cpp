// The program: finds the game folder beside the executable, blocks the
// terminate signals before any thread starts (a watcher thread turns them
// into the Ui's terminate event), and runs the game shell on the SDL
// backends.
#include <cstdio>
#include <exception>
#include <memory>

#include "app/Backends.h"
#include "app/GameScreens.h"
#include "game/shell/flow/VLGameThread.h"
#include "game/shell/window/ProgramMain.h"
#include "plat/ProgramDir.h"
#include "plat/Signals.h"
#include "plat/Ui.h"

int main(int argc, char** argv) {
  try {
    // Every thread made from here on inherits the blocked set, so the
    // signals reach only the watcher's sigwait.
    plat::BlockTerminationSignals();
    // A server that drops the connection while we write must not end the
    // program.
    plat::IgnoreBrokenPipe();

    const std::string folder = plat::ProgramDir();
    return ProgramMain(folder, argc, argv, [] {
      auto backends = std::make_shared<app::TBackends>(app::TBackendKind::Sdl, "vessaline");
      TShellPlatform platform;
      if (!backends->Valid()) {
        std::fprintf(stderr, "vessaline: %s\n", backends->Error().c_str());
        return platform;
      }
      platform.ui = backends->Ui();
      platform.window = backends->Window();
      platform.keyboard = backends->Keyboard();
      platform.joystick = backends->Joystick();
      platform.makeGameThread = [](TGameForm& form) { return CreateGameThread(form, GameScreens()); };
      // The watcher goes before the backends: its last post must find the
      // Ui alive.
      struct Parts {
        std::shared_ptr<app::TBackends> backends;
        std::unique_ptr<plat::SignalWatcher> signals;
      };
      auto parts = std::make_shared<Parts>();
      parts->backends = backends;
      plat::Ui* ui = backends->Ui();
      parts->signals = std::make_unique<plat::SignalWatcher>([ui](int) {
        plat::UiEvent e;
        e.kind = plat::UiEventKind::Terminate;
        ui->PostEvent(e);
      });
      platform.keep = parts;
      return platform;
    });
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vessaline: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "vessaline: ended by an unknown error\n");
  }
  return 1;
}
