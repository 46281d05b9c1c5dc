// Pictures for the demo data and the screens' tests: tables of picture
// rows written as PNG, BMP or JPEG by their names' extensions, and the
// game window's own pictures. Library writers only, so the demo data
// maker and the test rigs share one copy.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace demo {

// One generated picture: blocks frames of width x height stacked
// vertically (the file is width x height*blocks); rgba files carry an
// alpha plane. A hole (a frame's see-through middle, in every block)
// is clear in the alpha plane; a picture with one always carries it.
// A sheet the screen cuts into parts lists them: each part's frames are
// drawn one under the other from its top-left corner, each a frame of
// its own look, so every part and state looks different. The screen's own
// text area (text drawn over every block) is kept free of labels.
struct ScreenPicture {
  struct Hole {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
  };
  struct Part {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    int frames = 1;
  };
  std::string name;
  int width = 0;
  int height = 0;
  int blocks = 1;
  bool rgba = false;
  Hole hole{};
  std::vector<Part> parts{};
  Hole textArea{};

  bool HasAlpha() const { return rgba || (hole.width > 0 && hole.height > 0); }
  bool InHole(int x, int y) const {
    return x >= hole.left && y >= hole.top && x < hole.left + hole.width && y < hole.top + hole.height;
  }
};

// Pixels top row first, three bytes a pixel in B, G, R order, and an
// alpha byte a pixel.
struct TPicture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bgr;
  std::vector<uint8_t> alpha;
};

// The colour (0xRRGGBB) of frame block of row number row of a table:
// distinct for every row and block.
uint32_t ScreenPictureColour(size_t row, int block);
// Writes the pictures of rows into folder as PNG files, each frame one
// solid colour (ScreenPictureColour) and alpha 255 but in its hole:
// the tests' form.
void WriteScreenPictures(const std::filesystem::path& folder, const std::vector<ScreenPicture>& rows);

// The demo's look of a picture (DemoLook.h): its own drawing where the
// name has one (buttons with their words in every state, digit and letter
// strips, the key letters and notes, backgrounds, the character), else a
// soft gradient of the name's hue with a rim. Where the look leaves the
// alpha, it is 255 inside an inset of 2 pixels and 0 outside it (all 255
// for pictures without alpha or frames under 8 pixels); the hole is clear
// in every frame. A sheet with parts and no look of its own is clear but
// for its parts, each frame of part p labelled "p:f" in the 5x7 font.
TPicture LabelledPicture(const ScreenPicture& row);
// The flat colour (0xRRGGBB) of frame block of the picture named name in
// the demo's look.
uint32_t FrameColour(const std::string& name, int block);
// Draws text in the 5x7 font (ASCII; lower case as upper case, anything
// else a box) with its top-left at (x, y), clipped to the picture.
void DrawText5x7(TPicture& picture, int x, int y, const std::string& text, uint32_t rgb);

// The picture as file bytes by the extension of name: ".png" (RGB, or
// RGBA when withAlpha), ".bmp" (24-bit), ".jpg" (quality 90), ".lzh" (the
// scrambled raw form under the game's key). Empty for any other
// extension or on failure.
std::string EncodePicture(const std::string& name, const TPicture& picture, bool withAlpha);

// The rows in the demo's look, as files by name.
std::vector<std::pair<std::string, std::string>> DemoPictures(const std::vector<ScreenPicture>& rows);

// The game window's pictures: "Cursor.png" (256x32 RGBA, eight 32x32
// cells), "Wait.bmp" (240x352, the 44-row title and eleven 28-row frames)
// and the two capture stamps "Cap_Logo.png" and "Cap_Copy.png".
std::vector<std::pair<std::string, std::string>> ShellPictureFiles();
// Writes them into folder.
void WriteShellPictures(const std::filesystem::path& folder);

// Writes bytes to path; false when the file cannot be written.
bool WriteBytes(const std::filesystem::path& path, const std::string& bytes);

}  // namespace demo
