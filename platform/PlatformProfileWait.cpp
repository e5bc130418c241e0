/*
 * Keeps the lock notice and a mutex-guarded set of settings files whose last lock wait ran out.
 * ProfileLockWait reads the set before a wait, and ProfileLockWaitEnded updates it afterwards,
 * telling the notice only when a file first enters the set.
 */
#include "platform/PlatformProfileWait.h"

#include <atomic>
#include <mutex>
#include <set>

#include "platform/PlatformProfile.h"

namespace platform {

namespace {

std::atomic<TProfileLockNotice>& LockNotice() {
  static std::atomic<TProfileLockNotice> notice{nullptr};
  return notice;
}

// The files whose last wait ran out: their holder has not let go since.
struct THeldFiles {
  std::mutex Lock;
  std::set<std::string> Names;
};
THeldFiles& HeldFiles() {
  static THeldFiles held;
  return held;
}

}  // namespace

void SetProfileLockNotice(TProfileLockNotice notice) { LockNotice().store(notice); }

std::chrono::milliseconds ProfileLockWait(const std::string& fileName) {
  THeldFiles& held = HeldFiles();
  std::lock_guard lock(held.Lock);
  // A file in the set gets a zero wait, so the call tries the lock once; any other file waits five
  // seconds.
  return held.Names.count(fileName) ? std::chrono::milliseconds(0) : std::chrono::seconds(kProfileLockWaitSeconds);
}

void ProfileLockWaitEnded(const std::string& fileName, bool gotLock) {
  THeldFiles& held = HeldFiles();
  bool firstTime = false;
  {
    std::lock_guard lock(held.Lock);
    // Getting the lock takes the file out of the set, so a later timeout counts as a new holding
    // and is told again.
    if (gotLock) held.Names.erase(fileName);
    else firstTime = held.Names.insert(fileName).second;
  }
  // The notice runs after the mutex is released, so a notice that itself reads a profile file
  // cannot block on the mutex this thread holds.
  if (firstTime)
    if (TProfileLockNotice notice = LockNotice().load()) notice(fileName);
}

}  // namespace platform
