#include "platform/PlatformProcess.h"

#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>

#include "platform/PlatformErrors.h"

namespace platform {

namespace {

// kill() reads 0 as the caller's process group and a negative id as a group or, for -1, as
// every process the caller may signal: only 1 … INT_MAX name a single process.
bool SingleProcessId(uint32_t pid) {
  if (pid != 0 && pid <= static_cast<uint32_t>(INT_MAX)) return true;
  SetLastOSError(EINVAL, "process id " + std::to_string(pid) + " names no single process");
  return false;
}

// The file an executable link names, without the mark the kernel adds for a replaced file.
bool ExecutableOf(const std::string& link, std::string& path) {
  char buf[4096];
  ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
  if (n <= 0) return false;
  path.assign(buf, static_cast<size_t>(n));
  const std::string deleted = " (deleted)";
  if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
    path.resize(path.size() - deleted.size());
  return true;
}

std::string FileNameOf(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// A descriptor that holds on to the process itself rather than to its id; -1 where the kernel
// has none to give (before Linux 5.3), and the id is then used as it is.
class TPidFd {
 public:
  explicit TPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
    zFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    zUnsupported = zFd < 0 && errno == ENOSYS;
#else
    (void)pid;
    zUnsupported = true;
#endif
  }
  ~TPidFd() {
    if (zFd >= 0) close(zFd);
  }
  TPidFd(const TPidFd&) = delete;
  TPidFd& operator=(const TPidFd&) = delete;
  bool Usable() const { return zFd >= 0 || zUnsupported; }
  bool Kill(pid_t pid) const {
#ifdef SYS_pidfd_send_signal
    if (zFd >= 0) return syscall(SYS_pidfd_send_signal, zFd, SIGKILL, nullptr, 0) == 0;
#endif
    return kill(pid, SIGKILL) == 0;
  }

 private:
  int zFd = -1;
  bool zUnsupported = false;
};

}  // namespace

// A killed process cannot choose its exit status; SIGKILL ends it at once, as termination does.
bool TerminateProcessById(uint32_t pid, uint32_t /*exitCode*/) {
  return SingleProcessId(pid) && kill(static_cast<pid_t>(pid), SIGKILL) == 0;
}

bool TerminateProgramInstance(uint32_t pid, uint32_t /*exitCode*/) {
  if (!SingleProcessId(pid)) return false;
  const auto id = static_cast<pid_t>(pid);
  if (id == getpid()) {
    SetLastOSError(EINVAL, "process id " + std::to_string(pid) + " is this process's own");
    return false;
  }
  TPidFd held(id);
  if (!held.Usable()) return false;  // ESRCH: no such process
  std::string theirs, ours;
  if (!ExecutableOf("/proc/" + std::to_string(pid) + "/exe", theirs)) return false;
  if (!ExecutableOf("/proc/self/exe", ours)) return false;
  if (FileNameOf(theirs) != FileNameOf(ours)) {
    SetLastOSError(EPERM, "process " + std::to_string(pid) + " runs " + theirs + ", not " + FileNameOf(ours));
    return false;
  }
  return held.Kill(id);
}

}  // namespace platform
