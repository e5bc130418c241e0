/*
 * Keeps the status record, status text and reporter behind one mutex, so the service main, the
 * control handler and the run loop can share them. Report copies all three under the lock and then
 * calls the reporter outside it.
 */
#include "service/lvServiceStatus.h"

TServiceStatusRecord TServiceStatus::Record() const {
  std::lock_guard lock(zLock);
  return zRecord;
}

uint32_t TServiceStatus::CurrentState() const {
  std::lock_guard lock(zLock);
  return zRecord.CurrentState;
}

void TServiceStatus::SetCurrentState(uint32_t state) {
  std::lock_guard lock(zLock);
  zRecord.CurrentState = state;
}

void TServiceStatus::SetRecord(const TServiceStatusRecord& r) {
  std::lock_guard lock(zLock);
  zRecord = r;
}

void TServiceStatus::SetStatusText(const std::string& text) {
  std::lock_guard lock(zLock);
  zStatusText = text;
}

void TServiceStatus::SetReporter(TReporter r) {
  std::lock_guard lock(zLock);
  zReporter = std::move(r);
}

void TServiceStatus::Report() {
  TReporter reporter;
  TServiceStatusRecord record;
  std::string text;
  {
    std::lock_guard lock(zLock);
    reporter = zReporter;
    record = zRecord;
    text = zStatusText;
  }
  // The lock is already released here, so a reporter that calls back into this object cannot
  // deadlock on the non-recursive mutex.
  if (reporter) reporter(record, text);
}

TServiceStatus& ServiceStatus() {
  // A function-local static is built once, on first call, with thread-safe initialisation.
  static TServiceStatus status;
  return status;
}
