#include "common/lcSystemClock.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "common/lcStrings.h"
#include "platform/PlatformTime.h"

TAlarm::TAlarm(std::string aName, uint16_t aHour, uint16_t aMinute, TAlarmEvent aCallback)
    : zName(std::move(aName)), zMinute(aMinute), zHour(aHour), zOnAlarm(std::move(aCallback)) {}

void TAlarm::Trigger() {
  std::lock_guard lock(zAlarmCS);  // one alarm's handler never runs twice at once
  if (zOnAlarm) zOnAlarm(*this);
}

TClock::TClock(bool startTicker, TTimeSource now, int biasMinutes) : zNow(std::move(now)) {
  int bias = biasMinutes == INT32_MIN ? platform::TimeZoneBiasMinutes() : biasMinutes;
  zTZB = bias / 1440.0;
  zUTC = LocalNow() + zTZB;
  if (startTicker) {
    zTicker.OnTimer = [this](TTimer&) { Tick(); };
    zTicker.SetInterval(1000);
    zTicker.SetEnabled(true);
  }
}

TClock::~TClock() { zTicker.SetEnabled(false); }

TDateTime TClock::LocalNow() const { return zNow ? zNow() : Now(); }

int TClock::TZBmin() const { return static_cast<int>(std::lround(-zTZB * 1440.0)); }

namespace {
struct TParts {
  int y, mo, d, h, mi, s, ms;
};
TParts Split(TDateTime dt) {
  TParts p{};
  DecodeDateTime(dt, p.y, p.mo, p.d, p.h, p.mi, p.s, p.ms);
  return p;
}
}  // namespace

int TClock::Year() const { return Split(DT()).y; }
int TClock::Month() const { return Split(DT()).mo; }
int TClock::Day() const { return Split(DT()).d; }
int TClock::Hour() const { return Split(DT()).h; }
int TClock::Minute() const { return Split(DT()).mi; }

void TClock::AddOnSecond(TClockEvent e) {
  if (e) zOnSecond.push_back(std::move(e));
}
void TClock::AddOnMinute(TClockEvent e) {
  if (e) zOnMinute.push_back(std::move(e));
}
void TClock::AddOnHour(TClockEvent e) {
  if (e) zOnHour.push_back(std::move(e));
}

TAlarm* TClock::FindAlarm(const std::string& aName) {
  for (auto& a : zAlarms)
    if (SameTextAscii(a->Name(), aName)) return a.get();
  return nullptr;
}

void TClock::AddAlarm(const std::string& aName, uint16_t aHour, uint16_t aMinute, TAlarmEvent aEvent) {
  if (!aEvent || aHour > 23 || aMinute > 59) return;
  if (FindAlarm(aName)) return;  // an existing alarm of that name stays as it is
  zAlarms.push_back(std::make_shared<TAlarm>(aName, aHour, aMinute, std::move(aEvent)));
}

void TClock::RemoveAlarm(const std::string& aName) {
  for (size_t i = zAlarms.size(); i-- > 0;)
    if (SameTextAscii(zAlarms[i]->Name(), aName)) zAlarms.erase(zAlarms.begin() + static_cast<ptrdiff_t>(i));
}

void TClock::ClearAlarms() { zAlarms.clear(); }

TDateTime TClock::StartThisYear() const { return EncodeDateTime(Year(), 1, 1); }
TDateTime TClock::StartNextYear() const { return EncodeDateTime(Year() + 1, 1, 1); }
TDateTime TClock::StartThisMonth() const { return EncodeDateTime(Year(), Month(), 1); }
TDateTime TClock::StartNextMonth() const {
  int y = Year(), m = Month();
  return m == 12 ? EncodeDateTime(y + 1, 1, 1) : EncodeDateTime(y, m + 1, 1);
}

void TClock::CallList(std::vector<TClockEvent> list) {
  // A copy, so a handler that adds to the list does not pull it from under the loop. A failing
  // handler ends its list for this tick; the tick goes on.
  try {
    for (const TClockEvent& e : list) e(*this);
  } catch (...) {
  }
}

void TClock::Tick() {
  SetDT(LocalNow());
  const TParts t = Split(DT());
  zUTC = LocalNow() + zTZB;
  try {
    CallList(zOnSecond);
    if (t.s != 0) return;
    CallList(zOnMinute);
    if (t.mi == 0) CallList(zOnHour);
    try {
      // The alarms that stood at this step, each kept alive by the copy while its handler runs.
      const std::vector<std::shared_ptr<TAlarm>> alarms = zAlarms;
      for (const auto& a : alarms) {
        if (std::find(zAlarms.begin(), zAlarms.end(), a) == zAlarms.end()) continue;  // removed by an earlier one
        if (a->Hour() == t.h && a->Minute() == t.mi && a->Last() != t.mi) {
          a->SetLast(static_cast<uint16_t>(t.mi));
          a->Trigger();
        }
      }
    } catch (...) {
      // a failing alarm ends the alarm step of this tick
    }
  } catch (...) {
  }
}
