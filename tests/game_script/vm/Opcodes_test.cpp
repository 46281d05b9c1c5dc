// The opcode table against the instruction set's fixed lists.
#include "game/script/vm/Opcodes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Builds the set of every opcode in the given inclusive spans, so {19, 31} adds 13 opcodes.
std::set<int> Range(std::initializer_list<std::pair<int, int>> spans) {
  std::set<int> s;
  for (const auto& [from, to] : spans) {
    for (int op = from; op <= to; ++op) s.insert(op);
  }
  return s;
}

TEST(Opcodes, TableMatchesTheInstructionSet) {
  const std::set<int> reserved = Range({{12, 13}, {17, 18}, {44, 47}, {49, 63}, {153, 159}});
  const std::set<int> now = Range({{16, 16}, {19, 31}, {33, 33}, {35, 35}, {39, 39}, {41, 41}, {43, 43},
                                   {110, 113}, {115, 117}, {119, 119}, {146, 146}, {148, 148}});
  const std::set<int> atResume = {120, 124, 128};
  const std::set<int> withOperand = {1, 3, 4, 5, 6};
  std::set<std::string> mnemonics;
  // Checks every opcode below kOpcodeCount: reserved ones have no mnemonic, only the five with an
  // operand take 6 bytes, and no two opcodes in use share a mnemonic.
  for (int op = 0; op < kOpcodeCount; ++op) {
    SCOPED_TRACE(op);
    const TOpInfo& info = OpInfo(uint32_t(op));
    EXPECT_EQ(info.Reserved, reserved.count(op) == 1);
    EXPECT_EQ(info.Mnemonic.empty(), info.Reserved);
    EXPECT_EQ(InstructionLength(uint32_t(op)), withOperand.count(op) ? 6u : 2u);
    const TOpResult result = now.count(op) ? TOpResult::Now : atResume.count(op) ? TOpResult::AtResume : TOpResult::None;
    EXPECT_EQ(info.Result, result);
    if (!info.Reserved) {
      EXPECT_TRUE(mnemonics.insert(std::string(info.Mnemonic)).second) << info.Mnemonic;
    }
  }
  // Lookups past the table report a reserved opcode rather than failing.
  EXPECT_TRUE(OpInfo(160).Reserved);
  EXPECT_TRUE(OpInfo(0xFFFF).Reserved);
  EXPECT_EQ(OpInfo(opSelect).Args, 4);
  EXPECT_EQ(OpInfo(opMsg).Args, 1);
  EXPECT_EQ(OpInfo(101).Args, 3);
}

}  // namespace
