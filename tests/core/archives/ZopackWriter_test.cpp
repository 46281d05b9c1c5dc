// The pack writer: golden packs, methods, refusals and the operations that
// change or extract entries.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/archives/Zopack.h"
#include "tests/core/archives/PackTestSupport.h"
#include "tests/support/PackBuilder.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using zotest::ByteString;
using zotest::LoadedPack;
using zotest::PackBuilder;
using zotest::RawEntry;
using zotest::ReadEntry;

AnsiString BadName(const AnsiString& name) {
  return ByteString("83748340834383 8b96bc") + name + ByteString("82aa9573 90b382c5 82b78142");
}
AnsiString CannotOpen(const AnsiString& path) {
  return ByteString("83748340 8343838b") + path + ByteString("82aa8a4a 82af82dc 82b982f1 8142");
}

// Passes writes on until its budget of bytes is spent, then writes only
// what is left of it. A budget below 0 never runs out.
class TBudgetStream : public TStream {
 public:
  explicit TBudgetStream(TStream* inner) : inner_(inner) {}
  ~TBudgetStream() override { DestroyObject(inner_); }

  int64_t Read(void* buffer, int64_t count) override { return inner_->Read(buffer, count); }
  int64_t Write(const void* buffer, int64_t count) override {
    // The clamp makes the wrapped stream see a short write, and the budget drops only by what it
    // took. For example, with budget 10 and a 48-byte write, 10 bytes go through and the budget
    // falls to 0. Every later write then passes a count of 0. A budget of -1 skips both branches,
    // so writes pass untouched.
    if (budget >= 0 && count > budget) count = budget;
    const int64_t put = inner_->Write(buffer, count);
    if (budget >= 0) budget -= put;
    return put;
  }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override { return inner_->Seek(offset, origin); }
  int64_t Size() override { return inner_->Size(); }
  void SetSize(int64_t size) override { inner_->SetSize(size); }

  // Public so a test can arm it just before one call and disarm it with -1 right after.
  int64_t budget = -1;

 private:
  TStream* inner_;
};

// A pack whose own file stream can be told to fail.
class TBudgetPack : public TZoPack {
 public:
  TBudgetPack() : TZoPack(nullptr) {}
  TBudgetStream* packStream = nullptr;
  AnsiString packName;

 protected:
  // Only the stream opened under packName is wrapped; source and temporary files open as usual.
  // packStream keeps the latest wrapper so the test can set its budget.
  TStream* OpenStream(const AnsiString& name, unsigned mode) override {
    TStream* s = TZoPack::OpenStream(name, mode);
    if (name != packName) return s;
    packStream = new TBudgetStream(s);
    return packStream;
  }
};

// Every test gets its own temporary folder, which must be empty again at
// the end: the writer leaves no temporary file behind.
class PackWriter : public ::testing::Test {
 protected:
  // TMPDIR is pointed at scratch_ so the writer's temporary files land where TearDown can check
  // for leftovers. The old value, or its absence, is saved for TearDown to put back.
  void SetUp() override {
    const char* old = std::getenv("TMPDIR");
    if (old) savedTmp_ = old;
    hadTmp_ = old != nullptr;
    setenv("TMPDIR", scratch_.path().c_str(), 1);
  }
  // The emptiness check runs before TMPDIR is restored. Unsetting it when it was absent keeps
  // later tests in the environment they started with.
  void TearDown() override {
    EXPECT_TRUE(fs::is_empty(scratch_.path()));
    if (hadTmp_) setenv("TMPDIR", savedTmp_.c_str(), 1);
    else unsetenv("TMPDIR");
  }

  // The fixed mtime gives every pack built from this file the same entry time, which golden byte
  // comparisons need.
  std::string File(const std::string& name, const std::string& bytes, int64_t mtime = 946684800) {
    const std::string path = dir_.file(name);
    zotest::WriteFileBytes(path, bytes);
    zotest::SetMtime(path, mtime);
    return path;
  }

