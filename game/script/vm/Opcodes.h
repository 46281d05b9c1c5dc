// The one table of the script machine's instruction set: for each of the
// 160 opcodes its mnemonic, its operand, how many values it takes from the
// stack, what it leaves there and whether it yields. The machine, the
// assembler and the tests all read it, so the three cannot disagree.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// What follows the 16-bit opcode in the code.
enum class TOperandKind : uint8_t {
  None,    // nothing: the instruction is 2 bytes
  Int,     // an int32 value: 6 bytes
  Target,  // an int32 offset from the instruction itself: 6 bytes
};

// The value an instruction gives the script, after taking its Args. The
// stack shuffles, calls and returns move values without giving one.
enum class TOpResult : uint8_t {
  None,      // nothing
  Now,       // one value, pushed before the next instruction
  AtResume,  // one value, pushed when the awaited choice is delivered
};

struct TOpInfo {
  std::string_view Mnemonic;  // empty for a reserved opcode
  TOperandKind Operand = TOperandKind::None;
  uint8_t Args = 0;  // values taken from the stack
  TOpResult Result = TOpResult::None;
  bool Yields = false;    // a command that hands control back to the screen
  bool Reserved = false;  // no handler; never emitted
  bool Shuffle = false;   // pop and the stack shuffles: no operands in the text form
};

constexpr int kOpcodeCount = 160;
// The first of the game's commands; below it are the machine's own.
constexpr int kFirstCommand = 64;
constexpr int kLastCommand = 152;

// The opcodes the machine and the assembler name in their own code.
enum TOpcode : uint16_t {
  opNop = 0,
  opPush = 1,
  opPop = 2,
  opJmp = 3,
  opJz = 4,
  opJnz = 5,
  opCall = 6,
  opFarCall = 7,
  opDup = 8,
  opSwap = 9,
  opDupUnder = 10,
  opSwap23 = 11,
  opRet = 14,
  opEnd = 15,
  opNot = 16,
  opMul = 19,
  opDiv = 20,
  opMod = 21,
  opAdd = 22,
  opSub = 23,
  opLt = 24,
  opLe = 25,
  opGt = 26,
  opGe = 27,
  opEq = 28,
  opNe = 29,
  opLAnd = 30,
  opLOr = 31,
  opSetFlag = 32,
  opGetFlag = 33,
  opSetGFlag = 34,
  opGetGFlag = 35,
  opSetVar = 36,
  opIncVar = 37,
  opDecVar = 38,
  opGetVar = 39,
  opSetStr = 40,
  opSignBit = 41,
  opPopR = 42,
  opPushR = 43,
  opScene = 48,
  opMsg = 64,
  opSelect = 120,
  opFinish = 123,
};

