// A script engine over a folder of script files, with fresh game records
// for every test and a recording host. Scripts are written as assembler
// text; Run drives them as the adventure screen would, answering a
// selection with 0 and the map with its first enabled point.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/archives/Zofileman.h"
#include "game/script/vm/ScriptEngine.h"
#include "game/shell/records/GameRecords.h"
#include "tests/support/TestSupport.h"
#include "tests/support/game/RecordingHost.h"
#include "tools/vlasm/VlasmTool.h"

namespace scripttest {

// A memory stream holding bytes, at position 0.
inline std::unique_ptr<TMemoryStream> StreamOf(const std::vector<uint8_t>& bytes) {
  auto s = std::make_unique<TMemoryStream>();
  if (!bytes.empty()) s->WriteBuffer(bytes.data(), int64_t(bytes.size()));
  s->SetPosition(0);
  return s;
}

class ScriptRig {
 public:
  ScriptRig() : files_(nullptr), engine(&files_) {
    ResetGameRecords();
    files_.InitDir(AnsiString(dir_.path().string()));
    engine.SetHost(&host);
  }

  void Write(std::string_view name, const std::vector<uint8_t>& bytes) {
    zotest::WriteFileBytes(dir_.path() / name, std::string(bytes.begin(), bytes.end()));
  }
  void Remove(std::string_view name) { std::filesystem::remove(dir_.path() / name); }

  // Assembles the text as one source and writes every file it makes;
  // an error fails the test (warnings do not).
  void Assemble(const std::string& text) {
    const TVlasmResult r = ::Assemble({{"test.vls", text}});
    for (const TVlasmMessage& m : r.Messages) {
      if (!m.Warning) ADD_FAILURE() << FormatMessage(m);
    }
    for (const TVlasmFile& f : r.Files) {
      Write(f.Name, f.Bytes);
      if (f.Name != "Scene.tbl") ExpectRoundTrip(f.Bytes);
    }
  }

  // Every script the tests write disassembles to text that assembles to
  // the same bytes.
  static void ExpectRoundTrip(const std::vector<uint8_t>& bytes) {
    std::string text, error;
    ASSERT_TRUE(Disassemble(bytes, text, error)) << error;
    const TVlasmResult again = ::Assemble({{"disassembly.vls", text}});
    ASSERT_FALSE(again.Failed) << text;
    ASSERT_EQ(again.Files.size(), 1u);
    EXPECT_EQ(again.Files[0].Bytes, bytes) << text;
  }

  // Assembles, loads the scene table and starts the scene.
  void Start(const std::string& text, std::string_view scene = "s") {
    Assemble(text);
    ASSERT_TRUE(engine.LoadSceneTable());
    ASSERT_TRUE(engine.StartScene(scene));
  }

  // Starts body as script 1, scene "t".
  void StartBody(const std::string& body) {
    Start(".script 1\n.public t\n" + body + "\n.scene \"t\", 1, t\n", "t");
  }

  // One RunUntilYield as the screen makes it; a yield is logged as
  // "yield" among the host's calls. True when the script ended.
  bool Step() {
    if (engine.RunUntilYield()) return true;
    if (!engine.OutOfBudget() && engine.LastSteps() > 0) host.calls.push_back("yield");
    return false;
  }

  // Steps until the script ends, waits for the music part, or has
  // yielded yieldLimit times. True when it ended.
  bool Run(int yieldLimit = 32) {
    for (int i = 0; i < yieldLimit; ++i) {
      if (GameData.Waiting) {
        if (GameData.WaitKind == kWaitSelection) {
          engine.PushResult(0);
        } else if (GameData.WaitKind == kWaitMap) {
          engine.PushResult(FirstMapPoint());
        } else {
          return false;
        }
      }
      if (Step()) return true;
    }
    return false;
  }

  static int32_t FirstMapPoint() {
    for (int32_t i = 0; i < TGameData::kMapPoints; ++i) {
      if (GameData.MapEnable[i]) return i;
    }
    return 0;
  }

  TFileMan& files() { return files_; }

 private:
  zotest::TempDir dir_;
  TFileMan files_;

 public:
  TScriptEngine engine;
  RecordingHost host;
};

// The values above the frame base, bottom first.
inline std::vector<int32_t> StackValues() {
  return std::vector<int32_t>(GameData.Stack + GameData.FrameBase, GameData.Stack + GameData.StackCount);
}

}  // namespace scripttest