  // dir_ holds sources, packs and extraction targets. scratch_ serves only as the temporary
  // folder.
  zotest::TempDir dir_;
  zotest::TempDir scratch_;
  std::string savedTmp_;
  bool hadTmp_ = false;
};

// A repeated sentence trimmed to exactly n bytes, so every codec shrinks it.
std::string Compressible(size_t n) {
  std::string s;
  while (s.size() < n) s += "The pack keeps every asset of the game. ";
  s.resize(n);
  return s;
}

// The fixed seed gives the same bytes on every run. Random bytes do not shrink, so a coded copy
// comes out larger than the input.
std::string Incompressible(size_t n) {
  std::mt19937 rng(77);
  std::string s(n, '\0');
  for (char& c : s) c = char(rng());
  return s;
}

// A new TZoPack starts read-only, so the first NewPack is refused. The 18 expected bytes are a
// 6-byte magic, a 2-byte version, two 4-byte zero fields and a 2-byte trailer. After EndPack the
// pack name is cleared.
TEST_F(PackWriter, NewPackClosedAtOnceIsEighteenBytes) {
  const std::string path = dir_.file("new.pak");
  TZoPack pack(nullptr);
  EXPECT_FALSE(pack.NewPack(path.c_str()));  // read-only
  pack.SetReadOnly(false);
  ASSERT_TRUE(pack.NewPack(path.c_str()));
  EXPECT_EQ(pack.PackName(), path);
  EXPECT_TRUE(pack.EndPack());
  EXPECT_EQ(pack.PackName(), "");
  EXPECT_EQ(zotest::ReadFileBytes(path), ByteString("5a6f5061636b 0003 00000000 00000000 bc52"));
}

// The header gives a data size of 16 and a count of 1, so the single byte is padded to 16. The
// 48-byte entry holds a 21-byte base and a 3-byte extension, then offset, size and stored size.
// After those come the method, the CRC flag, the 2-byte CRC and the 8-byte time. The 2-byte
// trailer ends the pack.
TEST_F(PackWriter, OneStoredFileGivesTheGoldenPack) {
  const std::string x = File("x", "x");
  const std::string path = dir_.file("one.pak");
  TZoPack pack(nullptr);
  pack.SetReadOnly(false);
  ASSERT_TRUE(pack.NewPack(path.c_str()));
  ASSERT_TRUE(pack.AddFile("x.txt", x.c_str(), false));
  ASSERT_TRUE(pack.EndPack());
  EXPECT_EQ(zotest::ReadFileBytes(path), ByteString("5a6f5061636b 0003 10000000 01000000"
                                                    "78 000000000000000000000000000000"
                                                    "78 0000000000000000000000000000000000000000 747874"
                                                    "00000000 01000000 01000000 00 01 48f0 00406d25eb53bf01"
                                                    "29ec"));
}

