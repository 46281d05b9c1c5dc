// The save files: round trips, files that are damaged in each way a load
// checks, records that fail their range checks, and saves that fail at each
// step of the atomic write.
#include "game/shell/records/SaveFiles.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/codecs/Zococotte.h"
#include "game/shell/records/GameRecords.h"
#include "rtl/FileOpen.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Runs each test in a fresh folder with fresh records.
class SaveFilesTest : public testing::Test {
 protected:
  // Clears the global records and moves into the test's own folder, noting the old folder first,
  // so save files written under bare names such as VL07.sav land in the temporary folder.
  void SetUp() override {
    ResetGameRecords();
    previous_ = fs::current_path();
    fs::current_path(dir_.path());
  }
  // Goes back to the old folder before dir_ is destroyed with the fixture, and clears the global
  // records again so no test sees another's flags or read marks.
  void TearDown() override {
    fs::current_path(previous_);
    ResetGameRecords();
  }

  // Reads a whole file from the test folder; a file that is missing reads as an empty vector.
  Bytes Read(const std::string& name) const {
    std::ifstream in(dir_.path() / name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  // Truncates first, so a shorter file fully replaces a longer one left by an earlier case.
  void Write(const std::string& name, const Bytes& bytes) const {
    std::ofstream out(dir_.path() / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  // Sorted, so the comparisons with expected name lists do not depend on directory order, and any
  // leftover temporary or .bad file shows up.
  std::vector<std::string> Entries() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_.path())) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  zotest::TempDir dir_;
  fs::path previous_;
};

// The range coder's output for raw, from a fresh model.
Bytes Coded(const Bytes& raw) {
  // A fresh encoder for each call, so the output is what a save with a fresh model gives; the
  // tests compare whole save files with kMagic plus this output. The buffer of four times the
  // input plus 64 bytes is cut to the encoder's result size.
  TRangeEncode encoder;
  EXPECT_TRUE(encoder.Initialize());
  Bytes out(raw.size() * 4 + 64);
  EXPECT_TRUE(encoder.Encode(raw, out));
  out.resize(size_t(encoder.GetResultSize()));
  return out;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const Bytes kMagic = {'V', 'L', '2', '0'};

// Little-endian, as the save headers store it: 13432 gives {0x78, 0x34, 0x00, 0x00}.
Bytes Le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

// Exactly kSize bytes; equal records give equal bytes, so the tests compare records by their
// serialized form.
Bytes Serialized(const TGameData& d) {
  Bytes b(TGameData::kSize);
  d.Serialize(std::span<uint8_t, TGameData::kSize>(b.data(), TGameData::kSize));
  return b;
}

Bytes Serialized(const TSysData& s) {
  Bytes b(TSysData::kSize);
  s.Serialize(std::span<uint8_t, TSysData::kSize>(b.data(), TSysData::kSize));
  return b;
}

// A record with something in most places.
std::unique_ptr<TGameData> BusyRecord(int seed) {
  // Seed changes a flag, a register and the stack values, so two records with different seeds
  // serialize differently and a mix-up between live and scene-start records is caught.
  auto d = std::make_unique<TGameData>();
  d->SetFlag(seed, true);
  d->SetVar(3, seed * 1000);
  d->SetStr(2, "register");
  d->SetDate(1224);
  d->SetTime(1930);
  d->SetSceneName("\x83\x56\x81\x5B\x83\x93");
  for (int i = 0; i < 10; ++i) d->Push(i + seed);
  d->PushFrame({1, 2, 3, 4, 10, 6});
  d->SetMessage("message", 3);
  d->AppendText("page text");
  for (int i = 0; i < 30; ++i) {
    d->AppendText("line " + std::to_string(i));
    d->NewLine();
  }
  d->SetChoice(1, "choice");
  d->Bgm = 12;
  return d;
}

TEST_F(SaveFilesTest, FreshSystemSaveComesBackIdentical) {
  SysData.SetFlag(55, true);
  SysData.SetOnlineId("user");
  // The header is the magic, then the uncoded length: the system record plus the 8-byte empty read
  // table gives 13432.
  ASSERT_TRUE(SaveSysData());
  const Bytes file = Read("VLSys.sav");
  ASSERT_GE(file.size(), 8u);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 4), kMagic);
  EXPECT_EQ(Bytes(file.begin() + 4, file.begin() + 8), Le32(13432));
  // Only the save itself: the atomic write leaves no temporary file behind.
  EXPECT_EQ(Entries(), std::vector<std::string>{"VLSys.sav"});

  const TSysData saved = SysData;
  SysData = TSysData();
  ASSERT_TRUE(LoadSysData());
  EXPECT_TRUE(SysData == saved);
  // A fresh table was saved as its 8-byte header, and it loads back equal to a fresh table.
  EXPECT_TRUE(ReadMes == TReadMesTable());
}

TEST_F(SaveFilesTest, ANearlyFullReadTableComesBack) {
  // Script 1 through Mark itself; then blocks of scripts 2, 3, ... made
  // here, with ranges on every third number, until no range fits.
  ReadMes.SetScript(1, 10);
  // Marks 1, 4, ..., 2998: 1000 numbers that never touch, so 1000 single-number ranges, a
  // 4020-byte buffer (8 + 12 + 4000).
  for (uint32_t m = 1; m < 3000; m += 3) ReadMes.Mark(1u << 16 | m);
  Bytes buffer(ReadMes.GetBuffer(), ReadMes.GetBuffer() + ReadMes.GetUsed());
  constexpr uint32_t kPerBlock = 16000;
  uint32_t blocks = 1;
  // Adds blocks while a 12-byte header and one range still fit. Traced: blocks 2 to 5 each take
  // 16000 ranges (64012 bytes), reaching 260068; block 6 gets 515 ranges and ends at 262140, four
  // bytes short of kBufferBytes, so no further block starts.
  while (buffer.size() + 16 < TReadMesTable::kBufferBytes) {
    const size_t header = buffer.size();
    ++blocks;
    // Resizing zero-fills, so each block's stamp at +8 is 0; the script number, equal to the block
    // count, goes at +4.
    buffer.resize(header + 12);
    std::copy_n(Le32(blocks).begin(), 4, buffer.begin() + header + 4);
    uint32_t ranges = 0;
    for (uint32_t m = 1; ranges < kPerBlock && buffer.size() + 4 < TReadMesTable::kBufferBytes; m += 3, ++ranges) {
      // A range is first then last, each 16-bit little-endian; both are m, so every range is a
      // single number. The last m in a full block is 47998.
      const Bytes r = {uint8_t(m), uint8_t(m >> 8), uint8_t(m), uint8_t(m >> 8)};
      buffer.insert(buffer.end(), r.begin(), r.end());
    }
    std::copy_n(Le32(ranges * 4).begin(), 4, buffer.begin() + header);
  }
  // Used and the block count are filled in last, once the length is known.
  std::copy_n(Le32(uint32_t(buffer.size())).begin(), 4, buffer.begin());
  std::copy_n(Le32(blocks).begin(), 4, buffer.begin() + 4);
  ASSERT_GE(buffer.size() + 16, TReadMesTable::kBufferBytes);
  ASSERT_TRUE(ReadMes.Load(buffer.data(), buffer.size()));
  ASSERT_TRUE(SaveSysData());
  const TReadMesTable saved = ReadMes;
  ReadMes = TReadMesTable();
  ASSERT_TRUE(LoadSysData());
  EXPECT_TRUE(ReadMes == saved);
  for (uint32_t m = 0; m < 3010; ++m) ASSERT_EQ(ReadMes.IsMarked(1u << 16 | m), m % 3 == 1 && m < 3000) << m;
  // Script 2 has 16000 ranges on 1, 4, ..., 47998, so every third number below 48000 is marked;
  // sampling every 97th number keeps the loop short.
  for (uint32_t m = 0; m < 65536; m += 97) ASSERT_EQ(ReadMes.IsMarked(2u << 16 | m), m % 3 == 1 && m < 3 * kPerBlock);
  ASSERT_TRUE(ReadMes.IsWellFormed());
}

TEST_F(SaveFilesTest, SlotSevenComesBackByteForByte) {
  const auto live = BusyRecord(1);
  const auto start = BusyRecord(2);
  ASSERT_TRUE(SaveGameData(7, *live, *start));
  // A slot save writes its own file and nothing beside it.
  EXPECT_EQ(Entries(), std::vector<std::string>{"VL07.sav"});
  const Bytes file = Read("VL07.sav");
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 4), kMagic);
  TRangeDecode decoder;
  ASSERT_TRUE(decoder.Initialize());
  Bytes raw(2 * TGameData::kSize);
  // Unlike the system save, a slot file has no length field: the coded part starts right after the
  // magic and decodes to the two records back to back, live first.
  ASSERT_TRUE(decoder.DecodeExact(std::span<const uint8_t>(file).subspan(4), raw));
  EXPECT_EQ(raw, Cat({Serialized(*live), Serialized(*start)}));

  auto gotLive = std::make_unique<TGameData>();
  auto gotStart = std::make_unique<TGameData>();
  ASSERT_TRUE(LoadGameData(7, *gotLive, gotStart.get()));
  EXPECT_EQ(Serialized(*gotLive), Serialized(*live));
  EXPECT_EQ(Serialized(*gotStart), Serialized(*start));

  // A null scene-start destination changes only the live record.
  auto onlyLive = std::make_unique<TGameData>();
  ASSERT_TRUE(LoadGameData(7, *onlyLive, nullptr));
  EXPECT_TRUE(*onlyLive == *live);

  // Slot numbers are padded to two digits; 100 simply takes three.
  EXPECT_EQ(SlotFileName(3), "VL03.sav");
  EXPECT_EQ(SlotFileName(100), "VL100.sav");
  // Slot -1 writes nothing; a slot never saved does not load.
  EXPECT_FALSE(SaveGameData(-1, *live, *start));
  EXPECT_FALSE(LoadGameData(-1, *gotLive, nullptr));
  EXPECT_FALSE(LoadGameData(8, *gotLive, nullptr));
  EXPECT_EQ(Entries(), std::vector<std::string>{"VL07.sav"});
}

