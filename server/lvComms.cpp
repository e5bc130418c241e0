#include "server/lvComms.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "common/lcExceptions.h"
#include "common/lcFolderInfo.h"
#include "common/lcFormatSettings.h"
#include "common/lcINI.h"
#include "common/lcLog.h"
#include "common/lcMessages.h"
#include "common/lcStrings.h"
#include "common/lcSystemInfo.h"
#include "common/lcSystemTools.h"
#include "common/lcUnicode.h"
#include "platform/PlatformFiles.h"
#include "platform/PlatformText.h"
#include "server/lvFolderUpdateThread.h"
#include "server/lvHTTP.h"
#include "server/lvSvrInfo.h"
#include "server/lvVars.h"

// Read by CheckComms: when false, a failed search is only logged and no alert is raised.
bool ShowCommsAlert = true;

namespace {

// The INI section that holds the comms settings (TestGap, TestRetries) and the server address
// saved after a successful search.
const char* const kCommsSection = "LVsvr";

// The log must never be the reason a request fails, and tools may run without one.
void SafeLog(uint16_t level, const std::string& text) {
  // Checked before AppLog() is touched, so tools without a process-wide log neither log nor fail
  // here.
  if (!TProcessWide<TAppLog>::Installed()) return;
  try {
    AppLog().Log(level, text);
  } catch (...) {
  }
}

void SafeTrace(const std::string& text) {
  if (!TProcessWide<TAppLog>::Installed()) return;
  try {
    AppLog().Trace(text);
  } catch (...) {
  }
}

// A trace section that is left on every path out of the operation.
class TTraceScope {
 public:
  // zOn records whether a log was installed at entry, so the destructor leaves the section only
  // when there was a log to enter it in.
  explicit TTraceScope(const std::string& name) : zOn(TProcessWide<TAppLog>::Installed()) {
    if (!zOn) return;
    try {
      AppLog().TraceInto(name);
    } catch (...) {
    }
  }
  // The destructor runs on every exit, including one by exception, so the trace's entries and
  // exits stay paired.
  ~TTraceScope() {
    if (zOn) AppLog().TraceOutOf();  // never raises
  }
  TTraceScope(const TTraceScope&) = delete;
  TTraceScope& operator=(const TTraceScope&) = delete;

 private:
  // Fixed at construction, so it does not change even if a log is installed or removed while the
  // scope is open.
  bool zOn;
};

std::string Num(int64_t v) { return std::to_string(v); }
// True is written as "-1" and false as "0"; the boolean GetLVini sends the same text as its
// default.
std::string TextBool(bool v) { return v ? "-1" : "0"; }

// Only element nodes count, so text or comments directly under the root do not make a reply look
// filled.
bool HasChild(const TXMLDocument& doc) {
  for (TXMLNode c = XMLroot(doc).first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element) return true;
  return false;
}

int ChildCount(const TXMLDocument& doc) {
  int n = 0;
  for (TXMLNode c = XMLroot(doc).first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element) ++n;
  return n;
}

// Pairs bytes into UTF-16 units in the order given, e.g. 0x41 0x00 little-endian gives 0x0041
// ("A"); an odd trailing byte is dropped, and the units are converted to UTF-8.
std::string Utf16Bytes(std::string_view bytes, bool bigEndian) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    auto b0 = static_cast<unsigned char>(bytes[i]), b1 = static_cast<unsigned char>(bytes[i + 1]);
    units.push_back(static_cast<char16_t>(bigEndian ? (b0 << 8) | b1 : (b1 << 8) | b0));
  }
  return Utf16ToUtf8(units);
}

// "http://host:port/target" in its parts; false for anything else.
bool SplitURL(const std::string& url, std::string& host, int& port, std::string& target) {
  const std::string scheme = "http://";
  if (url.size() < scheme.size() || !SameTextAscii(std::string_view(url).substr(0, scheme.size()), scheme))
    return false;
  size_t hostStart = scheme.size();
  size_t slash = url.find('/', hostStart);
  std::string authority = url.substr(hostStart, slash == std::string::npos ? std::string::npos : slash - hostStart);
  target = slash == std::string::npos ? "/" : url.substr(slash);
  // The last colon of the authority separates the port; a port that is not an integer from 1 to
  // 65535 rejects the whole URL rather than falling back to 80.
  size_t colon = authority.rfind(':');
  port = 80;
  if (colon != std::string::npos) {
    auto p = TryStrToInt(authority.substr(colon + 1));
    if (!p || *p < 1 || *p > 65535) return false;
    port = *p;
    authority.resize(colon);
  }
  host = authority;
  return !host.empty();
}

}  // namespace

// ---- text of requests and replies ----

std::string DecodeReplyBody(std::string_view body) {
  // The UTF-8 mark is only stripped, the two UTF-16 marks select the byte order, and a body with
  // no mark goes to platform::FromAnsiCodePage.
  auto starts = [&](std::string_view bom) { return body.substr(0, bom.size()) == bom; };
  if (starts("\xEF\xBB\xBF")) return std::string(body.substr(3));
  if (starts("\xFF\xFE")) return Utf16Bytes(body.substr(2), false);
  if (starts("\xFE\xFF")) return Utf16Bytes(body.substr(2), true);
  return platform::FromAnsiCodePage(body);
}

