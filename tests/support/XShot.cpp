/*
 * Gives tests their own X server connection for reading a window's pixels, size and normal size
 * hints, finding windows by title, faking pointer moves and clicks through XTest, and answering
 * full-screen requests as a window manager would; it also writes images as PNG. Each request that
 * may fail runs inside an ErrorTrap, which swaps in a handler that records the last error code and
 * restores the old one when the trap ends. Every XServer method returns false, 0 or an empty list
 * when DISPLAY gave no connection. AnswerWindowManagerRequests only sees requests after
 * WatchWindowManagerRequests, and windowed_ keeps each full-screen window's old place until it
 * leaves full screen.
 */
#include "tests/support/XShot.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace xshot {
namespace {

// X reports errors through a process-wide handler; the default one ends
// the process. Ours records the code while a request of ours runs.
int lastError = 0;
// Keeps only the latest code and returns 0 so Xlib goes on; every trap shares lastError.
int Record(::Display*, XErrorEvent* e) {
  lastError = e->error_code;
  return 0;
}

class ErrorTrap {
 public:
  explicit ErrorTrap(::Display* d) : display_(d) {
    // Syncing before clearing makes errors from earlier requests arrive now, under the old
    // handler, so they are not counted as ours.
    XSync(display_, False);
    lastError = 0;
    old_ = XSetErrorHandler(Record);
  }
  ~ErrorTrap() { XSetErrorHandler(old_); }
  // Waits for the server's answers, then tells whether one was an error.
  int Error() {
    // Xlib buffers requests, and their errors only come back after this round trip, so a check
    // without it could miss them.
    XSync(display_, False);
    return lastError;
  }

 private:
  ::Display* display_;
  int (*old_)(::Display*, XErrorEvent*);
};

::Display* Dpy(void* d) { return static_cast<::Display*>(d); }

}  // namespace

XServer::XServer() {
  const char* name = std::getenv("DISPLAY");
  // An unset or empty DISPLAY leaves display_ null, so Open() is false.
  if (name && *name) display_ = XOpenDisplay(name);
}

XServer::~XServer() {
  if (display_) XCloseDisplay(Dpy(display_));
}

void XServer::WatchWindowManagerRequests() {
  if (!display_) return;
  ::Display* d = Dpy(display_);
  // Selecting substructure events on the root makes client messages sent to the root with that
  // mask reach this connection.
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  // Syncing puts the selection in place before the caller makes any window.
  XSync(d, False);
}

int XServer::AnswerWindowManagerRequests() {
  if (!display_) return 0;
  ::Display* d = Dpy(display_);
  Atom state = XInternAtom(d, "_NET_WM_STATE", False);
  Atom full = XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False);
  int answered = 0;
  ErrorTrap trap(d);
  while (XPending(d)) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type != ClientMessage || e.xclient.message_type != state || e.xclient.format != 32) continue;
    // The two property slots of the message are l[1] and l[2]; full screen named in either one
    // counts.
    if (Atom(e.xclient.data.l[1]) != full && Atom(e.xclient.data.l[2]) != full) continue;
    ::Window w = e.xclient.window;
    long action = e.xclient.data.l[0];  // 0 remove, 1 add, 2 toggle
    bool isFull = windowed_.count(w) != 0;
    // Action 2 on a window not in windowed_ gives on = true; action 0 gives false.
    bool on = action == 2 ? !isFull : action == 1;
    // A request that changes nothing, such as an add for a window already full, still counts as
    // answered.
    if (on && !isFull) {
      XWindowAttributes a{};
      ::Window child;
      int x = 0, y = 0;
      // A window that is already gone is skipped and not counted.
      if (!XGetWindowAttributes(d, w, &a)) continue;
      // The position is taken relative to the root, so it can be restored with XMoveResizeWindow
      // later.
      XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
      windowed_[w] = Place{x, y, a.width, a.height};
      int sw = 0, sh = 0;
      ScreenSize(sw, sh);
      XMoveResizeWindow(d, w, 0, 0, unsigned(sw), unsigned(sh));
      // Replaces the whole state property with the single full-screen atom.
      XChangeProperty(d, w, state, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&full), 1);
    } else if (!on && isFull) {
      Place p = windowed_[w];
      windowed_.erase(w);
      XMoveResizeWindow(d, w, p.x, p.y, unsigned(p.width), unsigned(p.height));
      XDeleteProperty(d, w, state);
    }
    ++answered;
  }
  // Only syncs so errors from windows destroyed meanwhile are absorbed; the code is ignored.
  trap.Error();
  return answered;
}

