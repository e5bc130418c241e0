#include "service/lvRunEngine.h"

#include <chrono>
#include <exception>
#include <thread>

#include "common/lcConsoleUtils.h"
#include "common/lcFormatSettings.h"
#include "common/lcLog.h"
#include "common/lcMessages.h"
#include "platform/PlatformTime.h"
#include "server/lvComms.h"
#include "service/lvServiceStatus.h"

namespace {
std::string Today() {
  platform::TLocalTime t = platform::LocalNow();
  return FormatShortDate(t.Year, t.Month, t.Day);
}

// The library-server client's connectivity check runs inside a timer tick of this loop and can
// wait for many minutes between its passes. While the loop runs, those waits ask the block
// whether a stop has been requested (by a controller, or by the service manager through the
// control handler), so the engine stops within a moment at any time.
class TStopCheckScope {
 public:
  explicit TStopCheckScope(TStatusBlockLink& block) : zOn(TProcessWide<TLVcomms>::Installed()) {
    if (zOn) Comms().SetStopCheck([&block] { return block.StopRequested(); });
  }
  ~TStopCheckScope() {
    if (zOn) Comms().SetStopCheck(nullptr);
  }
  TStopCheckScope(const TStopCheckScope&) = delete;
  TStopCheckScope& operator=(const TStopCheckScope&) = delete;

 private:
  bool zOn;
};
}  // namespace

void RunEngine(TStatusBlockLink& block, TStatusBlock& image, const TModuleFactory& createModule) {
  TStopCheckScope stopCheck(block);
  std::unique_ptr<TRunLoopModule> module;
  try {
    module = createModule();
    module->ResetStatus();
    AppLog().Log(2, std::string("LV8_DVCservice ") + "started " + Today());
    // The flags are left alone: a stop, pause or reset set since the block was made stands.
    block.WriteIdentity(image);

    auto queue = TMessageQueue::Current();
    uint8_t lastReset = 0;
    std::string text;
    while (!image.Stop) {
      module->Status(text);
      image.SetStatusText(text);
      block.WriteStatusText(image);
      ServiceStatus().SetStatusText(text);

      std::this_thread::sleep_for(std::chrono::milliseconds(100));

      const TStatusBlock seen = block.Read();
      image.Stop = seen.Stop;
      TServiceStatus& svc = ServiceStatus();
      if ((seen.Paused != 0) != module->Pause()) {
        module->SetPause(seen.Paused != 0);
        svc.SetCurrentState(seen.Paused ? kServicePaused : kServiceRunning);
      }
      if (seen.Paused == 1 && svc.CurrentState() == kServicePausePending) svc.SetCurrentState(kServicePaused);
      if (seen.Paused == 0 && svc.CurrentState() == kServiceContinuePending) svc.SetCurrentState(kServiceRunning);
      svc.Report();
      if (seen.ResetCount != lastReset) {
        lastReset = seen.ResetCount;
        module->ResetStatus();
      }

      TMessage m;
      if (queue->Peek(m)) {
        if (image.Stop || m.Msg == WM_QUIT) image.Stop = 1;
        else queue->Dispatch(m);
      }
    }
    try {
      module->ShutDown();
      module->LogServiceStatus();
    } catch (...) {
    }
    module->LogAlert(2, std::string("LV8_DVCservice ") + "stopped " + Today());
  } catch (const std::exception& e) {
    try {
      if (module) module->LogAlert(0, e.what());
      else ConsoleWriteLn(e.what());  // what the data module's LogAlert would have done
    } catch (...) {
    }
  }
  module.reset();  // stops the HTTP server
}
