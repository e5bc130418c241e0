#pragma once
// The service's status record, shared by the service main, its control handler and the run
// loop. Where the process does not run as the service, reports go nowhere.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

struct TServiceStatusRecord {
  uint32_t ServiceType = 48;  // the own-process and share-process bits
  uint32_t CurrentState = 0;
  uint32_t ControlsAccepted = 3;  // stop, pause and continue
  uint32_t Win32ExitCode = 0;
  uint32_t ServiceSpecificExitCode = 0;
  uint32_t CheckPoint = 0;
  uint32_t WaitHint = 0;
};

enum : uint32_t {
  kServiceStopped = 1,
  kServiceStartPending = 2,
  kServiceStopPending = 3,
  kServiceRunning = 4,
  kServiceContinuePending = 5,
  kServicePausePending = 6,
  kServicePaused = 7,
};

class TServiceStatus {
 public:
  // Gets the record and the engine's status text (only systemd shows the text).
  using TReporter = std::function<void(const TServiceStatusRecord&, const std::string& statusText)>;

  TServiceStatusRecord Record() const;
  uint32_t CurrentState() const;
  void SetCurrentState(uint32_t state);
  void SetRecord(const TServiceStatusRecord& r);
  void SetStatusText(const std::string& text);
  // Hands the record to the reporter, when the process runs as the service.
  void Report();
  void SetReporter(TReporter r);

 private:
  mutable std::mutex zLock;
  TServiceStatusRecord zRecord;
  std::string zStatusText;
  TReporter zReporter;
};

// The process's one status record.
TServiceStatus& ServiceStatus();
