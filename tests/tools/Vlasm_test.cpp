// The script assembler: its errors and warnings with their places, the
// bytes of its texts, disassembly round trips, and the command line.
#include "tools/vlasm/VlasmTool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/archives/Zofileman.h"
#include "game/script/vm/ScriptEngine.h"
#include "game/script/vm/ScriptFiles.h"
#include "game/shell/records/GameRecords.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using zotest::Bytes;

const std::string kHead = ".script 1\n.public a\n";

// Sources are UTF-8, and this file's narrow literals are compiled to CP932.
using zotest::U8;

// One failing or warning source, and the 1-based line and column of the first message the
// assembler must give for it. For example, "  jump @a" is expected at column 3, where the mnemonic
// starts.
struct PlaceCase {
  const char* name;
  std::string source;
  int line;
  int column;
};

// Each case must fail, write no file, and open its messages with an error, not a warning, at the
// expected place. Only that first message is checked, so later follow-on messages do not matter.
TEST(Vlasm, ErrorsAndTheirPlaces) {
  std::string manyScenes = kHead + "end\n";
  for (int i = 0; i < 1025; ++i) manyScenes += ".scene \"s" + std::to_string(i) + "\", 1, a\n";
  // The columns point at the token at fault. ".script 10000" is reported at column 9, the number;
  // a duplicate ".public a" is reported at the name; and "push @a" is reported at the label, not
  // the mnemonic.
  const PlaceCase cases[] = {
      {"unknown mnemonic", kHead + "  jump @a", 3, 3},
      {"mnemonic in upper case", kHead + "END", 3, 1},
      {"push without operand", kHead + "push", 3, 1},
      {"push with two", kHead + "push 1, 2", 3, 1},
      {"push of a label", kHead + "push @a", 3, 6},
      {"jmp to a text", kHead + "jmp \"x\"", 3, 5},
      {"jz with its value", kHead + "jz 1, @a", 3, 1},
      {"command with too few", kHead + "bgm 1", 3, 1},
      {"shuffle with operands", kHead + "swap 1, 2", 3, 1},
      {"operand for an op without arguments", kHead + "end 1", 3, 1},
      {"empty operand", kHead + "bgm 1, ", 3, 7},
      {"label as a command's operand", kHead + "setvar @a, 1", 3, 8},
      {"undefined label", kHead + "jmp @nowhere", 3, 5},
      {"duplicate local label", kHead + "@a: end", 3, 1},
      {"duplicate public", kHead + ".public a", 3, 9},
      {"bad label name", kHead + ".public 1a", 3, 9},
      {"target in another script", ".script 1\n.public a\njmp @b\n.script 2\n.public b\nend", 3, 5},
      {"code before the first .public", ".script 1\npush 1", 2, 1},
      {"label before the first .public", ".script 1\n@x: end", 2, 1},
      {"code outside a .script", ".public a", 1, 1},
      {".script out of range", ".script 10000", 1, 9},
      {".script not a number", ".script one", 1, 9},
      {"repeated .script", ".script 1\n.script 1", 2, 1},
      {"setstr literal over 127 bytes", kHead + "setstr 0, \"" + std::string(128, 'x') + "\"", 3, 11},
      {"string entry over 65532 bytes", kHead + "push \"" + std::string(65533, 'x') + "\"", 3, 6},
      {"farcall with a bad script name", kHead + "farcall \"scrX::a\"", 3, 9},
      {"farcall to an unknown script", kHead + "farcall \"scr0002::a\"", 3, 9},
      {"farcall to a missing label", kHead + "farcall \"nowhere\"", 3, 9},
      {"farcall to a local label", kHead + "@l: farcall \"l\"", 3, 13},
      {"scene literal unknown", kHead + "scene \"none\"", 3, 7},
      {".scene with an unknown script", kHead + "end\n.scene \"s\", 2, a", 4, 1},
      {".scene with an unknown label", kHead + "end\n.scene \"s\", 1, b", 4, 1},
      {"empty scene name", kHead + "end\n.scene \"\", 1, a", 4, 8},
      {"scene name of 64 bytes", kHead + "end\n.scene \"" + std::string(64, 'n') + "\", 1, a", 4, 8},
      {"repeated scene name", kHead + "end\n.scene \"s\", 1, a\n.scene \"s\", 1, a", 5, 8},
      {"1025 scenes", manyScenes, 1028, 1},
      {"invalid MMDD", kHead + "end\n.scene \"s\", 1, a, 0230, 0", 4, 19},
      {"month 13", kHead + "end\n.scene \"s\", 1, a, 1301, 0", 4, 19},
      {"invalid HHMM", kHead + "end\n.scene \"s\", 1, a, 0101, 2400", 4, 25},
      {"minute 60", kHead + "end\n.scene \"s\", 1, a, 0, 0, 0101, 1260", 4, 31},
      {"unmappable character", kHead + "push \"\xF0\x9F\x98\x80\"", 3, 6},
      {"unknown escape", kHead + "push \"a\\tb\"", 3, 8},
      {"raw control character", kHead + "push \"a\tb\"", 3, 8},
      {"text not closed", kHead + "push \"abc", 3, 6},
      {"decimal out of range", kHead + "push 2147483648", 3, 6},
      {"hex out of range", kHead + "push 0x100000000", 3, 6},
      {"register out of range", kHead + "push reg 16", 3, 6},
      {".stamp 0xFFFFFFFF", ".script 1\n.stamp 0xFFFFFFFF", 2, 8},
      {"unknown directive", ".script 1\n.publix a", 2, 1},
  };
  for (const PlaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TVlasmResult r = Assemble({{"e.vls", c.source}});
    EXPECT_TRUE(r.Failed);
    EXPECT_TRUE(r.Files.empty());
    ASSERT_FALSE(r.Messages.empty());
    EXPECT_FALSE(r.Messages[0].Warning);
    // FormatMessage prints the whole message on a mismatch, so a wrong place also shows what was
    // reported.
    EXPECT_EQ(r.Messages[0].Line, c.line) << FormatMessage(r.Messages[0]);
    EXPECT_EQ(r.Messages[0].Column, c.column) << FormatMessage(r.Messages[0]);
  }
}

