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
#include "common/lcStrings.h"
#include "common/lcXMLutils.h"

class TSvrInfo;
class TFolderInfo;

// Whether a failed connectivity check shows its alert (nothing here changes it).
extern bool ShowCommsAlert;

// A reply larger than this is refused: the client holds whole replies in memory, and no reply
// of the interface comes near it.
inline constexpr size_t kMaxReplyBytes = 32u * 1024 * 1024;

// A downloaded file is held whole in memory before it is written; a body past this is refused.
inline constexpr size_t kMaxDownloadBytes = 256u * 1024 * 1024;

// Called on a folder update thread when its run has ended (tests wait on it).
using TFolderUpdateDone = std::function<void()>;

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

  // ---- settings files kept on the server, selected by one letter (WhichINI) ----
  // The base operations take no lock. A read gives the server's "Value" trimmed, or the empty
  // text when there is none (the default travels to the server; the client never falls back
  // to it); writes and clears give the reply's "OK".
  std::string xxGetLVini(char WhichINI, const std::string& Section, const std::string& Ident,
                         const std::string& Default);
  bool xxSetLVini(char WhichINI, const std::string& Section, const std::string& Ident, const std::string& Value);
  bool ClearLViniSection(char WhichINI, const std::string& Section);
  // One "name=text" line per child element of the reply, whatever "OK" says; a child without
  // text (or holding elements) gives "name=".
  bool GetLViniSection(char WhichINI, const std::string& Section, TStringList& TheList);
  // Clears the section, then writes the "name=value" lines in order while each write succeeds.
  bool SetLViniSection(char WhichINI, const std::string& Section, const TStringList& TheList);

  // The typed operations hold the client's lock. Texts of the values: integers in decimal,
  // booleans "-1" and "0", reals and date-times in the machine's number format, lists joined
  // with U+0012. A read that gives nothing readable returns Default (the text read returns the
  // empty text, the list read false with an empty list).
  std::string GetLVini(char WhichINI, const std::string& Section, const std::string& Ident, const std::string& Default);
  std::string GetLVini(char WhichINI, const std::string& Section, const std::string& Ident, const char* Default) {
    return GetLVini(WhichINI, Section, Ident, std::string(Default));
  }
  int32_t GetLVini(char WhichINI, const std::string& Section, const std::string& Ident, int32_t Default);
  bool GetLVini(char WhichINI, const std::string& Section, const std::string& Ident, bool Default);
  float GetLVini(char WhichINI, const std::string& Section, const std::string& Ident, float Default);
  TDateTime GetLVini(char WhichINI, const std::string& Section, const std::string& Ident, TDateTime Default);
  bool GetLVini(char WhichINI, const std::string& Section, const std::string& Ident, TStringList& TheList);
  bool SetLVini(char WhichINI, const std::string& Section, const std::string& Ident, const std::string& Value);
  bool SetLVini(char WhichINI, const std::string& Section, const std::string& Ident, const char* Value) {
    return SetLVini(WhichINI, Section, Ident, std::string(Value));
  }
  bool SetLVini(char WhichINI, const std::string& Section, const std::string& Ident, int32_t Value);
  bool SetLVini(char WhichINI, const std::string& Section, const std::string& Ident, bool Value);
  bool SetLVini(char WhichINI, const std::string& Section, const std::string& Ident, float Value);
  bool SetLVini(char WhichINI, const std::string& Section, const std::string& Ident, TDateTime Value);
  bool SetLVini(char WhichINI, const std::string& Section, const std::string& Ident, const TStringList& TheList);

  // ---- files of the server's file areas, each named by one letter (aSFT) ----
  // GETs "fileget" at aIP:aPort and, when the body is not empty, saves it as the name part of
  // TheFilename (after its last "\", "/" or ":") in TheLocalPath: written whole to a new file
  // first, which then replaces any file of that name. False, and nothing written, for an empty
  // body. Raises ELVException for no answer, an error status, a body past kMaxDownloadBytes, a
  // name part that is empty, "." or "..", or holds a control character, and a file that
  // cannot be written.
  bool xxXMLdownload(const std::string& aIP, uint16_t aPort, char aSFT, const std::string& TheFilename,
                     const std::string& TheLocalPath);
  // What the server says of the file: false when its answer has no "exists" or one that reads
  // False (fSize, fVer and fDT then 0, empty and 0); otherwise true with its "ver" and "dt".
  // fSize keeps what the caller gave.
  bool FileInfo(char aSFT, const std::string& aFilename, int64_t& fSize, std::string& fVer, TDateTime& fDT);
  // Refills FolderInfo from the server's list of the area; true when the server answered.
  bool FileList(char aSFT, TFolderInfo& FolderInfo);
  bool DownloadFile(char aSFT, const std::string& aFilename, const std::string& aLocPath);
  // Brings the local file FN (doubled backslashes read as single ones) up to date with the
  // area's file of the same name. True when the file is current or was downloaded and kept; a
  // download of 10 bytes or less is not kept, and the file that was there stays.
  bool UpgradeFile(char aSFT, const std::string& FN);
  // Starts a folder update thread (synchronising, files matching aSpec) unless this program
  // runs on the server; true when a thread was started. It does not wait for the thread.
  bool UpgradeFolder(char aSFT, const std::string& aFolder, const std::string& aSpec, bool aForceAll,
                     TFolderUpdateDone aDone = {});
  // Fetch the photo (by ID) or the cover (by ID and ISBN) into the web image folder; the
  // local path of the file named by the server's answer.
  std::string UpdatePhoto(int64_t aID);
  std::string UpdateCover(int64_t aID, const std::string& aISBN);

 private:
  bool TestComms(const std::string& address, std::string& redirect);
  std::string TryServerList(const std::string& list, std::string& redirect);
  bool RecordRequest(const char* traceName, const std::string& url, const TXMLDocument& XML);
  // The download, keeping the body only when it holds at least aMinBytes; the bytes received.
  size_t xxFetchFile(const std::string& aIP, uint16_t aPort, char aSFT, const std::string& TheFilename,
                     const std::string& TheLocalPath, size_t aMinBytes);
  std::string FetchImage(const std::string& answerURL);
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
