/*
 * An in-memory log of time-stamped lines, guarded by zLock, whose whole content is rewritten to
 * one file after each message unless saving is held. Log filters by zActive and level before
 * WriteMessage, which splits the text with SplitLogLines, frames it by level, echoes it to a
 * console, trims it to MaxLines and saves; Debug and the tracing calls reach WriteMessage directly
 * and bypass both filters. SetFileName closes the log until Open and reads Unique, so SetUnique
 * must come first.
 */
#include "common/lcLog.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "common/lcAppState.h"
#include "common/lcConsoleUtils.h"
#include "common/lcExceptions.h"
#include "common/lcFormatSettings.h"
#include "common/lcUnicode.h"
#include "platform/PlatformText.h"

namespace {

const std::string kDashes(60, '-');
const std::string kEquals(60, '=');

std::filesystem::path PathOf(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string TimeStamp(TDateTime dt) {
  int y, mo, d, h, mi, s, ms;
  DecodeDateTime(dt, y, mo, d, h, mi, s, ms);
  const char sep = FormatSettings().TimeSeparator;
  char buf[64];
  // Year, month and day, then the time with the machine's time separator and milliseconds, ending
  // in a space; WriteMessage adds one more before the text.
  std::snprintf(buf, sizeof buf, "%04d %02d %02d %02d%c%02d%c%02d.%03d ", y, mo, d, h, sep, mi, sep, s, ms);
  return buf;
}

// Replaces the extension of the last path part or appends one: "x/app.txt" gives "x/app.log", and
// "a.b/run" gives "a.b/run.log".
std::string WithLogExtension(const std::string& name) {
  size_t sepAt = name.find_last_of("\\/");
  size_t nameStart = sepAt == std::string::npos ? 0 : sepAt + 1;
  size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || dot < nameStart) return name + ".log";
  return name.substr(0, dot) + ".log";
}

// Adds the piece as one line per line break it holds.
void AddBrokenLines(const std::string& piece, TStringList& lines) {
  size_t start = 0;
  for (size_t i = 0; i < piece.size(); ++i) {
    if (piece[i] != '\r' && piece[i] != '\n') continue;
    lines.push_back(piece.substr(start, i - start));
    // CR, LF and CRLF each end a line, so "a", CRLF, "b" gives two lines, and an empty piece still
    // gives one empty line.
    if (piece[i] == '\r' && i + 1 < piece.size() && piece[i + 1] == '\n') ++i;
    start = i + 1;
  }
  lines.push_back(piece.substr(start));
}

}  // namespace

