/*
 * Bridges SDL to the platform Ui. WaitForWork pulls SDL events on the calling thread and offers
 * each one to the presenter first. Anything the presenter declines goes to Translate, which stamps
 * it with the shared clock and queues it as a UiEvent. Another thread can wake a blocked wait
 * through Wake, which posts one custom SDL event guarded by wakePending_. The *Now methods act on
 * the SDL window directly: message box, show and hide, title, full screen, capture, mouse warp and
 * text input. Joysticks opened on hot-plug are kept in opened_ so they can be closed on removal or
 * destruction.
 */
#include "plat/SdlUi.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>

#include "plat/Clipboard.h"
#include "plat/Clock.h"
#include "plat/VirtualKeys.h"

namespace plat {

namespace {

// Size of the logical screen that WarpMouseNow maps into the window; with kLogicalHeight it sets
// the aspect ratio of the letterbox.
constexpr int32_t kLogicalWidth = 640;
constexpr int32_t kLogicalHeight = 480;

// KMOD_SHIFT, KMOD_CTRL, KMOD_ALT and KMOD_GUI each cover both the left and the right key, so
// either side sets the platform flag.
uint32_t Modifiers(uint16_t mod) {
  uint32_t out = 0;
  if (mod & KMOD_SHIFT) out |= kModShift;
  if (mod & KMOD_CTRL) out |= kModCtrl;
  if (mod & KMOD_ALT) out |= kModAlt;
  if (mod & KMOD_GUI) out |= kModGui;
  if (mod & KMOD_CAPS) out |= kModCapsLock;
  if (mod & KMOD_NUM) out |= kModNumLock;
  return out;
}

// The layout codes of VirtualKeys.h are SDL's.
static_assert(key::kF1 == SDLK_F1 && key::kF12 == SDLK_F12 && key::kPrintScreen == SDLK_PRINTSCREEN);
// A mismatch stops the build, which lets Translate pass keysym.sym through unchanged as keyCode.
static_assert(key::kInsert == SDLK_INSERT && key::kHome == SDLK_HOME && key::kPageUp == SDLK_PAGEUP);
static_assert(key::kEnd == SDLK_END && key::kPageDown == SDLK_PAGEDOWN && key::kDelete == SDLK_DELETE);
static_assert(key::kRight == SDLK_RIGHT && key::kLeft == SDLK_LEFT && key::kDown == SDLK_DOWN && key::kUp == SDLK_UP);
static_assert(key::kKpDivide == SDLK_KP_DIVIDE && key::kKpMultiply == SDLK_KP_MULTIPLY);
static_assert(key::kKpMinus == SDLK_KP_MINUS && key::kKpPlus == SDLK_KP_PLUS && key::kKpEnter == SDLK_KP_ENTER);
static_assert(key::kKp1 == SDLK_KP_1 && key::kKp9 == SDLK_KP_9 && key::kKp0 == SDLK_KP_0);
static_assert(key::kKpPeriod == SDLK_KP_PERIOD && key::kLCtrl == SDLK_LCTRL && key::kRCtrl == SDLK_RCTRL);
static_assert(key::kLShift == SDLK_LSHIFT && key::kRShift == SDLK_RSHIFT && key::kLAlt == SDLK_LALT);
static_assert(key::kRAlt == SDLK_RALT && key::kReturn == SDLK_RETURN && key::kEscape == SDLK_ESCAPE);
static_assert(key::kBackspace == SDLK_BACKSPACE && key::kTab == SDLK_TAB && key::kSpace == SDLK_SPACE);

// Clipboard over SDL: text reads go through SDL, while image writes are refused by returning
// false.
class SdlClipboard final : public Clipboard {
 public:
  using Clipboard::Clipboard;

