// LV8_DVCmgr: the administrator's window for the DVC search engine's settings and service.
#include <exception>

#include "common/lcFoundation.h"
#include "manager/lvDVCmgrWindow.h"
#include "server/lvStartUp.h"

int main() {
  try {
    TFoundation foundation;  // the manager takes no switches
    // The folder layout opens the log; SvrInfo keeps its defaults (the manager never loads it),
    // so the port it suggests is 16001 + 3.
    TServerStartUp server;
    return RunDVCmgrWindow(TDVCmgrServices::Real());
  } catch (const std::exception& e) {
    ShowDVCmgrStartUpFailure(std::string("LV8_DVCmgr could not start: ") + e.what());
    return 1;
  }
}
