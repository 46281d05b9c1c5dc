// The adventure screen on a fake window: no game window is made. The
// rig makes the memory manager and the file managers over a folder of its
// own (the current folder while it lives), with the text windows' and the
// map's generated pictures and the test's scripts; it runs the screen's
// frames and hands it the keys itself, and every call the screen makes
// of its window is in window.log. The configuration and save screens are
// fakes.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/archives/Zofileman.h"
#include "core/base/Zomemman.h"
#include "game/script/adventure/AvgU.h"
#include "game/shell/GameGlobals.h"
#include "game/shell/records/GameRecords.h"
#include "tests/game_script/adventure/SubwinFixture.h"
#include "tests/support/TestSupport.h"
#include "tests/support/game/FakeStage.h"
#include "tests/support/game/FlowFakes.h"
#include "tools/mkdemo/DemoPictures.h"
#include "tools/mkdemo/DemoTables.h"
#include "tools/vlasm/VlasmTool.h"

namespace zotest {

class AdvPortRig {
 public:
  AdvPortRig() {
    subwin::InstallBlockFont();
    ResetGameRecords();
    savedDir_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    owner_ = std::make_unique<TComponent>(nullptr);
    MemMan = new TMemMan(owner_.get());
    PixelBytes = 4;
    auto pictures = demo::TextWindowPictures();
    for (const auto& table : {demo::ExitPictures(), demo::MapPictures()})
      pictures.insert(pictures.end(), table.begin(), table.end());
    demo::WriteScreenPictures(dir_.path() / "VL_Pak", pictures);
    std::filesystem::create_directories(dir_.path() / "Script_pak");
    MainFileMan = new TFileMan(owner_.get());
    MainFileMan->InitDir("VL_Pak");
    ScriptFileMan = new TFileMan(owner_.get());
    ScriptFileMan->InitDir("Script_pak");
  }
  ~AdvPortRig() {
    Drop();
    MainFileMan = ScriptFileMan = nullptr;
    owner_.reset();
    MemMan = saved_.memMan;
    MainFileMan = saved_.main;
    ScriptFileMan = saved_.scripts;
    PixelBytes = saved_.depth;
    std::filesystem::current_path(savedDir_);
    ResetGameRecords();
  }
  AdvPortRig(const AdvPortRig&) = delete;
  AdvPortRig& operator=(const AdvPortRig&) = delete;

  // Assembles body as script 1 of scene "t", makes the screen on the fake
  // window and begins the scene.
  void Begin(const std::string& body) {
    const TVlasmResult r = ::Assemble({{"test.vls", ".script 1\n.public t\n" + body + "\n.scene \"t\", 1, t\n"}});
    for (const TVlasmMessage& m : r.Messages)
      if (!m.Warning) ADD_FAILURE() << FormatMessage(m);
    for (const TVlasmFile& f : r.Files)
      WriteFileBytes(dir_.path() / "Script_pak" / f.Name, std::string(f.Bytes.begin(), f.Bytes.end()));
    unit = MemMan->CreateVCL<TAvgUnit>();
    ASSERT_NE(unit, nullptr);
    unit->SetStageMaker([this](TComponent* owner) {
      stage = new FakeStage(owner, &stageLog, &stageBusyFrames);
      return static_cast<IStage*>(stage);
    });
    unit->SetPorts(window, GameData);
    ASSERT_TRUE(unit->Setup(MainFileMan));
    config = fakes.CreateConfigMenu();
    save = fakes.CreateSaveMenu();
    config->Setup(MainFileMan);
    save->Setup(MainFileMan);
    config->SetCallback(unit->ConfigClosedHandler());
    save->SetCallback(unit->SaveMenuClosedHandler());
    unit->SetOverlayScreens(config, save, nullptr);
    window.AttachPanel(unit->AvgPanel);
    unit->BeginScene("t");
  }

  void Drop() {
    if (unit == nullptr) return;
    window.DetachPanel(unit->AvgPanel);
    fakes.DeleteConfigMenu();
    fakes.DeleteSaveMenu();
    unit->Release();
    MemMan->Delete(unit);
    stage = nullptr;
  }

  // n frames of one tick each.
  void Ticks(int n) {
    for (int i = 0; i < n; ++i) unit->FrameUpdate(1);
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
  // Key down and up of a virtual key on the adventure panel.
  void Key(uint16_t vk) {
    uint16_t key = vk;
    unit->AvgPanelKeyDown(unit->AvgPanel, key, {});
    key = vk;
    unit->AvgPanelKeyUp(unit->AvgPanel, key, {});
  }

  FakeScreenWindow window;
  TAvgUnit* unit = nullptr;
  // The configuration and save screens (no quit dialog); fakes.slot is
  // the slot chosen.
  FakeScreens fakes;
  IConfigMenu* config = nullptr;
  ISaveMenu* save = nullptr;
  FakeStage* stage = nullptr;
  std::vector<std::string> stageLog;
  int stageBusyFrames = 5;

 private:
  struct Saved {
    TMemMan* memMan = MemMan;
    TFileMan* main = MainFileMan;
    TFileMan* scripts = ScriptFileMan;
    int depth = PixelBytes.load();
  };
  // Taken before the rig puts its own in place.
  Saved saved_;
  TempDir dir_;
  std::filesystem::path savedDir_;
  std::unique_ptr<TComponent> owner_;
};

}  // namespace zotest
