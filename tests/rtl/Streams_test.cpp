/*
 * Runs one typed suite of TStream rules on both TMemoryStream and TFileStream: counts, seeking
 * from each origin, zero-filled gaps, short reads and CopyFrom. StreamMaker gives each kind fresh
 * empty read-write streams. Separate tests cover TMemoryStream loading and saving, and TFileStream
 * open errors, special files, access modes and offsets beyond 4 GiB. The helpers read through the
 * stream's own Read, so they move its position.
 */
#include "rtl/Streams.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <type_traits>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace {

using StreamPtr = std::unique_ptr<TStream, TObjectDeleter>;

// The whole data of a stream, read from its start.
std::string Contents(TStream& s) {
  // Rewinds first so all data is read. The resize drops any '?' fill that a short read left.
  s.SetPosition(0);
  std::string out(size_t(s.Size()), '?');
  out.resize(size_t(s.Read(out.data(), int64_t(out.size()))));
  return out;
}

// A short read shrinks the result, so reading at or past the end yields "".
std::string ReadUpTo(TStream& s, int64_t count) {
  std::string out(size_t(count), '?');
  out.resize(size_t(s.Read(out.data(), count)));
  return out;
}

// Makes fresh, empty, readable and writable streams of one kind.
template <class T>
struct StreamMaker;

template <>
struct StreamMaker<TMemoryStream> {
  StreamPtr Make() { return StreamPtr(new TMemoryStream); }
};

// Each stream gets its own file, s0, s1 and so on, so two streams in one test never share a file.
// The folder goes when the fixture ends.
template <>
struct StreamMaker<TFileStream> {
  zotest::TempDir dir;
  int made = 0;
  StreamPtr Make() { return StreamPtr(new TFileStream(dir.file("s" + std::to_string(made++)), fmCreate)); }
};

template <class T>
class TStreamTest : public ::testing::Test {
 protected:
  StreamPtr Make() { return maker_.Make(); }

 private:
  StreamMaker<T> maker_;
};

// Gives each typed instance a readable name; the index argument is not used.
struct StreamKindNames {
  template <class T>
  static std::string GetName(int) {
    return std::is_same_v<T, TMemoryStream> ? "TMemoryStream" : "TFileStream";
  }
};

using StreamKinds = ::testing::Types<TMemoryStream, TFileStream>;
TYPED_TEST_SUITE(TStreamTest, StreamKinds, StreamKindNames);

// A zero or negative count writes or reads nothing and returns 0. Seek returns the new position,
// and a target past the end is allowed. A negative target returns -1 and leaves the position as it
// was: from 15, -16 soCurrent gives -1 and the position stays 15. The soFrom origins act like
// their plain counterparts, and the table relies on the position each earlier row leaves.
TYPED_TEST(TStreamTest, CountsAndTheThreeOrigins) {
  StreamPtr s = this->Make();
  EXPECT_EQ(s->Write("0123456789", 10), 10);
  EXPECT_EQ(s->Write("x", 0), 0);
  EXPECT_EQ(s->Write("x", -1), 0);
  EXPECT_EQ(s->Position(), 10);
  EXPECT_EQ(s->Size(), 10);

  // Each row seeks, then reads up to 3 bytes.
  struct SeekCase {
    int64_t offset;
    TSeekOrigin origin;
    int64_t result;
    int64_t position;
    const char* read;
  };
  const SeekCase cases[] = {
      {2, soBeginning, 2, 2, "234"},
      {1, soCurrent, 6, 6, "678"},
      {-4, soEnd, 6, 6, "678"},
      {-2, soFromCurrent, 7, 7, "789"},
      {0, soFromEnd, 10, 10, ""},
      {5, soEnd, 15, 15, ""},  // past the end: nothing to read
      {-1, soFromBeginning, -1, 15, ""},
      {-16, soCurrent, -1, 15, ""},
      {-11, soEnd, -1, 15, ""},
      {0, soBeginning, 0, 0, "012"},
  };
  for (const SeekCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << c.offset << " origin " << c.origin);
    EXPECT_EQ(s->Seek(c.offset, c.origin), c.result);
    EXPECT_EQ(s->Position(), c.position);
    EXPECT_EQ(ReadUpTo(*s, 3), c.read);
  }
  // The last row read "012", which leaves the position at 3.
  char byte;
  EXPECT_EQ(s->Read(&byte, 0), 0);
  EXPECT_EQ(s->Read(&byte, -1), 0);
  EXPECT_EQ(s->Position(), 3);
  EXPECT_EQ(s->Size(), 10);
}