// Percent-encodes byte by byte, with upper-case hex digits. Characters that structure a URL, such
// as "/", "?", "&", "=" and "|", pass through unchanged, so the caller's query layout survives.
std::string EncodeRequestTarget(std::string_view target) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(target.size());
  for (char ch : target) {
    auto c = static_cast<unsigned char>(ch);
    // Controls, the space, DEL and every byte of 0x80 and above are escaped, e.g. "a b%" becomes
    // "a%20b%25", and each byte of a UTF-8 sequence is escaped on its own.
    bool escape = c <= 0x20 || c >= 0x7F;
    switch (c) {
      case '%': case '+': case '#': case '"': case '<': case '>': case '\\': case '^': case '`': case '{':
      case '}':
        escape = true;
        break;
      default:
        break;
    }
    if (escape) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    } else {
      out += ch;
    }
  }
  return out;
}

std::string LVrequestURL(const std::string& aIP, uint16_t aPort, const std::string& aCommand,
                         const TRequestArgs& aArgs) {
  std::string url = "http://" + aIP + ":" + Num(aPort) + "/" + aCommand;
  for (size_t i = 0; i < aArgs.size(); ++i) {
    url += i == 0 ? "?" : "|";
    url += aArgs[i].first + "=" + aArgs[i].second;
  }
  return url;
}

namespace {
// Builds a URL for the server whose address and port are currently held by SvrInfo().
std::string ServerURL(const std::string& aCommand, const TRequestArgs& aArgs = {}) {
  return LVrequestURL(SvrInfo().SVRip(), SvrInfo().XMLport(), aCommand, aArgs);
}
}  // namespace

// ---- the request primitive ----

void TLVcomms::SetAlertHandler(TAlertHandler handler) {
  // The handler is replaced under zAlertLock, so Alert never sees a half-assigned function.
  std::lock_guard lock(zAlertLock);
  zAlert = std::move(handler);
}

void TLVcomms::SetStopCheck(TStopCheck check) {
  std::lock_guard lock(zAlertLock);
  zStopCheck = std::move(check);
}

bool TLVcomms::StopRequested() {
  TStopCheck check;
  {
    std::lock_guard lock(zAlertLock);
    check = zStopCheck;
  }
  // The check is copied out under the lock and called without it, so a check that itself takes
  // zAlertLock cannot deadlock.
  return check && check();
}

// Returns true as soon as a stop is requested and false once the full time has passed; with 0
// seconds it checks for a stop once and returns at once.
bool TLVcomms::WaitUnlessStopped(uint16_t seconds) {
  // Short enough steps that a stop is seen within a fraction of a second, as the engine's run
  // loop sees it between checks.
  constexpr auto kStep = std::chrono::milliseconds(100);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    if (StopRequested()) return true;
    const auto left = until - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return false;
    // The last step is shortened to the time left, so the wait does not overshoot its deadline by
    // up to a step.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, kStep));
  }
}

bool TLVcomms::xxXMLreq(const std::string& aURL, const TXMLDocument& XML) {
  bool result = false;
  try {
    std::string url = aURL;
    // Arguments are joined with "|" by LVrequestURL and turned into "&" only here, before
    // escaping, so "|" inside a value also becomes a separator.
    for (char& c : url)
      if (c == '|') c = '&';
    std::string host, target;
    int port = 0;
    if (!XML || !SplitURL(url, host, port, target)) return false;

    // A client of its own for this request, with the library's defaults and the time-outs of
    // THTTPTimeouts (10 s to connect, 30 s for each wait on the answer): a busy server is waited
    // for, while an address where nothing answers, or a server that accepts and never answers,
    // fails the request rather than holding the engine for ever. An error status or a reply past
    // the size limit counts as no answer.
    THTTPResult reply = HTTPget(host, port, EncodeRequestTarget(target), kMaxReplyBytes, THTTPTimeouts{});
    if (!reply.Answered || reply.Status < 200 || reply.Status >= 300) return false;
    const std::string& body = reply.Body;

    // True means that a non-empty body arrived, not that it parsed; callers that need content
    // check the document instead.
    result = !body.empty();
    if (result) XMLloadText(XML, DecodeReplyBody(body));  // a body that does not parse leaves XML as it was
  } catch (...) {
    // No connection, a failed status or a body that does not parse: the caller's document stays
    // as it was, and the result is what arrived.
  }
  return result;
}

bool TLVcomms::xxUpdateSvrInfo(const std::string& aIP, uint16_t aPort, TSvrInfo& SI) {
  // Used both for the configured server and for discovery probes; the result is whether an answer
  // with a body arrived.
  TTraceScope trace("GetServerInfo");
  TXMLDocument doc = XMLnewDoc("root");
  bool ok = xxXMLreq(LVrequestURL(aIP, aPort, "info"), doc);
  if (ok) SI.CopyFrom(doc);
  // The address is set even when nothing answered, so SI names the address that was last tried.
  SI.SetSVRip(aIP);
  return ok;
}

// ---- discovery ----

bool TLVcomms::TestComms(const std::string& address, std::string& redirect) {
  TTraceScope trace("TestComms : " + address);
  TSvrInfo probe;
  // Probes with the port currently in SvrInfo(); only the address changes between probes.
  bool answered = xxUpdateSvrInfo(address, SvrInfo().XMLport(), probe);
  std::string listed = probe.SVRiplist();
  // A server that does not list the address it was reached at (or nobody, whose list is then
  // this machine's own) sends the search to its list.
  if (answered && ("," + listed + ",127.0.0.1,").find("," + address + ",") != std::string::npos) return true;
  redirect = listed;
  return false;
}

// Tries the items in order and returns the first address accepted, or an empty string with
// redirect holding the list from the first server that sent the search elsewhere.
std::string TLVcomms::TryServerList(const std::string& list, std::string& redirect) {
  std::string result;
  redirect.clear();
  TStringList items;
  CommaTextToList(list, items);
  for (const std::string& item : items) {
    // The first redirect ends this pass over the list, so items after a redirecting server are not
    // tried.
    if (!result.empty() || !redirect.empty()) break;
    if (TestComms(item, redirect)) result = item;
  }
  return result;
}

