#pragma once
// The process's side of being a service: handing the main thread to the service manager's
// dispatcher, receiving its controls and reporting the service's status. On Windows these are
// the service dispatcher, the control handler and SetServiceStatus. On Linux systemd starts the
// process as the service itself: a stop arrives as SIGTERM (delivered to the handler as the stop
// control on the dispatcher's thread) and the status goes to systemd as notify datagrams when
// NOTIFY_SOCKET is set.
#include <cstdint>
#include <functional>
#include <string>

namespace platform {

// The seven members of a status report, in the Windows numbering.
struct TServiceStatusReport {
  uint32_t ServiceType = 0;
  uint32_t CurrentState = 0;
  uint32_t ControlsAccepted = 0;
  uint32_t Win32ExitCode = 0;
  uint32_t ServiceSpecificExitCode = 0;
  uint32_t CheckPoint = 0;
  uint32_t WaitHint = 0;
};

// Neither may throw: they are called from the system, and an exception that reached it would
// end the process. The layer still catches anything that escapes, as a last guard.
using TServiceMainProc = std::function<void()>;
using TServiceControlProc = std::function<void(uint32_t control)>;

// Runs the dispatcher on the calling thread: serviceMain runs on a thread of its own, controls
// arrive on this one. Returns once the service has stopped and serviceMain has returned. False,
// with the OS error set, when the dispatcher cannot start (on Windows, a process that the
// service manager did not start).
bool RunServiceDispatcher(const std::string& serviceName, TServiceMainProc serviceMain);

// True for the error of a dispatcher that found no service manager waiting for this process:
// the process was started some other way (from a console by the service's own account).
bool NotStartedAsService(uint32_t osError);

// From the service main: registers the handler of the service manager's controls.
bool RegisterServiceControlHandler(const std::string& serviceName, TServiceControlProc handler);

// Reports the status. statusText is the engine's own status, which only systemd shows.
bool ReportServiceStatus(const TServiceStatusReport& status, const std::string& statusText);

}  // namespace platform
