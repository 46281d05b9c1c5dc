// The application object's notifier: exceptions and message boxes. Any
// thread may call it. Each call appends its lines to a ring of the last
// 1000 lines, then hands the message to the installed sink under a mutex.
// The default sink writes UTF-8 to stderr; the display layer installs the
// real message box.
#pragma once

#include <exception>
#include <functional>
#include <vector>

#include "rtl/Sysutils.h"

// Message box flags: buttons in the low nibble, icon in the next.
enum : int {
  mbOK = 0x00,
  mbYesNo = 0x04,
  mbIconError = 0x10,
  mbIconQuestion = 0x20,
  mbIconWarning = 0x30,
};
// Message box results.
enum : int { idOK = 1, idYes = 6, idNo = 7 };

struct TNotifierMessage {
  AnsiString Text;     // CP932
  AnsiString Caption;  // CP932; empty for an exception
  int Flags = mbOK;
  bool IsException = false;
};

// Shows one message and returns the button chosen (idOK, idYes, idNo).
using TNotifierSink = std::function<int(const TNotifierMessage&)>;

class TApplication {
 public:
  void ShowException(const std::exception& e);
  int MessageBox(const AnsiString& text, const AnsiString& caption, int flags);

  // Installs a sink (empty = the default) and returns the previous one.
  TNotifierSink SetSink(TNotifierSink sink);
  // The ring's lines, oldest first (at most 1000).
  std::vector<AnsiString> RecentLines() const;
  void ClearRecentLines();
};

extern TApplication* const Application;