// Each source assembles and writes files but gives exactly one warning at the expected place. The
// same source must fail when Assemble's second argument is true, so every warning here can be
// turned into a failure.
TEST(Vlasm, WarningsAndTheirPlaces) {
  std::string longMessage;
  // Five runs of 50 bytes joined by four "\n" escapes. Each escape is stored as two bytes, so the
  // message is 250 + 8 = 258 bytes, over 255, while no single piece passes 52.
  for (int i = 0; i < 5; ++i) longMessage += std::string(50, 'a') + (i < 4 ? "\\n" : "");
  const PlaceCase cases[] = {
      {"message over 255 bytes", kHead + "msg \"" + longMessage + "\"\nend", 3, 5},
      {"piece over 52 bytes", kHead + "msg \"" + std::string(53, 'a') + "\"\nend", 3, 5},
      {"piece after a marker over 52 bytes", kHead + "msg \"ab\\n" + std::string(53, 'a') + "\"\nend", 3, 5},
      // The second byte of the katakana is not the start of a marker.
      {"piece cut at characters", kHead + "msg \"" + U8(u8"ソ") + "n" + std::string(50, 'a') + "\"\nend", 3, 5},
      {"choice over 52 bytes", kHead + "select \"" + std::string(53, 'a') + "\", 0, 0, 0\nend", 3, 8},
      {"message id over 65535", kHead + "msg 70000\nend", 3, 5},
      {"piece beginning with a closing mark", kHead + "msg \"" + U8(u8"。あ") + "\"\nend", 3, 5},
      {"piece after a page mark beginning with a small kana", kHead + "msg \"" + U8(u8"あ\\pっ") + "\"\nend", 3, 5},
      {".bytes", kHead + ".bytes 0, 0\nend", 3, 1},
  };
  for (const PlaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TVlasmResult r = Assemble({{"w.vls", c.source}});
    EXPECT_FALSE(r.Failed);
    EXPECT_FALSE(r.Files.empty());
    ASSERT_EQ(r.Messages.size(), 1u);
    EXPECT_TRUE(r.Messages[0].Warning);
    EXPECT_EQ(r.Messages[0].Line, c.line) << FormatMessage(r.Messages[0]);
    EXPECT_EQ(r.Messages[0].Column, c.column) << FormatMessage(r.Messages[0]);
    // Assembling again with the second argument true must fail on the same warning.
    EXPECT_TRUE(Assemble({{"w.vls", c.source}}, true).Failed);
  }
  // Right at the limits nothing is said.
  const TVlasmResult quiet = Assemble({{"q.vls", kHead + "msg \"" + std::string(52, 'a') + "\\n" + U8(u8"あ") + "\"\nmsg 65535\nend"}});
  EXPECT_TRUE(quiet.Messages.empty());
}

