/*
 * Implements the engine's data module. The constructor logs a banner, hands GET and POST requests
 * to HTTPsvrCommandGet and arms a three-second timer whose first tick runs StartUp. StartUp reads
 * the server's address, checks that the server answers, reads the engine's settings, loads the
 * data file, registers with the server and opens the search port, entering state 8 only when every
 * step succeeds; each early return leaves the state at 4. Once the port is open, the "search" path
 * is answered with the catalogue's matches in an XML document. Any other path gets a document
 * holding only its root.
 */
#include "engine/LV8_DVC_DM.h"

#include "common/lcAppState.h"
#include "common/lcConsoleUtils.h"
#include "common/lcExceptions.h"
#include "common/lcHTML.h"
#include "common/lcINI.h"
#include "common/lcLog.h"
#include "common/lcSystemInfo.h"
#include "common/lcSystemTools.h"
#include "platform/PlatformSystem.h"
#include "server/lvComms.h"
#include "server/lvSvrInfo.h"
#include "server/lvVars.h"

#include <filesystem>

uint16_t EnginePort = 0;

namespace {

const std::string kDashes(60, '-');
const char* const kSection = "LV8_DVCservice";

// False for a directory, for a missing path and on any filesystem error, which the error code
// absorbs; the path's bytes are taken as UTF-8.
bool FileExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(std::filesystem::path(std::u8string(path.begin(), path.end())), ec);
}

}  // namespace

TDMdvc::TDMdvc() {
  AppStartTime = Now();
  AppLog().SetLevel(4);
  ProgramINIFile = AddinINIFile;
  TAppLog& log = AppLog();
  log.Log(1, kDashes);
  log.Log(1, "Using data under " + ProductDataFolder);
  log.Log(1, kDashes);
  log.Log(1, "Svc Name    : LV8_DVCservice");
  log.Log(1, "Svc DIsplay : DVC");
  log.Log(1, kDashes);
  log.Log(1, kDashes);
  zFileDT = 0;
  log.Log(1, kDashes);

  // Both callbacks capture this; the destructor disables the timer and closes the server before
  // the members go.
  HTTPsvr.SetCommandGet([this](const THTTPRequest& r, THTTPResponse& out) { HTTPsvrCommandGet(r, out); });
  zTimer.OnTimer = [this](TTimer&) { TimerTimer(); };
  zTimer.SetInterval(3000);
  zTimer.SetEnabled(true);
}

TDMdvc::~TDMdvc() {
  zTimer.SetEnabled(false);
  HTTPsvr.Deactivate();
}

void TDMdvc::TimerTimer() {
  // The tick turns the timer off first so start-up runs once; only the failed server check below
  // turns it back on.
  zTimer.SetEnabled(false);
  AppState().Enter(4);
  // Whatever else fails in the tick (a settings file that cannot be written, the log, memory)
  // ends the tick, not the engine: one line says what, no port opens, the state stays
  // "Connecting" and the run loop keeps answering the status block and its stop.
  try {
    StartUp();
  } catch (const std::exception& e) {
    // Closes the port when the failure came after it opened, for example in the final state
    // change, so a failed start leaves no port answering.
    HTTPsvr.Deactivate();
    const std::string line = std::string("   ERROR  : Start-up failed: ") + e.what();
    try {
      AppLog().Log(0, line);
    } catch (...) {
      try {
        ConsoleWriteLn(line);  // the log itself failed: the console is all there is
      } catch (...) {
      }
    }
  }
}