// Writing past the end fills the gap with zero bytes. SetSize below the position pulls the
// position back to the new size: from 10 down to 2. Regrowing after a cut, whether by a write or
// by SetSize, must show zeros, not the earlier bytes. A negative size raises EStreamError.
TYPED_TEST(TStreamTest, ReadPastTheEndAndTheZeroGap) {
  StreamPtr s = this->Make();
  s->WriteBuffer("abcdef", 6);
  s->SetPosition(3);
  EXPECT_EQ(ReadUpTo(*s, 10), "def");
  EXPECT_EQ(s->Position(), 6);
  EXPECT_EQ(ReadUpTo(*s, 10), "");

  s->Seek(9, soBeginning);
  s->WriteBuffer("X", 1);
  EXPECT_EQ(Contents(*s), std::string("abcdef\0\0\0X", 10));

  // Cut, then write past the new end: the gap must not show the old bytes.
  s->SetPosition(10);
  s->SetSize(2);
  EXPECT_EQ(s->Position(), 2);
  s->Seek(6, soBeginning);
  s->WriteBuffer("Y", 1);
  EXPECT_EQ(Contents(*s), std::string("ab\0\0\0\0Y", 7));

  // The same when the size grows without a write.
  s->SetSize(1);
  s->SetSize(4);
  EXPECT_EQ(Contents(*s), std::string("a\0\0\0", 4));
  EXPECT_THROW(s->SetSize(-1), EStreamError);
}

// ReadBuffer needs the full count. A count of 0 is fine, but asking for 3 bytes at position 2 of 4
// raises EReadError with this message.
TYPED_TEST(TStreamTest, ReadBufferRaisesOnAShortRead) {
  StreamPtr s = this->Make();
  s->WriteBuffer("wxyz", 4);
  s->SetPosition(0);
  char buf[4];
  EXPECT_NO_THROW(s->ReadBuffer(buf, 4));
  EXPECT_NO_THROW(s->ReadBuffer(buf, 0));
  s->SetPosition(2);
  try {
    s->ReadBuffer(buf, 3);
    ADD_FAILURE() << "no EReadError";
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Message, "Stream read error");
  }
}

// The data is 200000 bytes from a seeded generator, so runs repeat. A count of 0 copies the whole
// source from its start despite position 5. A positive count copies from the current position, and
// a source with 10 bytes left cannot supply 11, which raises EReadError.
TYPED_TEST(TStreamTest, CopyFromCopiesInPiecesAndRaisesWhenShort) {
  std::string data(200000, '\0');
  auto rng = zotest::SeededRandom();
  for (char& c : data) c = char(rng());
  StreamPtr source = this->Make();
  source->WriteBuffer(data.data(), int64_t(data.size()));
  source->SetPosition(5);

  StreamPtr whole = this->Make();
  EXPECT_EQ(whole->CopyFrom(*source, 0), int64_t(data.size()));
  EXPECT_TRUE(Contents(*whole) == data);

  StreamPtr part = this->Make();
  source->SetPosition(100);
  EXPECT_EQ(part->CopyFrom(*source, 70000), 70000);
  EXPECT_TRUE(Contents(*part) == data.substr(100, 70000));

  source->SetPosition(int64_t(data.size()) - 10);
  EXPECT_THROW(part->CopyFrom(*source, 11), EReadError);
}

