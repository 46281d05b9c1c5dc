// The two file formats as the assembler writes them, and the loader's
// refusal of every kind of damaged file.
#include <gtest/gtest.h>

#include "game/shell/GameErrors.h"
#include "tests/support/game/ScriptRig.h"

namespace {

using scripttest::ScriptRig;
using scripttest::StreamOf;
using zotest::Bytes;

// Returns the bytes the assembler wrote under name. If no such file was written, the test fails
// and an empty vector is returned.
std::vector<uint8_t> FileOf(const TVlasmResult& r, const std::string& name) {
  for (const TVlasmFile& f : r.Files) {
    if (f.Name == name) return f.Bytes;
  }
  ADD_FAILURE() << name << " was not written";
  return {};
}

// Assembles a single source; any message from the assembler counts as a test failure.
std::vector<uint8_t> AssembleOne(const std::string& text, const std::string& name) {
  const TVlasmResult r = Assemble({{"golden.vls", text}});
  for (const TVlasmMessage& m : r.Messages) ADD_FAILURE() << FormatMessage(m);
  return FileOf(r, name);
}

TEST(ScriptFiles, GoldenFilesOfTheAssembler) {
  EXPECT_EQ(AssembleOne(".script 1\n.public a\npush 7\nend\n", "scr0001.qdr"),
            Bytes("0000000000000000 01000000 e920da0b 000000000000000000000000"
                  "34000000 16000000 01000000 4a000000 0000000000000000"
                  "16000000 0200 000000000000 6100 010007000000 0f00"));

  const std::vector<uint8_t> msg = AssembleOne(".script 2\n.public s\nmsg \"A\\nB\"\nend\n", "scr0002.qdr");
  ASSERT_EQ(msg.size(), 83u);
  // The stamp sits at a fixed header offset and is checked against its value for this source.
  EXPECT_EQ(LoadLE32(&msg[kQdrStampOffset]), 0x3864CA2Fu);
  // The tail of the file: the msg operation just before the string area, then the single string
  // entry.
  EXPECT_EQ(std::vector<uint8_t>(msg.end() - 17, msg.end() - 7), Bytes("01000100 0000 4000 0f00"));
  EXPECT_EQ(std::vector<uint8_t>(msg.end() - 7, msg.end()), Bytes("0700 415c6e42 00"));

  EXPECT_EQ(AssembleOne(".script 1\n.public a\nend\n.scene \"a\", 1, a\n", "Scene.tbl"),
            Bytes("16000000 01000000 1600 0000 01000000 0e000000 0000000000000000 6100"));

  // y's block starts right after x's, so running x falls through. The assembler closes x with a
  // jump over y's header.
  const std::vector<uint8_t> fall = AssembleOne(".script 1\n.public x\npush 1\n.public y\nend\n", "scr0001.qdr");
  // Block x: header, "x", push 1, then the jump over y's header.
  ASSERT_GE(fall.size(), 52u + 26u);
  // Block x starts at file offset 52 and is 26 bytes long: 20 bytes of header, name and push, then
  // a 6-byte jump.
  EXPECT_EQ(LoadLE32(&fall[52]), 26u);
  EXPECT_EQ(std::vector<uint8_t>(fall.begin() + 52 + 20, fall.begin() + 52 + 26), Bytes("0300 14000000"));
}

// A well-formed script 3 with two blocks and two strings, and where its
// parts lie.
TQdrBuilder GoodScript() {
  // Block a takes 12 + 2 + 2 = 16 bytes, so block bb starts at 16 and its label at 16 + 12 + 3 =
  // 31. A string entry is a two-byte length that counts itself, then the text and a NUL. "one"
  // takes 6 bytes, so "two" starts at 6 and its NUL is at 11.
  TQdrBuilder b;
  b.ScriptNo = 3;
  b.AddBlock("a", Bytes("0f00"));
  b.AddBlock("bb", Bytes("0000 0f00"));
  b.AddString("one");
  b.AddString("two");
  return b;
}

TEST(ScriptFiles, LoaderTakesAWellFormedScript) {
  ScriptRig rig;
  const auto s = StreamOf(GoodScript().Build());
  ASSERT_TRUE(rig.engine.LoadScriptFrom(3, *s));
  EXPECT_EQ(rig.engine.LoadedScript(), 3);
  EXPECT_EQ(rig.engine.FindLabel("bb"), 16u + 15u);
  EXPECT_EQ(rig.engine.GetScriptString(2), "two");
}

// damage edits the builder's fields before Build; cut drops bytes from the built file.
struct BrokenScript {
  const char* name;
  std::function<void(TQdrBuilder&)> damage;
  size_t cut = 0;  // bytes taken off the end of the file
};

// The offsets follow GoodScript's layout. Code[0] is block a's length, and 13 is under 12 + 2.
// Code[4] is its name length and Code[13] the NUL after "a". Code[16] is block bb's length.
// Strings[0] and Strings[6] are entry lengths, and Strings[11] is the NUL after "two".
TEST(ScriptFiles, LoaderRefusesDamagedScripts) {
  const BrokenScript cases[] = {
      {"block shorter than its header and name", [](TQdrBuilder& b) { b.Code[0] = 13; }},
      {"name length 0", [](TQdrBuilder& b) { b.Code[4] = 0; }},
      {"name without its NUL", [](TQdrBuilder& b) { b.Code[13] = 'x'; }},
      {"block past the code", [](TQdrBuilder& b) { b.Code[16] = 40; }},
      {"more blocks than the code holds", [](TQdrBuilder& b) { b.LabelCount = 3; }},
      {"label count near 2^32", [](TQdrBuilder& b) { b.LabelCount = 0xFFFFFFFF; }},
      {"code past the file", [](TQdrBuilder& b) { b.CodeSize = uint32_t(b.Code.size() + b.Strings.size() + 1); }},
      {"code offset near 2^32", [](TQdrBuilder& b) { b.CodeOffset = 0xFFFFFFF0; }},
      {"string entry of 2 bytes", [](TQdrBuilder& b) { b.Strings[0] = 2; }},
      {"string entry past the area", [](TQdrBuilder& b) { b.Strings[6] = 9; }},
      {"string without its NUL", [](TQdrBuilder& b) { b.Strings[11] = 'x'; }},
      {"string count 0x40000001", [](TQdrBuilder& b) { b.StringCount = 0x40000001; }},
      {"string offset past the file", [](TQdrBuilder& b) { b.StringOffset = 0x7FFFFFFF; }},
      {"string area past the file", [](TQdrBuilder& b) { b.StringSize = uint32_t(b.Strings.size() + 1); }},
      {"header number not n", [](TQdrBuilder& b) { b.ScriptNo = 4; }},
      {"negative number", [](TQdrBuilder& b) { b.ScriptNo = 0xFFFFFFFF; }},
      {"truncated header", [](TQdrBuilder& b) { b.Code.clear(), b.Strings.clear(); }, 1},
      {"truncated strings", [](TQdrBuilder&) {}, 1},
  };
  for (const BrokenScript& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptRig rig;
    TQdrBuilder b = GoodScript();
    c.damage(b);
    std::vector<uint8_t> bytes = b.Build();
    // Truncation works on the finished bytes, after Build has filled in the header.
    bytes.resize(bytes.size() - c.cut);
    const auto s = StreamOf(bytes);
    // A negative header number is requested as -1, so the header matches the request and the
    // refusal rests on the number being negative.
    EXPECT_FALSE(rig.engine.LoadScriptFrom(int32_t(b.ScriptNo) < 0 ? -1 : 3, *s));
    // A refused file leaves nothing loaded: no script number, no code and no labels.
    EXPECT_EQ(rig.engine.LoadedScript(), -1);
    EXPECT_EQ(rig.engine.CodeSize(), 0u);
    EXPECT_EQ(rig.engine.FindLabel("a"), 0u);
  }
}

TEST(ScriptFiles, StringSizeZeroMeansNoStrings) {
  ScriptRig rig;
  TQdrBuilder b = GoodScript();
  // A zero string size loads as a script with no strings, and asking for string 1 then throws.
  b.StringSize = 0;
  const auto s = StreamOf(b.Build());
  ASSERT_TRUE(rig.engine.LoadScriptFrom(3, *s));
  EXPECT_EQ(rig.engine.StringCount(), 0u);
  EXPECT_THROW(rig.engine.GetScriptString(1), EGameErr);
}

struct BrokenTable {
  const char* name;
  std::function<void(TSceneTableBuilder&)> damage;
  size_t cut = 0;
};

TEST(ScriptFiles, SceneTableRefusesDamage) {
  // Names start 20 bytes into a record, so "first" takes 26 bytes with its NUL at 25, and "second"
  // starts at 26 with its NUL at 26 + 26.
  auto good = [] {
    TSceneTableBuilder t;
    t.Add({"first", 1, 14});
    t.Add({"second", 1, 14});
    return t;
  };
  // A record length of 20 leaves no room for a name. Every damage here must throw EGameErr.
  const BrokenTable cases[] = {
      {"record length 0", [](TSceneTableBuilder& t) { t.Records[0] = 0; }},
      {"record length 20", [](TSceneTableBuilder& t) { t.Records[0] = 20; }},
      {"record past the block", [](TSceneTableBuilder& t) { t.Records[26] = 40; }},
      {"name without its NUL", [](TSceneTableBuilder& t) { t.Records[25] = 'x', t.Records[26 + 26] = 'x'; }},
      {"more records than fit", [](TSceneTableBuilder& t) { t.RecordCount = 3; }},
      {"record count near 2^32", [](TSceneTableBuilder& t) { t.RecordCount = 0xFFFFFFFF; }},
      {"block size beyond the file", [](TSceneTableBuilder& t) { t.BlockSize = uint32_t(t.Records.size() + 1); }},
      {"block size near 2^32", [](TSceneTableBuilder& t) { t.BlockSize = 0xFFFFFFFF; }},
      {"truncated header", [](TSceneTableBuilder& t) { t.Records.clear(); }, 5},
  };
  for (const BrokenTable& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptRig rig;
    TSceneTableBuilder t = good();
    c.damage(t);
    std::vector<uint8_t> bytes = t.Build();
    bytes.resize(bytes.size() - c.cut);
    const auto s = StreamOf(bytes);
    // Unlike the script loader, the table loader throws on damage. A failed load leaves no table,
    // so no scene can start.
    EXPECT_THROW(rig.engine.LoadSceneTableFrom(*s), EGameErr);
    EXPECT_FALSE(rig.engine.IsTableLoaded());
    EXPECT_FALSE(rig.engine.StartScene("first"));
  }
  ScriptRig rig;
  EXPECT_THROW(rig.engine.LoadSceneTable(), EGameErr);  // no file at all
}

TEST(ScriptFiles, SceneTableRegistersTheFirst1024Names) {
  ScriptRig rig;
  TQdrBuilder script = GoodScript();
  script.ScriptNo = 7;
  rig.Write("scr0007.qdr", script.Build());
  TSceneTableBuilder t;
  // Two records share "n0", and n1 to n1029 follow, for 1031 records in all.
  t.Add({"n0", 7, 0});
  t.Add({"n0", 8, 0});  // script 8 does not exist
  for (int i = 1; i < 1030; ++i) t.Add({"n" + std::to_string(i), 7, 0});
  const auto s = StreamOf(t.Build());
  // Only the first 1024 records register: n0, n0 again, and n1 to n1022. So n1022 starts and n1023
  // does not.
  ASSERT_TRUE(rig.engine.LoadSceneTableFrom(*s));
  // The kept "n0" points to script 7, which exists, not to the missing script 8.
  EXPECT_TRUE(rig.engine.StartScene("n0"));  // the first of equal names
  EXPECT_TRUE(rig.engine.StartScene("n1022"));
  EXPECT_FALSE(rig.engine.StartScene("n1023"));  // past the 1024 slots
  EXPECT_FALSE(rig.engine.StartScene("n1029"));
}

TEST(ScriptFiles, LoadScriptReadsOnlyWhatItMust) {
  ScriptRig rig;
  rig.Write("scr0003.qdr", GoodScript().Build());
  ASSERT_TRUE(rig.engine.LoadScript(3));
  // The loaded number reads nothing.
  rig.Remove("scr0003.qdr");
  EXPECT_TRUE(rig.engine.LoadScript(3));
  // A failed load also drops the script that was loaded before.
  EXPECT_FALSE(rig.engine.LoadScript(5));
  EXPECT_EQ(rig.engine.LoadedScript(), -1);
}

TEST(ScriptFiles, FailedLoadKeepsTheReadMarks) {
  ScriptRig rig;
  TQdrBuilder good = GoodScript();
  rig.Write("scr0003.qdr", good.Build());
  ASSERT_TRUE(rig.engine.LoadScript(3));
  // The script number goes in the high 16 bits and 1 in the low bits: 3 << 16 | 1 = 196609.
  const uint32_t key = 3u << 16 | 1;
  ReadMes.Mark(key);
  ASSERT_TRUE(ReadMes.IsMarked(key));
  // Script 4 has no file; the load fails without touching the marks.
  ASSERT_FALSE(rig.engine.LoadScript(4));

  // A damaged file with another stamp leaves the marks alone.
  TQdrBuilder damaged = GoodScript();
  // A stamp that differs from the loaded build's.
  damaged.Stamp = good.EffectiveStamp() + 1;
  // Breaks the NUL after "two", so the file is refused whatever its stamp.
  damaged.Strings[11] = 'x';
  rig.Write("scr0003.qdr", damaged.Build());
  EXPECT_FALSE(rig.engine.LoadScript(3));
  EXPECT_EQ(rig.engine.LoadedScript(), -1);
  EXPECT_TRUE(ReadMes.IsMarked(key));
  // Repairs the strings but gives a header number that does not match the request.
  damaged.ScriptNo = 4;
  damaged.Strings[11] = 0;
  rig.Write("scr0003.qdr", damaged.Build());
  EXPECT_FALSE(rig.engine.LoadScript(3));
  EXPECT_TRUE(ReadMes.IsMarked(key));

  // A good file with another stamp is a new build: its marks go.
  damaged.ScriptNo = 3;
  // The same new stamp, now in a valid file for script 3, so loading clears the old build's marks.
  rig.Write("scr0003.qdr", damaged.Build());
  EXPECT_TRUE(rig.engine.LoadScript(3));
  EXPECT_FALSE(ReadMes.IsMarked(key));
}

TEST(ScriptFiles, ProbeScriptStamp) {
  ScriptRig rig;
  TQdrBuilder b = GoodScript();
  b.Stamp = 0x12345678;
  rig.Write("scr0003.qdr", b.Build());
  // The copy written as script 4 says 9 in its header.
  b.ScriptNo = 9;
  rig.Write("scr0004.qdr", b.Build());
  // The probe returns the header stamp only when the file exists, is long enough and its header
  // number matches; otherwise it returns -1.
  EXPECT_EQ(rig.engine.ProbeScriptStamp(3), 0x12345678);
  EXPECT_EQ(rig.engine.ProbeScriptStamp(4), -1);  // its header says 9
  EXPECT_EQ(rig.engine.ProbeScriptStamp(5), -1);  // missing
  rig.Write("scr0006.qdr", Bytes("00 00 00"));
  EXPECT_EQ(rig.engine.ProbeScriptStamp(6), -1);  // short
}

}  // namespace