// Every method from 0 to 5, with and without onlyIfSmaller, is tried on data that shrinks, data
// that grows and empty data. Each run checks the recorded method, the sizes and the decoded bytes.
TEST_F(PackWriter, MethodMatrix) {
  struct Data {
    const char* name;
    std::string bytes;
    bool shrinks;
  };
  const Data datas[] = {
      {"compressible", Compressible(20000), true},
      {"incompressible", Incompressible(4096), false},
      {"empty", "", false},
  };
  for (int method = 0; method <= 5; ++method) {
    for (bool onlyIfSmaller : {true, false}) {
      for (const Data& d : datas) {
        SCOPED_TRACE(::testing::Message() << "method " << method << " onlyIfSmaller " << onlyIfSmaller << " "
                                          << d.name);
        const std::string src = File("src", d.bytes);
        const std::string path = dir_.file("m.pak");
        {
          TZoPack pack(nullptr);
          pack.SetReadOnly(false);
          ASSERT_TRUE(pack.NewPack(path.c_str()));
          ASSERT_TRUE(pack.AddFile("f.bin", src.c_str(), method, onlyIfSmaller));
          ASSERT_TRUE(pack.EndPack());
        }
        // Methods 1, 2, 4 and 5 encode. Method 1 is recorded as 1, the others as 2, and 0 and 3
        // keep their number. Empty data, or coded data that does not shrink under onlyIfSmaller,
        // falls back to 0. For example, method 4 on incompressible data with onlyIfSmaller true
        // gives 0, and with it false gives 2.
        const bool coded = method == 1 || method == 2 || method == 4 || method == 5;
        int wantMethod = method == 1 ? 1 : coded ? 2 : method;
        if (d.bytes.empty() || (coded && onlyIfSmaller && !d.shrinks)) wantMethod = 0;

        TZoPack pack(nullptr);
        pack.SetCrcMode(cmPackAll);
        ASSERT_TRUE(pack.LoadPack(path.c_str()));
        EXPECT_EQ(pack.GetFileComp(0), wantMethod);
        EXPECT_EQ(pack.GetFileSize(0), int(d.bytes.size()));
        ZoFILE* f = pack.ZofopenComp("f.bin", false);
        ASSERT_NE(f, nullptr);
        const int stored = pack.Zodsize(f);
        pack.Zofclose(f);
        // Without onlyIfSmaller, grown output is kept, so incompressible data coded this way must
        // store more bytes than it holds. Stored and inverted entries keep the exact size.
        if (wantMethod == 1 || wantMethod == 2) {
          if (d.shrinks) EXPECT_LT(stored, int(d.bytes.size()));
          else EXPECT_GT(stored, int(d.bytes.size()));
        } else {
          EXPECT_EQ(stored, int(d.bytes.size()));
        }
        EXPECT_EQ(ReadEntry(pack, "f.bin"), d.bytes);
        EXPECT_TRUE(pack.VerifyFileCrc(0));
      }
    }
  }
}

// Each case builds a pack holding a.txt, then makes one add that must be refused. The pack must
// end byte-identical to a reference that never saw that add.
TEST_F(PackWriter, RefusedAddsLeaveThePackAsItWas) {
  const std::string a = File("a.txt", "first entry");
  const std::string b = File("b.bin", Compressible(100));
  const std::string missing = dir_.file("missing");
  const std::string reference = dir_.file("ref.pak");
  {
    TZoPack pack(nullptr);
    pack.SetReadOnly(false);
    ASSERT_TRUE(pack.NewPack(reference.c_str()));
    ASSERT_TRUE(pack.AddFile("a.txt", a.c_str(), false));
    ASSERT_TRUE(pack.EndPack());
  }
  const std::string want = zotest::ReadFileBytes(reference);

  struct Case {
    const char* what;
    std::string name;
    std::string path;
    int64_t budget;  // pack stream budget during the call
    AnsiString text;
  };
  // long26 is 26 bytes, one past the 25-byte limit. cut23 has a 23-byte base, and "a.jpeg" a
  // 4-byte extension. Names that would need cutting are refused, not truncated.
  const std::string long26 = std::string(22, 'n') + ".txt";
  const std::string cut23 = std::string(23, 'n');
  const Case cases[] = {
      {"duplicate in another case", "A.TXT", b, -1, BadName("A.TXT")},
      {"too long", long26, b, -1, BadName(long26)},
      {"extension cut", "a.jpeg", b, -1, BadName("a.jpeg")},
      {"base cut", cut23, b, -1, BadName(cut23)},
      {"trailing dot", "b.", b, -1, BadName("b.")},
      {"empty", "", b, -1, BadName("")},
      {"missing source", "c.bin", missing, -1, CannotOpen(missing)},
      {"pack write fails", "c.bin", b, 10, "Stream write error"},
      {"padding write fails", "c.bin", b, 100, "Stream write error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir_.file("t.pak");
    TBudgetPack pack;
    pack.packName = path;
    pack.SetReadOnly(false);
    ASSERT_TRUE(pack.NewPack(path.c_str()));
    ASSERT_TRUE(pack.AddFile("a.txt", a.c_str(), false));
    // The capture starts after the good add, so only messages from the refused add are counted.
    zotest::CaptureNotifier capture;
    // The budget is armed only around the refused add, so EndPack writes in full. A budget of 10
    // stops inside the 100 data bytes. A budget of 100 lets the data through, so the failure comes
    // in the padding after it.
    pack.packStream->budget = c.budget;
    EXPECT_FALSE(pack.AddFile(c.name.c_str(), c.path.c_str(), 0, true));
    pack.packStream->budget = -1;
    EXPECT_EQ(capture.Texts(), std::vector<AnsiString>{c.text});
    const auto messages = capture.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].IsException);
    // The failed add leaves no entry behind.
    EXPECT_EQ(pack.GetFileNum(), 1);
    ASSERT_TRUE(pack.EndPack());
    EXPECT_EQ(zotest::ReadFileBytes(path), want);
  }
}