void TDMdvc::StartUp() {
  TAppLog& log = AppLog();

  SvrInfo().SetSVRip(INIreadString(CommsINIFile, "LVsvr", "SVRip", "127.0.0.1"));
  SvrInfo().SetXMLport(static_cast<uint16_t>(INIreadInteger(CommsINIFile, "LVsvr", "XMLport", 16001)));
  SvrInfo().SetSVRport(static_cast<uint16_t>(INIreadInteger(CommsINIFile, "LVsvr", "SVRport", 16002)));

  if (!Comms().CheckComms()) {
    // The failed check has asked the application to end; the doubled interval only matters
    // where that request is not delivered.
    log.Log(0, "LVv8 Server did NOT respond");
    // Each failed check doubles the wait, from 3000 ms to 6000, 12000 and so on, with no upper
    // limit.
    zTimer.SetInterval(zTimer.Interval() * 2);
    zTimer.SetEnabled(true);
    return;
  }

  const bool tracing = INIreadBool(ProgramINIFile, "LV", "Tracing", false);
  if (tracing) log.TraceOn();
  else log.TraceOff();
  zCheckMin = INIreadInteger(ProgramINIFile, kSection, "Cycle", 15);
  zDispName = INIreadString(ProgramINIFile, kSection, "Name", "DVC");
  zFile = INIreadString(ProgramINIFile, kSection, "DataFile", "");

  // With engine number 4 the base is 4000000; it goes to the catalogue with the display name and
  // port as resource markers.
  zIDbase = kEngineNumber * 1000000;
  // With the default XML port 16001 the engine listens on 16005.
  EnginePort = static_cast<uint16_t>(kEngineNumber + SvrInfo().XMLport());
  // A Cycle of 0 or 1 becomes 2.
  if (zCheckMin < 2) zCheckMin = 2;

  log.Log(2, kDashes);
  log.Log(2, "   EXE      : " + platform::OwnExecutablePath());
  log.Log(2, "   INI      : " + ProgramINIFile);
  log.Log(2, "   LOG      : " + ProgramLogFile);
  log.Log(2, kDashes);
  log.Log(2, "   LV8-SVR  : " + SvrInfo().SVRip());
  log.Log(2, "   LV8-Port : " + std::to_string(SvrInfo().XMLport()));
  log.Log(2, kDashes);
  log.Log(2, "   DVC");
  log.Log(2, "      file  : " + zFile);
  log.Log(2, "      port  : " + std::to_string(EnginePort));
  log.Log(2, kDashes);

  if (tracing) {
    ConsoleWriteLn("   TRACE logging is ENABLED");
    log.Log(1, kDashes);
  }

  // A missing name or file ends the tick at state 4 with no port, and the timer stays off.
  if (zFile.empty()) {
    log.Log(1, "   ERROR  : Data file not specified");
    return;
  }
  if (!FileExists(zFile)) {
    log.Log(1, "   ERROR  : Data file missing");
    return;
  }

  // The date is read before the load and is never refreshed; every search reply reports it.
  zFileDT = GetFileDate(zFile);
  log.Log(2, "Loading data");
  try {
    zXML.LoadFromFile(zFile);
  } catch (const ELVException& e) {
    // The message names the file and the parser's position; no port opens.
    log.Log(0, std::string("   ERROR  : Data file could not be loaded: ") + e.what());
    return;
  }
  log.Log(2, "   records : " + std::to_string(zXML.RecordCount()));
  log.Log(2, kDashes);

  // A failed registration is logged but does not stop the start-up.
  if (Comms().XMLexternal(2, zDispName, LocalAddressList, EnginePort)) log.Log(2, "  Registered OK");
  else log.Log(2, "  Registration FAILED");
  log.Log(2, kDashes);

  zSearchable = ListToCommaText(SvrInfo().Searchable);
  zLibVirtualID = SvrInfo().LibVirtualID();
  std::string error;
  if (!HTTPsvr.Activate(EnginePort, error)) {
    log.Log(0, "   ERROR  : Cannot open the search port " + std::to_string(EnginePort) + ": " + error);
    return;
  }
  AppState().Enter(8);
}

void TDMdvc::HTTPsvrCommandGet(const THTTPRequest& request, THTTPResponse& response) {
  TAppLog& log = AppLog();
  log.TraceInto("GET: " + request.PeerIP);
  try {
    TXMLDocument doc = XMLnewDoc("root");
    log.Trace(request.Path);
    std::string path = request.Path;
    // "/search" and "\search" both become "search" and match in any case; "/search/" does not
    // match.
    for (char& c : path)
      if (c == '/') c = '\\';
    if (!path.empty() && path[0] == '\\') path.erase(0, 1);
    if (SameTextAscii(path, "search")) SearchRequest(request, doc);
    response.Body = XMLtoText(doc);
  } catch (...) {
    response.Body.reset();  // abandoned silently: the component's default reply goes out
  }
  log.TraceOutOf();
  log.Trace(std::string(43, '-'));
}

void TDMdvc::SearchRequest(const THTTPRequest& request, const TXMLDocument& doc) {
  // F and Q are HTML-decoded and then lower-cased.
  std::string fields = LowerCaseAscii(DecodeHTML(request.Param("F")));
  const std::string query = LowerCaseAscii(DecodeHTML(request.Param("Q")));
  // M falls back to 1 when it is missing or not a number.
  const int mode = StrToIntDef(request.Param("M"), 1);
  if (fields == "searchable" || fields.empty()) fields = zSearchable;
  AppLog().Trace("SEARCH : Q : " + query + " -IN- " + fields);
  // The catalogue receives the field list with a trailing comma, e.g. "title,author,".
  fields += ",";
  TStringList words;
  SplitWords(query, words);
  TXMLNode root = XMLroot(doc);
  zXML.SearchCatalogue(fields, words, mode, zLibVirtualID, TResourceMarkers{zIDbase, zDispName, EnginePort}, root);
  int32_t count = 0;
  // Counts every child the catalogue appended to the root.
  for (TXMLNode c = root.first_child(); c; c = c.next_sibling()) ++count;
  AppLog().Trace(" ---> " + std::to_string(count));
  XMLsetAttr(root, "source", zDispName);
  XMLsetAttrInteger(root, "count", count);
  XMLsetAttrReal(root, "dt", zFileDT);
}

void TDMdvc::Status(std::string& text) {
  const uint16_t s = AppState().State();
  switch (s) {
    case 1: case 2: case 3: case 4: case 5: case 8: case 9: case 10: case 11: case 12:
      text = TAppState::StateText(s);
      break;
    default:
      // LogServiceStatus starts from an empty string, so for these states it logs an empty line.
      break;  // other states leave the caller's text
  }
}

void TDMdvc::ResetStatus() { AppState().Enter(1); }
void TDMdvc::ShutDown() { AppState().Enter(12); }

void TDMdvc::LogServiceStatus() {
  std::string text;
  Status(text);
  AppLog().Log(1, text);
}

// The level is ignored: every alert goes to the console.
void TDMdvc::LogAlert(int /*level*/, const std::string& msg) { ConsoleWriteLn(msg); }
