// The class library's ini-file object: read and write string values by
// section and key in a text file of "[section]" headers and "key=value"
// lines, matching names without regard to ASCII case. The settings file
// goes through it.
//
// The file is read once, whole, when the object is made; writes change the
// lines in memory and UpdateFile (also run by the destructor) replaces the
// file in one atomic step when anything changed. Every line a write does
// not own is kept byte for byte; bytes are CP932 and never converted.
#pragma once

#include <string_view>
#include <vector>

#include "rtl/Sysutils.h"

class TIniFile {
 public:
  // Files larger than this are not read (Opened() is false).
  static constexpr int64_t kMaxFileBytes = 1 << 20;

  // Reads the program file fileName; a missing file reads as empty.
  explicit TIniFile(const AnsiString& fileName);
  // Tag of the constructor over given bytes.
  struct FromBytes {};
  // An object over bytes that writes nowhere (tests and fuzzing).
  TIniFile(FromBytes, std::string_view bytes);
  ~TIniFile();
  TIniFile(const TIniFile&) = delete;
  TIniFile& operator=(const TIniFile&) = delete;

  // False when the file exists but cannot be read or is too large: reads
  // then give their defaults and writes are skipped, so such a file is
  // never replaced by one holding only our keys.
  bool Opened() const { return opened_; }

  // The value of the first matching key in the first matching section;
  // def when there is none.
  AnsiString ReadString(std::string_view section, std::string_view key, const AnsiString& def) const;
  // Sets the value: in the first matching key line, else in a new line
  // after the last non-empty line of the first matching section, else in a
  // new section at the end.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);

  // Stores the text when something changed; false when a store was needed
  // and failed. An object over bytes stores nothing and returns true.
  bool UpdateFile();

  // The text a store would write.
  AnsiString Bytes() const;

 private:
  struct Line {
    AnsiString text;  // without its line end
    AnsiString end;   // "\r\n", "\n", "\r" or "" for a last line without one
  };

  void Parse(std::string_view bytes);
  // The index of the header line of the first section named section, or -1.
  int FindSection(std::string_view section) const;
  // The line after the section starting at header: the next header or the end.
  int SectionEnd(int header) const;
  // The index of the first line of the section holding key, or -1.
  int FindKey(int header, std::string_view key) const;

  AnsiString fileName_;
  bool toFile_ = false;
  bool opened_ = true;
  bool changed_ = false;
  std::vector<Line> lines_;
  // The line end that new lines take.
  AnsiString newLine_ = "\r\n";
};
