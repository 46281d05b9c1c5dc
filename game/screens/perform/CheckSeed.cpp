/*
 * Reads the check seed from CheckSeed in [VL NET], using kDefaultCheckSeed when the settings file
 * does not open or the value is not a number.
 */
#include "game/screens/perform/CheckSeed.h"

#include "game/shell/records/Settings.h"
#include "rtl/IniFile.h"
#include "rtl/Sysutils.h"

uint32_t ReadCheckSeed(const TIniFile& ini) {
  return uint32_t(StrToIntDef(ini.ReadString("VL NET", "CheckSeed", ""), int32_t(kDefaultCheckSeed)));
}

uint32_t LoadCheckSeed() {
  const TIniFile ini(SettingsPath());
  if (!ini.Opened()) return kDefaultCheckSeed;
  return ReadCheckSeed(ini);
}
