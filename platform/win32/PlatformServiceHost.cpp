#include "platform/PlatformServiceHost.h"

#include "platform/win32/WinHeaders.h"

namespace platform {

namespace {

// The service API passes no context to its callbacks, so they find theirs here. One service
// per process.
TServiceMainProc gServiceMain;
TServiceControlProc gControl;
SERVICE_STATUS_HANDLE gStatusHandle = nullptr;
HANDLE gMainReturned = nullptr;

void WINAPI ServiceMainTrampoline(DWORD, LPWSTR*) noexcept {
  try {
    if (gServiceMain) gServiceMain();
  } catch (...) {
  }
  SetEvent(gMainReturned);
}

void WINAPI ControlTrampoline(DWORD control) noexcept {
  try {
    if (gControl) gControl(control);
  } catch (...) {
  }
}

}  // namespace

bool RunServiceDispatcher(const std::string& serviceName, TServiceMainProc serviceMain) {
  std::wstring name = win32::Widen(serviceName);
  SERVICE_TABLE_ENTRYW table[] = {{name.data(), ServiceMainTrampoline}, {nullptr, nullptr}};
  win32::THandle returned(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!returned) return false;
  gMainReturned = returned.get();
  gServiceMain = std::move(serviceMain);
  const BOOL ok = StartServiceCtrlDispatcherW(table);
  const DWORD error = GetLastError();
  // The dispatcher returns as soon as the stopped state is reported, which may be before the
  // service main has returned; what it uses must outlive it.
  // A service main that does not return in time is left its callbacks rather than freed under it.
  if (!ok || WaitForSingleObject(returned.get(), 10000) == WAIT_OBJECT_0) {
    gServiceMain = nullptr;
    gControl = nullptr;
    gStatusHandle = nullptr;
    gMainReturned = nullptr;
  } else {
    returned.release();
  }
  SetLastError(error);
  return ok != 0;
}

bool NotStartedAsService(uint32_t osError) { return osError == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT; }

bool RegisterServiceControlHandler(const std::string& serviceName, TServiceControlProc handler) {
  gControl = std::move(handler);
  gStatusHandle = RegisterServiceCtrlHandlerW(win32::Widen(serviceName).c_str(), ControlTrampoline);
  return gStatusHandle != nullptr;
}

bool ReportServiceStatus(const TServiceStatusReport& r, const std::string& /*statusText*/) {
  if (!gStatusHandle) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  SERVICE_STATUS s{r.ServiceType, r.CurrentState, r.ControlsAccepted, r.Win32ExitCode,
                   r.ServiceSpecificExitCode, r.CheckPoint, r.WaitHint};
  return SetServiceStatus(gStatusHandle, &s) != 0;
}

}  // namespace platform
