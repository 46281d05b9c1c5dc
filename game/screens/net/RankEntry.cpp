/*
 * Edits two text fields, an ID and a password, each seen through a window of kColumns characters.
 * Each field stores its text, a scroll count of characters hidden to the left, and a caret column
 * inside the window, so the insertion point is always scroll + caret. The editing calls act on the
 * current field, which SetCurrent, SetText, Tab and ClickLine choose, and Line renders each
 * field's visible slice for the screen.
 */
#include "game/screens/net/RankEntry.h"

#include <string.h>

#include <algorithm>
#include <cstring>

bool TRankEntry::Allowed(char c) {
  const uint8_t b = uint8_t(c);
  // The range test runs first, so NUL never reaches strchr, where it would match the terminator.
  // For example 'a' (97) passes, while space (32) and '"' fail.
  return b >= 33 && b <= 126 && std::strchr("()<>,;:\\\"[]", c) == nullptr;
}

void TRankEntry::SetText(int field, std::string_view text) {
  // SetText also makes the field current, so later keys edit it.
  SetCurrent(field);
  TField& f = Cur();
  f.text.assign(text.substr(0, kMaxChars));
  f.scroll = 0;
  f.caret = 0;
  End();
}

bool TRankEntry::Type(char c) {
  TField& f = Cur();
  if (!Allowed(c) || int(f.text.size()) >= kMaxChars) return false;
  const size_t place = std::min(size_t(f.scroll + f.caret), f.text.size());
  f.text.insert(place, 1, c);
  // The caret moves right until column 25, after which the window scrolls instead. For example,
  // with caret 25 and scroll 4, one more character makes scroll 5.
  if (f.caret < kColumns - 1) ++f.caret;
  else ++f.scroll;
  return true;
}

void TRankEntry::Paste(std::string_view cp932) {
  const std::string_view head = cp932.substr(0, kMaxChars);
  for (size_t i = 0; i < head.size();) {
    const uint8_t b = uint8_t(head[i]);
    if (IsLeadByte(b)) {
      // A lead byte skips itself and its trail byte; a lead byte at index 63 of the cut head just
      // ends the loop.
      i += 2;
    } else {
      if (b < 0x80 && Allowed(char(b))) Type(char(b));
      ++i;
    }
  }
}

void TRankEntry::BackSpace() {
  TField& f = Cur();
  const int place = f.scroll + f.caret;
  if (place <= 0) return;
  f.text.erase(size_t(place - 1), 1);
  // For example, with scroll 20 and caret 1, index 20 is erased, then scroll becomes 12 and caret
  // 8, so the insertion point is 20 and stays at the erased spot.
  if (f.caret > 1 || f.scroll == 0) {
    --f.caret;
  } else {
    // At the window's left edge with text scrolled out: bring up to eight
    // characters back into view.
    const int back = std::min(f.scroll, 8);
    f.scroll -= back;
    f.caret += back - 1;
  }
}

void TRankEntry::Delete() {
  TField& f = Cur();
  const size_t place = size_t(f.scroll + f.caret);
  if (place < f.text.size()) f.text.erase(place, 1);
}

void TRankEntry::Left() {
  TField& f = Cur();
  if (f.scroll + f.caret <= 0) return;
  if (f.caret > 0) --f.caret;
  else --f.scroll;
}

void TRankEntry::Right() {
  TField& f = Cur();
  if (size_t(f.scroll + f.caret) >= f.text.size()) return;
  if (f.caret < kColumns - 1) ++f.caret;
  else ++f.scroll;
}

void TRankEntry::Home() {
  Cur().scroll = 0;
  Cur().caret = 0;
}

void TRankEntry::End() {
  TField& f = Cur();
  const int length = int(f.text.size());
  if (length < kColumns) {
    f.scroll = 0;
    f.caret = length;
  } else {
    // For example, length 40 gives scroll 15 and caret 25, so the insertion point is 40.
    f.scroll = length - (kColumns - 1);
    f.caret = kColumns - 1;
  }
}

void TRankEntry::ClickLine(int field, int x) {
  const int target = field == kPassword ? kPassword : kId;
  if (target != current_) {
    current_ = target;
    return;
  }
  // For example, x = 50 gives 50 / 6 - 6 = 2. Clicks on the label give a negative column and are
  // ignored.
  const int column = x / kCharPixels - kLabelChars;
  if (column < 0) return;
  TField& f = Cur();
  // The third bound stops the caret past the text's end, which keeps scroll + caret within the
  // length.
  f.caret = std::min({column, kColumns - 1, int(f.text.size()) - f.scroll});
}

AnsiString TRankEntry::Line(int field) const {
  const TField& f = Field(field);
  // Shows the characters that remain after the scroll, capped at 26.
  const size_t shown = std::min(f.text.size() - size_t(f.scroll), size_t(kColumns));
  if (field == kPassword) return "Pass: " + AnsiString(shown, '*');
  return "ID:   " + f.text.substr(size_t(f.scroll), shown);
}

void TRankEntry::WipePassword() {
  TField& f = fields_[kPassword];
  // The bytes are overwritten before clear, so the password does not linger in the buffer.
  if (!f.text.empty()) explicit_bzero(f.text.data(), f.text.size());
  f.text.clear();
  f.scroll = 0;
  f.caret = 0;
}