// Every change is refused while the pack is read-only or not open. A NewPack into a missing folder
// fails and leaves the pack closed.
TEST_F(PackWriter, WithoutAWritablePackNothingIsAdded) {
  const std::string a = File("a", "a");
  TZoPack pack(nullptr);
  EXPECT_FALSE(pack.AddFile("a", a.c_str(), false));  // read-only
  pack.SetReadOnly(false);
  EXPECT_FALSE(pack.AddFile("a", a.c_str(), false));  // no pack open
  EXPECT_FALSE(pack.DelFile("a"));
  EXPECT_FALSE(pack.AddPack("a", &pack, "a"));
  EXPECT_FALSE(pack.NewPack(dir_.file("no/such/folder.pak").c_str()));
  EXPECT_FALSE(pack.IsOpen());
}

// A budget of 8 cuts the first write of EndPack short. The call reports false, yet the pack still
// ends up closed.
TEST_F(PackWriter, AFailingEndPackReturnsFalse) {
  const std::string path = dir_.file("e.pak");
  TBudgetPack pack;
  pack.packName = path;
  pack.SetReadOnly(false);
  ASSERT_TRUE(pack.NewPack(path.c_str()));
  pack.packStream->budget = 8;
  EXPECT_FALSE(pack.EndPack());
  EXPECT_FALSE(pack.IsOpen());
}

// DelFile finds names without regard to case and refuses unknown ones. The deleted entry keeps its
// directory slot with an empty name, so the count stays 2 and lookup no longer finds the old name.
TEST_F(PackWriter, DeletedEntriesKeepTheirSlot) {
  const std::string a = File("a", "aaaa");
  const std::string b = File("b", "bbbb");
  const std::string path = dir_.file("d.pak");
  {
    TZoPack pack(nullptr);
    pack.SetReadOnly(false);
    ASSERT_TRUE(pack.NewPack(path.c_str()));
    ASSERT_TRUE(pack.AddFile("a.txt", a.c_str(), false));
    ASSERT_TRUE(pack.AddFile("b.txt", b.c_str(), false));
    EXPECT_FALSE(pack.DelFile("c.txt"));
    ASSERT_TRUE(pack.DelFile("A.TXT"));
    ASSERT_TRUE(pack.EndPack());
  }
  TZoPack pack(nullptr);
  pack.SetCrcMode(cmPackAll);
  ASSERT_TRUE(pack.LoadPack(path.c_str()));
  ASSERT_EQ(pack.GetFileNum(), 2);
  AnsiString name;
  ASSERT_TRUE(pack.GetFileName(0, name));
  EXPECT_EQ(name, "");
  EXPECT_EQ(pack.CheckFileName("a.txt"), -1);
  EXPECT_EQ(ReadEntry(pack, "b.txt"), "bbbb");
}

