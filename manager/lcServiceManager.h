#pragma once
// The manager's service control helpers: a service's state as a code and a text, and stopping
// and starting it with waits on its progress. Each call opens the service manager and the
// service, does its work and closes both again; none raises an error or keeps state, and a
// failure shows only in the result.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/PlatformServiceControl.h"

// Every wait of ServiceStart and ServiceStop ends after this at the latest. A service that
// behaves reaches the awaited state long before; the limit only ends the wait for one that
// stays pending with a check-point that never falls.
inline constexpr std::chrono::seconds kServiceWaitLimit{60};

// The state code (0 when nothing could be queried) and its text ("Running", "Stopped" …,
// "Not Installed" for 0 and any other value).
uint32_t ServiceGetStatus(const std::string& machine, const std::string& service, std::string& stateText);
std::string ServiceStateText(uint32_t state);
bool ServiceIsRunning(const std::string& machine, const std::string& service);
// Stops a running service first, starts it and waits for it to run; true when it runs.
bool ServiceStart(const std::string& machine, const std::string& service);
// Sends the stop control and waits for the service to stop; true when it has stopped.
bool ServiceStop(const std::string& machine, const std::string& service);

// The wait of ServiceStart and ServiceStop: from the first status, while the state is not the
// awaited one, sleep for the wait hint and query again; end when a query fails, the
// check-point falls, the service settles in another state (stopped, running or paused) or the
// limit has passed. Gives the last status obtained. The clock is the test's to replace.
struct TServiceWaitClock {
  std::function<std::chrono::steady_clock::time_point()> Now;
  std::function<void(std::chrono::milliseconds)> Sleep;
};
using TServiceStatusQuery = std::function<bool(platform::TServiceProgress&)>;
platform::TServiceProgress WaitForServiceState(uint32_t awaited, platform::TServiceProgress status,
                                               const TServiceStatusQuery& query, const TServiceWaitClock& clock = {});
