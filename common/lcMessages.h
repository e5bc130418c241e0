#pragma once
// A message queue per thread, with timers that deliver their ticks through it: the run loop,
// the data module's start-up timer, the clock and the end request of the connectivity check
// all use it, on every target.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

constexpr uint32_t WM_QUIT = 0x0012;
constexpr uint32_t WM_TIMER = 0x0113;
constexpr uint32_t WM_APP = 0x8000;

struct TMessage {
  uint32_t Msg = 0;
  uintptr_t WParam = 0;
  intptr_t LParam = 0;
};

using TTimerProc = std::function<void()>;

class TMessageQueue {
 public:
  using TClockNow = std::function<std::chrono::steady_clock::time_point()>;

  // The calling thread's queue, made on first use; a handle keeps it for posters on other threads.
  static std::shared_ptr<TMessageQueue> Current();

  // Any thread.
  void Post(const TMessage& m);
  void PostQuit(int exitCode);

  // The owning thread. Takes at most one waiting message: posted messages first, then the quit
  // message, then a tick of a due timer; false when nothing is waiting.
  bool Peek(TMessage& m);
  // As Peek, waiting up to the timeout for something to arrive.
  bool Wait(TMessage& m, std::chrono::milliseconds timeout);
  // Runs a timer tick's procedure; other messages have no procedure.
  void Dispatch(const TMessage& m);

  // A timer ticks only while its thread takes messages; ticks never pile up.
  uint32_t SetTimer(uint32_t intervalMs, TTimerProc proc);
  bool KillTimer(uint32_t id);

  // Lets tests drive the timers with a clock of their own.
  void SetClock(TClockNow now);

 private:
  struct TTimerEntry {
    std::chrono::milliseconds Interval;
    std::chrono::steady_clock::time_point Due;
    std::shared_ptr<TTimerProc> Proc;
  };
  bool TakeLocked(TMessage& m);
  std::chrono::steady_clock::time_point NowLocked() const;

  std::mutex zLock;
  std::condition_variable zArrived;
  std::deque<TMessage> zPosted;
  bool zQuit = false;
  int zQuitCode = 0;
  uint32_t zNextTimerID = 1;
  std::map<uint32_t, TTimerEntry> zTimers;
  TClockNow zNow;
};

// The calling thread's queue: PostQuitMessage asks the thread's loop to end.
void PostQuitMessage(int exitCode);

// A timer component on the thread that enables it: Interval in milliseconds, Enabled, OnTimer.
class TTimer {
 public:
  TTimer() = default;
  ~TTimer();
  TTimer(const TTimer&) = delete;
  TTimer& operator=(const TTimer&) = delete;

  uint32_t Interval() const { return zInterval; }
  void SetInterval(uint32_t ms);
  bool Enabled() const { return zEnabled; }
  void SetEnabled(bool on);
  std::function<void(TTimer&)> OnTimer;

 private:
  void Restart();
  uint32_t zInterval = 1000;
  bool zEnabled = false;
  uint32_t zID = 0;
  std::shared_ptr<TMessageQueue> zQueue;
};