// Each pass tries the list, follows at most one redirect, then waits aTestGap seconds. With 30
// retries and a 30-second gap, a server that never answers holds the caller for at least 29 waits,
// plus the request time-outs.
std::string TLVcomms::xxFindLVserver(uint16_t aRetries, uint16_t aTestGap, const std::string& IPList) {
  std::string result;
  TTraceScope trace("xxFindLVserver : " + IPList);
  std::string redirect;
  for (uint16_t pass = 0; pass < aRetries && result.empty() && !StopRequested(); ++pass) {
    result = TryServerList(IPList, redirect);
    // A second redirect from the redirected list is stored but not followed; the next pass starts
    // again from IPList.
    if (result.empty() && !redirect.empty() && !StopRequested()) {
      std::string next = redirect;
      result = TryServerList(next, redirect);
    }
    // A stop during the wait ends the search; otherwise the loop runs until aRetries passes are
    // done.
    if (result.empty() && WaitUnlessStopped(aTestGap)) break;
  }
  return result;
}

void TLVcomms::Alert(const std::string& text) {
  TAlertHandler handler;
  {
    std::lock_guard lock(zAlertLock);
    handler = zAlert;
  }
  // The handler is called outside zAlertLock, so a handler may replace itself without deadlocking.
  if (handler) {
    handler(text);
    return;
  }
  // No window to show it in: the log gets the whole text, one log line per line of the alert.
  std::string lines = text;
  for (char& c : lines)
    if (c == '\r') c = '\x13';
  SafeLog(1, lines);
}

bool TLVcomms::CheckComms() {
  // zLock is held for the whole search, so other locked calls wait until CheckComms has finished.
  std::lock_guard lock(zLock);
  TTraceScope trace("CheckComms");
  TSvrInfo& si = SvrInfo();

  // These defaults are used when the settings cannot be read; a value that is read and then throws
  // part-way keeps whatever was assigned before the throw.
  uint16_t gap = 30, retries = 30;
  try {
    // The INI value is narrowed to 16 bits without a range check.
    gap = static_cast<uint16_t>(INIreadInteger(CommsINIFile, kCommsSection, "TestGap", 30));
    SafeTrace("Inter-Test Delay : " + Num(gap));
    retries = static_cast<uint16_t>(INIreadInteger(CommsINIFile, kCommsSection, "TestRetries", 30));
    SafeTrace("Test Retries : " + Num(retries));
  } catch (const std::exception& e) {
    SafeLog(0, std::string("Comms settings not read, using the defaults : ") + e.what());
  }

  // The stored address is tried first; if it answers, the list is never searched and nothing is
  // written back to the INI file.
  bool ok = xxUpdateSvrInfo(si.SVRip(), si.XMLport(), si);
  if (!ok) {
    std::string list = si.SVRiplist() + ",";
    // On the server machine the loopback address is tried before the configured list.
    if (RunningOnServer) list = "127.0.0.1," + list;
    SafeLog(1, "Checking for server on port " + Num(si.XMLport()) + " at " + list);
    std::string found = xxFindLVserver(retries, gap, list);
    // The found address, or an empty string, replaces the stored one before the server is queried
    // again.
    si.SetSVRip(found);
    ok = !found.empty();
    // The found server is asked again so that si holds its full information rather than the
    // probe's copy.
    if (ok) ok = xxUpdateSvrInfo(found, si.XMLport(), si);
    if (ok) {
      try {
        INIwriteString(CommsINIFile, kCommsSection, "SVRip", si.SVRip());
        INIwriteString(CommsINIFile, kCommsSection, "XMLport", Num(si.XMLport()));
      } catch (const std::exception& e) {
        SafeLog(0, std::string("The server's address was not saved : ") + e.what());
      }
    }
  }

  if (ok) {
    SafeLog(1, "Lorvane Communications OK");
  } else {
    SafeLog(1, "Could NOT connect to Lorvane server");
    if (StopRequested()) {
      // Nobody is to be told to consult a network administrator about a search cut short on
      // purpose.
      SafeLog(1, "The search for the server ended: a stop was requested");
    } else if (ShowCommsAlert) {
      Alert("Could NOT contact the Lorvane Server\ron port " + Num(si.XMLport()) + " \"locally\" or at \r" +
            si.SVRiplist() + "\r\r Please consult your local Network Administrator");
    }
    // The quit message is posted to the calling thread's message queue whenever the server was not
    // reached, including after a requested stop.
    PostQuitMessage(0);
  }
  return ok;
}

bool TLVcomms::UpdateSvrInfo() {
  // The trace is opened before the lock, so its entry is logged even while another caller holds
  // zLock.
  TTraceScope trace("CheckComms " + SvrInfo().SVRip() + " : " + Num(SvrInfo().XMLport()));
  std::lock_guard lock(zLock);
  TXMLDocument doc = XMLnewDoc("root");
  xxXMLreq(ServerURL("info"), doc);
  // Success is judged by an element under the root, so an empty or unparsable answer counts as
  // failure even if bytes arrived.
  bool ok = HasChild(doc);
  if (!ok) {
    SafeLog(2, "LVv8 Server failed to return configuration details");
  } else {
    SafeLog(2, "LVv8 Server responding OK");
    try {
      SvrInfo().SetXML(XMLtoText(doc));
    } catch (const std::exception& e) {
      SafeLog(0, std::string("LVv8 Server configuration not taken : ") + e.what());
      ok = false;
    }
    // The dictionary is refilled by a lookup of list 1 with the empty text, which sends nothing.
    CodeDictionary.clear();
    // Lookup takes no lock, so calling it here while zLock is held does not block.
    TKeyedTextList codes;
    Lookup(1, "", codes);
    for (const TKeyedText& c : codes) CodeDictionary[c.Key] = c.Text;
  }
  return ok;
}