TEST_F(SaveFilesTest, DamagedFilesAreRefusedAndChangeNothing) {
  const auto live = BusyRecord(3);
  const auto start = BusyRecord(4);
  const Bytes slotRaw = Cat({Serialized(*live), Serialized(*start)});
  // The in-memory encoders give the same bytes as the file saves, so each damaged case below is
  // both written as a file and passed to the decoder.
  const Bytes slot = EncodeSlotSave(*live, *start);
  ASSERT_EQ(slot, Cat({kMagic, Coded(slotRaw)}));
  TSysData sys;
  sys.SetOnlineId("player");
  TReadMesTable table;
  const Bytes sysRaw = Cat({Serialized(sys), Bytes{8, 0, 0, 0, 0, 0, 0, 0}});
  const Bytes sysFile = EncodeSysSave(sys, table);
  ASSERT_EQ(sysFile, Cat({kMagic, Le32(13432), Coded(sysRaw)}));

  Bytes stack257 = slotRaw;
  // Writes 257 into the live record's bytes at offset 3488.
  std::copy_n(Le32(257).begin(), 4, stack257.begin() + 3488);
  Bytes noNul = Serialized(sys);
  // Fills 65 bytes from offset 13336 of the system record with 'x', leaving no NUL in that
  // stretch.
  std::fill_n(noNul.begin() + 13336, 65, 'x');
  Bytes shortRaw = slotRaw;
  shortRaw.pop_back();
  Bytes longRaw = slotRaw;
  longRaw.push_back(0);
  // sysRaw padded with zeros to 275568 bytes, the system record plus kBufferBytes.
  Bytes sysLong(275568, 0);
  std::copy(sysRaw.begin(), sysRaw.end(), sysLong.begin());

  struct Case {
    const char* name;
    bool system;
    Bytes file;
  };
  std::vector<Case> cases = {
      {"slot: bad magic", false, Cat({Bytes{'V', 'L', '2', '1'}, Bytes(slot.begin() + 4, slot.end())})},
      {"system: bad magic", true, Cat({Bytes{'v', 'l', '2', '0'}, Bytes(sysFile.begin() + 4, sysFile.end())})},
      {"slot: truncated", false, Bytes(slot.begin(), slot.begin() + slot.size() / 2)},
      {"system: truncated", true, Bytes(sysFile.begin(), sysFile.end() - 3)},
      {"slot: one byte short", false, Cat({kMagic, Coded(shortRaw)})},
      {"slot: one byte long", false, Cat({kMagic, Coded(longRaw)})},
      {"system: one byte short", true, Cat({kMagic, Le32(13432), Coded(Bytes(sysRaw.begin(), sysRaw.end() - 1))})},
      {"system: one byte long", true, Cat({kMagic, Le32(13432), Coded(Cat({sysRaw, Bytes{0}}))})},
      {"system: N = 13431", true, Cat({kMagic, Le32(13431), Coded(Bytes(sysRaw.begin(), sysRaw.end() - 1))})},
      {"system: N = 275568", true, Cat({kMagic, Le32(275568), Coded(sysLong)})},
      {"slot: coded part over 4x", false, Cat({slot, Bytes(4 * 119056 + 1 - (slot.size() - 4), 0)})},
      {"system: coded part over 4x", true, Cat({sysFile, Bytes(4 * 275568 + 1 - (sysFile.size() - 8), 0)})},
      {"slot: StackCount 257", false, Cat({kMagic, Coded(stack257)})},
      {"system: OnlineId without NUL", true, Cat({kMagic, Le32(13432), Coded(Cat({noNul, Bytes(sysRaw.end() - 8, sysRaw.end())}))})},
  };
  // Every length from 0 to 7 bytes, too short to hold the system header and, from 4 bytes down,
  // the magic.
  for (size_t n = 0; n < 8; ++n) {
    cases.push_back({"slot: short file", false, Bytes(slot.begin(), slot.begin() + std::min(n, slot.size()))});
    cases.push_back({"system: short file", true, Bytes(sysFile.begin(), sysFile.begin() + n)});
  }
  // Each case starts from records with known, distinct values, so any partial write by a refused
  // load or decode shows up as a changed record.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " (" << c.file.size() << " bytes)");
    ResetGameRecords();
    SysData.SetFlag(1, true);
    ReadMes.SetScript(5, 5);
    ReadMes.Mark(5u << 16 | 9);
    GameData.SetVar(1, 111);
    SceneStartData.SetVar(1, 222);
    const TSysData sysBefore = SysData;
    const TReadMesTable readBefore = ReadMes;
    const Bytes liveBefore = Serialized(GameData), startBefore = Serialized(SceneStartData);
    Write(c.system ? "VLSys.sav" : "VL04.sav", c.file);
    // Both paths must refuse, the file load and the decode from memory, and neither may touch
    // SysData, ReadMes, GameData or SceneStartData.
    EXPECT_FALSE(c.system ? LoadSysData() : LoadGameData(4, GameData, &SceneStartData));
    EXPECT_FALSE(c.system ? DecodeSysSave(c.file, SysData, ReadMes) : DecodeSlotSave(c.file, GameData, &SceneStartData));
    EXPECT_TRUE(SysData == sysBefore);
    EXPECT_TRUE(ReadMes == readBefore);
    EXPECT_EQ(Serialized(GameData), liveBefore);
    EXPECT_EQ(Serialized(SceneStartData), startBefore);
  }
}