 protected:
  bool SetImageNow(const std::vector<uint8_t>&, int32_t, int32_t) override { return false; }
  std::string GetTextNow() override {
    // SDL returns a string it allocated; it is copied into out and released with SDL_free, and a
    // null result reads as empty text.
    char* text = SDL_GetClipboardText();
    if (text == nullptr) return {};
    std::string out(text);
    SDL_free(text);
    return out;
  }
};

}  // namespace

// Hints only take effect if set before SDL initialises the parts that read them: SDL installs no
// signal handlers, closing the last window posts no SDL_QUIT, and the window is not minimised when
// it loses focus.
void SdlUi::PrepareSdl() {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
}

SdlUi::SdlUi(SdlWindow& window, SdlPresenter& presenter)
    : Ui(&presenter), window_(window), sdlPresenter_(presenter) {
  // SDL_RegisterEvents returns (Uint32)-1 when no user event types remain; Wake then posts
  // nothing.
  wakeEvent_ = SDL_RegisterEvents(1);
  clipboard_ = std::make_unique<SdlClipboard>(*this);
  // Text input starts off; only a focus gain or ApplyTextInputNow turns it on, and only when
  // TextInput() asks for it.
  SDL_StopTextInput();
  // Without joysticks the game plays from the keyboard alone.
  joysticks_ = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
}

SdlUi::~SdlUi() {
  // Every joystick still open is closed before the subsystem is quit, and the subsystem is quit
  // only if the constructor's init succeeded, which keeps SDL's init count balanced.
  for (SDL_Joystick* j : opened_) SDL_JoystickClose(j);
  if (joysticks_) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

DesktopMode SdlUi::Desktop() const { return sdlPresenter_.Desktop(); }

void SdlUi::Wake() {
  // One wake-up in SDL's queue at a time: a burst of posts must not fill
  // it.
  if (wakeEvent_ == static_cast<uint32_t>(-1) || wakePending_.exchange(true)) return;
  SDL_Event e;
  SDL_zero(e);
  e.type = wakeEvent_;
  // If the push fails the flag is cleared, so a later Wake tries again instead of assuming a
  // wake-up is queued.
  if (SDL_PushEvent(&e) != 1) wakePending_.store(false);
}

// Blocks for the first event (with no limit when timeoutMs is negative), then drains everything
// already queued with SDL_PollEvent before returning.
void SdlUi::WaitForWork(int timeoutMs) {
  SDL_Event e;
  int got = timeoutMs < 0 ? SDL_WaitEvent(&e) : SDL_WaitEventTimeout(&e, timeoutMs);
  while (got) {
    // Clearing the flag here lets a Wake posted during the rest of this drain queue a fresh event.
    if (e.type == wakeEvent_) wakePending_.store(false);
    else if (!sdlPresenter_.HandleEvent(e)) Translate(e);
    got = SDL_PollEvent(&e);
  }
}

void SdlUi::Translate(const SDL_Event& e) {
  UiEvent ev;
  // The stamp is the moment this thread translates the event, not SDL's own event timestamp.
  ev.stampNs = GetClock()->NowNs();
  switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      ev.kind = e.type == SDL_KEYDOWN ? UiEventKind::KeyDown : UiEventKind::KeyUp;
      // usage carries the physical scancode, and keyCode carries the layout-dependent keycode.
      ev.usage = e.key.keysym.scancode;
      ev.keyCode = e.key.keysym.sym;
      ev.modifiers = Modifiers(e.key.keysym.mod);
      ev.repeat = e.key.repeat != 0;
      break;
    case SDL_TEXTINPUT:
      ev.kind = UiEventKind::Text;
      // The text field is a fixed array; strnlen bounds the copy by its size even if no terminator
      // is present.
      ev.text.assign(e.text.text, strnlen(e.text.text, sizeof e.text.text));
      break;
    case SDL_MOUSEMOTION:
      ev.kind = UiEventKind::Motion;
      ev.x = e.motion.x;
      ev.y = e.motion.y;
      // Mouse events carry no modifier state, so the current keyboard state is read instead.
      ev.modifiers = Modifiers(SDL_GetModState());
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      ev.kind = e.type == SDL_MOUSEBUTTONDOWN ? UiEventKind::ButtonDown : UiEventKind::ButtonUp;
      ev.x = e.button.x;
      ev.y = e.button.y;
      ev.button = e.button.button;
      ev.clicks = e.button.clicks;
      ev.modifiers = Modifiers(SDL_GetModState());
      break;
    case SDL_MOUSEWHEEL: {
      ev.kind = UiEventKind::Wheel;
      // preciseY keeps fractional scrolls; for a flipped direction the sign is inverted so that
      // positive always means the same way.
      float y = e.wheel.preciseY;
      if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) y = -y;
      ev.wheelY = y;
      // The pointer position comes from MousePosition rather than from the wheel event.
      const MousePoint at = MousePosition();
      ev.x = at.x;
      ev.y = at.y;
      ev.modifiers = Modifiers(SDL_GetModState());
      break;
    }
    case SDL_WINDOWEVENT:
      // Events for other windows are dropped, as are window events not handled below.
      if (SDL_GetWindowFromID(e.window.windowID) != window_.Sdl()) return;
      switch (e.window.event) {
        case SDL_WINDOWEVENT_ENTER:
          ev.kind = UiEventKind::Enter;
          break;
        case SDL_WINDOWEVENT_LEAVE:
          ev.kind = UiEventKind::Leave;
          break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          // Characters come while the window has the focus, unless a game
          // holds the keyboard.
          if (TextInput()) SDL_StartTextInput();
          ev.kind = UiEventKind::FocusGained;
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          // Text input stops on any focus loss whatever TextInput says; a focus gain restarts it.
          SDL_StopTextInput();
          ev.kind = UiEventKind::FocusLost;
          break;
        case SDL_WINDOWEVENT_CLOSE:
          ev.kind = UiEventKind::Close;
          break;
        case SDL_WINDOWEVENT_EXPOSED:
          ev.kind = UiEventKind::Expose;
          break;
        default:
          return;
      }
      break;
    case SDL_QUIT:
      ev.kind = UiEventKind::Terminate;
      break;
    case SDL_JOYDEVICEADDED: {
      // Here which is a device index, while the JoyAdded event and later joystick events carry the
      // instance ID; a failed open queues nothing.
      SDL_Joystick* j = SDL_JoystickOpen(e.jdevice.which);
      if (j == nullptr) return;
      opened_.push_back(j);
      ev.kind = UiEventKind::JoyAdded;
      ev.device = SDL_JoystickInstanceID(j);
      break;
    }
    case SDL_JOYDEVICEREMOVED:
      ev.kind = UiEventKind::JoyRemoved;
      ev.device = e.jdevice.which;
      // Only the first handle with that instance ID is closed, and the break keeps the erased
      // iterator from being used again; JoyRemoved is queued even if no handle matched.
      for (auto it = opened_.begin(); it != opened_.end(); ++it) {
        if (SDL_JoystickInstanceID(*it) != e.jdevice.which) continue;
        SDL_JoystickClose(*it);
        opened_.erase(it);
        break;
      }
      break;
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
      ev.kind = e.type == SDL_JOYBUTTONDOWN ? UiEventKind::JoyButtonDown : UiEventKind::JoyButtonUp;
      ev.device = e.jbutton.which;
      ev.button = e.jbutton.button;
      break;
    default:
      return;
  }
  QueueEvent(std::move(ev));
}