// The result is compared with a pack built directly from the same stored bytes, method and time
// 12345. Entries are therefore copied as stored, not re-encoded. Source names are matched without
// regard to case, and the target keeps the name given.
TEST_F(PackWriter, AddPackCopiesStoredBytesVerbatim) {
  const std::string text = Compressible(5000);
  PackBuilder b;
  b.Add("plain.txt", text).timeLow = 12345;
  b.Add("inv.bin", std::string(text.rbegin(), text.rend()), kPackMethodInverted);
  LoadedPack source(b.Build());
  ASSERT_TRUE(source.ok);

  const std::string path = dir_.file("copy.pak");
  {
    TZoPack pack(nullptr);
    pack.SetReadOnly(false);
    ASSERT_TRUE(pack.NewPack(path.c_str()));
    ASSERT_TRUE(pack.AddPack("P.TXT", &source.pack, "plain.txt"));
    ASSERT_TRUE(pack.AddPack("i.bin", &source.pack, "INV.BIN"));
    // p.txt collides with the earlier P.TXT, since name checks ignore case.
    EXPECT_FALSE(pack.AddPack("p.txt", &source.pack, "inv.bin"));   // name taken
    EXPECT_FALSE(pack.AddPack("q.jpeg", &source.pack, "inv.bin"));  // name cut
    EXPECT_FALSE(pack.AddPack("q", &source.pack, "missing"));
    EXPECT_FALSE(pack.AddPack("q", nullptr, "inv.bin"));
    // A pack may copy from itself.
    ASSERT_TRUE(pack.AddPack("again.txt", &pack, "p.txt"));
    ASSERT_TRUE(pack.EndPack());
  }
  PackBuilder want;
  want.Add("P.TXT", text).timeLow = 12345;
  want.Add("i.bin", std::string(text.rbegin(), text.rend()), kPackMethodInverted);
  want.Add("again.txt", text).timeLow = 12345;
  EXPECT_EQ(zotest::ReadFileBytes(path), want.Build());
}

// A pack in version 0x0100 is changed and rewritten as 0x0301. The old entry gets CRC flag 0, CRC
// 0 and the default time, since that version stores none of them.
TEST_F(PackWriter, OldPackChangedIsWrittenBackAsCurrentVersion) {
  PackBuilder old(0x0100);
  old.Add("old.txt", "from the old days");
  const std::string path = dir_.file("old.pak");
  zotest::WriteFileBytes(path, old.Build());
  const std::string n = File("new.txt", "new");
  {
    TZoPack pack(nullptr);
    pack.SetReadOnly(false);
    ASSERT_TRUE(pack.LoadPack(path.c_str()));
    ASSERT_TRUE(pack.AddFile("new.txt", n.c_str(), false));
    ASSERT_TRUE(pack.EndPack());
  }
  PackBuilder want(0x0301);
  RawEntry& o = want.Add("old.txt", "from the old days");
  o.crcFlag = 0;
  o.crc = 0;
  o.timeLow = kPackDefaultTime.dwLowDateTime;
  o.timeHigh = kPackDefaultTime.dwHighDateTime;
  want.Add("new.txt", "new");
  EXPECT_EQ(zotest::ReadFileBytes(path), want.Build());
}

