// The application object's notifier: exceptions and message boxes. Any
// thread may call it. Each call appends its lines to a ring of the last
// 1000 lines, then hands the message to the installed sink. The sink runs
// without any lock of the notifier, so calls from several threads may run
// at once and a sink may wait for another thread that reports. The default
// sink writes UTF-8 to stderr and, having nobody to ask, answers the
// cautious choice: idNo to a Yes/No box, idCancel to an OK/Cancel box,
// idOK to any other. The window's event loop installs the real message
// box.
#pragma once

#include <exception>
#include <functional>
#include <vector>

#include "rtl/Sysutils.h"

// Message box flags: buttons in the low nibble, icon in the next.
enum : int {
  mbOK = 0x00,
  mbOKCancel = 0x01,
  mbYesNo = 0x04,
  mbIconError = 0x10,
  mbIconQuestion = 0x20,
  mbIconWarning = 0x30,
};
// Message box results.
enum : int { idOK = 1, idCancel = 2, idYes = 6, idNo = 7 };

struct TNotifierMessage {
  AnsiString Text;     // CP932
  AnsiString Caption;  // CP932; empty for an exception
  int Flags = mbOK;
  bool IsException = false;
};

constexpr int kMbButtonsMask = 0x0F;
constexpr int kMbIconMask = 0xF0;

// Shows one message and returns the button chosen (idOK, idCancel, idYes,
// idNo). A sink must not throw; it may be called from several threads at
// once, and may call the notifier again.
using TNotifierSink = std::function<int(const TNotifierMessage&)>;

// The default sink: the message to stderr, and the cautious answer.
int DefaultNotifierSink(const TNotifierMessage& m);

// There is one application object, `Application`; its state lives in the
// source file and outlives every other static object.
class TApplication {
 public:
  // Shows e.what() with the error icon; the message has no caption and
  // IsException set.
  void ShowException(const std::exception& e);
  int MessageBox(const AnsiString& text, const AnsiString& caption, int flags);

  // Installs a sink (empty = the default) and returns the previous one.
  // It waits for the calls of the old sink in progress on other threads,
  // so the old sink is not running once this returns (unless this thread
  // itself is inside it).
  TNotifierSink SetSink(TNotifierSink sink);
  // The ring's lines, oldest first (at most kRecentLineCount). A text is
  // split at CR LF, LF or CR; a final break adds no empty line, and an
  // empty text adds one empty line.
  std::vector<AnsiString> RecentLines() const;
  void ClearRecentLines();

  static constexpr size_t kRecentLineCount = 1000;
};

extern TApplication* const Application;