// The text of string id 1 of a script that has no code.
std::vector<uint8_t> StoredText(const std::string& literal) {
  // A script with only a .string entry, so string id 1 is this literal and nothing else adds to
  // the file.
  const TVlasmResult r = Assemble({{"t.vls", ".script 1\n.string \"" + literal + "\""}});
  // Returns empty when assembly fails. No case expects empty bytes, so the comparison then fails.
  if (r.Failed || r.Files.size() != 1) return {};
  const std::vector<uint8_t>& f = r.Files[0].Bytes;
  // Skips the header and the two bytes after it, and drops the file's last byte, leaving only the
  // stored text.
  return std::vector<uint8_t>(f.begin() + kQdrHeaderBytes + 2, f.end() - 1);
}

// Each literal is paired with its expected bytes. "\n" and "\p" stay as the two bytes 5C 6E and 5C
// 70. "\\" and "\"" become one byte each. "\x" escapes give raw bytes. %r, %v1 and %s2 are kept as
// written. Half-width ｱ is the single byte B1.
TEST(Vlasm, TextsAreStoredInCp932) {
  const std::pair<std::string, std::string> cases[] = {
      {U8(u8"ソ\\n"), "835c 5c6e"}, {U8(u8"～"), "8160"},       {"\\\\", "5c"},        {"\\\"", "22"},
      {"\\x82\\xA0", "82a0"}, {"%r%v1%s2", "2572 257631 257332"}, {U8(u8"ｱ\\p"), "b1 5c70"},
  };
  for (const auto& [literal, hex] : cases) EXPECT_EQ(StoredText(literal), Bytes(hex)) << literal;
}

