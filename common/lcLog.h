#pragma once
// The application log: numbered levels, time-stamped lines kept in memory, framed important
// messages, an echo to the console in console mode, and the whole file rewritten after every
// message. The trace operations write indented enter and leave lines with the time spent.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/lcDateUtils.h"
#include "common/lcProcessWide.h"
#include "common/lcStrings.h"

struct TAppLogNode {
  TDateTime DT = 0;
  std::string Name;
  int Level = 0;
};

using TLogAlertEvent = std::function<void(int level, const std::string& msg)>;

class TAppLog {
 public:
  static constexpr const char* kProcessWideName = "AppLog";
  using TTimeSource = std::function<TDateTime()>;

  explicit TAppLog(TTimeSource now = nullptr);

  int MaxLines() const { return zMaxLines; }
  void SetMaxLines(int v);
  bool Unique() const { return zUnique; }
  void SetUnique(bool v);
  bool OverWrite() const { return zOverWrite; }
  void SetOverWrite(bool v);
  uint16_t Level() const { return zLevel; }
  void SetLevel(uint16_t value);
  const std::string& FileName() const { return zName; }
  void SetFileName(const std::string& value);
  void SetAlertEvent(TLogAlertEvent e);
  bool Tracing() const { return zTracing; }
  bool Active() const { return zActive; }

  // How the file follows the retained lines. Saved (the start): rewritten after every message,
  // a failure reaching the caller. Held: not written at all while the lines gather in memory
  // (and on the console); leaving Held writes them at once, by the rule of the new setting.
  // Tried: rewritten after every message, a failure ignored. A program holds its log until it
  // knows whose file it is to write.
  enum class TFileSaving { Saved, Held, Tried };
  TFileSaving FileSaving() const;
  void SetFileSaving(TFileSaving mode);

  void Open();
  void Resume();
  void Close();
  void Pause();

  void Log(uint16_t alertLevel, std::string_view txt);
  void SingleLine();
  void DoubleLine();
  void Debug(std::string_view txt);
  void LogBin(uint16_t alertLevel, std::string_view txt);
  void Clear();

  void TraceOn() { zTracing = true; }
  void TraceOff() { zTracing = false; }
  void TraceInto(std::string_view method);
  void TraceOutOf();
  void Trace(std::string_view txt);

  // The retained lines, oldest first, as the file holds them.
  TStringList Lines() const;

 private:
  void WriteMessage(int level, std::string_view txt);  // the caller holds zLock
  void SaveLocked();
  std::string Indent(int depth) const;
  TDateTime LocalNow() const;

  mutable std::recursive_mutex zLock;
  TTimeSource zNow;
  TStringList zLog;
  int zMaxLines = 0;
  bool zUnique = false;
  bool zOverWrite = true;
  std::string zName = "c:\\Log.Log";
  uint16_t zLevel = 9;
  bool zActive = false;
  TFileSaving zSaving = TFileSaving::Saved;
  TLogAlertEvent zAlertEvent;
  std::vector<TAppLogNode> zTraceStack;
  std::atomic<bool> zTracing{false};  // read without the lock: trace calls cost nothing while off
  int zTraceIndent = 2;
  int zTraceLevel = -1;
};

inline TAppLog& AppLog() { return TProcessWide<TAppLog>::Get(); }

// The lines a message stands for: split at U+0013, a piece in double quotes read as a quoted
// string; a line break inside a piece (CR LF, CR or LF, as in the system's error texts) ends a
// line too, so that every line in the file carries its own time stamp.
TStringList SplitLogLines(std::string_view txt);
