/*
 * Tests TStringList. Loading from a stream replaces the list, starting at the stream's position,
 * and splits lines at CR LF, LF or CR up to the first NUL. Text writes each line followed by CR
 * LF. The tests also cover editing, out-of-range indexes that raise EListError, and a save and
 * load through a file.
 */
#include "rtl/StringList.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace {

using Lines = std::vector<std::string>;

// Copies the lines through operator[] so whole lists compare at once.
Lines LinesOf(const TStringList& list) {
  Lines out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(list[i]);
  return out;
}

TEST(TStringList, LoadSplitsAtEveryLineBreak) {
  struct SplitCase {
    const char* name;
    std::string text;
    Lines want;
  };
  // LF followed by CR is two breaks. A final break adds no empty line, a NUL ends the text, and
  // double-byte bytes pass unchanged.
  const SplitCase cases[] = {
      {"CR LF", "a\r\nbc\r\nd", {"a", "bc", "d"}},
      {"LF", "a\nbc\nd", {"a", "bc", "d"}},
      {"CR", "a\rbc\rd", {"a", "bc", "d"}},
      {"mixed", "a\r\nb\nc\rd", {"a", "b", "c", "d"}},
      {"LF CR is two breaks", "a\n\rb", {"a", "", "b"}},
      {"final break", "a\r\nb\r\n", {"a", "b"}},
      {"final CR", "a\r", {"a"}},
      {"only breaks", "\r\n\n\r", {"", "", ""}},
      {"NUL ends the text", std::string("a\r\nb\0c\r\nd", 10), {"a", "b"}},
      {"NUL first", std::string("\0a\r\n", 4), {}},
      {"empty", "", {}},
      {"double-byte", "\x83\x41\x95\x5c\r\n\x82\xa0", {"\x83\x41\x95\x5c", "\x82\xa0"}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.name);
    TMemoryStream in;
    in.WriteBuffer(c.text.data(), int64_t(c.text.size()));
    in.SetPosition(0);
    TStringList list;
    // The stale line shows that loading replaces the list rather than adding to it.
    list.Add("stale");
    list.LoadFromStream(in);
    EXPECT_EQ(LinesOf(list), c.want);

    std::string joined;
    // CR LF follows every line, the last included, so an empty list gives "".
    for (const std::string& line : c.want) joined += line + "\r\n";
    EXPECT_EQ(list.Text(), joined);
  }
}

// Starting at position 6 skips "skip\r\n", so loading reads from the current position, not the
// start.
TEST(TStringList, LoadStartsAtTheStreamPosition) {
  TMemoryStream in;
  in.WriteBuffer("skip\r\nkeep\r\n", 12);
  in.SetPosition(6);
  TStringList list;
  list.LoadFromStream(in);
  EXPECT_EQ(LinesOf(list), Lines({"keep"}));
}

// Add returns the new index, and Insert at Count appends. [b,d] becomes [a,b,c,d,e], then deleting
// index 4 and then 1 gives [a,c,d]. Each failed call below must leave the list unchanged.
TEST(TStringList, EditsAndIndexErrors) {
  TStringList list;
  EXPECT_EQ(list.Add("b"), 0);
  EXPECT_EQ(list.Add("d"), 1);
  list.Insert(0, "a");
  list.Insert(2, "c");
  list.Insert(4, "e");
  EXPECT_EQ(LinesOf(list), Lines({"a", "b", "c", "d", "e"}));
  list.Delete(4);
  list.Delete(1);
  list.Strings(0) = "A";
  EXPECT_EQ(LinesOf(list), Lines({"A", "c", "d"}));

  struct BadCase {
    const char* name;
    std::function<void()> call;
    const char* message;
  };
  const BadCase cases[] = {
      {"Strings(3)", [&] { (void)list.Strings(3); }, "List index out of bounds (3)"},
      {"[-1]", [&] { (void)list[-1]; }, "List index out of bounds (-1)"},
      {"Insert(4)", [&] { list.Insert(4, "x"); }, "List index out of bounds (4)"},
      {"Insert(-1)", [&] { list.Insert(-1, "x"); }, "List index out of bounds (-1)"},
      {"Delete(3)", [&] { list.Delete(3); }, "List index out of bounds (3)"},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.call();
      ADD_FAILURE() << "no EListError";
    } catch (const EListError& e) {
      EXPECT_EQ(e.Message, c.message);
    }
  }
  EXPECT_EQ(LinesOf(list), Lines({"A", "c", "d"}));
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

TEST(TStringList, SavesAndLoadsFiles) {
  zotest::TempDir dir;
  const std::string name = dir.file("lines.txt");
  TStringList out;
  // SetText splits like loading, so "\n\n" yields an empty middle line.
  out.SetText("one\n\n\x83\x41");
  out.SaveToFile(name);

  TMemoryStream raw;
  raw.LoadFromFile(name);
  EXPECT_EQ(std::string(static_cast<const char*>(raw.Memory()), size_t(raw.Size())), "one\r\n\r\n\x83\x41\r\n");

  TStringList in;
  in.LoadFromFile(name);
  EXPECT_EQ(LinesOf(in), Lines({"one", "", "\x83\x41"}));
}

}  // namespace