bool TLVcomms::Login(const std::string& /*aUser*/, const std::string& /*aPswd*/, std::string& M, int32_t& X,
                     std::string& C) {
  TTraceScope trace("CheckComms " + SvrInfo().SVRip() + " : " + Num(SvrInfo().XMLport()));
  std::lock_guard lock(zLock);
  M.clear();
  X = 0;
  C = "FFFF";
  SafeLog(2, "LVv8 Server failed to return configuration details");
  return false;
}

// ---- queries ----

void TLVcomms::Lookup(int32_t WhichList, const std::string& TheText, TKeyedTextList& TheResult) {
  // The result is cleared first; blank text, after trimming, returns an empty list without sending
  // a request.
  TheResult.clear();
  std::string text = Trim(TheText);
  if (text.empty()) return;
  TTraceScope trace("Lookup \"" + Num(WhichList) + "\"");
  TXMLDocument doc = XMLnewDoc("root");
  xxXMLreq(ServerURL("textlookup", {{"W", Num(WhichList)}, {"S", text}}), doc);
  for (TXMLNode c = XMLroot(doc).first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    // A key that is no integer becomes 0, the key no code list uses.
    TheResult.push_back({StrToIntDef(XMLgetAttr(c, "k", ""), 0), XMLgetAttr(c, "s", "")});
  }
}

bool TLVcomms::FindBarcode(const std::string& aBC, char& TheKind, int32_t& TheID, std::string& TheMkr,
                           std::string& TheTxt, std::string& TheColl) {
  TheKind = '?';
  TheID = 0;
  TheMkr.clear();
  TheTxt.clear();
  TheColl.clear();
  std::string bc = Trim(aBC);
  if (bc.empty()) return false;
  TXMLDocument doc = XMLnewDoc("root");
  xxXMLreq(ServerURL("barcode", {{"bc", bc}}), doc);
  TXMLNode root = XMLroot(doc);
  // Appending "?" makes the first character "?" when the type is empty; a missing type also leaves
  // the other outputs empty.
  TheKind = (XMLreadText(root, "type", "") + "?")[0];
  if (TheKind != '?') {
    TheID = XMLreadInteger(root, "id", 0);
    TheMkr = XMLreadText(root, "txt", "");
    TheTxt = XMLreadText(root, "info", "");
    TheColl = XMLreadText(root, "coll", "");
  }
  // The barcode counts as found only by a positive id, whatever type came back.
  return TheID > 0;
}

bool TLVcomms::XMLexternal(uint16_t aType, const std::string& aName, const std::string& /*aIP*/, uint16_t aPort) {
  TTraceScope trace("XMLexternal");
  TXMLDocument doc = XMLnewDoc("root");
  xxXMLreq(ServerURL("externalengine", {{"type", Num(aType)}, {"name", aName}, {"port", Num(aPort)}}), doc);
  // Success is an "ok" attribute of exactly 1 on the root; no answer leaves the default 0.
  return XMLgetAttrInteger(XMLroot(doc), "ok", 0) == 1;
}

// Success is read from the document after the call, not from whether an answer arrived, so
// children already in XML count too.
bool TLVcomms::RecordRequest(const char* traceName, const std::string& url, const TXMLDocument& XML) {
  TTraceScope trace(traceName);
  xxXMLreq(url, XML);
  return XML && HasChild(XML);
}

bool TLVcomms::XMLresource(int32_t aID, const TXMLDocument& XML) {
  return RecordRequest("XMLresource", ServerURL("resourceget", {{"id", Num(aID)}}), XML);
}

bool TLVcomms::XMLpatron(int32_t aID, const TXMLDocument& XML) {
  return RecordRequest("XMLpatron", ServerURL("patronget", {{"id", Num(aID)}}), XML);
}

bool TLVcomms::XMLlevel(int32_t aLev, const TXMLDocument& XML) {
  return RecordRequest("XMLlevel", ServerURL("levelget", {{"level", Num(aLev)}}), XML);
}

bool TLVcomms::XMLgroup(const std::string& aGrp, const TXMLDocument& XML) {
  return RecordRequest("XMLgroup", ServerURL("groupget", {{"group", aGrp}}), XML);
}

bool TLVcomms::XMLcirc(char aAction, int32_t aLib, int32_t aRid, int32_t aRcc, const std::string& aRtitle,
                       const std::string& aRisbn, const std::string& aRbc, float aPrice, int32_t aPid,
                       const std::string& aPfn, const std::string& aPgn, const std::string& aPgrp, int32_t aPlev,
                       TDateTime aDD, const TXMLDocument& XML) {
  // The price goes through SingleAsDecimal before formatting, and the due date is formatted as the
  // number TDateTime holds.
  TRequestArgs args = {{"A", std::string(1, aAction)},
                       {"L", Num(aLib)},
                       {"R", Num(aRid)},
                       {"X", Num(aRcc)},
                       {"T", aRtitle},
                       {"I", aRisbn},
                       {"acqprice", FloatToStrLocal(SingleAsDecimal(aPrice))},
                       {"B", aRbc},
                       {"P", Num(aPid)},
                       {"F", aPfn},
                       {"G", aPgn},
                       {"C", aPgrp},
                       {"V", Num(aPlev)},
                       {"D", FloatToStrLocal(aDD)}};
  return RecordRequest("XMLcirc", ServerURL("circ", args), XML);
}

