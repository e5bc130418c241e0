#pragma once
// Socket settings the HTTP servers need beyond what the HTTP library sets.
#include <cstdint>

namespace platform {

// For a listening socket: a port another listener holds must fail to bind (no shared ports),
// while a port left in TIME_WAIT by an earlier run may be taken again.
void ConfigureListenSocket(uintptr_t socket);

}  // namespace platform
