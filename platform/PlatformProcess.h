#pragma once
// Other processes: ending one by its id.
#include <cstdint>

namespace platform {

// Opens the process and terminates it with the exit code; false with the OS's last error set
// when either fails. An id that cannot name one process (0, or beyond the system's range of
// positive ids, which Linux would read as a whole process group or every process) is refused
// before anything is sent.
bool TerminateProcessById(uint32_t pid, uint32_t exitCode);

// As TerminateProcessById, for another running instance of this program only: the process must
// run an executable with this program's file name (Linux: the target of /proc/<pid>/exe;
// Windows: the process's image name). This process itself, a process of another program, or
// one that cannot be examined is left alone: false, with the last error and a note saying why.
// The process is held from the check to the termination, so an id reused in between is not hit.
bool TerminateProgramInstance(uint32_t pid, uint32_t exitCode);

}  // namespace platform