bool TLVcomms::LVsearch(const std::string& SrchQry, const std::string& W1, const std::string& W2,
                        const std::string& W3, const std::string& W4, const std::string& F1, const std::string& F2,
                        const std::string& F3, const std::string& F4, uint8_t B2, uint8_t B3, uint8_t B4,
                        const std::string& CollListText, bool HideLost, bool HideOrdered, int32_t MaxCount,
                        int32_t /*SearchMode*/, const TXMLDocument& XML) {
  TTraceScope trace("LVsearch");
  // The booleans are sent as "-1"/"0" through TextBool; T and V are fixed values.
  TRequestArgs args = {{"T", "1"},          {"SQ", SrchQry},          {"W1", W1},      {"F1", F1},
                       {"B2", Num(B2)},     {"W2", W2},               {"F2", F2},      {"B3", Num(B3)},
                       {"W3", W3},          {"F3", F3},               {"B4", Num(B4)}, {"W4", W4},
                       {"F4", F4},          {"CL", CollListText},     {"HL", TextBool(HideLost)},
                       {"HO", TextBool(HideOrdered)}, {"V", "true"},  {"N", Num(MaxCount)}};
  xxXMLreq(ServerURL("search", args), XML);
  // The reply carries two elements besides the records found.
  SafeTrace("\"found\"     : " + Num(XML ? ChildCount(XML) - 2 : -2));
  return XML && HasChild(XML);
}

bool TLVcomms::XMLsvcRestart(const std::string& aSvc) {
  TTraceScope trace("XMLsvcRestart");
  TXMLDocument doc = XMLnewDoc("root");
  // ServerURL with no arguments adds no "?", so the query is appended here, already joined with
  // "&".
  xxXMLreq(ServerURL("service") + "?A=R&C=" + aSvc, doc);
  return false;
}

bool TLVcomms::XMLsvcStatus(const std::string& aSvc, std::string& msg) {
  TTraceScope trace("XMLsvcStatus");
  TXMLDocument doc = XMLnewDoc("root");
  xxXMLreq(ServerURL("service") + "?A=S&C=" + aSvc, doc);
  msg = XMLgetAttr(XMLroot(doc), "msg", "");
  return false;
}

// ---- remote settings ----

namespace {

// Turns the one-character settings selector into the text sent as W.
std::string Which(char WhichINI) { return std::string(1, WhichINI); }

// Separator of the items of one list stored in a single setting, used by both list overloads.
constexpr char kListDelimiter = '\x12';

// The reply's "OK", as the settings requests all report.
bool ReplyOK(const TXMLDocument& doc) { return XMLgetAttrBool(XMLroot(doc), "OK", false); }

// A reply's child as a "name=value" line; a child that holds no single text gives no value.
std::string SectionLine(TXMLNode child) {
  // For example an element <Port>8080</Port> gives "Port=8080"; an element with child elements or
  // no text gives "Port=".
  std::string text;
  if (XMLisTextElement(child)) text = Trim(child.first_child().value());
  return std::string(child.name()) + "=" + text;
}

}  // namespace

// The default is sent to the server as V; the result is the reply's Value attribute, and is empty
// when no answer arrived.
std::string TLVcomms::xxGetLVini(char WhichINI, const std::string& Section, const std::string& Ident,
                                 const std::string& Default) {
  TTraceScope trace("xxGetLVini : W=" + Which(WhichINI) + "  S=" + Section + "  I=" + Ident);
  TXMLDocument doc = XMLnewDoc("root");
  xxXMLreq(ServerURL("iniget", {{"W", Which(WhichINI)}, {"S", Section}, {"P", Ident}, {"V", Default}}), doc);
  std::string result = XMLgetAttr(XMLroot(doc), "Value", "");
  SafeTrace(result);
  return result;
}

bool TLVcomms::xxSetLVini(char WhichINI, const std::string& Section, const std::string& Ident,
                          const std::string& Value) {
  TTraceScope trace("xxSetLVini : W=" + Which(WhichINI) + "  S=" + Section + "  I=" + Ident + " V=" + Value);
  TXMLDocument doc = XMLnewDoc("root");
  xxXMLreq(ServerURL("iniset", {{"W", Which(WhichINI)}, {"S", Section}, {"P", Ident}, {"V", Value}}), doc);
  return ReplyOK(doc);
}

// The reply's OK attribute is the result; no answer gives false.
bool TLVcomms::ClearLViniSection(char WhichINI, const std::string& Section) {
  TTraceScope trace("ClearLViniSection : W=" + Which(WhichINI) + "  S=" + Section);
  TXMLDocument doc = XMLnewDoc("root");
  xxXMLreq(ServerURL("iniclear", {{"W", Which(WhichINI)}, {"S", Section}}), doc);
  return ReplyOK(doc);
}

// The list is filled from whatever elements came back, while the result reports only the reply's
// OK attribute.
bool TLVcomms::GetLViniSection(char WhichINI, const std::string& Section, TStringList& TheList) {
  TheList.clear();
  TTraceScope trace("xxGetLViniSection : W=" + Which(WhichINI) + "  S=" + Section);
  TXMLDocument doc = XMLnewDoc("root");
  xxXMLreq(ServerURL("inisection", {{"W", Which(WhichINI)}, {"S", Section}}), doc);
  for (TXMLNode c = XMLroot(doc).first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element) TheList.push_back(SectionLine(c));
  return ReplyOK(doc);
}