namespace opcodes_detail {

constexpr TOpInfo Plain(std::string_view m, uint8_t args = 0) { return {m, TOperandKind::None, args}; }
constexpr TOpInfo Operand(std::string_view m, TOperandKind k, uint8_t args = 0) { return {m, k, args}; }
constexpr TOpInfo Shuffle(std::string_view m, uint8_t args) {
  TOpInfo i{m, TOperandKind::None, args};
  i.Shuffle = true;
  return i;
}
constexpr TOpInfo Giving(std::string_view m, uint8_t args, TOpResult r = TOpResult::Now) {
  TOpInfo i{m, TOperandKind::None, args};
  i.Result = r;
  return i;
}
constexpr TOpInfo Yielding(std::string_view m, uint8_t args = 0) {
  TOpInfo i{m, TOperandKind::None, args};
  i.Yields = true;
  return i;
}

constexpr std::array<TOpInfo, kOpcodeCount> MakeTable() {
  std::array<TOpInfo, kOpcodeCount> t{};
  for (TOpInfo& i : t) i.Reserved = true;
  auto set = [&t](int op, TOpInfo info) { t[size_t(op)] = info; };
  set(0, Plain("nop"));
  set(1, Operand("push", TOperandKind::Int));
  set(2, Shuffle("pop", 1));
  set(3, Operand("jmp", TOperandKind::Target));
  set(4, Operand("jz", TOperandKind::Target, 1));
  set(5, Operand("jnz", TOperandKind::Target, 1));
  set(6, Operand("call", TOperandKind::Target));
  set(7, Plain("farcall", 1));
  set(8, Shuffle("dup", 1));
  set(9, Shuffle("swap", 2));
  set(10, Shuffle("dupunder", 2));
  set(11, Shuffle("swap23", 3));
  set(14, Plain("ret"));
  set(15, Plain("end"));
  set(16, Giving("not", 1));
  const std::string_view binary[] = {"mul", "div", "mod", "add", "sub", "lt", "le",
                                     "gt",  "ge",  "eq",  "ne",  "land", "lor"};
  for (int i = 0; i < 13; ++i) set(19 + i, Giving(binary[i], 2));
  set(32, Plain("setflag", 2));
  set(33, Giving("getflag", 1));
  set(34, Plain("setgflag", 2));
  set(35, Giving("getgflag", 1));
  set(36, Plain("setvar", 2));
  set(37, Plain("incvar", 1));
  set(38, Plain("decvar", 1));
  set(39, Giving("getvar", 1));
  set(40, Plain("setstr", 2));
  set(41, Giving("signbit", 1));
  set(42, Plain("popr", 1));
  set(43, Giving("pushr", 0));
  set(48, Plain("scene", 1));

  set(64, Plain("msg", 1));
  set(65, Plain("newline"));
  set(66, Plain("newpage"));
  set(67, Yielding("mes_on"));
  set(68, Yielding("mes_off"));
  set(69, Plain("textspeed", 1));
  set(70, Yielding("novel", 1));
  set(71, Plain("textpos", 2));
  set(72, Yielding("wait", 1));
  set(73, Yielding("click"));
  set(74, Plain("noskip", 1));
  set(75, Plain("voice", 1));
  set(76, Plain("voice_level", 1));
  set(77, Plain("voice_pos", 2));
  set(78, Plain("bgm", 2));
  set(79, Plain("bgm_stop", 1));
  set(80, Plain("bgm_level", 1));
  set(81, Plain("bgm_once", 2));
  set(82, Plain("bgm_stop_b", 1));
  set(83, Plain("bgm_level_b", 1));
  set(84, Plain("se", 1));
  set(85, Plain("se_stop"));
  set(86, Plain("se_level", 1));
  set(87, Plain("se_pos", 2));
  set(88, Plain("loopse", 2));
  set(89, Plain("loopse_stop", 1));
  set(90, Plain("loopse_level", 1));
  set(91, Plain("loopse_pos", 2));
  set(92, Plain("bg_set", 1));
  set(93, Plain("bg_white"));
  set(94, Plain("bg_black"));
  set(95, Plain("chr", 2));
  set(96, Plain("chr_clear", 1));
  set(97, Yielding("apply", 1));
  set(98, Yielding("bg", 2));
  set(99, Yielding("white", 1));
  set(100, Yielding("black", 1));
  set(101, Yielding("chr_apply", 3));
  set(102, Yielding("chr_clear_apply", 2));
  set(103, Yielding("all_in"));
  set(104, Yielding("all_out"));
  set(105, Yielding("effect", 1));
  set(106, Plain("cursor_on"));
  set(107, Plain("cursor_off"));
  set(108, Plain("place", 1));
  set(109, Plain("setdate", 1));
  set(110, Giving("getdate", 0));
  set(111, Giving("getmonth", 0));
  set(112, Giving("getday", 0));
  set(113, Giving("weekday", 0));
  set(114, Plain("settime", 1));
  set(115, Giving("gettime", 0));
  set(116, Giving("gethour", 0));
  set(117, Giving("getminute", 0));
  set(118, Plain("weather", 1));
  set(119, Giving("getweather", 0));
  TOpInfo select = Giving("select", 4, TOpResult::AtResume);
  select.Yields = true;
  set(120, select);
  set(121, Yielding("movie"));
  set(122, Yielding("ending", 1));
  set(123, Plain("finish"));
  TOpInfo music = Giving("music", 1, TOpResult::AtResume);
  music.Yields = true;
  set(124, music);
  set(125, Plain("map_none"));
  set(126, Plain("map_all"));
  set(127, Plain("map_point", 2));
  TOpInfo map = Giving("map", 0, TOpResult::AtResume);
  map.Yields = true;
  set(128, map);
  set(129, Plain("adddays", 1));
  set(130, Plain("addminutes", 1));
  set(131, Plain("rain_se_level", 1));
  set(132, Yielding("slide_right"));
  set(133, Yielding("slide_left"));
  set(134, Plain("date_on", 1));
  set(135, Plain("date_off", 1));
  set(136, Plain("time_on", 1));
  set(137, Plain("time_off", 1));
  set(138, Plain("bgm_xfade", 1));
  set(139, Plain("bgm_fadeout"));
  set(140, Plain("bgm_once_xfade", 1));
  set(141, Plain("bgm_fadeout_b"));
  set(142, Plain("loopse_nofade", 1));
  set(143, Plain("loopse_fadeout"));
  set(144, Plain("unlock_song", 1));
  set(145, Plain("rain_set", 1));
  set(146, Giving("rain_get", 0));
  set(147, Plain("rain_lv", 1));
  set(148, Giving("rain_getlv", 0));
  set(149, Plain("rain_add", 1));
  set(150, Plain("rain_sub", 1));
  set(151, Plain("rain_up", 1));
  set(152, Plain("rain_down", 1));
  return t;
}

}  // namespace opcodes_detail

inline constexpr std::array<TOpInfo, kOpcodeCount> kOpcodes = opcodes_detail::MakeTable();

inline constexpr TOpInfo kOutsideOpcode{{}, TOperandKind::None, 0, TOpResult::None, false, true, false};

// The entry of op; ops of 160 and above read as reserved.
constexpr const TOpInfo& OpInfo(uint32_t op) {
  return op < uint32_t(kOpcodeCount) ? kOpcodes[op] : kOutsideOpcode;
}

// Bytes of an instruction: the opcode, and the operand where there is one.
constexpr uint32_t InstructionLength(uint32_t op) { return OpInfo(op).Operand == TOperandKind::None ? 2 : 6; }
