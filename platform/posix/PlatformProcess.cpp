#include "platform/PlatformProcess.h"

#include <signal.h>
#include <sys/types.h>

namespace platform {

// A killed process cannot choose its exit status; SIGKILL ends it at once, as termination does.
bool TerminateProcessById(uint32_t pid, uint32_t /*exitCode*/) {
  return pid != 0 && kill(static_cast<pid_t>(pid), SIGKILL) == 0;
}

}  // namespace platform
