#include "server/lvComms.h"

#include <chrono>
#include <thread>

#include "common/lcExceptions.h"
#include "common/lcFormatSettings.h"
#include "common/lcINI.h"
#include "common/lcLog.h"
#include "common/lcMessages.h"
#include "common/lcStrings.h"
#include "common/lcSystemInfo.h"
#include "common/lcUnicode.h"
#include "platform/PlatformText.h"
#include "server/lvHTTP.h"
#include "server/lvSvrInfo.h"
#include "server/lvVars.h"

bool ShowCommsAlert = true;

namespace {

const char* const kCommsSection = "LVsvr";

// The log must never be the reason a request fails, and tools may run without one.
void SafeLog(uint16_t level, const std::string& text) {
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
  explicit TTraceScope(const std::string& name) : zOn(TProcessWide<TAppLog>::Installed()) {
    if (!zOn) return;
    try {
      AppLog().TraceInto(name);
    } catch (...) {
    }
  }
  ~TTraceScope() {
    if (zOn) AppLog().TraceOutOf();  // never raises
  }
  TTraceScope(const TTraceScope&) = delete;
  TTraceScope& operator=(const TTraceScope&) = delete;

 private:
  bool zOn;
};

std::string Num(int64_t v) { return std::to_string(v); }
std::string TextBool(bool v) { return v ? "-1" : "0"; }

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
  auto starts = [&](std::string_view bom) { return body.substr(0, bom.size()) == bom; };
  if (starts("\xEF\xBB\xBF")) return std::string(body.substr(3));
  if (starts("\xFF\xFE")) return Utf16Bytes(body.substr(2), false);
  if (starts("\xFE\xFF")) return Utf16Bytes(body.substr(2), true);
  return platform::FromAnsiCodePage(body);
}

std::string EncodeRequestTarget(std::string_view target) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(target.size());
  for (char ch : target) {
    auto c = static_cast<unsigned char>(ch);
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
std::string ServerURL(const std::string& aCommand, const TRequestArgs& aArgs = {}) {
  return LVrequestURL(SvrInfo().SVRip(), SvrInfo().XMLport(), aCommand, aArgs);
}
}  // namespace

// ---- the request primitive ----

void TLVcomms::SetAlertHandler(TAlertHandler handler) {
  std::lock_guard lock(zAlertLock);
  zAlert = std::move(handler);
}

bool TLVcomms::xxXMLreq(const std::string& aURL, const TXMLDocument& XML) {
  bool result = false;
  try {
    std::string url = aURL;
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

    result = !body.empty();
    if (result) XMLloadText(XML, DecodeReplyBody(body));  // a body that does not parse leaves XML as it was
  } catch (...) {
    // No connection, a failed status or a body that does not parse: the caller's document stays
    // as it was, and the result is what arrived.
  }
  return result;
}

bool TLVcomms::xxUpdateSvrInfo(const std::string& aIP, uint16_t aPort, TSvrInfo& SI) {
  TTraceScope trace("GetServerInfo");
  TXMLDocument doc = XMLnewDoc("root");
  bool ok = xxXMLreq(LVrequestURL(aIP, aPort, "info"), doc);
  if (ok) SI.CopyFrom(doc);
  SI.SetSVRip(aIP);
  return ok;
}

// ---- discovery ----

bool TLVcomms::TestComms(const std::string& address, std::string& redirect) {
  TTraceScope trace("TestComms : " + address);
  TSvrInfo probe;
  bool answered = xxUpdateSvrInfo(address, SvrInfo().XMLport(), probe);
  std::string listed = probe.SVRiplist();
  // A server that does not list the address it was reached at (or nobody, whose list is then
  // this machine's own) sends the search to its list.
  if (answered && ("," + listed + ",127.0.0.1,").find("," + address + ",") != std::string::npos) return true;
  redirect = listed;
  return false;
}

std::string TLVcomms::TryServerList(const std::string& list, std::string& redirect) {
  std::string result;
  redirect.clear();
  TStringList items;
  CommaTextToList(list, items);
  for (const std::string& item : items) {
    if (!result.empty() || !redirect.empty()) break;
    if (TestComms(item, redirect)) result = item;
  }
  return result;
}

std::string TLVcomms::xxFindLVserver(uint16_t aRetries, uint16_t aTestGap, const std::string& IPList) {
  std::string result;
  TTraceScope trace("xxFindLVserver : " + IPList);
  std::string redirect;
  for (uint16_t pass = 0; pass < aRetries && result.empty(); ++pass) {
    result = TryServerList(IPList, redirect);
    if (result.empty() && !redirect.empty()) {
      std::string next = redirect;
      result = TryServerList(next, redirect);
    }
    if (result.empty()) std::this_thread::sleep_for(std::chrono::seconds(aTestGap));
  }
  return result;
}

void TLVcomms::Alert(const std::string& text) {
  TAlertHandler handler;
  {
    std::lock_guard lock(zAlertLock);
    handler = zAlert;
  }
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
  std::lock_guard lock(zLock);
  TTraceScope trace("CheckComms");
  TSvrInfo& si = SvrInfo();

  uint16_t gap = 30, retries = 30;
  try {
    gap = static_cast<uint16_t>(INIreadInteger(CommsINIFile, kCommsSection, "TestGap", 30));
    SafeTrace("Inter-Test Delay : " + Num(gap));
    retries = static_cast<uint16_t>(INIreadInteger(CommsINIFile, kCommsSection, "TestRetries", 30));
    SafeTrace("Test Retries : " + Num(retries));
  } catch (const std::exception& e) {
    SafeLog(0, std::string("Comms settings not read, using the defaults : ") + e.what());
  }

  bool ok = xxUpdateSvrInfo(si.SVRip(), si.XMLport(), si);
  if (!ok) {
    std::string list = si.SVRiplist() + ",";
    if (RunningOnServer) list = "127.0.0.1," + list;
    SafeLog(1, "Checking for server on port " + Num(si.XMLport()) + " at " + list);
    std::string found = xxFindLVserver(retries, gap, list);
    si.SetSVRip(found);
    ok = !found.empty();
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
    if (ShowCommsAlert) {
      Alert("Could NOT contact the Lorvane Server\ron port " + Num(si.XMLport()) + " \"locally\" or at \r" +
            si.SVRiplist() + "\r\r Please consult your local Network Administrator");
    }
    PostQuitMessage(0);
  }
  return ok;
}

bool TLVcomms::UpdateSvrInfo() {
  TTraceScope trace("CheckComms " + SvrInfo().SVRip() + " : " + Num(SvrInfo().XMLport()));
  std::lock_guard lock(zLock);
  TXMLDocument doc = XMLnewDoc("root");
  xxXMLreq(ServerURL("info"), doc);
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
  TheKind = (XMLreadText(root, "type", "") + "?")[0];
  if (TheKind != '?') {
    TheID = XMLreadInteger(root, "id", 0);
    TheMkr = XMLreadText(root, "txt", "");
    TheTxt = XMLreadText(root, "info", "");
    TheColl = XMLreadText(root, "coll", "");
  }
  return TheID > 0;
}

bool TLVcomms::XMLexternal(uint16_t aType, const std::string& aName, const std::string& /*aIP*/, uint16_t aPort) {
  TTraceScope trace("XMLexternal");
  TXMLDocument doc = XMLnewDoc("root");
  xxXMLreq(ServerURL("externalengine", {{"type", Num(aType)}, {"name", aName}, {"port", Num(aPort)}}), doc);
  return XMLgetAttrInteger(XMLroot(doc), "ok", 0) == 1;
}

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
