// The ID and password entry of the online ranking screen: two fields of
// at most 64 characters, each shown through a window of 26 columns after a
// 6-character label, with the caret's column inside that window. The
// screen feeds it keys and clicks and draws the two lines it gives back.
#pragma once

#include <string_view>

#include "rtl/Sysutils.h"

class TRankEntry {
 public:
  static constexpr int kMaxChars = 64;
  static constexpr int kColumns = 26;
  static constexpr int kLabelChars = 6;
  static constexpr int kCharPixels = 6;
  enum { kId = 0, kPassword = 1 };

  // One field. Invariant: 0 <= scroll, 0 <= caret < kColumns and
  // scroll + caret <= text's length.
  struct TField {
    AnsiString text;
    int scroll = 0;
    int caret = 0;
  };

  // Whether a typed character may enter a field: 33..126 but for the
  // characters that would break the server's forms.
  static bool Allowed(char c);

  int Current() const { return current_; }
  void SetCurrent(int field) { current_ = field == kPassword ? kPassword : kId; }
  const TField& Field(int field) const { return fields_[field == kPassword ? 1 : 0]; }
  // Replaces a field's text (cut to kMaxChars) with the caret at its end.
  void SetText(int field, std::string_view text);

  // A typed character at the caret; false when refused.
  bool Type(char c);
  // The clipboard's CP932 text: its first 64 bytes, double-byte
  // characters and other bytes of 128 or more skipped whole, each allowed
  // byte typed in turn.
  void Paste(std::string_view cp932);
  void BackSpace();
  void Delete();
  void Left();
  void Right();
  void Home();
  void End();
  void Tab() { current_ = 1 - current_; }
  // A click at x pixels into the line of a field: the other field's line
  // makes it current; the current one's moves the caret there.
  void ClickLine(int field, int x);

  // "ID:   " and the shown part of the ID; "Pass: " and one '*' for each
  // shown character of the password.
  AnsiString Line(int field) const;

  // Clears the password's bytes.
  void WipePassword();

 private:
  TField& Cur() { return fields_[current_]; }

  TField fields_[2];
  int current_ = kId;
};
