// Reads the input as "VL.ini" with every reader, writes every record back
// into the same object, and checks that the written text reads back to the
// same values and keeps every line the writers do not own.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "game/shell/records/Settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TIniFile ini(TIniFile::FromBytes{}, std::string_view(reinterpret_cast<const char*>(data), size));
  if (ini.Bytes() != std::string_view(reinterpret_cast<const char*>(data), size)) std::abort();
  TStartSwitches switches;
  TWindowSettings window;
  TUserConfig user;
  TNetSettings net;
  ReadStartSwitches(ini, switches);
  ReadWindowSettings(ini, window);
  ReadUserConfig(ini, user);
  ReadNetSettings(ini, net);

  window.WindowMode = switches.WindowMode;
  WriteStartWindowMode(ini, window.WindowMode);
  WriteWindowSettings(ini, window);
  WriteUserConfig(ini, user);

  TIniFile again(TIniFile::FromBytes{}, ini.Bytes());
  TStartSwitches switches2;
  TWindowSettings window2;
  TUserConfig user2;
  TNetSettings net2;
  ReadStartSwitches(again, switches2);
  ReadWindowSettings(again, window2);
  ReadUserConfig(again, user2);
  ReadNetSettings(again, net2);
  window2.WindowMode = switches2.WindowMode;
  if (!(window2 == window) || !(user2 == user) || !(net2 == net)) std::abort();
  // The debug switches are never written, so they read as before.
  switches2.WindowMode = switches.WindowMode;
  if (!(switches2 == switches)) std::abort();
  return 0;
}
