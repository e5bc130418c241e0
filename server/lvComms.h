#pragma once
// The client of the library server's XML-over-HTTP interface: one request primitive that every
// operation uses, the "info" request that fills the server information record, the
// connectivity check that finds a working server address, and the catalogue, patron and
// service queries. Requests never raise: they report by their result, and the caller falls
// back to its defaults. The server address and port come from SvrInfo at every request.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/lcDateUtils.h"
#include "common/lcProcessWide.h"
#include "common/lcXMLutils.h"

class TSvrInfo;

// Whether a failed connectivity check shows its alert (nothing here changes it).
extern bool ShowCommsAlert;

// A reply larger than this is refused: the client holds whole replies in memory, and no reply
// of the interface comes near it.
inline constexpr size_t kMaxReplyBytes = 32u * 1024 * 1024;

// One entry of a code list: the server's integer key and its text.
struct TKeyedText {
  int32_t Key = 0;
  std::string Text;
};
using TKeyedTextList = std::vector<TKeyedText>;

// A reply body as text: by its byte-order mark (UTF-8, UTF-16 LE or BE), otherwise in the
// machine's 8-bit code page.
std::string DecodeReplyBody(std::string_view body);

// The request target as it goes on the wire: every byte that would make the request invalid, or
// that the server would decode into something else ("%", "+"), is percent-encoded, so that what
// the server decodes is exactly what was given. "&", "=", "?" and "/" stay as they are: they
// are the separators of the request's own text.
std::string EncodeRequestTarget(std::string_view target);

class TLVcomms {
 public:
  static constexpr const char* kProcessWideName = "Comms";
  // Shows the connectivity alert; a program without a window writes it to the log instead.
  using TAlertHandler = std::function<void(const std::string& text)>;
  // Asked during the discovery passes of the connectivity check: true when the program has
  // been asked to stop. It is called on the thread that runs the check and must not raise.
  using TStopCheck = std::function<bool()>;

  TLVcomms() = default;
  TLVcomms(const TLVcomms&) = delete;
  TLVcomms& operator=(const TLVcomms&) = delete;

  void SetAlertHandler(TAlertHandler handler);
  // While one is set, every wait between discovery passes ends within a fraction of a second
  // of the check answering true, and no further pass starts: the check then fails without its
  // alert. Nothing set (the default): the waits run their full length.
  void SetStopCheck(TStopCheck check);

  // GETs the URL ("|" turned into "&") into XML, replacing its content when the body parses.
  // True when the server answered with a success status and a non-empty body (also when that
  // body is no XML: the document then stays as the caller made it).
  bool xxXMLreq(const std::string& aURL, const TXMLDocument& XML);
  // "info" at aIP:aPort copied into SI; SI's SVRip becomes aIP in any case.
  bool xxUpdateSvrInfo(const std::string& aIP, uint16_t aPort, TSvrInfo& SI);
  // The first address of the comma list (or of the redirects the servers give) that answers
  // and lists itself; empty after aRetries passes, each followed by aTestGap seconds' sleep,
  // or as soon as the stop check answers true.
  std::string xxFindLVserver(uint16_t aRetries, uint16_t aTestGap, const std::string& IPList);
  // Finds the library server, fills SvrInfo from it and records the address that answered in
  // the comms settings file. On failure it alerts and posts the quit message to the calling
  // thread's queue. Holds the client's lock throughout.
  bool CheckComms();
  // Reloads SvrInfo (lists included) from the server at SvrInfo's address.
  bool UpdateSvrInfo();
  // Exchanges nothing: M empty, X 0, C "FFFF", false.
  bool Login(const std::string& aUser, const std::string& aPswd, std::string& M, int32_t& X, std::string& C);

  void Lookup(int32_t WhichList, const std::string& TheText, TKeyedTextList& TheResult);
  bool FindBarcode(const std::string& aBC, char& TheKind, int32_t& TheID, std::string& TheMkr, std::string& TheTxt,
                   std::string& TheColl);
  // aIP is not sent: the server takes the engine's address from the connection.
  bool XMLexternal(uint16_t aType, const std::string& aName, const std::string& aIP, uint16_t aPort);
  // The record operations fill the caller's document and judge success by it alone: true when
  // its root then has a child.
  bool XMLresource(int32_t aID, const TXMLDocument& XML);
  bool XMLpatron(int32_t aID, const TXMLDocument& XML);
  bool XMLlevel(int32_t aLev, const TXMLDocument& XML);
  bool XMLgroup(const std::string& aGrp, const TXMLDocument& XML);
  bool XMLcirc(char aAction, int32_t aLib, int32_t aRid, int32_t aRcc, const std::string& aRtitle,
               const std::string& aRisbn, const std::string& aRbc, float aPrice, int32_t aPid, const std::string& aPfn,
               const std::string& aPgn, const std::string& aPgrp, int32_t aPlev, TDateTime aDD,
               const TXMLDocument& XML);
  // SearchMode is not sent; "T" is always 1.
  bool LVsearch(const std::string& SrchQry, const std::string& W1, const std::string& W2, const std::string& W3,
                const std::string& W4, const std::string& F1, const std::string& F2, const std::string& F3,
                const std::string& F4, uint8_t B2, uint8_t B3, uint8_t B4, const std::string& CollListText,
                bool HideLost, bool HideOrdered, int32_t MaxCount, int32_t SearchMode, const TXMLDocument& XML);
  // Both always report false; the status text comes back in msg.
  bool XMLsvcRestart(const std::string& aSvc);
  bool XMLsvcStatus(const std::string& aSvc, std::string& msg);

 private:
  bool TestComms(const std::string& address, std::string& redirect);
  std::string TryServerList(const std::string& list, std::string& redirect);
  bool RecordRequest(const char* traceName, const std::string& url, const TXMLDocument& XML);
  void Alert(const std::string& text);
  bool StopRequested();
  // Sleeps the seconds, in short steps that each ask the stop check; true when it ended early.
  bool WaitUnlessStopped(uint16_t seconds);

  std::recursive_mutex zLock;  // only ever taken exclusively; re-entrant for its holder
  std::mutex zAlertLock;  // guards the two handlers
  TAlertHandler zAlert;
  TStopCheck zStopCheck;
};

inline TLVcomms& Comms() { return TProcessWide<TLVcomms>::Get(); }

// A request URL at SvrInfo's address and XML port: the command and its name=value arguments
// joined by "|", values as they are.
using TRequestArgs = std::vector<std::pair<std::string, std::string>>;
std::string LVrequestURL(const std::string& aIP, uint16_t aPort, const std::string& aCommand,
                         const TRequestArgs& aArgs = {});