// LoadFromFile leaves the position at 0. LoadFromStream reads the source from its start, whatever
// its position. Clear frees the memory: the size and position become 0 and Memory() null.
TEST(TMemoryStream, LoadsAndSavesWholeStreamsAndFiles) {
  zotest::TempDir dir;
  const std::string name = dir.file("data.bin");
  {
    TMemoryStream out;
    out.WriteBuffer("\x83\x41" "bc", 4);
    out.SaveToFile(name);
  }
  TMemoryStream in;
  in.LoadFromFile(name);
  ASSERT_EQ(in.Size(), 4);
  EXPECT_EQ(std::string(static_cast<const char*>(in.Memory()), 4), "\x83\x41" "bc");
  EXPECT_EQ(in.Position(), 0);

  // LoadFromStream takes the source from its start, whatever its position.
  TMemoryStream copy;
  in.SetPosition(3);
  copy.LoadFromStream(in);
  EXPECT_EQ(Contents(copy), "\x83\x41" "bc");

  TMemoryStream saved;
  copy.SaveToStream(saved);
  EXPECT_EQ(Contents(saved), "\x83\x41" "bc");

  copy.Clear();
  EXPECT_EQ(copy.Size(), 0);
  EXPECT_EQ(copy.Position(), 0);
  EXPECT_EQ(copy.Memory(), nullptr);
}

// Failures with fmCreate raise EFCreateError with "Cannot create file", and other failures raise
// EFOpenError with "Cannot open file". Both messages carry the quoted name.
TEST(TFileStream, OpenErrorsNameTheFile) {
  zotest::TempDir dir;
  const std::string existing = dir.file("there");
  { TFileStream(existing, fmCreate).WriteBuffer("abc", 3); }

  struct OpenCase {
    const char* what;
    std::string name;
    unsigned mode;
    bool create;
  };
  const OpenCase cases[] = {
      {"missing file", dir.file("missing"), fmOpenRead, false},
      {"missing file for writing", dir.file("missing"), fmOpenReadWrite | fmShareDenyNone, false},
      {"folder", dir.path().string(), fmOpenRead, false},
      {"folder for writing", dir.path().string(), fmOpenWrite, false},
      {"no access mode", existing, 3, false},
      {"missing folder", dir.file("none/new"), fmCreate, true},
      {"create over a folder", dir.path().string(), fmCreate, true},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Only the prefix is compared, so the rest of the message is left unchecked.
    const std::string prefix = (c.create ? "Cannot create file \"" : "Cannot open file \"") + c.name + "\".";
    try {
      TFileStream s(c.name, c.mode);
      ADD_FAILURE() << "opened";
    } catch (const EFCreateError& e) {
      EXPECT_TRUE(c.create);
      EXPECT_EQ(e.Message.substr(0, prefix.size()), prefix);
    } catch (const EFOpenError& e) {
      EXPECT_FALSE(c.create);
      EXPECT_EQ(e.Message.substr(0, prefix.size()), prefix);
    }
  }
}

// Reading takes regular files only, so a FIFO cannot block the reader and
// a device cannot feed it endlessly; writing and creating are unchanged.
TEST(TFileStream, ReadingRefusesWhatIsNoRegularFile) {
  // A link is followed to its target and judged by what it reaches. Every stream that opens must
  // have a blocking handle, with O_NONBLOCK clear, and read "abc".
  zotest::TempDir dir;
  const std::string file = dir.file("file");
  { TFileStream(file, fmCreate).WriteBuffer("abc", 3); }
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_symlink(file, dir.file("link"));
  std::filesystem::create_symlink(fifo, dir.file("fifolink"));
  struct Case {
    const char* what;
    std::string name;
    unsigned mode;
    bool opens;
  };
  const Case cases[] = {
      {"regular file", file, fmOpenRead, true},
      {"link to a regular file", dir.file("link"), fmOpenRead | fmShareDenyNone, true},
      {"fifo", fifo, fmOpenRead, false},
      {"link to a fifo", dir.file("fifolink"), fmOpenRead, false},
      {"device", "/dev/zero", fmOpenRead, false},
      {"regular file for writing", file, fmOpenReadWrite, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      TFileStream s(c.name, c.mode);
      EXPECT_TRUE(c.opens);
      EXPECT_EQ(fcntl(s.Handle(), F_GETFL) & O_NONBLOCK, 0);
      EXPECT_EQ(Contents(s), "abc");
    } catch (const EFOpenError&) {
      EXPECT_FALSE(c.opens);
    }
  }
}