// The section is cleared first and the lines are written one request at a time; the first failure
// stops the writing and leaves the section partly written.
bool TLVcomms::SetLViniSection(char WhichINI, const std::string& Section, const TStringList& TheList) {
  TTraceScope trace("xxSetLVinisection : W=" + Which(WhichINI) + "  S=" + Section);
  bool ok = ClearLViniSection(WhichINI, Section);
  for (size_t i = 0; ok && i < TheList.size(); ++i) {
    const std::string& line = TheList[i];
    size_t eq = line.find('=');
    // "Port=8080" sends identifier "Port" and value "8080"; a line with no "=" becomes an
    // identifier with an empty value.
    ok = xxSetLVini(WhichINI, Section, line.substr(0, eq), eq == std::string::npos ? "" : line.substr(eq + 1));
  }
  return ok;
}

// The typed overloads take zLock and then call the unlocked xx helpers; calling the public
// overloads from each other would take zLock twice.
std::string TLVcomms::GetLVini(char WhichINI, const std::string& Section, const std::string& Ident,
                               const std::string& Default) {
  std::lock_guard lock(zLock);
  TTraceScope trace("GetLVini (String)");
  return xxGetLVini(WhichINI, Section, Ident, Default);
}

int32_t TLVcomms::GetLVini(char WhichINI, const std::string& Section, const std::string& Ident, int32_t Default) {
  std::lock_guard lock(zLock);
  TTraceScope trace("GetLVini (Integer)");
  // The default goes to the server as text and is also the fallback when the reply is not an
  // integer.
  return XMLtoIntDef(xxGetLVini(WhichINI, Section, Ident, Num(Default)), Default);
}

bool TLVcomms::GetLVini(char WhichINI, const std::string& Section, const std::string& Ident, bool Default) {
  std::lock_guard lock(zLock);
  TTraceScope trace("GetLVini : Boolean");
  // Text that does not read as a boolean gives Default.
  return TryTextToBool(xxGetLVini(WhichINI, Section, Ident, TextBool(Default))).value_or(Default);
}

float TLVcomms::GetLVini(char WhichINI, const std::string& Section, const std::string& Ident, float Default) {
  std::lock_guard lock(zLock);
  TTraceScope trace("GetLVini : Single");
  double v = 0;
  // The default is sent in the same local float format that is parsed back; a reply that does not
  // parse gives Default.
  bool read = TryStrToFloatLocal(xxGetLVini(WhichINI, Section, Ident, FloatToStrLocal(SingleAsDecimal(Default))), v);
  return read ? static_cast<float>(v) : Default;
}

TDateTime TLVcomms::GetLVini(char WhichINI, const std::string& Section, const std::string& Ident,
                             TDateTime Default) {
  std::lock_guard lock(zLock);
  TTraceScope trace("GetLVini : DateTime");
  double v = 0;
  // The date is sent and read as a local-format number; a reply that does not parse gives Default.
  return TryStrToFloatLocal(xxGetLVini(WhichINI, Section, Ident, FloatToStrLocal(Default)), v) ? v : Default;
}

bool TLVcomms::GetLVini(char WhichINI, const std::string& Section, const std::string& Ident, TStringList& TheList) {
  std::lock_guard lock(zLock);
  TTraceScope trace("GetLVini : List");
  TheList.clear();
  // The result reports whether the split produced any item.
  SplitDelimited(kListDelimiter, xxGetLVini(WhichINI, Section, Ident, ""), TheList);
  return !TheList.empty();
}

bool TLVcomms::SetLVini(char WhichINI, const std::string& Section, const std::string& Ident,
                        const std::string& Value) {
  std::lock_guard lock(zLock);
  TTraceScope trace("SetLVini : String");
  return xxSetLVini(WhichINI, Section, Ident, Value);
}

bool TLVcomms::SetLVini(char WhichINI, const std::string& Section, const std::string& Ident, int32_t Value) {
  std::lock_guard lock(zLock);
  TTraceScope trace("SetLVini (Integer)");
  return xxSetLVini(WhichINI, Section, Ident, Num(Value));
}

bool TLVcomms::SetLVini(char WhichINI, const std::string& Section, const std::string& Ident, bool Value) {
  std::lock_guard lock(zLock);
  TTraceScope trace("SetLVini : Boolean");
  return xxSetLVini(WhichINI, Section, Ident, TextBool(Value));
}

bool TLVcomms::SetLVini(char WhichINI, const std::string& Section, const std::string& Ident, float Value) {
  std::lock_guard lock(zLock);
  TTraceScope trace("SetLVini : Float");
  return xxSetLVini(WhichINI, Section, Ident, FloatToStrLocal(SingleAsDecimal(Value)));
}

bool TLVcomms::SetLVini(char WhichINI, const std::string& Section, const std::string& Ident, TDateTime Value) {
  std::lock_guard lock(zLock);
  TTraceScope trace("SetLVini : DateTime");
  return xxSetLVini(WhichINI, Section, Ident, FloatToStrLocal(Value));
}

bool TLVcomms::SetLVini(char WhichINI, const std::string& Section, const std::string& Ident,
                        const TStringList& TheList) {
  std::lock_guard lock(zLock);
  TTraceScope trace("SetLVini : List");
  // Items are joined with kListDelimiter, the separator the list GetLVini splits on.
  return xxSetLVini(WhichINI, Section, Ident, JoinDelimited(kListDelimiter, TheList));
}

// ---- file transfer and upgrade ----

