/*
 * Builds the process-wide objects in a fixed order, installing each through TProcessWide so the
 * global accessors find it, and Release uninstalls and destroys them in the reverse order.
 * CMDline() and SystemClock() reach the installed parser and clock.
 */
#include "common/lcFoundation.h"

#include "common/lcAppState.h"
#include "common/lcCMDline.h"
#include "common/lcLog.h"
#include "common/lcSystemClock.h"
#include "common/lcSystemInfo.h"
#include "common/lcVersionInfo.h"
#include "common/lcXMLutils.h"

TlcCMDline& CMDline() { return TProcessWide<TlcCMDline>::Get(); }
TClock& SystemClock() { return TProcessWide<TClock>::Get(); }

TFoundation::TFoundation(const TOptions& options) {
  XMLlock();
  try {
    // Both owners are handed over to be filled; Release uninstalls and frees them when set.
    SystemInfoStartUp(zVersionInfo, zAppState);
    zAppLog = std::make_unique<TAppLog>();
    TProcessWide<TAppLog>::Install(zAppLog.get());
    if (options.CommandLineParser) {
      zCMDline = options.Arguments.empty() ? std::make_unique<TlcCMDline>()
                                           : std::make_unique<TlcCMDline>(options.Arguments);
      TProcessWide<TlcCMDline>::Install(zCMDline.get());
    }
    zClock = std::make_unique<TClock>();
    TProcessWide<TClock>::Install(zClock.get());
  } catch (...) {
    Release();  // nothing half-installed stays behind
    throw;
  }
}

TFoundation::~TFoundation() { Release(); }

// Each owner is checked first, so a constructor that failed partway can call this; the clock goes
// first and the version info last.
void TFoundation::Release() {
  if (zClock) TProcessWide<TClock>::Install(nullptr);
  zClock.reset();
  if (zCMDline) TProcessWide<TlcCMDline>::Install(nullptr);
  zCMDline.reset();
  if (zAppLog) TProcessWide<TAppLog>::Install(nullptr);
  zAppLog.reset();
  if (zAppState) TProcessWide<TAppState>::Install(nullptr);
  zAppState.reset();
  if (zVersionInfo) TProcessWide<TVersionInfo>::Install(nullptr);
  zVersionInfo.reset();
}
