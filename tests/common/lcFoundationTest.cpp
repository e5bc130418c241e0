// The small foundation units: application state, command line, message queue and timers.
#include <gtest/gtest.h>

#include <thread>

#include "common/lcAppState.h"
#include "common/lcCMDline.h"
#include "common/lcMessages.h"
#include "common/lcSystemInfo.h"

namespace {

// The state stack starts at code 1. Enter pushes a code, and Leave pops and returns it, but the
// bottom 1 is never removed: leaving at the bottom returns 1 again.
TEST(AppState, StackAndTexts) {
  TAppState s(amWinConsole, umUser);
  EXPECT_EQ(s.State(), 1);
  EXPECT_EQ(s.Text(), "Unknown");
  s.Enter(3);
  s.Enter(10);
  EXPECT_EQ(s.Text(), "Searching");
  EXPECT_EQ(s.Leave(), 10);
  EXPECT_EQ(s.State(), 3);
  EXPECT_EQ(s.Leave(), 3);
  EXPECT_EQ(s.Leave(), 1);
  EXPECT_EQ(s.Leave(), 1);
  s.Enter(20);
  EXPECT_EQ(s.State(), 20);
  // Code 20 lies outside the table and reads as "Unknown", like code 1.
  EXPECT_EQ(s.Text(), "Unknown");
  s.Enter(8);
  EXPECT_TRUE(s.Ready());
  s.Enter(11);
  // Code 11 counts as aborting and not ready, while 8 is ready.
  EXPECT_FALSE(s.Ready());
  EXPECT_TRUE(s.Aborting());
  const char* texts[] = {"Unknown", "Starting", "Initialising", "Connecting", "Loading", "Backing Up", "Restoring",
                         "Ready",   "Working",  "Searching",    "Aborting",   "Closing", "Shutdown"};
  // The table covers codes 1 to 13 in order.
  for (uint16_t c = 1; c <= 13; ++c) EXPECT_EQ(TAppState::StateText(c), texts[c - 1]);
}

TEST(SystemInfo, CPUText) {
  EXPECT_EQ(MakeCPUText(0, 4), "x86 - 4 CPUs");
  EXPECT_EQ(MakeCPUText(9, 2), "x64 (AMD or Intel) - 2 CPUs");
  EXPECT_EQ(MakeCPUText(12, 8), "Could NOT identify CPU - 8 CPUs");
  EXPECT_EQ(MakeCPUText(0xFFFF, 1), "unkonwn - 1 CPUs");
}

TEST(CMDline, SwitchRules) {
  // The first element is the program itself and is neither a switch nor a parameter.
  TlcCMDline p({"prog", "/o:C:\\logs\\run.log", "/STATUS", "report.txt", "/O", "-x", "/", "/:v", "", "/a::b"});
  p.SetSwitchChar('/');
  p.SetSwitchValueChar(':');
  EXPECT_EQ(p.SwitchValue("O", "def"), "C:\\logs\\run.log");  // split at the first colon, first occurrence wins
  EXPECT_TRUE(p.HasSwitch("status"));
  EXPECT_EQ(p.SwitchValue("STATUS", "def"), "");
  // Switch names match whole, never by prefix.
  EXPECT_FALSE(p.HasSwitch("STAT"));
  EXPECT_EQ(p.SwitchValue("MISSING", "def"), "def");
  EXPECT_EQ(p.Parameter(0), "report.txt");
  EXPECT_EQ(p.Parameter(1), "-x");
  EXPECT_EQ(p.Parameter(2), "");  // the empty argument is a parameter
  EXPECT_EQ(p.Parameter(3), "");
  EXPECT_TRUE(p.HasSwitch(""));    // "/" and "/:v" give empty names
  EXPECT_EQ(p.SwitchValue("", "d"), "");
  // "/a::b" splits only at its first colon, leaving ":b" as the value.
  EXPECT_EQ(p.SwitchValue("a", ""), ":b");
  // The text is built from the current switch character and value separator.
  EXPECT_EQ(p.SwitchCMDlineValue("F", "status.bin"), "/F:status.bin");
  p.SetIgnoreSwitchCase(false);
  EXPECT_FALSE(p.HasSwitch("status"));

  // With the defaults, "-" starts a switch and "=" separates its value, so "/a" is the only
  // parameter.
  TlcCMDline d({"prog", "/a", "-b=1"});
  EXPECT_EQ(d.ParameterCount(), 1u);  // the default switch character is "-"
  EXPECT_EQ(d.SwitchValue("B", ""), "1");
  // Changing the switch character sorts the same arguments again: "/a" becomes a switch and "-b=1"
  // a parameter.
  d.SetSwitchChar('/');
  EXPECT_TRUE(d.HasSwitch("a"));
  EXPECT_EQ(d.Parameter(0), "-b=1");
}

// An injected clock drives the timer, so the test needs no real waiting.
TEST(MessageQueue, PostedThenQuitThenTimers) {
  auto q = std::make_shared<TMessageQueue>();
  auto t0 = std::chrono::steady_clock::time_point{};
  auto now = t0;
  q->SetClock([&] { return now; });
  int ticks = 0;
  uint32_t id = q->SetTimer(100, [&] { ++ticks; });
  TMessage m;
  EXPECT_FALSE(q->Peek(m));
  now += std::chrono::milliseconds(350);  // three intervals pass without pumping: one tick only
  q->Post({WM_APP, 42, 0});
  q->PostQuit(7);
  ASSERT_TRUE(q->Peek(m));
  EXPECT_EQ(m.Msg, WM_APP);
  EXPECT_EQ(m.WParam, 42u);
  ASSERT_TRUE(q->Peek(m));
  EXPECT_EQ(m.Msg, WM_QUIT);
  EXPECT_EQ(m.WParam, 7u);
  // The due timer comes last, after the posted message and the quit message.
  ASSERT_TRUE(q->Peek(m));
  EXPECT_EQ(m.Msg, WM_TIMER);
  q->Dispatch(m);
  EXPECT_EQ(ticks, 1);
  EXPECT_FALSE(q->Peek(m));
  // A timer is removed once: the second kill reports false, and a later second produces no tick.
  EXPECT_TRUE(q->KillTimer(id));
  EXPECT_FALSE(q->KillTimer(id));
  now += std::chrono::seconds(1);
  EXPECT_FALSE(q->Peek(m));
}

TEST(MessageQueue, PostFromAnotherThreadWakesTheWaiter) {
  // Current gives the calling thread's queue. Post from another thread wakes Wait, and once the
  // queue is empty a short wait returns false.
  auto q = TMessageQueue::Current();
  std::thread t([q] { q->Post({WM_APP + 1, 0, 0}); });
  TMessage m;
  ASSERT_TRUE(q->Wait(m, std::chrono::seconds(10)));
  EXPECT_EQ(m.Msg, WM_APP + 1u);
  t.join();
  EXPECT_FALSE(q->Wait(m, std::chrono::milliseconds(20)));
}

TEST(MessageQueue, TimerComponentTicksWhilePumped) {
  // The timer delivers its ticks only through the current thread's queue, so the loop must wait
  // and dispatch. The handler switches the timer off at the second tick, and the ten-second
  // deadline keeps the loop from hanging.
  TTimer timer;
  int ticks = 0;
  timer.OnTimer = [&](TTimer& t) {
    if (++ticks == 2) t.SetEnabled(false);
  };
  timer.SetInterval(10);
  timer.SetEnabled(true);
  auto q = TMessageQueue::Current();
  TMessage m;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (ticks < 2 && std::chrono::steady_clock::now() < until)
    if (q->Wait(m, std::chrono::milliseconds(50))) q->Dispatch(m);
  EXPECT_EQ(ticks, 2);
  EXPECT_FALSE(q->Wait(m, std::chrono::milliseconds(40)));  // disabled: no more ticks
}

}  // namespace

