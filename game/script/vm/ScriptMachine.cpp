// The stack machine that runs the loaded script.
//
// Every piece of a running script's state is a field of GameData; the
// engine keeps only the yield flag and the next position of the current
// instruction. Positions are uint32 and PC + d wraps modulo 2^32, so a
// target before the code is simply "not below the code size" and ends the
// script like running off its end. Arithmetic wraps through uint32 instead
// of overflowing. No pointer into the code is held across a handler: far
// calls, returns and scene jumps load another script.
//
// RunUntilYield counts steps (an instruction, or a piece of message text)
// and stops before the step that would pass its budget, so a script that
// never yields still hands the frame back; nothing of the state changes at
// that point, and the next call continues exactly there.
#include <cctype>
#include <limits>
#include <new>

#include "game/script/vm/ScriptEngine.h"
#include "game/shell/GameErrors.h"
#include "game/shell/records/GameRecords.h"
#include "game/shell/records/WaitKind.h"

namespace {

int32_t Wrap(uint32_t v) { return int32_t(v); }

// The label block part of a far call's text: "scrNNNN" (any case, extra
// characters ignored) gives NNNN; anything else gives -1.
int32_t ScriptNumberOf(std::string_view name) {
  if (name.size() < 7) return -1;
  for (size_t i = 0; i < 3; ++i) {
    if (std::tolower(uint8_t(name[i])) != "scr"[i]) return -1;
  }
  int32_t n = 0;
  for (size_t i = 3; i < 7; ++i) {
    if (name[i] < '0' || name[i] > '9') return -1;
    n = n * 10 + (name[i] - '0');
  }
  return n;
}

}  // namespace

bool TScriptEngine::SetCommand(int op, TCommand handler) {
  if (op < kFirstCommand || op > kLastCommand) return false;
  commands_[size_t(op)] = std::move(handler);
  return true;
}

uint16_t TScriptEngine::FetchU16(uint32_t position) const {
  if (uint64_t(position) + 2 > code_.size()) throw EGameErr();
  return LoadLE16(&code_[position]);
}

int32_t TScriptEngine::FetchS32(uint32_t position) const {
  if (uint64_t(position) + 4 > code_.size()) throw EGameErr();
  return int32_t(LoadLE32(&code_[position]));
}

bool TScriptEngine::RunUntilYield(uint32_t budget) {
  outOfBudget_ = false;
  lastSteps_ = 0;
  try {
    if (GameData.Waiting) return false;
    GameData.WaitKind = kWaitNone;
    yield_ = false;
    while (!GameData.Stopped && !GameData.Waiting && !yield_) {
      if (lastSteps_ == budget) {
        outOfBudget_ = true;
        return false;
      }
      ++lastSteps_;
      if (GameData.IsMessageEmpty()) {
        StepInstruction();
        if (GameData.Stopped) GameData.MarkMessageRead();
      } else {
        if (!emitter_) throw EGameErr();
        emitter_(*this);
        if (GameData.IsMessageEmpty()) GameData.MarkMessageRead();
      }
    }
    return GameData.Stopped != 0;
  } catch (const EGameStop&) {
    throw;
  } catch (...) {
    throw EGameErr();
  }
}

void TScriptEngine::StepInstruction() {
  try {
    if (GameData.Stopped || GameData.Waiting) return;
    const uint32_t pc = uint32_t(GameData.Position);
    if (loaded_ < 0 || pc >= code_.size()) {
      GameData.Stopped = 1;
      return;
    }
    const uint16_t op = FetchU16(pc);
    next_ = pc + InstructionLength(op);
    Execute(op, pc);
    GameData.Position = int32_t(next_);
  } catch (const EGameStop&) {
    throw;
  } catch (...) {
    throw EGameErr();
  }
}

