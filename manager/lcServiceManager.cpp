#include "manager/lcServiceManager.h"

#include <thread>

using platform::TService;
using platform::TServiceManager;
using platform::TServiceProgress;

namespace {

constexpr uint32_t kStopped = 1, kRunning = 4;

// Only the pending states (start, stop, continue, pause) move on by themselves.
bool Settled(uint32_t state) { return state != 2 && state != 3 && state != 5 && state != 6; }

TServiceWaitClock RealClock(const TServiceWaitClock& given) {
  TServiceWaitClock c = given;
  if (!c.Now) c.Now = [] { return std::chrono::steady_clock::now(); };
  if (!c.Sleep) c.Sleep = [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); };
  return c;
}

}  // namespace

TServiceProgress WaitForServiceState(uint32_t awaited, TServiceProgress status, const TServiceStatusQuery& query,
                                     const TServiceWaitClock& given) {
  const TServiceWaitClock clock = RealClock(given);
  const auto deadline = clock.Now() + kServiceWaitLimit;
  while (status.CurrentState != awaited) {
    // A service that left its pending state for another settled one will not get there.
    if (Settled(status.CurrentState)) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock.Now());
    if (left.count() <= 0) break;
    const uint32_t checkPoint = status.CheckPoint;
    // The hint as reported, in milliseconds; no pause at all for a hint of 0. Only the limit
    // cuts it short.
    const std::chrono::milliseconds hint(status.WaitHint);
    if (hint.count() > 0) clock.Sleep(std::min(hint, left));
    TServiceProgress next;
    if (!query(next)) break;
    status = next;
    if (status.CheckPoint < checkPoint) break;
  }
  return status;
}

std::string ServiceStateText(uint32_t state) {
  switch (state) {
    case 1: return "Stopped";
    case 2: return "Starting";
    case 3: return "Stopping";
    case 4: return "Running";
    case 5: return "Resuming";
    case 6: return "Pausing";
    case 7: return "Paused";
    default: return "Not Installed";
  }
}

uint32_t ServiceGetStatus(const std::string& machine, const std::string& service, std::string& stateText) {
  uint32_t state = 0;
  if (auto manager = TServiceManager::Open(machine, platform::kScManagerConnect)) {
    if (auto s = manager->OpenByName(service, platform::kServiceQueryStatus)) {
      TServiceProgress status;
      if (s->QueryStatus(status)) state = status.CurrentState;
    }
  }
  stateText = ServiceStateText(state);
  return state;
}

bool ServiceIsRunning(const std::string& machine, const std::string& service) {
  std::string text;
  return ServiceGetStatus(machine, service, text) == kRunning;
}

bool ServiceStart(const std::string& machine, const std::string& service) {
  if (ServiceIsRunning(machine, service)) ServiceStop(machine, service);  // a restart; its result is not looked at
  uint32_t state = 0;
  if (auto manager = TServiceManager::Open(machine, platform::kScManagerConnect)) {
    if (auto s = manager->OpenByName(service, platform::kServiceStart | platform::kServiceQueryStatus)) {
      TServiceProgress status;
      if (s->Start() && s->QueryStatus(status)) {
        status = WaitForServiceState(kRunning, status, [&](TServiceProgress& next) { return s->QueryStatus(next); });
        state = status.CurrentState;
      }
    }
  }
  return state == kRunning;
}

bool ServiceStop(const std::string& machine, const std::string& service) {
  uint32_t state = 0;
  if (auto manager = TServiceManager::Open(machine, platform::kScManagerConnect)) {
    if (auto s = manager->OpenByName(service, platform::kServiceStop | platform::kServiceQueryStatus)) {
      TServiceProgress status;  // state 0 until something reports one
      if (s->Control(platform::kControlStop, status)) {
        if (s->QueryStatus(status)) {
          status = WaitForServiceState(kStopped, status, [&](TServiceProgress& next) { return s->QueryStatus(next); });
          state = status.CurrentState;
        }
      } else {
        // A refused stop may still report the service's state: a stopped service answers
        // "stopped", which is what was asked for.
        state = status.CurrentState;
      }
    }
  }
  return state == kStopped;
}