// Text input runs only while the UI wants characters and IsActive holds; in every other case it is
// stopped.
void SdlUi::ApplyTextInputNow() {
  if (TextInput() && IsActive()) SDL_StartTextInput();
  else SDL_StopTextInput();
}

void SdlUi::ServicePresenter() {
  // SDL gives an event no time earlier than when this thread takes it from
  // its queue, and a present may wait a whole refresh for the display: the
  // events are taken just before and just after it, so a key's stamp is
  // late by at most one present.
  WaitForWork(0);
  sdlPresenter_.Service();
  WaitForWork(0);
}

// The button bits choose one or two buttons: Enter selects the first and Escape the second, and
// with a single OK both keys select it. The result is the chosen button's answer id.
int SdlUi::ShowBoxNow(const std::string& text, const std::string& caption, int flags) {
  SDL_MessageBoxButtonData buttons[2];
  int count = 0;
  const int enter = SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
  const int escape = SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
  switch (flags & kBoxButtonsMask) {
    case kBoxOkCancel:
      buttons[0] = {Uint32(enter), kAnswerOk, "OK"};
      buttons[1] = {Uint32(escape), kAnswerCancel, "Cancel"};
      count = 2;
      break;
    case kBoxYesNo:
      buttons[0] = {Uint32(enter), kAnswerYes, "Yes"};
      buttons[1] = {Uint32(escape), kAnswerNo, "No"};
      count = 2;
      break;
    default:
      buttons[0] = {Uint32(enter | escape), kAnswerOk, "OK"};
      count = 1;
      break;
  }
  Uint32 kind = SDL_MESSAGEBOX_INFORMATION;
  switch (flags & kBoxIconMask) {
    case kBoxIconError:
      kind = SDL_MESSAGEBOX_ERROR;
      break;
    case kBoxIconWarning:
      kind = SDL_MESSAGEBOX_WARNING;
      break;
    default:
      break;
  }
  const SDL_MessageBoxData data{kind | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT,
                                window_.Sdl(),
                                caption.c_str(),
                                text.c_str(),
                                count,
                                buttons,
                                nullptr};
  int answer = 0;
  if (SDL_ShowMessageBox(&data, &answer) != 0 || answer <= 0) {
    // No box can be shown (or it was closed without a button): say it on
    // stderr and take the cautious answer.
    std::fprintf(stderr, "%s%s%s\n", caption.c_str(), caption.empty() ? "" : ": ", text.c_str());
    return DefaultBoxAnswer(flags);
  }
  return answer;
}