TEST_F(SaveFilesTest, ADamagedReadPartStillLoadsTheSystemRecord) {
  TSysData sys;
  sys.SetFlag(60, true);
  // A read part whose block count runs past its bytes.
  const Bytes read = {20, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0};
  const Bytes raw = Cat({Serialized(sys), read});
  Write("VLSys.sav", Cat({kMagic, Le32(uint32_t(raw.size())), Coded(raw)}));
  ReadMes.SetScript(3, 3);
  const TReadMesTable before = ReadMes;
  // The system record still loads; the table's own refusal leaves ReadMes as it was rather than
  // clearing it.
  ASSERT_TRUE(LoadSysData());
  EXPECT_TRUE(SysData.GetFlag(60));
  EXPECT_TRUE(ReadMes == before);
}

TEST_F(SaveFilesTest, RecordsOutOfRangeAreRefused) {
  struct Case {
    const char* name;
    std::function<void(TGameData&)> spoil;
  };
  // Each spoiler breaks one field; the StackCount -1 and limit cases also set a second field so
  // that only the named one is out of range.
  const Case cases[] = {
      {"WaitKind 5", [](TGameData& d) { d.WaitKind = 5; }},
      {"Month 0", [](TGameData& d) { d.Month = 0; }},
      {"Month 13", [](TGameData& d) { d.Month = 13; }},
      {"Day -1", [](TGameData& d) { d.Day = -1; }},
      {"Day 32", [](TGameData& d) { d.Day = 32; }},
      {"Hour 24", [](TGameData& d) { d.Hour = 24; }},
      {"Minute 60", [](TGameData& d) { d.Minute = 60; }},
      {"Msec 60000", [](TGameData& d) { d.Msec = 60000; }},
      {"Msec -1", [](TGameData& d) { d.Msec = -1; }},
      {"DayPart 4", [](TGameData& d) { d.DayPart = 4; }},
      {"LimitMonth 13", [](TGameData& d) { d.LimitMonth = 13; }},
      {"LimitDay 32", [](TGameData& d) { d.LimitMonth = 3, d.LimitDay = 32; }},
      {"LimitHour 24", [](TGameData& d) { d.LimitMonth = 3, d.LimitHour = 24; }},
      {"LimitMinute -1", [](TGameData& d) { d.LimitMonth = 3, d.LimitMinute = -1; }},
      {"Rain 256", [](TGameData& d) { d.Rain = 256; }},
      {"Weather 6", [](TGameData& d) { d.Weather = 6; }},
      {"ChangeMode 5", [](TGameData& d) { d.ChangeMode = 5; }},
      {"StackCount 257", [](TGameData& d) { d.StackCount = 257; }},
      {"StackCount -1", [](TGameData& d) { d.StackCount = -1, d.FrameBase = -1; }},
      {"FrameBase above StackCount", [](TGameData& d) { d.FrameBase = d.StackCount + 1; }},
      {"FrameDepth 65", [](TGameData& d) { d.FrameDepth = 65; }},
      {"frame base above its count", [](TGameData& d) { d.Frames[0].FrameBase = 11; }},
      {"frame count 257", [](TGameData& d) { d.Frames[0].StackCount = 257; }},
      {"PageLine -1", [](TGameData& d) { d.PageLine = -1; }},
      {"BacklogHead 1000", [](TGameData& d) { d.BacklogHead = 1000; }},
      {"BacklogTail -1", [](TGameData& d) { d.BacklogTail = -1; }},
      {"TextSpeed 3001", [](TGameData& d) { d.TextSpeed = 3001; }},
      {"BgmLevel 101", [](TGameData& d) { d.BgmLevel = 101; }},
      {"VoiceLevel -1", [](TGameData& d) { d.VoiceLevel = -1; }},
      {"SeLevel 101", [](TGameData& d) { d.SeLevel = 101; }},
      {"PosSeLevel 101", [](TGameData& d) { d.PosSeLevel = 101; }},
      {"RainLevel 101", [](TGameData& d) { d.RainLevel = 101; }},
      {"RainSound -2", [](TGameData& d) { d.RainSound = -2; }},
      {"RainSound 10", [](TGameData& d) { d.RainSound = 10; }},
      {"RainSound INT32_MAX", [](TGameData& d) { d.RainSound = INT32_MAX; }},
      {"a string register without NUL", [](TGameData& d) { std::memset(d.Strs[15], 'a', 128); }},
      {"SceneName without NUL", [](TGameData& d) { std::memset(d.SceneName, 'a', 64); }},
      {"Message without NUL", [](TGameData& d) { std::memset(d.Message, 'a', 256); }},
      {"a page line without NUL", [](TGameData& d) { std::memset(d.Page[15], 'a', 53); }},
      {"a backlog line without NUL", [](TGameData& d) { std::memset(d.Backlog[999], 'a', 53); }},
      {"a choice without NUL", [](TGameData& d) { std::memset(d.Choices[3], 'a', 53); }},
  };
  for (const Case& c : cases) {
    // Each spoilt record is tried both first and second in the file, so the check covers the live
    // and the scene-start record alike.
    for (int which = 0; which < 2; ++which) {
      SCOPED_TRACE(testing::Message() << c.name << (which == 0 ? " in the live record" : " in the scene start"));
      auto spoilt = BusyRecord(5);
      c.spoil(*spoilt);
      const auto good = BusyRecord(6);
      const Bytes raw = which == 0 ? Cat({Serialized(*spoilt), Serialized(*good)})
                                   : Cat({Serialized(*good), Serialized(*spoilt)});
      auto live = std::make_unique<TGameData>();
      auto start = std::make_unique<TGameData>();
      // Different values in the two destinations, so a write to either one on refusal would show
      // in the bytes compared below.
      live->SetVar(0, 1);
      start->SetVar(0, 2);
      const Bytes liveBefore = Serialized(*live), startBefore = Serialized(*start);
      EXPECT_FALSE(DecodeSlotSave(Cat({kMagic, Coded(raw)}), *live, start.get()));
      EXPECT_EQ(Serialized(*live), liveBefore);
      EXPECT_EQ(Serialized(*start), startBefore);
    }
  }
  // What the setters can leave is still taken: day 0, a day past the
  // month's end, a page line past 15, a limit without its day, the
  // heaviest indoor rain.
  auto odd = BusyRecord(7);
  odd->Month = 2, odd->Day = 31, odd->PageLine = 40, odd->LimitMonth = 11, odd->LimitDay = 0, odd->RainSound = 9;
  auto zero = BusyRecord(8);
  zero->Day = 0;
  auto live = std::make_unique<TGameData>();
  // With a null scene-start destination the second record, day 0, is still decoded and checked but
  // not kept.
  EXPECT_TRUE(DecodeSlotSave(EncodeSlotSave(*odd, *zero), *live, nullptr));
  EXPECT_TRUE(*live == *odd);
}

