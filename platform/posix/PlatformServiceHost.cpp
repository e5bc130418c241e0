#include "platform/PlatformServiceHost.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

namespace platform {

namespace {

// The service main tells the waiting dispatcher thread that it has returned with this signal.
constexpr int kMainReturnedSignal = SIGUSR1;

std::mutex gLock;
TServiceControlProc gControl;
bool gStopWaiting = false;  // a stop that came before the handler was registered
std::string gLastStatus;  // the last status line sent, so that an unchanged status is not resent
bool gReadySent = false;
bool gStoppingSent = false;

void DeliverControl(uint32_t control) noexcept {
  TServiceControlProc handler;
  {
    std::lock_guard lock(gLock);
    handler = gControl;
    if (!handler && control == 1) gStopWaiting = true;
  }
  try {
    if (handler) handler(control);
  } catch (...) {
  }
}

bool SendNotice(const std::string& text) {
  const char* where = std::getenv("NOTIFY_SOCKET");
  if (!where || !*where) return true;  // not started by systemd as a notify service
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const size_t len = std::strlen(where);
  if (len >= sizeof addr.sun_path || (where[0] != '/' && where[0] != '@')) {
    errno = EINVAL;
    return false;
  }
  std::memcpy(addr.sun_path, where, len);
  if (where[0] == '@') addr.sun_path[0] = '\0';  // an abstract socket
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const socklen_t size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + len);
  ssize_t sent = sendto(fd, text.data(), text.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&addr), size);
  int e = errno;
  close(fd);
  errno = e;
  return sent == static_cast<ssize_t>(text.size());
}

std::string StateWord(uint32_t state) {
  switch (state) {
    case 1: return "Stopped";
    case 2: return "Starting";
    case 3: return "Stopping";
    case 5: return "Resuming";
    case 6: return "Pausing";
    case 7: return "Paused";
    default: return "Running";
  }
}

}  // namespace

bool RunServiceDispatcher(const std::string& /*serviceName*/, TServiceMainProc serviceMain) {
  // Every thread, the service main's and those it starts, inherits this mask, so the stop
  // signals reach only the sigwait below and are handled on this thread, as the Windows
  // dispatcher's thread handles controls.
  sigset_t waited, previous;
  sigemptyset(&waited);
  for (int s : {SIGTERM, SIGINT, kMainReturnedSignal}) sigaddset(&waited, s);
  if (int e = pthread_sigmask(SIG_BLOCK, &waited, &previous); e != 0) {
    errno = e;
    return false;
  }
  {
    std::lock_guard lock(gLock);
    gStopWaiting = false;
    gReadySent = false;
    gStoppingSent = false;
    gLastStatus.clear();
  }
  const pthread_t dispatcher = pthread_self();
  std::atomic<bool> returned{false};
  std::thread main;
  try {
    main = std::thread([&] {
      try {
        serviceMain();
      } catch (...) {
      }
      returned = true;
      pthread_kill(dispatcher, kMainReturnedSignal);
    });
  } catch (const std::system_error& e) {
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = e.code().value();
    return false;
  }
  for (;;) {
    int sig = 0;
    if (sigwait(&waited, &sig) != 0) continue;
    if (sig == kMainReturnedSignal) {
      if (returned) break;
      continue;  // not ours
    }
    DeliverControl(1);  // SIGTERM from systemd's stop, or an interrupt: both ask the service to stop
  }
  main.join();
  // Stop signals that came too late to matter are dropped before the mask is lifted.
  timespec now{0, 0};
  while (sigtimedwait(&waited, nullptr, &now) > 0) {
  }
  {
    std::lock_guard lock(gLock);
    gControl = nullptr;
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return true;
}

// systemd needs no dispatcher to connect to: the account check already asked whether systemd
// started this process.
bool NotStartedAsService(uint32_t /*osError*/) { return false; }

bool RegisterServiceControlHandler(const std::string& /*serviceName*/, TServiceControlProc handler) {
  bool stopWaiting;
  {
    std::lock_guard lock(gLock);
    gControl = std::move(handler);
    stopWaiting = gStopWaiting;
    gStopWaiting = false;
  }
  if (stopWaiting) DeliverControl(1);
  return true;
}

bool ReportServiceStatus(const TServiceStatusReport& status, const std::string& statusText) {
  std::lock_guard lock(gLock);
  const uint32_t s = status.CurrentState;
  std::string once;  // announcements systemd needs once per run
  std::string line;
  if (s == 3 || s == 1) {
    if (!gStoppingSent) once = "STOPPING=1\n";
    line = "STATUS=" + StateWord(s);
  } else if (s == 2) {
    line = "STATUS=" + StateWord(s);
  } else {
    // systemd waits for READY=1 before it counts the start as done.
    if (!gReadySent) once = "READY=1\n";
    line = "STATUS=" + (s == 4 ? std::string() : StateWord(s) + ": ") + statusText;
  }
  if (once.empty() && line == gLastStatus) return true;
  if (!SendNotice(once + line)) return false;
  gLastStatus = line;
  if (once.rfind("READY", 0) == 0) gReadySent = true;
  if (once.rfind("STOPPING", 0) == 0) gStoppingSent = true;
  return true;
}

}  // namespace platform
