// The reader of marked CSV tables: marks in the first cells choose the data
// columns ('#' header cells, up to a '!' cell) and the data rows (lines that
// begin with '#', up to a line that begins with '!'). Cells are answered by
// data column and row, as integers or text. The game reads its animation
// and album tables with it.
#pragma once

#include <memory>
#include <vector>

#include "rtl/StringList.h"
#include "rtl/Streams.h"
#include "rtl/Sysutils.h"

class TZoCsvRead {
 public:
  TZoCsvRead();
  ~TZoCsvRead();
  TZoCsvRead(const TZoCsvRead&) = delete;
  TZoCsvRead& operator=(const TZoCsvRead&) = delete;

  // Loads a table from the stream's position, replacing any earlier one.
  // True when it has at least one data column and one data row; on false
  // the reader is empty.
  bool Read(TStream* stream);

  int GetSizeX() const { return FSizeX; }
  int GetSizeY() const { return FSizeY; }

  // The cell read as a decimal integer (leading white space, a sign, then
  // digits; wraps in 32 bits); 0 out of range or for a missing cell.
  int GetValue(int x, int y) const;
  // Copies min(cell length, size) bytes and a NUL after them when there is
  // room; false (nothing copied) for size < 1, out of range or a missing
  // cell.
  bool GetText(int x, int y, char* buffer, int size) const;
  // The cell's text; empty out of range or for a missing cell.
  AnsiString GetAnsiString(int x, int y) const;

  // The cursor, with no range test. The getters below read at the cursor
  // and then move it one column right (never to the next row).
  void SetPos(int x, int y);
  int GetValue();
  bool GetText(char* buffer, int size);
  AnsiString GetAnsiString();

  // The 1-based position after the ',' that ends the cell at p, or 0 when
  // that cell is the line's last (a final ',' ends no cell). Double-byte
  // characters are stepped over whole.
  static int NextCell(const AnsiString& line, int p);
  // The cell that starts at p, without a final ','.
  static AnsiString CutCell(const AnsiString& line, int p);

 private:
  // A data row: its line, and the 1-based position of each data cell it
  // has, from the left. A short row simply has fewer, so the table takes no
  // more room than the text, however many columns the header declares.
  struct Row {
    int Line = 0;
    std::vector<int> Pos;
  };

  void Clear();
  void MoveRight();
  // The text and position of cell (x, y); false out of range or missing.
  bool CellAt(int x, int y, const AnsiString*& line, int& pos) const;
  AnsiString CellText(int x, int y) const;

  std::unique_ptr<TStringList, TObjectDeleter> FList;
  std::vector<Row> FRows;
  int FSizeX = 0;
  int FSizeY = 0;
  int FCursorX = 0;
  int FCursorY = 0;
};