namespace {

// The part of a file name after its last "\", "/" or ":", as the server's names are split.
std::string NamePart(const std::string& name) {
  // For example "C:\app\bin\x.dll" or "bin/x.dll" gives "x.dll"; a name that ends in a separator
  // gives "".
  size_t sep = name.find_last_of("\\/:");
  return sep == std::string::npos ? name : name.substr(sep + 1);
}

// The folder part (without its trailing separators) of a local path split the same way.
std::string FolderPart(const std::string& path) {
  // For example "C:\app\\x.dll" gives "C:\app", "C:x" gives "C:" and a bare "x" gives "".
  size_t sep = path.find_last_of("\\/:");
  if (sep == std::string::npos) return {};
  size_t end = path.find_last_not_of("\\/", sep);
  // A path in the root keeps its one separator ("\x" is in "\", "C:\x" in "C:\").
  if (end == std::string::npos || path[end] == ':') return path.substr(0, sep + 1);
  return path.substr(0, end + 1);
}

std::string LocalPathOf(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  char last = folder.back();
  // A folder that already ends in a separator or a drive colon is joined by plain concatenation,
  // so no separator is added after "C:".
  return last == '\\' || last == '/' || last == ':' ? folder + name : PathJoin(folder, name);
}

// A name a download may be saved under: one that stays inside the folder it is saved in.
void RequireSafeName(const std::string& name, const std::string& requested) {
  // NamePart has already removed separators and colons, so what is left is the empty name, ".",
  // "..", control characters and names of dots and blanks alone, such as "..." or ". .".
  bool safe = !name.empty() && name != "." && name != "..";
  for (unsigned char c : name)
    if (c < 0x20) safe = false;
  // Windows drops trailing dots and blanks, so a name of dots and blanks alone names the folder.
  if (name.find_first_not_of(". ") == std::string::npos) safe = false;
  if (!safe) throw ELVException("Download refused: \"" + requested + "\" names no file inside the local folder");
}

bool IsFile(const std::string& path) {
  auto e = platform::FindFirstEntry(path);
  // True only for an entry that exists and is not a folder.
  return e && !e->Directory;
}

}  // namespace

// Returns the number of body bytes received, and writes the file only when the body holds at least
// aMinBytes. Every transport, status or write failure throws ELVException rather than returning 0.
size_t TLVcomms::xxFetchFile(const std::string& aIP, uint16_t aPort, char aSFT, const std::string& TheFilename,
                             const std::string& TheLocalPath, size_t aMinBytes) {
  TTraceScope trace("xxXMLdownload");
  // Sent as built: the "|" before "file=" is not turned into "&" as the request layer would.
  std::string target = "/fileget?sft=" + std::string(1, aSFT) + "|file=" + TheFilename;
  THTTPResult reply = HTTPget(aIP, aPort, EncodeRequestTarget(target), kMaxDownloadBytes);
  const std::string what = "Download of \"" + TheFilename + "\" from " + aIP + ":" + Num(aPort);
  // A reply cut off at the size limit is reported as too big before any other check.
  if (reply.TooBig) throw ELVException(what + " failed: more than " + Num(kMaxDownloadBytes) + " bytes");
  if (!reply.Answered) throw ELVException(what + " failed: no answer");
  if (reply.Status < 200 || reply.Status >= 300) throw ELVException(what + " failed: HTTP status " + Num(reply.Status));
  const std::string& body = reply.Body;
  // An empty or short body is counted but not written, so an existing local file stays as it was.
  if (body.empty() || body.size() < aMinBytes) return body.size();

  const std::string name = NamePart(TheFilename);
  // Only the name part of the server's file name is used, so a download lands directly in
  // TheLocalPath.
  RequireSafeName(name, TheFilename);
  std::string error;
  if (!platform::WriteFileReplacing(LocalPathOf(TheLocalPath, name), body, error))
    throw ELVException(what + " not saved: " + error);
  return body.size();
}

bool TLVcomms::xxXMLdownload(const std::string& aIP, uint16_t aPort, char aSFT, const std::string& TheFilename,
                             const std::string& TheLocalPath) {
  // With a minimum of 1, any non-empty body is written; false means an empty body, and other
  // failures arrive as exceptions.
  return xxFetchFile(aIP, aPort, aSFT, TheFilename, TheLocalPath, 1) > 0;
}

bool TLVcomms::DownloadFile(char aSFT, const std::string& aFilename, const std::string& aLocPath) {
  // The address and port are read from SvrInfo() while zLock is held.
  std::lock_guard lock(zLock);
  TTraceScope trace("DownloadFile");
  return xxXMLdownload(SvrInfo().SVRip(), SvrInfo().XMLport(), aSFT, aFilename, aLocPath);
}

bool TLVcomms::FileInfo(char aSFT, const std::string& aFilename, int64_t& fSize, std::string& fVer,
                        TDateTime& fDT) {
  TTraceScope trace("FileInfo : " + std::string(1, aSFT) + " - " + aFilename);
  fVer.clear();
  fDT = 0;
  TXMLDocument doc = XMLnewDoc("root");
  // Only the name part is sent, and the call takes no lock.
  xxXMLreq(ServerURL("fileinfo", {{"sft", std::string(1, aSFT)}, {"fn", NamePart(aFilename)}}), doc);
  TXMLNode root = XMLroot(doc);
  // An answer that does not say the file exists (no answer at all among them) does not make it
  // known; what is read then is the same as for a file the server denies.
  const std::string exists = XMLreadText(root, "exists", "");
  if (exists.empty() || SameTextAscii(exists, "False")) {
    fSize = 0;
    return false;
  }
  fVer = XMLreadText(root, "ver", "");
  fDT = XMLreadReal(root, "dt", 0);
  return true;
}

