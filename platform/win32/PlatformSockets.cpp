/*
 * Marks a listening socket for exclusive address use, so no other socket may bind its address.
 */
#include "platform/PlatformSockets.h"

#include "platform/win32/WinHeaders.h"

namespace platform {

void ConfigureListenSocket(uintptr_t socket) {
  BOOL yes = TRUE;
  setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes),
             sizeof yes);
}

}  // namespace platform
