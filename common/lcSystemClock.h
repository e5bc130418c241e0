#pragma once
// A one-second ticker that keeps local time and UTC and calls second, minute and hour handlers
// and named alarms. Ticks arrive through the creating thread's message queue, so handlers run
// only while that thread takes its messages.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/lcDateUtils.h"
#include "common/lcMessages.h"

class TClock;
class TAlarm;
using TClockEvent = std::function<void(TClock& sender)>;
using TAlarmEvent = std::function<void(TAlarm& sender)>;

class TAlarm {
 public:
  TAlarm(std::string aName, uint16_t aHour, uint16_t aMinute, TAlarmEvent aCallback);

  const std::string& Name() const { return zName; }
  uint16_t Last() const { return zLast; }
  void SetLast(uint16_t v) { zLast = v; }  // the owner re-arms the alarm by changing it
  uint16_t Minute() const { return zMinute; }
  uint16_t Hour() const { return zHour; }
  uint16_t Day() const { return zDay; }
  // Holds the alarm's lock while its handler runs; the lock is re-entrant, so a handler that
  // triggers its own alarm runs it again rather than waiting on itself.
  void Trigger();

 private:
  std::recursive_mutex zAlarmCS;
  std::string zName;
  uint16_t zLast = 99;
  uint16_t zMinute;
  uint16_t zHour;
  uint16_t zDay = 0;
  TAlarmEvent zOnAlarm;
};

class TClock {
 public:
  static constexpr const char* kProcessWideName = "SystemClock";
  using TTimeSource = std::function<TDateTime()>;

  // The bias is taken once, now. With startTicker false nothing ticks by itself, and a test
  // calls Tick with a time source of its own.
  explicit TClock(bool startTicker = true, TTimeSource now = nullptr, int biasMinutes = INT32_MIN);
  ~TClock();
  TClock(const TClock&) = delete;
  TClock& operator=(const TClock&) = delete;

  TDateTime DT() const { return zUTC - zTZB; }
  void SetDT(TDateTime v) { zUTC = v + zTZB; }
  TDateTime UTC() const { return zUTC; }
  void SetUTC(TDateTime v) { zUTC = v; }
  int TZBmin() const;
  int Year() const;
  int Month() const;
  int Day() const;
  int Hour() const;
  int Minute() const;

  void AddOnSecond(TClockEvent e);
  void AddOnMinute(TClockEvent e);
  void AddOnHour(TClockEvent e);
  void AddAlarm(const std::string& aName, uint16_t aHour, uint16_t aMinute, TAlarmEvent aEvent);
  void RemoveAlarm(const std::string& aName);
  void ClearAlarms();
  size_t AlarmCount() const { return zAlarms.size(); }
  TAlarm* FindAlarm(const std::string& aName);

  TDateTime StartThisYear() const;
  TDateTime StartNextYear() const;
  TDateTime StartThisMonth() const;
  TDateTime StartNextMonth() const;

  // One tick: what the one-second timer runs. Handlers may add handlers and add or remove
  // alarms, their own included: a tick calls the handlers and alarms that stood when it began
  // (an alarm removed meanwhile no longer fires), and an alarm lives until its handler returns.
  void Tick();

 private:
  TDateTime LocalNow() const;
  void CallList(std::vector<TClockEvent> list);

  TTimeSource zNow;
  TTimer zTicker;
  double zTZB = 0;  // universal time minus local time, in days
  TDateTime zUTC = 0;
  std::vector<std::shared_ptr<TAlarm>> zAlarms;
  std::vector<TClockEvent> zOnSecond, zOnMinute, zOnHour;
};