bool XServer::ScreenSize(int& width, int& height) const {
  if (!display_) return false;
  width = DisplayWidth(Dpy(display_), DefaultScreen(Dpy(display_)));
  height = DisplayHeight(Dpy(display_), DefaultScreen(Dpy(display_)));
  return true;
}

bool XServer::Size(unsigned long window, int& width, int& height) {
  if (!display_) return false;
  ErrorTrap trap(Dpy(display_));
  XWindowAttributes a{};
  Status ok = XGetWindowAttributes(Dpy(display_), window, &a);
  // A zero Status and an error code from the server both give false.
  if (trap.Error() || !ok) return false;
  width = a.width;
  height = a.height;
  return true;
}

bool XServer::Read(unsigned long window, Image& out, std::string& error) {
  int w = 0, h = 0;
  if (!Size(window, w, h)) {
    // lastError still holds what Size's trap recorded.
    error = "no such window " + std::to_string(window) + ", X error " + std::to_string(lastError);
    return false;
  }
  ErrorTrap trap(Dpy(display_));
  // Asks for the whole window from its origin, all planes, as a ZPixmap.
  XImage* raw = XGetImage(Dpy(display_), window, 0, 0, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
  int code = trap.Error();
  if (!raw || code) {
    if (raw) XDestroyImage(raw);
    error = "XGetImage refused, X error " + std::to_string(code);
    return false;
  }
  // From here the image is freed on every return.
  std::unique_ptr<XImage, int (*)(XImage*)> image(raw, [](XImage* i) { return XDestroyImage(i); });
  // Only these masks are accepted, so each pixel value is already laid out as 0x00RRGGBB.
  if (image->red_mask != 0xFF0000 || image->green_mask != 0xFF00 || image->blue_mask != 0xFF) {
    char text[96];
    std::snprintf(text, sizeof text, "visual masks %lx %lx %lx, not 8 bits a channel", image->red_mask,
                  image->green_mask, image->blue_mask);
    error = text;
    return false;
  }
  out.width = w;
  out.height = h;
  out.rgb.resize(size_t(w) * size_t(h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      out.rgb[size_t(y) * size_t(w) + size_t(x)] = uint32_t(XGetPixel(image.get(), x, y)) & 0xFFFFFF;
  return true;
}

bool XServer::SizeHints(unsigned long window, int& minWidth, int& minHeight, int& maxWidth, int& maxHeight) {
  if (!display_) return false;
  ErrorTrap trap(Dpy(display_));
  XSizeHints hints{};
  long supplied = 0;
  Status ok = XGetWMNormalHints(Dpy(display_), window, &hints, &supplied);
  // Both the minimum and the maximum flag must be set; either alone gives false.
  if (trap.Error() || !ok || (hints.flags & (PMinSize | PMaxSize)) != (PMinSize | PMaxSize)) return false;
  minWidth = hints.min_width;
  minHeight = hints.min_height;
  maxWidth = hints.max_width;
  maxHeight = hints.max_height;
  return true;
}

std::vector<unsigned long> XServer::FindWindows(const std::string& title) {
  std::vector<unsigned long> found;
  if (!display_) return found;
  ::Display* d = Dpy(display_);
  ErrorTrap trap(d);
  const Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  // The window's title, or empty.
  auto titleOf = [&](::Window w) {
    std::string out;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length is counted in 32-bit units, so at most 4096 bytes of title are read, and only a
    // UTF8_STRING type with 8-bit format is taken.
    if (XGetWindowProperty(d, w, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success &&
        data != nullptr) {
      if (type == utf8 && format == 8) out.assign(reinterpret_cast<char*>(data), count);
      XFree(data);
    }
    // Falls back to WM_NAME when _NET_WM_NAME is missing or empty.
    if (out.empty()) {
      char* name = nullptr;
      if (XFetchName(d, w, &name) && name != nullptr) {
        out = name;
        XFree(name);
      }
    }
    return out;
  };
  // Depth-first walk on an explicit stack; the root itself is never tested against the title.
  std::vector<::Window> pending{DefaultRootWindow(d)};
  while (!pending.empty()) {
    ::Window w = pending.back();
    pending.pop_back();
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    // A window destroyed since it was listed is skipped.
    if (!XQueryTree(d, w, &root, &parent, &children, &count)) continue;
    for (unsigned i = 0; i < count; ++i) {
      // A match is still descended into, so windows with the same title nested inside it are found
      // as well.
      if (titleOf(children[i]) == title) found.push_back(children[i]);
      pending.push_back(children[i]);
    }
    if (children != nullptr) XFree(children);
  }
  trap.Error();
  return found;
}

bool XServer::MovePointer(unsigned long window, int x, int y) {
  if (!display_) return false;
  ::Display* d = Dpy(display_);
  int event = 0, error = 0, major = 0, minor = 0;
  // Without XTest, nothing is sent.
  if (!XTestQueryExtension(d, &event, &error, &major, &minor)) return false;
  ErrorTrap trap(d);
  int rootX = 0, rootY = 0;
  ::Window child = 0;
  // Turns the window point (x, y) into root coordinates, which the fake motion event needs.
  const bool placed = XTranslateCoordinates(d, window, DefaultRootWindow(d), x, y, &rootX, &rootY, &child);
  if (trap.Error() || !placed) return false;
  XTestFakeMotionEvent(d, DefaultScreen(d), rootX, rootY, CurrentTime);
  return trap.Error() == 0;
}

bool XServer::Click(unsigned long window, int x, int y) {
  // MovePointer has already checked display_, so d is not null below.
  if (!MovePointer(window, x, y)) return false;
  ::Display* d = Dpy(display_);
  ErrorTrap trap(d);
  // Button 1 is pressed and released at once, in that order.
  XTestFakeButtonEvent(d, 1, True, CurrentTime);
  XTestFakeButtonEvent(d, 1, False, CurrentTime);
  return trap.Error() == 0;
}

unsigned long X11WindowOf(SDL_Window* window) {
  SDL_SysWMinfo info;
  // SDL fills the info only when its version field is set first.
  SDL_VERSION(&info.version);
  // A null window, a failed query or a non-X11 subsystem all give 0.
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
  return info.info.x11.window;
}

bool SavePng(const std::string& path, const Image& image) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // One row buffer, three bytes a pixel, reused for each row.
  std::vector<uint8_t> row(size_t(image.width) * 3);
  bool ok = false;
  // On a libpng error, setjmp returns a nonzero value, the body is skipped and ok stays false.
  if (png && info && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x) {
        uint32_t p = image.At(x, y);
        // Unpacks 0x00RRGGBB into R, G, B bytes, for example 0x336699 into 0x33, 0x66, 0x99.
        row[size_t(x) * 3] = uint8_t(p >> 16);
        row[size_t(x) * 3 + 1] = uint8_t(p >> 8);
        row[size_t(x) * 3 + 2] = uint8_t(p);
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    ok = true;
  }
  png_destroy_write_struct(&png, info ? &info : nullptr);
  // The file is closed on every path, and a failed close also gives false.
  return std::fclose(f) == 0 && ok;
}

}  // namespace xshot