#include "common/lcFoundation.h"
#include "common/lcLog.h"
#include "common/lcSystemClock.h"
#include "common/lcVersionInfo.h"
#include "platform/PlatformSystem.h"

namespace {

// TFoundation installs the process-wide objects for its lifetime only. Outside its scope,
// Installed reports false and the accessors throw logic_error.
TEST(Foundation, CreatesTheProcessObjectsInOrderAndReleasesThem) {
  ASSERT_FALSE(TProcessWide<TAppLog>::Installed());
  {
    TFoundation f({true, {"prog", "/STATUS"}});
    EXPECT_TRUE(AppState().Ready());
    EXPECT_FALSE(AppLog().Active());  // closed until the folder layout opens it
    EXPECT_EQ(CMDline().Parameter(0), "/STATUS");  // "-" marks switches until the program sets "/"
    EXPECT_EQ(ProgramBaseName, "common_tests");
    const char d = platform::PathDelimiter();
    // For a major version of 3, the data folder ends in the delimiter, the product name, the
    // delimiter and "v3".
    std::string tail = std::string(1, d) + AppVersionInfo().Product() + d + "v" + std::to_string(AppVersionInfo().Major());
    EXPECT_EQ(ProductDataFolder.substr(ProductDataFolder.size() - tail.size()), tail);
    EXPECT_EQ(ProgramLogFile, LogFolder + d + "common_tests.log");
    EXPECT_EQ(ConfigFolder, ProductDataFolder + d + "Config");
    EXPECT_NE(OSVersionText.find('.'), std::string::npos);
    EXPECT_NE(CPUText.find(" CPUs"), std::string::npos);
    // The system clock is among the installed objects, so its accessor works inside the scope.
    SystemClock().Tick();
  }
  EXPECT_FALSE(TProcessWide<TAppLog>::Installed());
  EXPECT_FALSE(TProcessWide<TAppState>::Installed());
  EXPECT_THROW(AppLog(), std::logic_error);
}

}  // namespace
