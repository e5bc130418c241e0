// LV8_DVC: the DVC search engine, its controller and its service installer in one program.
#include <exception>
#include <memory>
#include <string>

#include "common/lcFoundation.h"
#include "common/lcLog.h"
#include "engine/LV8_DVC_DM.h"
#include "platform/PlatformConsole.h"
#include "server/lvStartUp.h"
#include "service/lvEntry.h"

int main() {
  try {
    TFoundation foundation({true, {}});
    // Nothing reaches the log file before the entry knows whether this run is the engine's: a
    // controller's run leaves the engine's file alone.
    AppLog().SetFileSaving(TAppLog::TFileSaving::Held);
    TServerStartUp server;  // the folder layout opens the log; then SvrInfo and Comms
    return RunEntry([] { return std::make_unique<TDMdvc>(); });
  } catch (const std::exception& e) {
    // Start-up itself failed, so there may be no log to write to.
    platform::ConsoleWrite(std::string("LV8_DVC: ") + e.what() + "\n");
    platform::ConsoleFlush();
    return 1;
  }
}