// The target is filled first with longer content, so a GetFile that did not truncate would leave a
// tail. The source mtime must come back on every extracted copy.
TEST_F(PackWriter, GetFileRestoresBytesAndTime) {
  const std::string text = Compressible(3000);
  const std::string src = File("src", text, 1234567890);
  const std::string path = dir_.file("g.pak");
  {
    TZoPack pack(nullptr);
    pack.SetReadOnly(false);
    ASSERT_TRUE(pack.NewPack(path.c_str()));
    for (int method : {0, 1, 2, 3}) {
      const std::string name = "m" + std::to_string(method);
      ASSERT_TRUE(pack.AddFile(name.c_str(), src.c_str(), method, false));
    }
    ASSERT_TRUE(pack.EndPack());
  }
  TZoPack pack(nullptr);
  ASSERT_TRUE(pack.LoadPack(path.c_str()));
  for (int method : {0, 1, 2, 3}) {
    SCOPED_TRACE(method);
    const std::string name = "m" + std::to_string(method);
    const std::string out = dir_.file("out" + name);
    zotest::WriteFileBytes(out, "old contents that are longer than nothing");
    ASSERT_TRUE(pack.GetFile(name.c_str(), out.c_str()));
    EXPECT_EQ(zotest::ReadFileBytes(out), text);
    EXPECT_EQ(zotest::Mtime(out).tv_sec, 1234567890);
  }
  // An entry that is not found must not create the target file.
  EXPECT_FALSE(pack.GetFile("missing", dir_.file("x").c_str()));
  EXPECT_FALSE(fs::exists(dir_.file("x")));
}

// The entry claims LZ77 and a size of 100, but holds the six plain bytes "stored". Decoding fails,
// the old target must survive, and the listing shows no temporary file left in dir_.
TEST_F(PackWriter, FailedExtractionLeavesTheTargetAlone) {
  PackBuilder b;
  b.Add("bad", "stored", kPackMethodLz77, 100);  // not an LZ77 stream
  const std::string path = dir_.file("bad.pak");
  zotest::WriteFileBytes(path, b.Build());
  TZoPack pack(nullptr);
  ASSERT_TRUE(pack.LoadPack(path.c_str()));
  const std::string out = dir_.file("out");
  zotest::WriteFileBytes(out, "keep me");
  EXPECT_FALSE(pack.GetFile("bad", out.c_str()));
  EXPECT_EQ(zotest::ReadFileBytes(out), "keep me");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_.path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"bad.pak", "out"}));

  TMemoryStream m;
  // A decoded copy fails, while a raw copy gives the six stored bytes.
  EXPECT_FALSE(pack.ZofopenToStream(&m, "bad", true));
  EXPECT_TRUE(pack.ZofopenToStream(&m, "bad", false));
  EXPECT_EQ(m.Size(), 6);
}