// Two equal literals each get their own string id. The listing must show two .string entries, with
// msg taking ids 1 and 2.
TEST(Vlasm, EqualLiteralsAreNeverMerged) {
  const TVlasmResult r = Assemble({{"m.vls", kHead + "msg \"x\"\nmsg \"x\"\nend"}});
  ASSERT_EQ(r.Files.size(), 1u);
  std::string text, error;
  ASSERT_TRUE(Disassemble(r.Files[0].Bytes, text, error));
  EXPECT_NE(text.find(".string \"x\"\n.string \"x\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("push 1\n    msg\n    push 2\n    msg\n"), std::string::npos) << text;
}

// The assembler must not leave 0xFFFFFFFF as a stamp. A computed stamp of that value is stored as
// 0xFFFFFFFE.
TEST(Vlasm, StampsAvoidTheMissingFileAnswer) {
  // These bytes make the FNV-1a of the string area 0xFFFFFFFF.
  const TVlasmResult r = Assemble({{"s.vls", ".script 1\n.string \"\\x01\\x93z\\xDD\\xEF\""}});
  ASSERT_EQ(r.Files.size(), 1u);
  EXPECT_EQ(LoadLE32(&r.Files[0].Bytes[kQdrStampOffset]), 0xFFFFFFFEu);
  // An explicit .stamp 0xFFFFFFFE is stored as given; only 0xFFFFFFFF is rejected.
  const TVlasmResult set = Assemble({{"s.vls", ".script 1\n.stamp 0xFFFFFFFE\n"}});
  ASSERT_EQ(set.Files.size(), 1u);
  EXPECT_EQ(LoadLE32(&set.Files[0].Bytes[kQdrStampOffset]), 0xFFFFFFFEu);
}

// Disassembles the bytes, assembles the listing under another file name, and requires the very
// same bytes. On failure it prints the original source next to the listing.
void ExpectRoundTrip(const std::vector<uint8_t>& bytes, const std::string& source) {
  std::string text, error;
  ASSERT_TRUE(Disassemble(bytes, text, error)) << error;
  const TVlasmResult again = Assemble({{"d.vls", text}});
  ASSERT_FALSE(again.Failed) << source << "\n----\n" << text;
  ASSERT_EQ(again.Files.size(), 1u);
  EXPECT_EQ(again.Files[0].Bytes, bytes) << source << "\n----\n" << text;
}

// A random valid program: blocks of random instructions, operands of
// every kind, local labels jumped to from anywhere in the script, strings
// with double-byte characters and escapes, and raw bytes.
std::string RandomProgram(std::mt19937& rng) {
  // n must be above zero. Every call gets a constant or a size already checked to be nonzero.
  auto pick = [&](size_t n) { return size_t(rng() % n); };
  // Single bytes, escapes, double-byte characters, a lone "\x82" byte, and the empty string are
  // mixed so that joins between them are tested too.
  const std::string texts[] = {"a", "\\n", U8(u8"ソ\\p"), "\\x82", "\\\"q\\\\", "", U8(u8"％r"), U8(u8"～"), U8(u8"ｱ")};
  auto literal = [&] {
    std::string s = "\"";
    // pick(4) may be 0, which gives the empty literal "".
    for (size_t i = 0, n = pick(4); i < n; ++i) s += texts[pick(std::size(texts))];
    return s + "\"";
  };
  auto value = [&]() -> std::string {
    switch (pick(4)) {
      // Cases 0 and 3 give the whole int32 range and small values from -10 to 9; case 1 gives
      // registers 0 to 15, all in range.
      case 0: return std::to_string(int32_t(rng()));
      case 1: return "reg " + std::to_string(pick(16));
      case 2: return literal();
      default: return std::to_string(int(pick(20)) - 10);
    }
  };
  std::vector<int> ops;
  // Reserved opcodes are never chosen, so every mnemonic written is one the assembler takes.
  for (int op = 0; op < kOpcodeCount; ++op) {
    if (!kOpcodes[size_t(op)].Reserved) ops.push_back(op);
  }
  const int labels = int(pick(5));
  // Script numbers from 0 to 9999, the range that .script accepts.
  std::string s = ".script " + std::to_string(pick(10000)) + "\n";
  const int blocks = 1 + int(pick(4));
  int nextLabel = 0;
  for (int b = 0; b < blocks; ++b) {
    s += ".public b" + std::to_string(b) + "\n";
    for (size_t i = 0, n = pick(9); i < n; ++i) {
      // A label may come before a .bytes or .string line as well as before an instruction.
      if (nextLabel < labels && pick(3) == 0) s += "@l" + std::to_string(nextLabel++) + ": ";
      if (pick(12) == 0) {
        s += ".bytes " + std::to_string(pick(256)) + ", " + std::to_string(pick(256)) + "\n";
        continue;
      }
      if (pick(15) == 0) {
        s += ".string " + literal() + "\n";
        continue;
      }
      const int op = ops[pick(ops.size())];
      const TOpInfo& info = kOpcodes[size_t(op)];
      s += std::string(info.Mnemonic);
      if (info.Operand == TOperandKind::Int) {
        s += " " + value();
      } else if (info.Operand == TOperandKind::Target) {
        // A jump goes to a label or to a raw number from -100 to 99. Without labels it is always a
        // number.
        s += labels > 0 && pick(3) != 0 ? " @l" + std::to_string(pick(size_t(labels))) : " " + std::to_string(int(pick(200)) - 100);
      } else if (info.Args > 0 && !info.Shuffle && pick(2) == 0) {
        for (int a = 0; a < info.Args; ++a) {
          // Literal far calls and scene jumps must name something real.
          const bool plain = op == opFarCall || op == opScene || op == opSetStr;
          s += (a ? ", " : " ") + (plain ? std::to_string(pick(100)) : value());
        }
      }
      s += "\n";
    }
  }
  while (nextLabel < labels) s += "@l" + std::to_string(nextLabel++) + ": nop\n";
  return s;
}

TEST(Vlasm, RandomProgramsSurviveDisassembly) {
  // The fixed seed gives the same 300 programs on every run, so a failure can be repeated.
  std::mt19937 rng = zotest::SeededRandom(2024);
  for (int round = 0; round < 300; ++round) {
    const std::string source = RandomProgram(rng);
    const TVlasmResult r = Assemble({{"r.vls", source}});
    ASSERT_FALSE(r.Failed) << source << (r.Messages.empty() ? "" : FormatMessage(r.Messages[0]));
    ASSERT_EQ(r.Files.size(), 1u);
    ExpectRoundTrip(r.Files[0].Bytes, source);
    // Stops at the first failing program, so the output shows a single source.
    if (HasFailure()) break;
  }
}

// Three broken files must each be refused: one cut to 51 bytes, one whose first code byte is set
// to 5, and one with code byte 16 whose string size is set to 10.
TEST(Vlasm, DisassemblyRefusesBrokenFiles) {
  TQdrBuilder b;
  b.ScriptNo = 1;
  b.AddBlock("a", Bytes("0f00"));
  std::string text, error;
  std::vector<uint8_t> bytes = b.Build();
  bytes.resize(51);
  EXPECT_FALSE(Disassemble(bytes, text, error));
  b.Code[0] = 5;
  EXPECT_FALSE(Disassemble(b.Build(), text, error));
  b.Code[0] = 16;
  b.StringSize = 10;
  EXPECT_FALSE(Disassemble(b.Build(), text, error));
}

struct VlasmRun {
  int code;
  std::string out;
  std::string err;
};

// Runs the tool's entry point and collects its exit code and both output streams.
VlasmRun Vlasm(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int code = VlasmMain(args, out, err);
  return {code, out.str(), err.str()};
}

// Script 1 sets variable 0 to 5 and far-calls f in script 2, which reads it back, pushes 2,
// multiplies and returns. Scene s therefore leaves 5 × 2 = 10 on the stack.
const char kProgram[] =
    ".script 1\n.public s\nsetvar 0, 5\nfarcall \"scr0002::f\"\nend\n"
    ".script 2\n.public f\ngetvar 0\npush 2\nmul\nret\n"
    ".scene \"s\", 1, s\n";

// Runs scene s from the files the manager reaches; the value it leaves.
std::vector<int32_t> RunScene(TFileMan& files) {
  // Clears the game records so that one run's stack does not carry over into the next.
  ResetGameRecords();
  TScriptEngine engine(&files);
  EXPECT_TRUE(engine.LoadSceneTable());
  EXPECT_TRUE(engine.StartScene("s"));
  EXPECT_TRUE(engine.RunUntilYield());
  // Returns whatever is left on the game stack after the scene yields.
  return std::vector<int32_t>(GameData.Stack, GameData.Stack + GameData.StackCount);
}

// The same source is written once to a folder with -o and once to a pack with -p. The scene must
// give 10 from both.
TEST(Vlasm, CommandLineWritesAFolderOrAPack) {
  zotest::TempDir dir;
  const std::string src = dir.file("main.vls");
  zotest::WriteFileBytes(src, kProgram);

  const VlasmRun folder = Vlasm({"-o", dir.file("out"), src});
  ASSERT_EQ(folder.code, kVlasmOk) << folder.err;
  TFileMan inFolder(nullptr);
  inFolder.InitDir(AnsiString(dir.file("out")));
  EXPECT_EQ(RunScene(inFolder), (std::vector<int32_t>{10}));

  const VlasmRun pack = Vlasm({"-p", dir.file("Scr_qc.pak"), src});
  ASSERT_EQ(pack.code, kVlasmOk) << pack.err;
  TFileMan inPack(nullptr);
  ASSERT_TRUE(inPack.InitPack(AnsiString(dir.file("Scr_qc.pak"))));
  EXPECT_EQ(RunScene(inPack), (std::vector<int32_t>{10}));

  // The disassembly assembles to the same file.
  const std::string qdr = dir.file("out/scr0002.qdr");
  // -d writes the listing to standard output, which is then assembled again and compared byte for
  // byte.
  const VlasmRun listing = Vlasm({"-d", qdr});
  ASSERT_EQ(listing.code, kVlasmOk) << listing.err;
  zotest::WriteFileBytes(dir.file("again.vls"), listing.out);
  ASSERT_EQ(Vlasm({"-o", dir.file("again"), dir.file("again.vls")}).code, kVlasmOk);
  EXPECT_EQ(zotest::ReadFileBytes(dir.file("again/scr0002.qdr")), zotest::ReadFileBytes(qdr));
}

// Usage errors and failures have separate codes. The checked text only has to appear somewhere in
// the error output.
TEST(Vlasm, CommandLineExitCodes) {
  zotest::TempDir dir;
  zotest::WriteFileBytes(dir.file("bad.vls"), kHead + "jump\n");
  zotest::WriteFileBytes(dir.file("warn.vls"), kHead + ".bytes 0\n");
  zotest::WriteFileBytes(dir.file("broken.qdr"), "short");
  const std::string out = dir.file("o");
  const std::string failed = dir.file("failed");
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* err;
  };
  const Case cases[] = {
      {{}, kVlasmUsage, "usage"},
      {{"-x", dir.file("warn.vls")}, kVlasmUsage, "usage"},
      {{"-o", out, "-p", dir.file("p.pak"), dir.file("warn.vls")}, kVlasmUsage, "usage"},
      {{"-d"}, kVlasmUsage, "usage"},
      {{"-d", dir.file("broken.qdr"), dir.file("warn.vls")}, kVlasmUsage, "usage"},
      {{"-o", failed, dir.file("missing.vls")}, kVlasmFailed, "cannot read"},
      {{"-o", failed, dir.file("bad.vls")}, kVlasmFailed, "bad.vls:3:1: unknown mnemonic jump"},
      {{"-o", failed, "-W", dir.file("warn.vls")}, kVlasmFailed, "warn.vls:3:1: .bytes"},
      {{"-o", out, dir.file("warn.vls")}, kVlasmOk, "warn.vls:3:1: warning: .bytes"},
      {{"-d", dir.file("broken.qdr")}, kVlasmFailed, "broken.qdr"},
  };
  for (const Case& c : cases) {
    const VlasmRun r = Vlasm(c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  // A failed run writes nothing.
  EXPECT_FALSE(fs::exists(failed));
  EXPECT_TRUE(fs::exists(dir.file("o/scr0001.qdr")));
}

}  // namespace
