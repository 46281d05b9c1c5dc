/*
 * Tests TZoCsvRead, which reads a CSV stream into a grid of cells. The cases show that header
 * cells beginning with '#' choose the columns and lines whose first cell begins with '#' choose
 * the rows. A '!' cell ends the header, and a '!' line ends the table. Other tests cover
 * out-of-range access, integer parsing, failed reads clearing the grid, bounded text copies, a
 * right-walking cursor, and the static splitters NextCell and CutCell.
 */
#include "core/text/Zocsvread.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "tests/support/TestSupport.h"

using zotest::ByteString;

namespace {

// Rewinds after writing so Read sees the text from its start.
bool ReadText(TZoCsvRead& csv, const std::string& text) {
  TMemoryStream stream;
  stream.WriteBuffer(text.data(), int64_t(text.size()));
  stream.SetPosition(0);
  return csv.Read(&stream);
}

// Columns #a and #b are kept, since x is unmarked and #c follows '!'. Rows #1 and #2 give the grid
// 10, 20 over 11, 21.
const char kExample[] = "id,#a,x,#b,!,#c\n#1,10,99,20\n#2,11,98,21\n";

}  // namespace

TEST(TZoCsvRead, ReadsTheMarkedCells) {
  TZoCsvRead csv;
  ASSERT_TRUE(ReadText(csv, kExample));
  EXPECT_EQ(csv.GetSizeX(), 2);
  EXPECT_EQ(csv.GetSizeY(), 2);
  EXPECT_EQ(csv.GetValue(0, 0), 10);
  EXPECT_EQ(csv.GetValue(1, 0), 20);
  EXPECT_EQ(csv.GetValue(0, 1), 11);
  EXPECT_EQ(csv.GetValue(1, 1), 21);
  EXPECT_EQ(csv.GetAnsiString(1, 1), "21");
  // Any coordinate outside 0..1 gives 0, an empty string and a failed GetText.
  for (auto [x, y] : {std::pair{-1, 0}, {2, 0}, {0, -1}, {0, 2}, {INT_MIN, INT_MAX}}) {
    EXPECT_EQ(csv.GetValue(x, y), 0);
    EXPECT_EQ(csv.GetAnsiString(x, y), "");
    char buffer[4] = {};
    EXPECT_FALSE(csv.GetText(x, y, buffer, 4));
  }
}