// Names run from ZoTmp000 to ZoTmp999 in TMPDIR, and the first free number is taken. The file is
// readable and writable by its owner only. With all 1000 taken the call fails, and freeing 500
// makes 500 the next pick.
TEST_F(PackWriter, MakeTempFileTakesTheFirstFreeNumber) {
  char name[PATH_MAX];
  const std::string dir = scratch_.path().string() + "/";
  ASSERT_TRUE(TZoPack::MakeTempFile(name));
  EXPECT_EQ(std::string(name), dir + "ZoTmp000.ZoPack");
  EXPECT_EQ(fs::status(name).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  for (int i = 1; i < 1000; ++i) zotest::WriteFileBytes(dir + FormatStr("ZoTmp%03d.ZoPack", i), "");
  EXPECT_FALSE(TZoPack::MakeTempFile(name));
  fs::remove(dir + "ZoTmp500.ZoPack");
  ASSERT_TRUE(TZoPack::MakeTempFile(name));
  EXPECT_EQ(std::string(name), dir + "ZoTmp500.ZoPack");
  // Every temporary name is removed so TearDown finds scratch_ empty.
  for (int i = 0; i < 1000; ++i) fs::remove(dir + FormatStr("ZoTmp%03d.ZoPack", i));

  // Every add that encodes goes through the temporary folder.
  for (int i = 0; i < 1000; ++i) zotest::WriteFileBytes(dir + FormatStr("ZoTmp%03d.ZoPack", i), "");
  const std::string src = File("src", Compressible(1000));
  TZoPack pack(nullptr);
  pack.SetReadOnly(false);
  ASSERT_TRUE(pack.NewPack(dir_.file("t.pak").c_str()));
  zotest::CaptureNotifier capture;
  // With every temporary name taken, an encoding add fails with the temporary-file message. A
  // stored add needs no temporary file and still succeeds.
  EXPECT_FALSE(pack.AddFile("a", src.c_str(), 1, true));
  EXPECT_EQ(capture.Texts(),
            std::vector<AnsiString>{ByteString("83658393837c8389838a83748340834383 8b82aa8dec82ea82dc82b982f1 8142")});
  EXPECT_TRUE(pack.AddFile("a", src.c_str(), 0, true));
  for (int i = 0; i < 1000; ++i) fs::remove(dir + FormatStr("ZoTmp%03d.ZoPack", i));
}

// The data area ends at 16 + 0xFFFFFE00 = 0xFFFFFE10. Another 512 bytes would reach 0x100000010,
// past the 32-bit range, so the add must be refused and the count stays 0.
TEST_F(PackWriter, AppendsStopBeforeTheFourGibibyteLimit) {
  // A sparse pack whose data area nearly fills the u32 range.
  std::string header = "ZoPack";
  zotest::PutLE(header, 0x0300, 2);
  zotest::PutLE(header, 0xFFFFFE00u, 4);
  zotest::PutLE(header, 0, 4);
  const std::string path = dir_.file("huge.pak");
  zotest::WriteFileBytes(path, header);
  fs::resize_file(path, 16 + uint64_t(0xFFFFFE00u));
  // 512 bytes, a 48-byte entry and the trailer pass the limit.
  const std::string small = File("small", std::string(512, 's'));

  TZoPack pack(nullptr);
  pack.SetReadOnly(false);
  ASSERT_TRUE(pack.LoadPack(path.c_str()));
  zotest::CaptureNotifier capture;
  EXPECT_FALSE(pack.AddFile("small", small.c_str(), false));
  // The refusal is reported with the same text as a source that cannot be opened.
  EXPECT_EQ(capture.Texts(), std::vector<AnsiString>{CannotOpen(small)});
  EXPECT_EQ(pack.GetFileNum(), 0);
  // ClosePack, not EndPack, so the near-4 GiB file is not rewritten before it is removed.
  pack.ClosePack();
  fs::remove(path);
}

// Each of the four kinds shrinks 70000 compressible bytes and decodes them back exactly.
// DecodeBuffer takes 0 for kind 0 and 1 for every other kind. outSize must equal the bytes written
// to the coded stream.
TEST_F(PackWriter, CompStreamRunsEachCodec) {
  const std::string text = Compressible(70000);
  for (int kind : {0, 1, 2, 3}) {
    SCOPED_TRACE(kind);
    TMemoryStream in;
    in.WriteBuffer(text.data(), int64_t(text.size()));
    in.SetPosition(0);
    TMemoryStream coded;
    TZoCompStream comp;
    int outSize = -1;
    ASSERT_TRUE(comp.EncodeBuffer(&in, int(text.size()), &coded, &outSize, kind));
    EXPECT_EQ(outSize, coded.Size());
    EXPECT_LT(outSize, int(text.size()));
    coded.SetPosition(0);
    TMemoryStream out;
    ASSERT_TRUE(comp.DecodeBuffer(&coded, outSize, &out, int(text.size()), kind == 0 ? 0 : 1));
    EXPECT_EQ(std::string(static_cast<const char*>(out.Memory()), size_t(out.Size())), text);
  }
  TMemoryStream a;
  TMemoryStream b;
  TZoCompStream comp;
  int outSize = 7;
  // A zero input size is refused for encoding. A zero size on either side is refused for decoding.
  EXPECT_FALSE(comp.EncodeBuffer(&a, 0, &b, &outSize, 0));
  EXPECT_FALSE(comp.DecodeBuffer(&a, 0, &b, 5, 0));
  EXPECT_FALSE(comp.DecodeBuffer(&a, 5, &b, 0, 0));
}

}  // namespace