// The file is rewritten to "abc" before each row, so opening keeps 3 bytes, while fmCreate
// truncates to 0. Every handle is close-on-exec. Read on a write-only stream returns 0, and Write
// on a read-only one returns 0 while WriteBuffer raises EWriteError.
TEST(TFileStream, ModesGiveTheirAccess) {
  zotest::TempDir dir;
  const std::string name = dir.file("f");
  struct ModeCase {
    unsigned mode;
    int64_t sizeAfterOpen;
    bool canRead;
    bool canWrite;
  };
  const ModeCase cases[] = {
      {fmOpenRead, 3, true, false},
      {fmOpenRead | fmShareDenyWrite, 3, true, false},
      {fmOpenWrite | fmShareExclusive, 3, false, true},
      {fmOpenReadWrite | fmShareDenyNone, 3, true, true},
      {fmCreate, 0, true, true},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode 0x" << std::hex << c.mode);
    { TFileStream(name, fmCreate).WriteBuffer("abc", 3); }
    TFileStream s(name, c.mode);
    EXPECT_TRUE(fcntl(s.Handle(), F_GETFD) & FD_CLOEXEC);
    EXPECT_EQ(s.Size(), c.sizeAfterOpen);
    char buf[3];
    EXPECT_EQ(s.Read(buf, 1), (c.canRead && c.sizeAfterOpen > 0) ? 1 : 0);
    s.SetPosition(0);
    EXPECT_EQ(s.Write("X", 1), c.canWrite ? 1 : 0);
    if (!c.canWrite) {
      EXPECT_THROW(s.WriteBuffer("X", 1), EWriteError);
    }
  }
}

// A sparse 5 GiB file with "mark" at 4.5 GiB checks that Size and Seek hold offsets beyond 32
// bits. The test is skipped if the file system refuses the file.
TEST(TFileStream, ReadsASparseFileAt4_5GiB) {
  constexpr int64_t kGiB = int64_t(1) << 30;
  constexpr int64_t kMark = 4 * kGiB + kGiB / 2;
  zotest::TempDir dir;
  const std::string name = dir.file("sparse");
  const int fd = open(name.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  const bool made = ftruncate(fd, 5 * kGiB) == 0 && pwrite(fd, "mark", 4, kMark) == 4;
  close(fd);
  if (!made) GTEST_SKIP() << "the temporary folder takes no 5 GiB file";

  TFileStream s(name, fmOpenRead);
  EXPECT_EQ(s.Size(), 5 * kGiB);
  EXPECT_EQ(s.Seek(kMark, soBeginning), kMark);
  EXPECT_EQ(ReadUpTo(s, 4), "mark");
  EXPECT_EQ(s.Position(), kMark + 4);
  // 5 GiB - 0.5 GiB = 4.5 GiB, which is the mark. Stepping back 4 bytes and reading 8 then gives
  // four zero bytes and "mark".
  EXPECT_EQ(s.Seek(-kGiB / 2, soEnd), kMark);
  EXPECT_EQ(s.Seek(-4, soCurrent), kMark - 4);
  EXPECT_EQ(ReadUpTo(s, 8), std::string("\0\0\0\0mark", 8));
}

}  // namespace
