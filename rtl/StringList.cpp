/*
 * Keeps the lines in a vector and checks every indexed access through CheckIndex, which throws
 * EListError. Text joins the lines with CR LF and SetText splits text back into lines. The stream
 * and file loads and saves go only through these two, so a list saved and loaded again keeps its
 * lines.
 */
#include "rtl/StringList.h"

#include <string>

void TStringList::CheckIndex(int index, int limit) const {
  // limit is exclusive: with 3 lines, Strings(3) throws, but Insert passes Count() + 1, so
  // Insert(3, s) appends.
  if (index < 0 || index >= limit) throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

int TStringList::Add(const AnsiString& s) {
  FLines.push_back(s);
  return Count() - 1;
}

void TStringList::Insert(int index, const AnsiString& s) {
  CheckIndex(index, Count() + 1);
  FLines.insert(FLines.begin() + index, s);
}

void TStringList::Delete(int index) {
  CheckIndex(index, Count());
  FLines.erase(FLines.begin() + index);
}

const AnsiString& TStringList::Strings(int index) const {
  CheckIndex(index, Count());
  return FLines[size_t(index)];
}

AnsiString& TStringList::Strings(int index) {
  CheckIndex(index, Count());
  return FLines[size_t(index)];
}

AnsiString TStringList::Text() const {
  size_t bytes = 0;
  // Adds up every line plus 2 for its CR LF, so the text is allocated only once.
  for (const AnsiString& line : FLines) bytes += line.size() + 2;
  AnsiString text;
  text.reserve(bytes);
  for (const AnsiString& line : FLines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

void TStringList::SetText(std::string_view text) {
  // With no NUL, find gives npos and substr keeps the whole text.
  text = text.substr(0, text.find('\0'));
  FLines.clear();
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    FLines.emplace_back(text.substr(pos, end - pos));
    pos = end;
    // Takes CR, then LF, as one break. "a\r\nb\n" gives "a" and "b"; the final LF ends the loop
    // with no empty line.
    if (pos < text.size() && text[pos] == '\r') ++pos;
    if (pos < text.size() && text[pos] == '\n') ++pos;
  }
}

void TStringList::LoadFromStream(TStream& stream) {
  const int64_t left = stream.Size() - stream.Position();
  AnsiString bytes;
  if (left > 0) {
    bytes.resize(size_t(left));
    // Read may deliver fewer bytes than asked, so the buffer is cut to its count.
    bytes.resize(size_t(stream.Read(bytes.data(), left)));
  }
  SetText(bytes);
}

void TStringList::SaveToStream(TStream& stream) const {
  const AnsiString text = Text();
  stream.WriteBuffer(text.data(), int64_t(text.size()));
}

void TStringList::LoadFromFile(const AnsiString& fileName) {
  TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(file);
}

void TStringList::SaveToFile(const AnsiString& fileName) const {
  TFileStream file(fileName, fmCreate);
  SaveToStream(file);
}
