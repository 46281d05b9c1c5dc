// The adventure rig: the adventure screen on the screen rig's headless
// window, with a FakeStage, the text windows' generated pictures, and
// scripts assembled from the test's text into the script folder. It runs
// on the test thread: each step delivers the input, runs the update hook
// (the screen's FrameUpdate) and draws.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "game/script/adventure/AvgU.h"
#include "game/script/adventure/ExitU.h"
#include "game/script/stage/StageU.h"
#include "game/script/vm/ScriptEngine.h"
#include "game/shell/GameGlobals.h"
#include "game/shell/records/GameRecords.h"
#include "plat/NullOutput.h"
#include "plat/WaitSet.h"
#include "tests/game_script/adventure/SubwinFixture.h"
#include "tests/support/TestSupport.h"
#include "tests/support/game/FakeStage.h"
#include "tests/support/game/FlowFakes.h"
#include "tests/support/game/ScreenRig.h"
#include "tests/support/game/ShellPack.h"
#include "tools/mkdemo/DemoTables.h"
#include "tools/vlasm/VlasmTool.h"

namespace zotest {

class AdvRig {
 public:
  // The output's frames in one tick (44.1 kHz, 30 ticks a second).
  static constexpr int kFramesPerTick = 44100 / 30;

  AdvRig() {
    subwin::InstallBlockFont();
    ResetGameRecords();
    screen = std::make_unique<ScreenRig>(Pictures());
    scripts_ = screen->GetShell().rig.Folder() / "Script_pak";
    std::filesystem::create_directories(scripts_);
  }
  ~AdvRig() { Drop(); }
  AdvRig(const AdvRig&) = delete;
  AdvRig& operator=(const AdvRig&) = delete;

  // The pictures of the text windows, the map and the quit dialog.
  static std::vector<ScreenPicture> Pictures() {
    auto pictures = subwin::Pictures();
    for (const auto& table : {demo::ExitPictures(), demo::MapPictures()})
      pictures.insert(pictures.end(), table.begin(), table.end());
    return pictures;
  }

  // Assembles the text into folder and points the script archive at it;
  // an error fails the test.
  static void AssembleInto(const std::filesystem::path& folder, const std::string& text) {
    const TVlasmResult r = ::Assemble({{"test.vls", text}});
    for (const TVlasmMessage& m : r.Messages)
      if (!m.Warning) ADD_FAILURE() << FormatMessage(m);
    std::filesystem::create_directories(folder);
    for (const TVlasmFile& f : r.Files)
      WriteFileBytes(folder / f.Name, std::string(f.Bytes.begin(), f.Bytes.end()));
    ScriptFileMan->InitDir(AnsiString(folder.string()));
  }

  // Assembles the text into the script folder.
  void Assemble(const std::string& text) { AssembleInto(scripts_, text); }

  // Writes a file into the main archive folder.
  void WriteMain(const std::string& name, const std::string& bytes) {
    WriteFileBytes(screen->GetShell().rig.Folder() / "VL_Pak" / name, bytes);
  }

  // Makes and sets up the screen, attaches it and installs its update
  // hook.
  void Make() {
    unit = MemMan->CreateVCL<TAvgUnit>();
    ASSERT_NE(unit, nullptr);
    if (realStage) {
      unit->SetStageMaker(MakeStageUnit);
    } else {
      unit->SetStageMaker([this](TComponent* owner) {
        stage = new FakeStage(owner, &stageLog, &stageBusyFrames);
        return static_cast<IStage*>(stage);
      });
    }
    unit->SetPorts(*screen->Form(), GameData);
    ASSERT_TRUE(unit->Setup(MainFileMan));
    exit = MemMan->CreateVCL<TExitUnit>();
    ASSERT_NE(exit, nullptr);
    ASSERT_TRUE(exit->Setup(MainFileMan));
    exit->Attach(unit->AvgPanel);
    exit->SetCallbacks(unit->ExitDialogClosedHandler(), unit->ExitDialogClosedHandler());
    config = fakes.CreateConfigMenu();
    save = fakes.CreateSaveMenu();
    config->Setup(MainFileMan);
    save->Setup(MainFileMan);
    config->SetCallback(unit->ConfigClosedHandler());
    save->SetCallback(unit->SaveMenuClosedHandler());
    unit->SetOverlayScreens(config, save, exit);
    screen->Form()->AttachPanel(unit->AvgPanel);
    screen->Form()->SetUpdateHook([this](int ticks) { unit->FrameUpdate(ticks); });
  }

  // Assembles body as script 1 of scene "t", makes the screen and begins
  // the scene.
  void Begin(const std::string& body) {
    Assemble(".script 1\n.public t\n" + body + "\n.scene \"t\", 1, t\n");
    Make();
    if (unit != nullptr) unit->BeginScene("t");
  }

  void Drop() {
    if (unit == nullptr) return;
    screen->Form()->SetUpdateHook(nullptr);
    screen->Form()->DetachPanel(unit->AvgPanel);
    if (exit != nullptr) {
      exit->Detach();
      exit->Release();
      MemMan->Delete(exit);
    }
    fakes.DeleteConfigMenu();
    fakes.DeleteSaveMenu();
    unit->Release();
    MemMan->Delete(unit);
    stage = nullptr;
  }

  // n frame steps of one tick each; the sound output renders one tick's
  // frames before each, so a voice ends when its length says.
  void Ticks(int n) {
    for (int i = 0; i < n; ++i) {
      if (plat::NullOutput* out = screen->GetShell().rig.Output()) {
        out->Render(kFramesPerTick);
        EXPECT_TRUE(plat::WaitSet::Settle(std::chrono::seconds(10)));
      }
      screen->Ticks(1);
    }
  }

  // Ticks until pred holds, at most maxTicks; true when it did.
  template <class Pred>
  bool TicksUntil(Pred pred, int maxTicks = 300) {
    for (int i = 0; i < maxTicks; ++i) {
      if (pred()) return true;
      Ticks(1);
    }
    return pred();
  }

  // Packs files (name, bytes) as "Voice\vlev%03d.pak" of the game folder.
  void WriteVoicePack(int pack, const std::vector<std::pair<std::string, std::string>>& files) {
    const std::filesystem::path folder = screen->GetShell().rig.Folder();
    const std::filesystem::path source = folder / ("voice" + std::to_string(pack));
    std::filesystem::create_directories(source);
    for (const auto& [name, bytes] : files) WriteFileBytes(source / name, bytes);
    char name[32];
    std::snprintf(name, sizeof name, "vlev%03d.pak", pack);
    std::filesystem::create_directories(folder / "Voice");
    EXPECT_TRUE(WriteShellPack(folder / "Voice" / name, source));
  }

  // The exit codes handed over so far, from the screen rig's events.
  std::vector<std::string> Exits() const {
    std::vector<std::string> out;
    for (const std::string& e : screen->Events())
      if (e.rfind("exit ", 0) == 0) out.push_back(e);
    return out;
  }

  std::unique_ptr<ScreenRig> screen;
  TAvgUnit* unit = nullptr;
  TExitUnit* exit = nullptr;
  // The configuration and save screens; fakes.slot is the slot chosen.
  FakeScreens fakes;
  IConfigMenu* config = nullptr;
  ISaveMenu* save = nullptr;
  FakeStage* stage = nullptr;
  std::vector<std::string> stageLog;
  int stageBusyFrames = 5;
  // Make uses the game's stage instead of the fake (the test writes its
  // files).
  bool realStage = false;

 private:
  std::filesystem::path scripts_;
};

}  // namespace zotest
