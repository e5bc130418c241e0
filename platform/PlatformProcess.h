#pragma once
// Other processes: ending one by its id.
#include <cstdint>

namespace platform {

// Opens the process with full access and terminates it with the exit code; false with the
// OS's last error set when either fails.
bool TerminateProcessById(uint32_t pid, uint32_t exitCode);

}  // namespace platform