TEST(TZoCsvRead, TableShapes) {
  struct Case {
    const char* what;
    std::string text;
    int sizeX, sizeY;
    std::vector<std::vector<std::string>> cells;  // row by row
  };
  // In these cases a byte such as 0x82 opens a two-byte pair whose second byte is never a
  // separator. A leading blank keeps ' #a' from being marked, a short row gets empty cells, and a
  // trailing comma adds no column.
  const Case cases[] = {
      {"'!' ends the table", "h,#a\n#1,5\n!\n#2,6\n", 1, 1, {{"5"}}},
      {"comments and empty lines", "h,#a,#b\n\n;note,1,2\n#1,5,6\n\nx\n#2,7,8", 2, 2, {{"5", "6"}, {"7", "8"}}},
      {"a short row", "h,#a,#b\n#3,5\n", 2, 1, {{"5", ""}}},
      {"a trailing comma", "h,#a,#b\n#1,10,20,\n#2,30,\n", 2, 2, {{"10", "20"}, {"30", ""}}},
      {"empty cells", "h,#a,#b\n#1,,\n", 2, 1, {{"", ""}}},
      {"blanks belong to cells", "h, #a,#b\n#1, 5,6\n", 1, 1, {{"6"}}},
      {"CR and CR LF breaks", "h,#a\r#1,5\r\n#2,6\r", 1, 2, {{"5"}, {"6"}}},
      {"a NUL ends the text", std::string("h,#a\n#1,5\n#2,\0,6\n", 17), 1, 2, {{"5"}, {""}}},
      {"a pair steps over a comma", "h,#a,#b\n#1," + ByteString("82 2c") + "x,y\n", 2, 1,
       {{ByteString("82 2c") + "x", "y"}}},
      {"a first byte at the end of a line", "h,#a,#b\n#1,5,x" + ByteString("82") + "\n", 2, 1,
       {{"5", "x" + ByteString("82")}}},
      {"a first byte before the final comma", "h,#a\n#1,x" + ByteString("82") + ",\n", 1, 1,
       {{"x" + ByteString("82")}}},
      {"header cells after '!'", "h,#a,!,#b\n#1,5,6,7\n", 1, 1, {{"5"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TZoCsvRead csv;
    ASSERT_TRUE(ReadText(csv, c.text));
    ASSERT_EQ(csv.GetSizeX(), c.sizeX);
    ASSERT_EQ(csv.GetSizeY(), c.sizeY);
    for (int y = 0; y < c.sizeY; ++y) {
      for (int x = 0; x < c.sizeX; ++x) EXPECT_EQ(csv.GetAnsiString(x, y), c.cells[size_t(y)][size_t(x)]);
    }
  }
}

TEST(TZoCsvRead, ReadsIntegers) {
  // Parsing skips leading whitespace, takes one sign and the digits after it, and stops at
  // anything else. Results wrap modulo 2^32: 4294967297 = 2^32+1 gives 1, and 2147483648 gives
  // INT_MIN.
  const std::pair<const char*, int> cases[] = {
      {" -12x", -12}, {"abc", 0},   {"2147483648", INT_MIN}, {"4294967297", 1}, {"+7", 7},
      {"\t\v\f 42", 42}, {"-", 0},  {"- 1", 0},              {"", 0},           {"0x1f", 0},
      {"-2147483648", INT_MIN},
  };
  for (const auto& [cell, want] : cases) {
    TZoCsvRead csv;
    ASSERT_TRUE(ReadText(csv, std::string("h,#a\n#1,") + cell + "\n"));
    EXPECT_EQ(csv.GetValue(0, 0), want) << cell;
  }
}

TEST(TZoCsvRead, FailuresLeaveItEmpty) {
  const char* const failures[] = {
      "",
      "id,#a,#b",            // one line
      "id\n#1,2\n",          // no column after the mark
      "id,\n#1,2\n",         // a final comma is no column
      "id,a,b\n#1,2,3\n",    // no '#' column
      "id,!,#a\n#1,2,3\n",   // '!' before any '#' column
      "id,#a\nx,1\n\n",      // no '#' row
      "id,#a\n!\n#1,2\n",    // the table ends first
  };
  for (const char* text : failures) {
    SCOPED_TRACE(text);
    TZoCsvRead csv;
    // A good read comes first, so each failure must also clear the earlier 2 by 2 grid.
    ASSERT_TRUE(ReadText(csv, kExample));
    EXPECT_FALSE(ReadText(csv, text));
    EXPECT_EQ(csv.GetSizeX(), 0);
    EXPECT_EQ(csv.GetSizeY(), 0);
    EXPECT_EQ(csv.GetValue(0, 0), 0);
    EXPECT_EQ(csv.GetAnsiString(0, 0), "");
  }
  TZoCsvRead csv;
  EXPECT_FALSE(csv.Read(nullptr));
}

TEST(TZoCsvRead, GetTextCopiesAtMostSize) {
  TZoCsvRead csv;
  ASSERT_TRUE(ReadText(csv, "h,#a,#b\n#1,abc,\n"));
  struct Case {
    int x, size;
    bool ok;
    const char* want;  // the buffer after the call, which starts as "ZZZZZZ"
  };
  // size caps the bytes written, and the terminator goes in only when it fits: 2 gives an
  // unterminated 'ab', and 5 gives 'abc' with its NUL. A size of 0 or below, or an empty cell,
  // returns false and writes nothing.
  const Case cases[] = {
      {0, 0, false, "ZZZZZZ"}, {0, -1, false, "ZZZZZZ"}, {0, 2, true, "abZZZZ"},
      {0, 3, true, "abcZZZ"},  {0, 5, true, "abc"},       {1, 5, false, "ZZZZZZ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " " << c.size);
    char buffer[7] = "ZZZZZZ";
    EXPECT_EQ(csv.GetText(c.x, 0, buffer, c.size), c.ok);
    EXPECT_STREQ(buffer, c.want);
  }
}

TEST(TZoCsvRead, CursorWalksRight) {
  TZoCsvRead csv;
  ASSERT_TRUE(ReadText(csv, kExample));
  // Each cursor read moves one cell right from (0,0); past the last column it gives 0.
  EXPECT_EQ(csv.GetValue(), 10);
  EXPECT_EQ(csv.GetValue(), 20);
  EXPECT_EQ(csv.GetValue(), 0);
  csv.SetPos(0, 1);
  EXPECT_EQ(csv.GetAnsiString(), "11");
  char buffer[3] = {};
  // Size 2 writes only '21'; the zeroed buffer supplies the terminator.
  EXPECT_TRUE(csv.GetText(buffer, 2));
  EXPECT_STREQ(buffer, "21");
  EXPECT_EQ(csv.GetAnsiString(), "");
  csv.SetPos(INT_MAX, 0);
  EXPECT_EQ(csv.GetValue(), 0);
  EXPECT_EQ(csv.GetValue(), 0);
}

TEST(TZoCsvRead, NextCellAndCutCell) {
  struct Case {
    std::string line;
    int p, next;
    std::string cell;
  };
  // p is 1-based. CutCell gives the cell from p up to the next comma, and NextCell gives the start
  // of the following cell or 0 when none follows; p of 0 or past the end gives 0 and an empty
  // cell. In 82 2c,b the pair hides its comma, so the next cell starts at 4.
  const Case cases[] = {
      {"a,b", 1, 3, "a"},
      {"a,b", 3, 0, "b"},
      {"a,", 1, 0, "a"},
      {"a,,", 1, 3, "a"},
      {"a,,", 3, 0, ""},
      {"a", 1, 0, "a"},
      {"a,b", 0, 0, ""},
      {"a,b", 4, 0, ""},
      {"a,b", 9, 0, ""},
      {ByteString("82 2c") + ",b", 1, 4, ByteString("82 2c")},
      {"ab" + ByteString("82"), 1, 0, "ab" + ByteString("82")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TZoCsvRead::NextCell(c.line, c.p), c.next) << c.line << " @" << c.p;
    EXPECT_EQ(TZoCsvRead::CutCell(c.line, c.p), c.cell) << c.line << " @" << c.p;
  }
}