TEST_F(SaveFilesTest, ARefusedSystemSaveIsKeptBesideTheFreshOne) {
  TSysData spoilt;
  spoilt.SetFlag(7, true);
  Bytes noNul = Serialized(spoilt);
  std::fill_n(noNul.begin() + 13336, 65, 'x');
  const Bytes emptyRead = {8, 0, 0, 0, 0, 0, 0, 0};
  struct Case {
    const char* name;
    Bytes file;
  };
  const Case cases[] = {
      {"damaged", Cat({kMagic, Le32(13432), Bytes(40, 0x5A)})},
      {"a field out of range", Cat({kMagic, Le32(13432), Coded(Cat({noNul, emptyRead}))})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetGameRecords();
    Write("VLSys.sav", c.file);
    // A refusal logs exactly one error.
    const int logged = ErrLog.Count();
    EXPECT_FALSE(LoadSysData());
    EXPECT_TRUE(SysData == TSysData()) << "the game starts with a fresh record";
    EXPECT_EQ(ErrLog.Count(), logged + 1);
    SysData.SetFlag(2, true);
    // Saving after a refusal first sets the refused file aside as VLSys.sav.bad and then writes
    // the fresh record.
    ASSERT_TRUE(SaveSysData());
    EXPECT_EQ(Read("VLSys.sav.bad"), c.file) << "what the player had survives";
    EXPECT_NE(Read("VLSys.sav"), c.file);
    // The next refusal replaces the older copy.
    Write("VLSys.sav", Bytes{1, 2, 3});
    EXPECT_FALSE(LoadSysData());
    EXPECT_EQ(Read("VLSys.sav.bad"), (Bytes{1, 2, 3}));
    // Removed so the next case starts with no kept copy.
    fs::remove(dir_.path() / "VLSys.sav.bad");
  }

  // A folder in the file's place is left alone, and nothing is saved over
  // it or beside it.
  ResetGameRecords();
  // A folder named like the save: the load fails, the save refuses rather than replace or sit
  // beside it, and the folder keeps its contents.
  fs::create_directory(dir_.path() / "VLSys.sav");
  Write("VLSys.sav/keep", Bytes{9});
  EXPECT_FALSE(LoadSysData());
  EXPECT_FALSE(SaveSysData());
  EXPECT_EQ(Read("VLSys.sav/keep"), Bytes{9});
  EXPECT_EQ(Entries(), std::vector<std::string>{"VLSys.sav"});
  fs::remove_all(dir_.path() / "VLSys.sav");

  // A refused file that cannot be moved aside is not replaced either.
  ResetGameRecords();
  const Bytes damaged = Cat({kMagic, Bytes(20, 0x33)});
  Write("VLSys.sav", damaged);
  // The .bad name is taken by a folder, so the refused file cannot be moved aside; the save is
  // then refused and the damaged file stays as it was.
  fs::create_directory(dir_.path() / "VLSys.sav.bad");
  Write("VLSys.sav.bad/older", Bytes{4});
  const int logged = ErrLog.Count();
  EXPECT_FALSE(LoadSysData());
  EXPECT_EQ(ErrLog.Count(), logged + 1);
  EXPECT_FALSE(SaveSysData());
  EXPECT_EQ(Read("VLSys.sav"), damaged);

  // A later load that finds no file lets saves through again.
  fs::remove(dir_.path() / "VLSys.sav");
  // Finding no file still returns false, but it lifts the block on saving that the earlier refusal
  // left.
  EXPECT_FALSE(LoadSysData());
  EXPECT_TRUE(SaveSysData());
}

// Calls of the file layer that fail as a failing disk or a refused
// permission would: the tests run as root, which no permission bit stops.
int SaveFilesOpenRefused(const char*, int, mode_t) {
  // Fails as a refused permission would; the test runs as root, so a real permission bit would not
  // stop it.
  errno = EACCES;
  return -1;
}
ssize_t SaveFilesReadFails(int, void*, size_t) {
  errno = EIO;
  return -1;
}
// The start of the file reads, what follows fails.
ssize_t SaveFilesReadFailsLater(int fd, void* buffer, size_t count) {
  // Only a read from offset 0 succeeds, and it returns at most 16 bytes; the next read, from a
  // later offset, fails with EIO.
  if (::lseek(fd, 0, SEEK_CUR) == 0) return ::read(fd, buffer, std::min<size_t>(count, 16));
  errno = EIO;
  return -1;
}

// A good system save that cannot be read is kept as the player's record
// and the game goes on with a fresh one, as with a damaged file: it is not
// taken for "no record yet" and saved over.
TEST_F(SaveFilesTest, AnUnreadableSystemSaveIsSetAside) {
  struct Case {
    const char* name;
    rtl::TFileSysCalls calls;
  };
  const Case cases[] = {
      {"open refused (EACCES)", {&SaveFilesOpenRefused, nullptr}},
      {"read fails (EIO)", {nullptr, &SaveFilesReadFails}},
      {"read fails after some bytes (EIO)", {nullptr, &SaveFilesReadFailsLater}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetGameRecords();
    SysData.SetFlag(7, true);
    const std::vector<uint8_t> good = EncodeSysSave(SysData, ReadMes);
    ASSERT_FALSE(good.empty());
    Write("VLSys.sav", good);
    ResetGameRecords();
    // The hooks are swapped in just around the load and restored at once, so the save below and
    // the checks use the real calls.
    const rtl::TFileSysCalls previous = rtl::SetFileSysCalls(c.calls);
    const bool loaded = LoadSysData();
    rtl::SetFileSysCalls(previous);
    EXPECT_FALSE(loaded);
    EXPECT_TRUE(SysData == TSysData()) << "the game starts with a fresh record";
    EXPECT_EQ(Read("VLSys.sav.bad"), good) << "what the player had survives";
    SysData.SetFlag(2, true);
    ASSERT_TRUE(SaveSysData());
    // The fresh save goes to VLSys.sav while the kept copy stays byte for byte.
    EXPECT_NE(Read("VLSys.sav"), good);
    EXPECT_EQ(Read("VLSys.sav.bad"), good);
    // Read as usual again, the kept file is the player's record.
    ResetGameRecords();
    std::error_code error;
    // Putting the kept copy back under the save name shows it still holds the player's record with
    // flag 7.
    fs::rename(dir_.path() / "VLSys.sav.bad", dir_.path() / "VLSys.sav", error);
    ASSERT_FALSE(error);
    EXPECT_TRUE(LoadSysData());
    EXPECT_TRUE(SysData.GetFlag(7));
    fs::remove(dir_.path() / "VLSys.sav");
  }
}

TEST_F(SaveFilesTest, AFailedSaveKeepsTheOldFile) {
  const TAtomicFileOps& posix = PosixAtomicFileOps();
  struct Step {
    const char* name;
    std::function<void(TAtomicFileOps&)> breakIt;
  };
  // One failure per step of the atomic write; each case copies the POSIX operations and replaces
  // just that step.
  const Step steps[] = {
      {"create", [](TAtomicFileOps& o) { o.createExclusive = [](const std::string&) { errno = EACCES; return -1; }; }},
      {"write", [](TAtomicFileOps& o) { o.write = [](int, const void*, size_t) -> ssize_t { errno = ENOSPC; return -1; }; }},
      {"fsync", [](TAtomicFileOps& o) { o.fsync = [](int) { errno = EIO; return -1; }; }},
      {"close", [&posix](TAtomicFileOps& o) { o.close = [&posix](int fd) { posix.close(fd); errno = EIO; return -1; }; }},
      {"rename", [](TAtomicFileOps& o) { o.rename = [](const std::string&, const std::string&) { errno = EXDEV; return -1; }; }},
  };
  const auto first = BusyRecord(1);
  ASSERT_TRUE(SaveGameData(7, *first, *first));
  ASSERT_TRUE(SaveSysData());
  const Bytes oldSlot = Read("VL07.sav"), oldSys = Read("VLSys.sav");
  const auto second = BusyRecord(2);
  // The new save differs from the old one, so a save that went through would show in the bytes.
  SysData.SetFlag(3, true);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    TAtomicFileOps ops = posix;
    step.breakIt(ops);
    EXPECT_FALSE(SaveGameData(7, *second, *second, ops));
    EXPECT_FALSE(SaveSysData(ops));
    EXPECT_EQ(Read("VL07.sav"), oldSlot);
    EXPECT_EQ(Read("VLSys.sav"), oldSys);
    // Exactly the two old files: a failed step leaves no temporary file behind.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"VL07.sav", "VLSys.sav"}));
  }
  // A file spelt in another case is replaced under its own name.
  fs::rename(dir_.path() / "VL07.sav", dir_.path() / "vl07.SAV");
  ASSERT_TRUE(SaveGameData(7, *second, *second));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"VLSys.sav", "vl07.SAV"}));
  auto back = std::make_unique<TGameData>();
  ASSERT_TRUE(LoadGameData(7, *back, nullptr));
  EXPECT_TRUE(*back == *second);
}

}  // namespace