void TScriptEngine::Execute(uint16_t op, uint32_t pc) {
  TGameData& g = GameData;
  switch (op) {
    case opNop:
      return;
    case opPush:
      g.Push(FetchS32(pc + 2));
      return;
    case opPop:
      g.Pop();
      return;
    case opJmp:
      next_ = pc + uint32_t(FetchS32(pc + 2));
      return;
    case opJz:
    case opJnz: {
      const uint32_t target = pc + uint32_t(FetchS32(pc + 2));
      if ((g.Pop() == 0) == (op == opJz)) next_ = target;
      return;
    }
    case opCall: {
      const uint32_t target = pc + uint32_t(FetchS32(pc + 2));
      g.PushFrame({g.ScriptNo, int32_t(LoadedStamp()), int32_t(next_), g.FrameBase, g.StackCount, g.Reg});
      g.Reg = 0;
      next_ = target;
      return;
    }
    case opFarCall:
      FarCall();
      return;
    case opDup:
      g.Push(g.Top());
      return;
    case opSwap: {
      const int32_t b = g.Pop();
      const int32_t a = g.Pop();
      g.Push(b);
      g.Push(a);
      return;
    }
    case opDupUnder: {
      const int32_t b = g.Pop();
      const int32_t a = g.Top();
      g.Push(a);
      g.Push(b);
      return;
    }
    case opSwap23: {
      const int32_t c = g.Pop();
      const int32_t b = g.Pop();
      const int32_t a = g.Pop();
      g.Push(b);
      g.Push(a);
      g.Push(c);
      return;
    }
    case opRet:
      Return();
      return;
    case opEnd:
      g.Stopped = 1;
      return;
    case opNot:
      g.Push(g.Pop() == 0 ? 1 : 0);
      return;
    case opSetFlag: {
      const int32_t v = g.Pop();
      g.SetFlag(g.Pop(), v != 0);
      return;
    }
    case opGetFlag:
      g.Push(g.GetFlag(g.Pop()) ? 1 : 0);
      return;
    case opSetGFlag: {
      const int32_t v = g.Pop();
      SysData.SetFlag(g.Pop(), v != 0);
      return;
    }
    case opGetGFlag:
      g.Push(SysData.GetFlag(g.Pop()) ? 1 : 0);
      return;
    case opSetVar: {
      const int32_t v = g.Pop();
      g.SetVar(g.Pop(), v);
      return;
    }
    case opIncVar:
    case opDecVar: {
      const int32_t i = g.Pop();
      const uint32_t step = op == opIncVar ? 1u : 0xFFFFFFFFu;
      g.SetVar(i, Wrap(uint32_t(g.GetVar(i)) + step));
      return;
    }
    case opGetVar:
      g.Push(g.GetVar(g.Pop()));
      return;
    case opSetStr: {
      const int32_t id = g.Pop();
      const int32_t i = g.Pop();
      g.SetStr(i, GetScriptString(id));
      return;
    }
    case opSignBit:
      g.Push(Wrap(uint32_t(g.Pop()) & 0x80000000u));
      return;
    case opPopR:
      g.Reg = g.Pop();
      return;
    case opPushR:
      g.Push(g.Reg);
      return;
    case opScene:
      SceneJump();
      return;
    default:
      break;
  }
  if (op >= opMul && op <= opLOr) {
    Arithmetic(op);
    return;
  }
  if (op >= kFirstCommand && op <= kLastCommand && commands_[op]) {
    commands_[op](*this);
    return;
  }
  throw EGameErr();
}

void TScriptEngine::Arithmetic(uint16_t op) {
  TGameData& g = GameData;
  const int32_t b = g.Pop();
  const int32_t a = g.Pop();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  int32_t r = 0;
  switch (op) {
    case opMul: r = Wrap(uint32_t(a) * uint32_t(b)); break;
    case opDiv:
      if (b == 0) {
        r = a >= 0 ? -1 : 0;
      } else {
        if (a == kMin && b == -1) throw EGameErr();
        r = a / b;
      }
      break;
    case opMod:
      if (b == 0) {
        r = 0;
      } else {
        if (a == kMin && b == -1) throw EGameErr();
        r = a % b;
      }
      break;
    case opAdd: r = Wrap(uint32_t(a) + uint32_t(b)); break;
    case opSub: r = Wrap(uint32_t(a) - uint32_t(b)); break;
    case opLt: r = a < b; break;
    case opLe: r = a <= b; break;
    case opGt: r = a > b; break;
    case opGe: r = a >= b; break;
    case opEq: r = a == b; break;
    case opNe: r = a != b; break;
    case opLAnd: r = a != 0 && b != 0; break;
    default: r = a != 0 || b != 0; break;
  }
  g.Push(r);
}

void TScriptEngine::FarCall() {
  TGameData& g = GameData;
  const int32_t id = g.Pop();
  g.PushFrame({g.ScriptNo, int32_t(LoadedStamp()), int32_t(next_), g.FrameBase, g.StackCount, g.Reg});
  g.Reg = 0;
  const AnsiString text = GetScriptString(id);
  std::string_view label = text;
  const size_t sep = label.find("::");
  if (sep != std::string_view::npos) {
    const std::string_view script = label.substr(0, sep);
    label = label.substr(sep + 2);
    if (!script.empty()) {
      const int32_t n = ScriptNumberOf(script);
      // A bad name or a script that does not load ends the script; the
      // current number and stamp stay the caller's.
      if (n < 0 || !LoadScript(n)) {
        g.Stopped = 1;
        return;
      }
      g.ScriptNo = n;
      g.ScriptStamp = int32_t(LoadedStamp());
    }
  }
  // text stays alive: label views into it.
  const uint32_t entry = FindLabel(label);
  if (entry == 0) {
    g.Stopped = 1;
    return;
  }
  next_ = entry;
}

void TScriptEngine::Return() {
  TGameData& g = GameData;
  if (g.FrameDepth == 0) {
    g.Stopped = 1;
    return;
  }
  const TGameFrame f = g.PopFrame();
  const int32_t value = g.StackCount > f.StackCount ? g.Top() : 0;
  g.ScriptNo = f.ScriptNo;
  g.ScriptStamp = f.Stamp;
  // A script that does not load leaves none loaded; the next step ends.
  LoadScript(f.ScriptNo);
  next_ = uint32_t(f.ReturnPosition);
  g.FrameBase = f.FrameBase;
  g.StackCount = f.StackCount;
  g.Reg = f.Reg;
  g.Push(value);
}

void TScriptEngine::SceneJump() {
  TGameData& g = GameData;
  const AnsiString name = GetScriptString(g.Pop());
  if (!StartScene(name)) {
    g.Stopped = 1;
    return;
  }
  next_ = uint32_t(g.Position);
  if (OnSceneJumped) OnSceneJumped();
}
