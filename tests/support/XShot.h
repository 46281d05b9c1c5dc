// Reading a window's pixels back from the X server, and saving them as a
// PNG file for a person to look at. Kept apart from the tests so the X11
// headers and their macros reach no other file.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct SDL_Window;

namespace xshot {

// Pixels as 0x00RRGGBB, rows top to bottom.
struct Image {
  int width = 0, height = 0;
  std::vector<uint32_t> rgb;
  uint32_t At(int x, int y) const { return rgb[size_t(y) * size_t(width) + size_t(x)]; }
};

// A connection of our own to the X server named by DISPLAY.
class XServer {
 public:
  XServer();
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;
  bool Open() const { return display_ != nullptr; }
  // A virtual X server runs no window manager, so nothing would answer a
  // window's request for full screen. From now on the connection watches
  // for those requests; AnswerWindowManagerRequests does what a window
  // manager does with them: a window that asks for full screen covers the
  // screen and carries the full-screen state, one that asks to leave it
  // gets its old place back. Returns the number of requests answered.
  void WatchWindowManagerRequests();
  int AnswerWindowManagerRequests();
  // The size of the default screen.
  bool ScreenSize(int& width, int& height) const;
  // The window's size as the server has it now.
  bool Size(unsigned long window, int& width, int& height);
  // The window's whole content; false when the server refuses (the window
  // is not mapped yet, or not on screen) or the visual is not 8 bits a
  // channel. error says why.
  bool Read(unsigned long window, Image& out, std::string& error);
  // The size range the window asks window managers to keep (its normal
  // size hints); false when it sets none.
  bool SizeHints(unsigned long window, int& minWidth, int& minHeight, int& maxWidth, int& maxHeight);
  // The top-level windows whose UTF-8 title (_NET_WM_NAME, else WM_NAME)
  // is title, at any depth below the root; also those of other clients.
  std::vector<unsigned long> FindWindows(const std::string& title);
  // A person's hand, through the XTest extension: moves the pointer onto
  // the window's point (x, y); Click then presses and releases the first
  // button there. False when the server has no XTest or the window is
  // gone.
  bool MovePointer(unsigned long window, int x, int y);
  bool Click(unsigned long window, int x, int y);

 private:
  struct Place {
    int x, y, width, height;
  };
  void* display_ = nullptr;
  std::map<unsigned long, Place> windowed_;
};

// The X window behind an SDL window, 0 when it is not an X11 one.
unsigned long X11WindowOf(SDL_Window* window);

// Writes an 8-bit RGB PNG file.
bool SavePng(const std::string& path, const Image& image);

}  // namespace xshot
