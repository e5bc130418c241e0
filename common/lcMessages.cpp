/*
 * A queue per thread and the timer component built on it. Any thread posts under the lock and
 * wakes the waiter. Only the owning thread takes messages, one at a time, through Peek or Wait;
 * both go through TakeLocked, which checks the timers in ascending id order. A tick carries only
 * the timer id, and Dispatch looks that id up again before running the procedure.
 */
#include "common/lcMessages.h"

std::shared_ptr<TMessageQueue> TMessageQueue::Current() {
  thread_local std::shared_ptr<TMessageQueue> queue = std::make_shared<TMessageQueue>();
  return queue;
}

void TMessageQueue::Post(const TMessage& m) {
  {
    std::lock_guard lock(zLock);
    zPosted.push_back(m);
  }
  zArrived.notify_all();
}

void TMessageQueue::PostQuit(int exitCode) {
  {
    std::lock_guard lock(zLock);
    zQuit = true;
    zQuitCode = exitCode;
  }
  zArrived.notify_all();
}

std::chrono::steady_clock::time_point TMessageQueue::NowLocked() const {
  return zNow ? zNow() : std::chrono::steady_clock::now();
}

bool TMessageQueue::TakeLocked(TMessage& m) {
  if (!zPosted.empty()) {
    m = zPosted.front();
    zPosted.pop_front();
    return true;
  }
  if (zQuit) {
    zQuit = false;  // one quit message per request
    m = {WM_QUIT, static_cast<uintptr_t>(zQuitCode), 0};
    return true;
  }
  const auto now = NowLocked();
  for (auto& [id, t] : zTimers) {
    if (t.Due <= now) {
      // The next due time counts from the moment of taking, so a thread that was busy for several
      // intervals gets one tick, not a backlog.
      t.Due = now + t.Interval;
      m = {WM_TIMER, id, 0};
      return true;
    }
  }
  return false;
}

bool TMessageQueue::Peek(TMessage& m) {
  std::lock_guard lock(zLock);
  return TakeLocked(m);
}

bool TMessageQueue::Wait(TMessage& m, std::chrono::milliseconds timeout) {
  std::unique_lock lock(zLock);
  const auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (TakeLocked(m)) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    auto wake = until;
    if (!zNow)  // with a test clock, timers fall due only when the test moves it
      for (auto& [id, t] : zTimers) wake = std::min(wake, t.Due);
    zArrived.wait_until(lock, wake);
  }
}

void TMessageQueue::Dispatch(const TMessage& m) {
  if (m.Msg != WM_TIMER) return;
  std::shared_ptr<TTimerProc> proc;
  {
    std::lock_guard lock(zLock);
    auto it = zTimers.find(static_cast<uint32_t>(m.WParam));
    if (it == zTimers.end()) return;  // killed after its tick was taken
    proc = it->second.Proc;
  }
  // The procedure is fetched under the lock but run outside it, so it may set or kill timers, its
  // own included, without blocking on zLock.
  if (proc && *proc) (*proc)();
}

uint32_t TMessageQueue::SetTimer(uint32_t intervalMs, TTimerProc proc) {
  std::lock_guard lock(zLock);
  uint32_t id = zNextTimerID++;
  auto interval = std::chrono::milliseconds(intervalMs);
  zTimers[id] = {interval, NowLocked() + interval, std::make_shared<TTimerProc>(std::move(proc))};
  return id;
}

bool TMessageQueue::KillTimer(uint32_t id) {
  std::lock_guard lock(zLock);
  return zTimers.erase(id) > 0;
}

void TMessageQueue::SetClock(TClockNow now) {
  std::lock_guard lock(zLock);
  zNow = std::move(now);
  // Every timer restarts one full interval after the new clock's present.
  for (auto& [id, t] : zTimers) t.Due = NowLocked() + t.Interval;
}

void PostQuitMessage(int exitCode) { TMessageQueue::Current()->PostQuit(exitCode); }

TTimer::~TTimer() {
  if (zID && zQueue) zQueue->KillTimer(zID);
}

void TTimer::SetInterval(uint32_t ms) {
  zInterval = ms;
  Restart();
}

void TTimer::SetEnabled(bool on) {
  zEnabled = on;
  Restart();
}

void TTimer::Restart() {
  if (zID && zQueue) zQueue->KillTimer(zID);
  zID = 0;
  if (!zEnabled || zInterval == 0) return;
  zQueue = TMessageQueue::Current();
  // The queue is the calling thread's, so ticks come to whichever thread last changed the interval
  // or the enabled flag; a disabled timer or a zero interval stays unregistered.
  zID = zQueue->SetTimer(zInterval, [this] {
    if (OnTimer) OnTimer(*this);
  });
}