bool TLVcomms::FileList(char aSFT, TFolderInfo& FolderInfo) {
  // The folder info is cleared after the request, so it is emptied even when nothing answered.
  std::lock_guard lock(zLock);
  TTraceScope trace("FileList");
  TXMLDocument doc = XMLnewDoc("root");
  bool answered = xxXMLreq(ServerURL("filelist", {{"sft", std::string(1, aSFT)}}), doc);
  FolderInfo.Clear();
  for (TXMLNode c = XMLroot(doc).first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    // Values are read with their defaults whatever the server put there; an entry without a
    // name is nothing that could be fetched.
    const std::string name = XMLreadText(c, "Name", "");
    if (name.empty()) continue;
    // Element names are compared without regard to case; elements that are neither Folder nor
    // Files are skipped.
    if (SameTextAscii(c.name(), "Folder")) {
      FolderInfo.AddFolder(name);
    } else if (SameTextAscii(c.name(), "Files")) {
      FolderInfo.AddFile(true, name, XMLreadText(c, "Ver", ""), XMLreadInt64(c, "Size", 0), XMLreadReal(c, "DT", 0));
    }
  }
  // The result is xxXMLreq's, so a non-empty reply that did not parse still reports true with an
  // empty list.
  return answered;
}

bool TLVcomms::UpgradeFile(char aSFT, const std::string& FN) {
  std::string path;
  // Each pair of backslashes becomes one, e.g. "C:\\app\\x.dll" becomes "C:\app\x.dll"; a single
  // backslash is kept.
  for (size_t i = 0; i < FN.size(); ++i) {
    path += FN[i];
    if (FN[i] == '\\' && i + 1 < FN.size() && FN[i + 1] == '\\') ++i;
  }
  SafeLog(2, "Upgrading File \"" + std::string(1, aSFT) + "\" " + path);
  const std::string name = NamePart(path);
  const std::string folder = FolderPart(path);
  // The file is worked on where the download lands, "\" being a separator on every system.
  const std::string local = LocalPathOf(folder, name);

  int64_t localSize = GetFileSizeByName(local);
  std::string localVer;
  GetFileVersionText(local, localVer);
  int64_t size = 0;
  std::string ver;
  TDateTime dt = 0;
  FileInfo(aSFT, name, size, ver, dt);
  // The download is skipped when the local version and size match what the server reports and the
  // path is a file.
  if (localVer == ver && localSize == size && IsFile(local)) return true;  // up to date

  size_t received = 0;
  {
    // Only the download holds zLock; the local checks and FileInfo run without it.
    std::lock_guard lock(zLock);
    TTraceScope trace("DownloadFile");
    // A body of 10 bytes or less is no file: it is not written, and the file there stays.
    received = xxFetchFile(SvrInfo().SVRip(), SvrInfo().XMLport(), aSFT, name, folder, 11);
  }
  // A return of 0 means an empty body; transport and write failures throw out of this method
  // instead.
  if (received == 0) {
    SafeLog(1, "Could NOT upgrade : " + path);
    return false;
  }
  if (received <= 10) {
    SafeLog(1, "File did NOT download");
    return false;
  }
  // The server's date is applied only after a body of 11 bytes or more was written.
  SetFileDate(local, dt);
  return true;
}

bool TLVcomms::UpgradeFolder(char aSFT, const std::string& aFolder, const std::string& aSpec, bool aForceAll,
                             TFolderUpdateDone aDone) {
  // Folders are never updated on the server machine itself.
  if (RunningOnServer) return false;
  try {
    // The update runs in TFolderUpdateThread, so true only means it was started; aDone receives
    // the outcome.
    TFolderUpdateThread::Create(SvrInfo().SVRip(), SvrInfo().XMLport(), aSFT, aFolder, aSpec, true, aForceAll,
                                std::move(aDone));
  } catch (const std::exception& e) {
    SafeLog(0, std::string("The folder update did not start : ") + e.what());
    return false;
  }
  return true;
}

std::string TLVcomms::FetchImage(const std::string& answerURL) {
  TXMLDocument doc = XMLnewDoc("root");
  xxXMLreq(answerURL, doc);
  TXMLNode root = XMLroot(doc);
  // The file area comes from the reply's "sft" attribute, or is "M" when the attribute is empty or
  // missing.
  const char area = (XMLgetAttr(root, "sft", "") + "M")[0];
  const std::string file = XMLgetAttr(root, "file", "");
  // The download result is not checked, so the path below is returned even if nothing was written;
  // exceptions from the download reach the caller.
  xxXMLdownload(SvrInfo().SVRip(), SvrInfo().XMLport(), area, file, WWWImgFolder);
  // Where the download lands: the name part of the server's name, in the web image folder.
  std::string result = LocalPathOf(WWWImgFolder, NamePart(file));
  SafeTrace(result);
  return result;
}

std::string TLVcomms::UpdatePhoto(int64_t aID) {
  TTraceScope trace("UpdatePhoto : ID=" + Num(aID));
  // Two requests follow: one asks where the image is, and the second downloads it into
  // WWWImgFolder.
  return FetchImage(ServerURL("photo", {{"id", Num(aID)}}));
}

std::string TLVcomms::UpdateCover(int64_t aID, const std::string& aISBN) {
  TTraceScope trace("UpdateCover : ID=" + Num(aID) + " ISBN=" + aISBN);
  return FetchImage(ServerURL("cover", {{"id", Num(aID)}, {"ISBN", aISBN}}));
}