void SdlUi::ShowWindowNow(bool show) {
  if (show) window_.Show();
  else window_.Hide();
}

void SdlUi::SetTitleNow(const std::string& utf8) {
  // Nothing happens while the window has no SDL handle.
  if (window_.Sdl()) SDL_SetWindowTitle(window_.Sdl(), utf8.c_str());
}

bool SdlUi::SetFullScreenNow(bool on) { return window_.SetFullScreen(on); }

// While capture is on, SDL keeps reporting the mouse after the pointer leaves the window.
void SdlUi::SetCaptureNow(bool on) { SDL_CaptureMouse(on ? SDL_TRUE : SDL_FALSE); }

// Maps logical (x, y) to window pixels. Example: a 1280x800 window gives scale min(2, 1.667) =
// 1.667, left = (1280 - 1066.7) / 2 = 106.7 and top = 0, so (320, 240) lands at (640, 400). The
// int casts truncate toward zero.
void SdlUi::WarpMouseNow(int32_t x, int32_t y) {
  if (!window_.Sdl()) return;
  // The screen is letterboxed into the window at the largest scale that
  // fits.
  int w = 0, h = 0;
  SDL_GetWindowSize(window_.Sdl(), &w, &h);
  // A window that reports no area has nothing to map into, so no warp happens.
  if (w <= 0 || h <= 0) return;
  const double scale = std::min(double(w) / kLogicalWidth, double(h) / kLogicalHeight);
  const double left = (w - kLogicalWidth * scale) / 2;
  const double top = (h - kLogicalHeight * scale) / 2;
  SDL_WarpMouseInWindow(window_.Sdl(), int(left + x * scale), int(top + y * scale));
}

}  // namespace plat
