// The script engine of the adventure: the scene table, the one loaded scene
// script, and the stack machine that runs it. All of a running script's
// state lives in the game-state record (GameData), so a save is that
// record; the engine holds only the table and the loaded file. The
// adventure screen owns one and drives it from its frame function; the
// game's commands (opcodes 64 to 152) are installed with SetCommand when
// it is made, and reach the adventure screen through an IAdvHost.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "core/base/Zohushtable.h"
#include "game/script/vm/AdvHost.h"
#include "game/script/vm/Opcodes.h"
#include "game/script/vm/ScriptFiles.h"
#include "rtl/Streams.h"
#include "rtl/Sysutils.h"

class TFileMan;

// Steps one RunUntilYield may take by default: a script that never yields
// costs at most this much of a frame.
constexpr uint32_t kScriptStepsPerFrame = 100000;

class TScriptEngine {
 public:
  using TCommand = std::function<void(TScriptEngine&)>;
  using TTextEmitter = std::function<void(TScriptEngine&)>;

  // Reads both files through files (the game passes ScriptFileMan), which
  // must outlive the engine. The game's commands and the text emitter are
  // installed, with the null host.
  explicit TScriptEngine(TFileMan* files);
  ~TScriptEngine();
  TScriptEngine(const TScriptEngine&) = delete;
  TScriptEngine& operator=(const TScriptEngine&) = delete;

  // Reads "Scene.tbl". Any failure raises EGameErr.
  bool LoadSceneTable();
  // The same from a stream (tests and fuzzing).
  bool LoadSceneTableFrom(TStream& stream);
  bool IsTableLoaded() const { return tableLoaded_; }

  // Starts the named scene in GameData: false when the table is not
  // loaded, the name is unknown or its script does not load.
  bool StartScene(std::string_view name);

  // Makes script n the loaded one. False, with no script loaded, when its
  // file is missing or does not hold together; the read-text table then
  // keeps its marks.
  bool LoadScript(int32_t n);
  // The checks and the load, from a stream holding the file.
  bool LoadScriptFrom(int32_t n, TStream& stream);
  // The stamp in the header of script n's file, or -1.
  int32_t ProbeScriptStamp(int32_t n);
  // After a save was loaded: resumes when every script the state refers to
  // has its saved stamp, otherwise restarts the scene from its start copy;
  // a scene that is no longer in the table ends the script.
  bool RevalidateScripts();
  bool ReloadCurrentScript();

  // Delivers an awaited result (a choice, the map): pushed, waiting cleared.
  void PushResult(int32_t value);

  // The text of a string id: 0 empty, bit 31 a string register, otherwise
  // an entry of the loaded script (EGameErr past the table).
  AnsiString GetScriptString(int32_t id) const;
  // The entry position of a label block, 0 when there is none.
  uint32_t FindLabel(std::string_view name) const;
  // Replaces the "%" escapes of a message and drops tabs and line breaks.
  AnsiString ExpandMessageText(std::string_view text) const;

  // Runs until the script ends, waits, yields or has taken budget steps.
  // Returns the end flag; out of budget it returns false with nothing
  // changed since the last step, and the next call goes on there.
  bool RunUntilYield(uint32_t budget = kScriptStepsPerFrame);
  bool OutOfBudget() const { return outOfBudget_; }
  uint32_t LastSteps() const { return lastSteps_; }
  // Runs one instruction.
  void StepInstruction();

  uint16_t FetchU16(uint32_t position) const;
  int32_t FetchS32(uint32_t position) const;

  // Fills a command slot (64..152); false for any other opcode.
  bool SetCommand(int op, TCommand handler);
  // Emits the next piece of the pending message (or handles its leading
  // line or page marker).
  void SetTextEmitter(TTextEmitter emitter) { emitter_ = std::move(emitter); }
  // Fills every command slot with the game's commands and the emitter with
  // EmitTextChunk.
  void InstallCommands();

  // The screen the commands ask; null restores the null host. The host
  // must outlive its use.
  void SetHost(IAdvHost* host) { host_ = host ? host : &nullHost_; }
  IAdvHost& Host() const { return *host_; }

  // Cuts the next piece off the pending message at its first line or page
  // marker and shows it; a leading marker is handled without a yield.
  void EmitTextChunk();
  // Called after a successful scene jump.
  std::function<void()> OnSceneJumped;

  // For command handlers: return from the run loop after this instruction,
  // and where the PC goes after it.
  void RequestYield() { yield_ = true; }
  bool YieldRequested() const { return yield_; }
  void SetNextPosition(uint32_t position) { next_ = position; }
  uint32_t NextPosition() const { return next_; }

  int32_t LoadedScript() const { return loaded_; }
  uint32_t LoadedStamp() const;
  uint32_t CodeSize() const { return uint32_t(code_.size()); }
  uint32_t StringCount() const { return uint32_t(stringOffsets_.size()); }

 private:
  void ReadSceneTable(TStream& stream);
  void Unload();
  bool ParseScript(int32_t n, TStream& stream);
  const uint8_t* SceneRecord(int slot) const;
  void Execute(uint16_t op, uint32_t pc);
  void Arithmetic(uint16_t op);
  void FarCall();
  void Return();
  void SceneJump();

  TFileMan* files_;
  bool tableLoaded_ = false;
  std::vector<uint8_t> sceneBlock_;
  TZoHushTable sceneNames_;
  int32_t loaded_ = -1;
  std::array<uint8_t, kQdrHeaderBytes> header_{};
  std::vector<uint8_t> code_;
  std::vector<uint8_t> strings_;
  std::vector<uint32_t> stringOffsets_;
  std::vector<uint32_t> blockOffsets_;
  bool yield_ = false;
  uint32_t next_ = 0;

  std::array<TCommand, kOpcodeCount> commands_;
  TTextEmitter emitter_;
  TNullAdvHost nullHost_;
  IAdvHost* host_ = &nullHost_;
  bool outOfBudget_ = false;
  uint32_t lastSteps_ = 0;
};
