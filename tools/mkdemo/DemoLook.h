// The demo's drawing kit: words in the game's own font (IPAGothic through
// the program's text service), soft gradients, framed buttons and digit
// cells. The demo's pictures are drawn with it so a player can read them.
#pragma once

#include <cstdint>
#include <string>

#include "tools/mkdemo/DemoPictures.h"

namespace demo {

// Whether the game's font can be had; reason says why not.
bool DemoFontReady(std::string& reason);

// The width in pixels of CP932 text at an em of px pixels (0 without the
// font).
int WordsWidth(const std::string& text, int px);
// Draws CP932 text with the top left of its cell at (x, y), blending the
// glyphs' coverage over the picture; where opaque is set, the inked pixels'
// alpha is raised to their coverage (clipped to the picture).
void DrawWords(TPicture& p, int x, int y, const std::string& text, int px, uint32_t rgb, bool opaque = false);
// The same with a one-pixel dark outline first: readable on any ground.
void DrawOutlinedWords(TPicture& p, int x, int y, const std::string& text, int px, uint32_t rgb, uint32_t outline,
                       bool opaque = false);
// Text centred in the rectangle (shrunk until it fits its width).
void DrawCentredWords(TPicture& p, int left, int top, int w, int h, const std::string& text, int px, uint32_t rgb,
                      bool opaque = false);

// The demo's look of a picture by its name, when the name has one of its
// own (buttons with words, digit strips, letters, backgrounds, the
// character); false leaves p untouched.
bool DrawNamedLook(const ScreenPicture& row, TPicture& p);
// The plain look: every frame a soft vertical gradient of the name's hue
// with a thin lighter rim; alpha as LabelledPicture says.
void DrawPlainLook(const ScreenPicture& row, TPicture& p);

// The text of the name entry's alphabet cell n (0..44), and its cells
// (17x34 each, RGBA) as PNG bytes for cells first .. first + count - 1.
std::string NameCellText(int n);
std::string LetterCells(int first, int count);
TPicture LetterCellsPicture(int first, int count);
// The name entry's background with every grid cell's character.
std::string LetteredNameBack();

}  // namespace demo
