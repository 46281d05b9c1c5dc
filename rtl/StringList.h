// The class library's string list: an indexed list of CP932 lines that
// splits text into lines and joins them again. Serves the CSV reader, the
// error log and the game's line lists.
#pragma once

#include <string_view>
#include <vector>

#include "rtl/Object.h"
#include "rtl/Streams.h"
#include "rtl/Sysutils.h"

class TStringList : public TObject {
 public:
  int Count() const { return int(FLines.size()); }

  // Appends s and returns its index.
  int Add(const AnsiString& s);
  // Puts s before index; index == Count() appends.
  void Insert(int index, const AnsiString& s);
  void Delete(int index);
  void Clear() { FLines.clear(); }

  // Line index; an index outside 0 .. Count() - 1 raises EListError.
  const AnsiString& Strings(int index) const;
  AnsiString& Strings(int index);
  const AnsiString& operator[](int index) const { return Strings(index); }
  AnsiString& operator[](int index) { return Strings(index); }

  // Every line followed by CR LF.
  AnsiString Text() const;
  // Replaces the lines with those of text. A line ends at CR LF, LF or CR;
  // the break after the last line adds no empty line; a NUL ends the text.
  void SetText(std::string_view text);

  // SetText of the stream's bytes from its position to its end.
  void LoadFromStream(TStream& stream);
  // Writes Text() at the stream's position.
  void SaveToStream(TStream& stream) const;
  void LoadFromFile(const AnsiString& fileName);
  void SaveToFile(const AnsiString& fileName) const;

 private:
  void CheckIndex(int index, int limit) const;

  std::vector<AnsiString> FLines;
};
