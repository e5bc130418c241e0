#include "common/lcSystemClock.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// A clock driven by a time the test sets, in a zone ten hours east of UTC.
class ClockTest : public testing::Test {
 protected:
  TDateTime now = EncodeDateTime(2017, 12, 15, 7, 29, 59);
  TClock clock{false, [this] { return now; }, -600};
  void TickAt(int h, int m, int s) {
    now = EncodeDateTime(2017, 12, 15, h, m, s);
    clock.Tick();
  }
};

TEST_F(ClockTest, AlarmFiresOncePerArming) {
  int fired = 0;
  clock.AddAlarm("Backup", 7, 30, [&](TAlarm&) { ++fired; });
  TickAt(7, 29, 59);
  EXPECT_EQ(fired, 0);
  TickAt(7, 30, 0);
  EXPECT_EQ(fired, 1);
  TickAt(7, 30, 0);  // a second tick in second 0 of the same minute
  EXPECT_EQ(fired, 1);
  now = EncodeDateTime(2017, 12, 16, 7, 30, 0);  // the next day: Last still holds 30
  clock.Tick();
  EXPECT_EQ(fired, 1);
  clock.FindAlarm("backup")->SetLast(99);
  clock.Tick();
  EXPECT_EQ(fired, 2);
  TickAt(7, 31, 1);  // not second 0: no alarm, no minute handlers
  EXPECT_EQ(fired, 2);
}

TEST_F(ClockTest, AlarmListRules) {
  auto noop = [](TAlarm&) {};
  clock.AddAlarm("a", 24, 0, noop);
  clock.AddAlarm("b", 0, 60, noop);
  clock.AddAlarm("c", 1, 1, nullptr);
  EXPECT_EQ(clock.AlarmCount(), 0u);
  clock.AddAlarm("Night", 1, 1, noop);
  clock.AddAlarm("NIGHT", 2, 2, noop);  // same name ignoring case: unchanged
  ASSERT_EQ(clock.AlarmCount(), 1u);
  EXPECT_EQ(clock.FindAlarm("night")->Hour(), 1);
  clock.AddAlarm("Last", 3, 3, noop);
  clock.RemoveAlarm("nobody");
  EXPECT_EQ(clock.AlarmCount(), 2u);
  clock.RemoveAlarm("last");
  EXPECT_EQ(clock.AlarmCount(), 1u);
  clock.ClearAlarms();
  EXPECT_EQ(clock.AlarmCount(), 0u);
}

TEST_F(ClockTest, HandlersAndFailures) {
  int seconds = 0, minutes = 0, hours = 0, alarms = 0;
  clock.AddOnSecond([&](TClock&) { throw std::runtime_error("boom"); });
  clock.AddOnSecond([&](TClock&) { ++seconds; });  // never reached: the failure ends the list
  clock.AddOnMinute([&](TClock&) { ++minutes; });
  clock.AddOnMinute([&](TClock&) { ++minutes; });
  clock.AddOnHour([&](TClock&) { ++hours; });
  clock.AddOnHour(nullptr);
  clock.AddAlarm("x", 8, 0, [&](TAlarm&) { ++alarms; });
  TickAt(8, 0, 0);
  EXPECT_EQ(seconds, 0);
  EXPECT_EQ(minutes, 2);
  EXPECT_EQ(hours, 1);
  EXPECT_EQ(alarms, 1);
  TickAt(8, 1, 0);
  EXPECT_EQ(minutes, 4);
  EXPECT_EQ(hours, 1);
}

// Handlers that change the lists they are called from: one that adds a handler every tick, a
// one-shot alarm that removes itself and the alarm after it, and one that triggers itself.
TEST_F(ClockTest, HandlersMayChangeTheirOwnLists) {
  int added = 0, fired = 0, again = 0;
  clock.AddOnSecond([&](TClock& c) { c.AddOnSecond([&](TClock&) { ++added; }); });
  clock.AddAlarm("Once", 7, 30, [&](TAlarm& a) {
    ++fired;
    clock.RemoveAlarm(a.Name());
    clock.RemoveAlarm("later");
  });
  clock.AddAlarm("Later", 7, 30, [&](TAlarm&) { ++fired; });
  clock.AddAlarm("Again", 7, 30, [&](TAlarm& a) {
    if (++again == 1) a.Trigger();  // its own lock is held: it must not wait on itself
  });
  for (int i = 0; i < 20; ++i) TickAt(7, 29, 59);
  TickAt(7, 30, 0);
  EXPECT_EQ(added, 20 * 21 / 2);  // each tick calls the handlers that stood when it began
  EXPECT_EQ(fired, 1);            // "Later" went before its turn
  EXPECT_EQ(again, 2);
  ASSERT_EQ(clock.AlarmCount(), 1u);
  EXPECT_TRUE(clock.FindAlarm("again"));
}

TEST_F(ClockTest, TimeParts) {
  EXPECT_EQ(clock.TZBmin(), 600);
  TickAt(9, 15, 0);
  EXPECT_DOUBLE_EQ(clock.UTC(), EncodeDateTime(2017, 12, 14, 23, 15, 0));
  EXPECT_EQ(clock.Hour(), 9);
  EXPECT_DOUBLE_EQ(clock.StartNextMonth(), EncodeDateTime(2018, 1, 1));
  EXPECT_DOUBLE_EQ(clock.StartThisMonth(), EncodeDateTime(2017, 12, 1));
  EXPECT_DOUBLE_EQ(clock.StartNextYear(), EncodeDateTime(2018, 1, 1));
  EXPECT_DOUBLE_EQ(clock.StartThisYear(), EncodeDateTime(2017, 1, 1));
  TClock utc(false, [this] { return now; }, 0);
  EXPECT_EQ(utc.TZBmin(), 0);
}

}  // namespace
