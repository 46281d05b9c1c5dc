// The reader keeps the table's lines and, for every data cell, where it
// starts; cells are cut from their line only when asked for. Positions are
// 1-based as in the line's text.
#include "core/text/Zocsvread.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace {

constexpr char kDataMark = '#';
constexpr char kEndMark = '!';

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Reads " -12x" as follows: the space is skipped, the '-' sets negative, and the digits give 12;
// "x" stops the scan, and 0u - 12 cast back to int gives -12. An empty or signless, digitless
// string gives 0.
int ParseInt(const AnsiString& s) {
  size_t i = 0;
  while (i < s.size() && IsSpace(s[i])) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  uint32_t value = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') value = value * 10 + uint32_t(s[i++] - '0');
  return int(negative ? 0u - value : value);
}

}  // namespace

TZoCsvRead::TZoCsvRead() = default;
TZoCsvRead::~TZoCsvRead() = default;

void TZoCsvRead::Clear() {
  FList.reset();
  FRows.clear();
  FRows.shrink_to_fit();
  FSizeX = 0;
  FSizeY = 0;
}

// Scans from index p-1 for the next ','. A lead byte that has a byte after it is skipped together
// with that byte, so a trail byte equal to ',' is never taken as a separator. For "a,b" and p=1,
// the comma is at index 1, so the result is 3; for "a," the comma is the final byte, so the result
// is 0.
int TZoCsvRead::NextCell(const AnsiString& line, int p) {
  if (p < 1) return 0;
  const size_t n = line.size();
  size_t i = size_t(p) - 1;
  while (i < n) {
    if (IsLeadByte(uint8_t(line[i])) && i + 1 < n) {
      i += 2;
      continue;
    }
    if (line[i] == ',') return i + 1 < n ? int(i + 2) : 0;
    ++i;
  }
  return 0;
}

AnsiString TZoCsvRead::CutCell(const AnsiString& line, int p) {
  // p may be one past the end, where substr yields an empty cell.
  if (p < 1 || size_t(p) > line.size() + 1) return AnsiString();
  const int q = NextCell(line, p);
  // The length excludes the ending ','. For "a,b" and p=1, q is 3, so the length is 1 and the cell
  // is "a".
  if (q > 0) return line.substr(size_t(p) - 1, size_t(q - p - 1));
  AnsiString cell = line.substr(size_t(p) - 1);
  if (!cell.empty() && cell.back() == ',') cell.pop_back();
  return cell;
}

bool TZoCsvRead::Read(TStream* stream) {
  Clear();
  if (!stream) return false;
  try {
    FList.reset(new TStringList);
    FList->LoadFromStream(*stream);
    const int lines = FList->Count();
    // A table needs the header line and at least one more line.
    if (lines < 2) {
      Clear();
      return false;
    }

    // The header: which of its cells after the mark are data columns.
    const AnsiString& header = (*FList)[0];
    std::vector<bool> isData;
    // Starting from NextCell(header, 1) skips the header's first cell. Each later cell's first
    // byte is its mark, and isData[k] records whether header cell k+1 is a data column.
    for (int p = NextCell(header, 1); p > 0; p = NextCell(header, p)) {
      const char mark = header[size_t(p) - 1];
      if (mark == kEndMark) break;
      isData.push_back(mark == kDataMark);
      if (mark == kDataMark) ++FSizeX;
    }
    if (FSizeX == 0) {
      Clear();
      return false;
    }

    // The first pass only counts the '#' lines before the first line that begins with '!', so
    // FRows can be reserved exactly.
    for (int i = 1; i < lines; ++i) {
      const AnsiString& line = (*FList)[i];
      if (line.empty()) continue;
      if (line[0] == kEndMark) break;
      if (line[0] == kDataMark) ++FSizeY;
    }
    if (FSizeY == 0) {
      Clear();
      return false;
    }

    FRows.reserve(size_t(FSizeY));
    // The second pass stops once FSizeY rows are gathered, so '#' lines after the '!' line are
    // never taken even though this loop does not test for '!'.
    for (int i = 1; i < lines && int(FRows.size()) < FSizeY; ++i) {
      const AnsiString& line = (*FList)[i];
      if (line.empty() || line[0] != kDataMark) continue;
      Row& row = FRows.emplace_back();
      row.Line = i;
      size_t column = 0;
      // The row's own first cell is skipped in the same way, so its k-th later cell lines up with
      // isData[k]. Cells beyond the header's list are ignored.
      for (int p = NextCell(line, 1); p > 0 && column < isData.size(); p = NextCell(line, p)) {
        if (isData[column++]) row.Pos.push_back(p);
      }
    }
    // A new table starts the cursor at its first data cell.
    FCursorX = 0;
    FCursorY = 0;
    return true;
  } catch (EGameStop&) {
    // EGameStop passes through unchanged; any other exception leaves the reader empty and makes
    // Read return false.
    throw;
  } catch (...) {
    Clear();
    return false;
  }
}

bool TZoCsvRead::CellAt(int x, int y, const AnsiString*& line, int& pos) const {
  if (x < 0 || x >= FSizeX || y < 0 || y >= FSizeY) return false;
  const Row& row = FRows[size_t(y)];
  // A row with fewer data cells than FSizeX answers its missing cells as absent.
  if (size_t(x) >= row.Pos.size()) return false;
  line = &(*FList)[row.Line];
  pos = row.Pos[size_t(x)];
  return true;
}

AnsiString TZoCsvRead::CellText(int x, int y) const {
  const AnsiString* line;
  int pos;
  return CellAt(x, y, line, pos) ? CutCell(*line, pos) : AnsiString();
}

AnsiString TZoCsvRead::GetAnsiString(int x, int y) const { return CellText(x, y); }

int TZoCsvRead::GetValue(int x, int y) const { return ParseInt(CellText(x, y)); }

bool TZoCsvRead::GetText(int x, int y, char* buffer, int size) const {
  const AnsiString* line;
  int pos;
  if (size < 1 || !CellAt(x, y, line, pos)) return false;
  const AnsiString text = CutCell(*line, pos);
  // With size 4, "abc" is copied with a NUL after it, but "abcd" fills all 4 bytes and gets no
  // NUL.
  if (text.size() < size_t(size)) {
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = 0;
  } else {
    std::memcpy(buffer, text.data(), size_t(size));
  }
  return true;
}

// Wraps rather than overflows at the largest column.
void TZoCsvRead::MoveRight() { FCursorX = int(unsigned(FCursorX) + 1u); }

void TZoCsvRead::SetPos(int x, int y) {
  FCursorX = x;
  FCursorY = y;
}

int TZoCsvRead::GetValue() {
  const int value = GetValue(FCursorX, FCursorY);
  MoveRight();
  return value;
}

bool TZoCsvRead::GetText(char* buffer, int size) {
  const bool ok = GetText(FCursorX, FCursorY, buffer, size);
  MoveRight();
  return ok;
}

AnsiString TZoCsvRead::GetAnsiString() {
  AnsiString text = GetAnsiString(FCursorX, FCursorY);
  MoveRight();
  return text;
}