// Fields are separated by U+0013; a field opening with a quote runs to the closing quote with
// doubled quotes kept as one, so the field "a""b" then a separator then c gives the lines a"b and
// c. Empty text gives no lines.
TStringList SplitLogLines(std::string_view txt) {
  TStringList lines;
  size_t i = 0;
  while (i < txt.size()) {
    std::string piece;
    if (txt[i] == '"') {
      ++i;
      while (i < txt.size()) {
        if (txt[i] == '"') {
          if (i + 1 < txt.size() && txt[i + 1] == '"') {
            piece += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        piece += txt[i++];
      }
      AddBrokenLines(piece, lines);
      piece.clear();
      if (i < txt.size() && txt[i] != '\x13') {  // what follows the closing quote is a line of its own
        while (i < txt.size() && txt[i] != '\x13') piece += txt[i++];
        AddBrokenLines(piece, lines);
      }
    } else {
      while (i < txt.size() && txt[i] != '\x13') piece += txt[i++];
      AddBrokenLines(piece, lines);
    }
    if (i < txt.size()) {
      ++i;  // the separator; one at the very end leaves a last, empty line
      if (i == txt.size()) lines.emplace_back();
    }
  }
  return lines;
}

TAppLog::TAppLog(TTimeSource now) : zNow(std::move(now)) {}

// The injected time source, when set, replaces the system clock for stamps, Unique names and trace
// timings.
TDateTime TAppLog::LocalNow() const { return zNow ? zNow() : Now(); }

void TAppLog::SetMaxLines(int v) {
  std::lock_guard lock(zLock);
  zMaxLines = v;
}
void TAppLog::SetUnique(bool v) {
  std::lock_guard lock(zLock);
  zUnique = v;
}
void TAppLog::SetOverWrite(bool v) {
  std::lock_guard lock(zLock);
  zOverWrite = v;
}
void TAppLog::SetAlertEvent(TLogAlertEvent e) {
  std::lock_guard lock(zLock);
  zAlertEvent = std::move(e);
}

void TAppLog::SetLevel(uint16_t value) {
  std::lock_guard lock(zLock);
  // Values of 10 and above are ignored and the old level stays.
  if (value < 10) zLevel = value;
}

void TAppLog::SetFileName(const std::string& value) {
  std::lock_guard lock(zLock);
  // A new file name stops logging until Open is called again.
  zActive = false;
  std::error_code ec;
  std::filesystem::path folder = PathOf(value).parent_path();
  // Folder errors go into ec and are not reported here.
  if (!folder.empty() && !std::filesystem::exists(folder, ec)) std::filesystem::create_directories(folder, ec);
  std::string name = value;
  // Adds "_" and the local date as eight digits, using Unique as it stands at this call.
  if (zUnique) {
    int y, mo, d, h, mi, s, ms;
    DecodeDateTime(LocalNow(), y, mo, d, h, mi, s, ms);
    char date[16];
    std::snprintf(date, sizeof date, "_%04d%02d%02d", y, mo, d);
    name += date;
  }
  zName = WithLogExtension(name);
}

TAppLog::TFileSaving TAppLog::FileSaving() const {
  std::lock_guard lock(zLock);
  return zSaving;
}

void TAppLog::SetFileSaving(TFileSaving mode) {
  std::lock_guard lock(zLock);
  const bool wasHeld = zSaving == TFileSaving::Held;
  zSaving = mode;
  // Leaving Held writes out at once the lines gathered while saving was held.
  if (wasHeld && mode != TFileSaving::Held && !zLog.empty()) SaveLocked();
}

void TAppLog::Open() {
  std::lock_guard lock(zLock);
  zActive = true;
}
void TAppLog::Resume() { Open(); }
void TAppLog::Close() {
  std::lock_guard lock(zLock);
  zActive = false;
}
void TAppLog::Pause() { Close(); }

void TAppLog::Log(uint16_t alertLevel, std::string_view txt) {
  std::lock_guard lock(zLock);
  if (zActive && alertLevel <= zLevel) WriteMessage(alertLevel, txt);
}

void TAppLog::SingleLine() { Log(1, kDashes); }
void TAppLog::DoubleLine() { Log(1, kEquals); }

void TAppLog::Debug(std::string_view txt) {
  std::lock_guard lock(zLock);
  WriteMessage(1, "~ " + std::string(txt));
}

void TAppLog::LogBin(uint16_t alertLevel, std::string_view txt) {
  std::lock_guard lock(zLock);
  std::string line;
  int entries = 0;
  // Each code point is copied and followed by its decimal value in four columns and three spaces,
  // so "A" gives "A  65   "; every 16 entries form one line passed to Log, filtered like any
  // other.
  for (size_t i = 0; i < txt.size();) {
    size_t from = i;
    char32_t cp = NextCodePoint(txt, i);
    char code[16];
    std::snprintf(code, sizeof code, "%4u   ", static_cast<unsigned>(cp));
    line.append(txt.substr(from, i - from));
    line += code;
    if (++entries == 16) {
      Log(alertLevel, line);
      line.clear();
      entries = 0;
    }
  }
  if (entries) Log(alertLevel, line);
}

void TAppLog::Clear() {
  std::lock_guard lock(zLock);
  std::error_code ec;
  // Only the file goes; zLog keeps its lines and the next save writes them all again.
  std::filesystem::remove(PathOf(zName), ec);
}

// Called with zLock held. Level 0 is framed by '=' lines, level 1 by '-' lines and higher levels
// not at all; the frames count towards MaxLines.
void TAppLog::WriteMessage(int level, std::string_view txt) {
  const TStringList lines = SplitLogLines(txt);
  const std::string* frame = level < 1 ? &kEquals : level == 1 ? &kDashes : nullptr;
  if (frame) zLog.push_back(*frame);
  const bool console = TProcessWide<TAppState>::Installed() && AppState().AppMode() == amWinConsole;
  for (const std::string& line : lines) {
    if (console) {
      try {
        ConsoleWriteLn(line);
      } catch (...) {
        // the console echo never stops the log
      }
    }
    zLog.push_back(TimeStamp(LocalNow()) + " " + line);
    // The alert handler runs under zLock, once for each line.
    if (zAlertEvent) zAlertEvent(level, line);
    // The oldest lines go first, checked after each added line; 0 or less keeps everything.
    if (zMaxLines > 0)
      while (zLog.size() > static_cast<size_t>(zMaxLines)) zLog.erase(zLog.begin());
  }
  if (frame) zLog.push_back(*frame);
  SaveLocked();
}

void TAppLog::SaveLocked() {
  if (zSaving == TFileSaving::Held) return;
  std::string bytes;
  for (const std::string& l : zLog) {
    bytes += l;
    bytes += "\r\n";
  }
  // The file gets every line in the ANSI code page, each ended with CRLF, truncated and rewritten
  // in full.
  bytes = platform::ToAnsiCodePage(bytes);
  std::ofstream out(PathOf(zName), std::ios::binary | std::ios::trunc);
  if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed write throws only in Saved mode; in other modes that are not Held it is dropped.
  if (!out && zSaving == TFileSaving::Saved) throw ELVException("Unable to write to " + zName);
}

std::string TAppLog::Indent(int depth) const {
  // No indent while zTraceLevel is negative; otherwise depth times zTraceIndent spaces, never
  // below zero.
  return zTraceLevel < 0 ? std::string() : std::string(static_cast<size_t>(std::max(0, depth * zTraceIndent)), ' ');
}

void TAppLog::TraceInto(std::string_view method) {
  // Tested before locking to skip the lock while tracing is off, then again under the lock.
  if (!zTracing) return;
  std::lock_guard lock(zLock);
  if (!zTracing) return;
  ++zTraceLevel;
  // On the stack before the line is written, so a failed write still pairs with TraceOutOf.
  zTraceStack.push_back({LocalNow(), std::string(method), zTraceLevel});
  WriteMessage(99, Indent(zTraceLevel) + ">>> " + std::string(method));
}

void TAppLog::TraceOutOf() {
  if (!zTracing) return;
  try {
    std::lock_guard lock(zLock);
    if (!zTracing || zTraceStack.empty()) return;
    TAppLogNode node = zTraceStack.back();
    zTraceStack.pop_back();
    // TDateTime differences are in days, so times 86400000 gives milliseconds: half a second is
    // 0.5/86400 days, shown as {500}.
    long long ms = std::llround((LocalNow() - node.DT) * 86400000.0);
    try {
      WriteMessage(99, Indent(node.Level) + "<<< " + node.Name + " {" + std::to_string(ms) + "}");
    } catch (...) {
    }
    // The level drops even when the write failed, so Into and Out stay paired; no exception leaves
    // this method.
    --zTraceLevel;
  } catch (...) {
  }
}

void TAppLog::Trace(std::string_view txt) {
  if (!zTracing) return;
  std::lock_guard lock(zLock);
  if (!zTracing) return;
  // Trace text is indented to the innermost open trace, plus four spaces.
  std::string indent = zTraceStack.empty() ? std::string() : Indent(zTraceStack.back().Level);
  WriteMessage(99, indent + "    " + std::string(txt));
}

TStringList TAppLog::Lines() const {
  std::lock_guard lock(zLock);
  // A copy taken under the lock.
  return zLog;
}
