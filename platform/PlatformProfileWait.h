#pragma once
// The bounded wait for a settings file's lock (PlatformProfile.h), portable so that both
// back-ends keep the same rules: a call waits the full kProfileLockWaitSeconds for the lock, but
// once a wait for a file's lock has run out, the next calls on that file do not wait again
// (each would cost the full wait while the holder keeps it) until one gets the lock at once.
// The notice hears of each such holding once, when its first wait runs out.
#include <chrono>
#include <string>

namespace platform {

// How long a call on the file waits for its lock.
std::chrono::milliseconds ProfileLockWait(const std::string& fileName);
// What the wait came to: the lock, or the end of the wait, in which case the call goes on without it.
void ProfileLockWaitEnded(const std::string& fileName, bool gotLock);

}  // namespace platform
