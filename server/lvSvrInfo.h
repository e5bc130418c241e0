#pragma once
// What the client side knows about the library server. Almost every value lives in one XML
// document laid out like the server's "info" reply, so filling the record from the server is a
// copy of the reply; typed properties read and write single values through the XML helpers.
// The six word lists and the 32 collection names live beside the document and move into and
// out of it only through the XML, file and text forms.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/lcDateUtils.h"
#include "common/lcProcessWide.h"
#include "common/lcStrings.h"
#include "common/lcSystemClock.h"
#include "common/lcXMLutils.h"

// Index of the item ignoring the case of A-Z, or -1.
int ListIndexOf(const TStringList& list, std::string_view item);

// The 32 collection names, numbered 1 to 32.
class TCollNames {
 public:
  std::string& operator[](int i);
  const std::string& operator[](int i) const;
  static constexpr int kCount = 32;

 private:
  std::array<std::string, kCount> zNames;
};

class TSvrInfo {
 public:
  static constexpr const char* kProcessWideName = "SvrInfo";

  // A record in its reset state. Its clock ticks through the creating thread's message queue.
  TSvrInfo();
  ~TSvrInfo();
  TSvrInfo(const TSvrInfo&) = delete;
  TSvrInfo& operator=(const TSvrInfo&) = delete;

  void Clear();
  // Replaces the document's content by a copy of aSrc's root; lists, names, clock and SVRip stay.
  void CopyFrom(const TXMLDocument& aSrc);
  // The section named aSI, appended to the root when missing.
  TXMLNode yyBaseNode(std::string_view aSI);

  const TXMLDocument& Doc() const { return zXML; }
  TClock& LVclock() { return *zClock; }

  const std::string& SVRip() const { return zSvrIP; }
  void SetSVRip(const std::string& v) { zSvrIP = v; }

  // Communications (only looked up: a document without the section reads the defaults; a
  // setter appends the section).
  std::string SVRiplist();
  void SetSVRiplist(const std::string& v);
  uint16_t SVRport();
  void SetSVRport(uint16_t v);
  uint16_t XMLport();
  void SetXMLport(uint16_t v);
  uint16_t DBport();
  void SetDBport(uint16_t v);

  // Server
  std::string SVRver();
  std::string DBver();
  void SetDBver(const std::string& v);
  std::string SVRcpu();
  std::string SVRopsys();
  uint32_t SVRramfree();
  void SetSVRramfree(uint32_t v);
  uint32_t SVRramphys();
  void SetSVRramphys(uint32_t v);

  // Circulation
  bool EnforceLDD();
  void SetEnforceLDD(bool v);
  TDateTime LDDglobal();
  void SetLDDglobal(TDateTime v);
  TDateTime DDterm();
  void SetDDterm(TDateTime v);
  TDateTime DDsemester();
  void SetDDsemester(TDateTime v);
  TDateTime DDyear();
  void SetDDyear(TDateTime v);
  int32_t GrossOverDueDays();
  void SetGrossOverDueDays(int32_t v);

  // SCIS
  std::string SCIShost();
  void SetSCIShost(const std::string& v);
  uint16_t SCISport();
  void SetSCISport(uint16_t v);
  std::string SCISdb();
  void SetSCISdb(const std::string& v);
  std::string SCISid();
  void SetSCISid(const std::string& v);
  std::string SCISpswd();
  void SetSCISpswd(const std::string& v);

  // SIP2
  bool SIP2enabled();
  void SetSIP2enabled(bool v);
  uint16_t SIP2port();
  void SetSIP2port(uint16_t v);
  bool SIP2checkin();
  void SetSIP2checkin(bool v);
  bool SIP2sensitise();
  void SetSIP2sensitise(bool v);
  std::string SIP2clients();
  void SetSIP2clients(const std::string& v);

  // Proxy
  std::string ProxyHost();
  void SetProxyHost(const std::string& v);
  uint16_t ProxyPort();
  void SetProxyPort(uint16_t v);
  std::string ProxyUser();
  void SetProxyUser(const std::string& v);
  std::string ProxyPswd();
  void SetProxyPswd(const std::string& v);

  // Libraries
  uint32_t LibMainID() const { return 0; }
  std::string LibMainName();
  void SetLibMainName(const std::string& v);
  std::string LibLostName();
  void SetLibLostName(const std::string& v);
  uint32_t LibLostID();
  void SetLibLostID(uint32_t v);
  std::string LibOrderedName();
  void SetLibOrderedName(const std::string& v);
  uint32_t LibOrderedID();
  void SetLibOrderedID(uint32_t v);
  std::string LibVirtualName();
  void SetLibVirtualName(const std::string& v);
  uint32_t LibVirtualID();
  void SetLibVirtualID(uint32_t v);
  std::string LibWorkroomName();
  void SetLibWorkroomName(const std::string& v);
  uint32_t LibWorkroomID();
  void SetLibWorkroomID(uint32_t v);

  // System
  std::string SMTPfrom();
  void SetSMTPfrom(const std::string& v);
  int32_t LibCount();
  void SetLibCount(int32_t v);
  int32_t PatCount();
  void SetPatCount(int32_t v);
  int32_t ResCount();
  void SetResCount(int32_t v);
  bool UsingPhotos();
  void SetUsingPhotos(bool v);
  bool UsingCovers();
  void SetUsingCovers(bool v);
  bool UsingCalendar();
  void SetUsingCalendar(bool v);
  bool StripPunctuation();
  void SetStripPunctuation(bool v);
  bool ForceUpperSubjects();
  void SetForceUpperSubjects(bool v);
  int32_t ShowQRcodes();
  void SetShowQRcodes(int32_t v);
  bool SVRready();
  void SetSVRready(bool v);
  uint16_t RebuildStatus();
  void SetRebuildStatus(uint16_t v);
  uint16_t BackupStatus();
  void SetBackupStatus(uint16_t v);
  TDateTime BackupLast();
  void SetBackupLast(TDateTime v);
  uint16_t RestoreStatus();
  void SetRestoreStatus(uint16_t v);

  // Indexed values
  std::string DisplayName(const std::string& aTN, const std::string& aFN);
  void SetDisplayName(const std::string& aTN, const std::string& aFN, const std::string& v);
  std::string Calendar(int32_t aYear);
  void SetCalendar(int32_t aYear, const std::string& v);
  std::string PatImportMapping(const std::string& aIFT);
  void SetPatImportMapping(const std::string& aIFT, const std::string& v);
  std::string ResImportMapping(const std::string& aIFT);
  void SetResImportMapping(const std::string& aIFT, const std::string& v);
  int32_t MaxDays(const std::string& aTN);
  void SetMaxDays(const std::string& aTN, int32_t v);
  int32_t MaxRes(const std::string& aTN);
  void SetMaxRes(const std::string& aTN, int32_t v);

  // Generic access by section and element; the getters take the incoming value as default.
  void GetStr(std::string_view aBase, std::string_view aKey, std::string& aValue);
  void SetStr(std::string_view aBase, std::string_view aKey, std::string_view aValue);
  void GetInt(std::string_view aBase, std::string_view aKey, int32_t& aValue);
  void SetInt(std::string_view aBase, std::string_view aKey, int32_t aValue);
  void GetReal(std::string_view aBase, std::string_view aKey, float& aValue);
  void SetReal(std::string_view aBase, std::string_view aKey, float aValue);
  void GetBool(std::string_view aBase, std::string_view aKey, bool& aValue);
  void SetBool(std::string_view aBase, std::string_view aKey, bool aValue);
  void GetList(std::string_view aBase, std::string_view aKey, TStringList& aValue);
  void SetList(std::string_view aBase, std::string_view aKey, const TStringList& aValue);

  // External search engines under "External".
  void ClearExternalEngines();
  void AddExternalEngine(const std::string& aName, uint16_t aType, const std::string& aIP, uint16_t aPort);
  bool GetExternalEngine(const std::string& aName, uint16_t& eType, std::string& eIP, uint16_t& ePort);
  int IndexOfExternalEngine(const std::string& aName);

  // Exchange forms. Writing XML or loading a file that does not parse raises ELVException
  // before anything changes; writing Text with an unreadable boolean raises ELVException and
  // keeps the keys applied before it.
  std::string XML();
  void SetXML(const std::string& aText);
  void SaveToCFG(const std::string& aCFGfile);
  void LoadFromCFG(const std::string& aCFGfile);
  std::string Text();
  void SetText(const std::string& aText);

  TCollNames CollNames;
  TStringList Searchable;
  TStringList SearchDetail;
  TStringList SearchMulti;
  TStringList CopyFields;
  TStringList BibFields;
  TStringList StopWords;

 private:
  TXMLNode Comms();             // the "Communications" section or missing
  TXMLNode EnsureComms();       // the same, appended when missing
  void WriteCollNames();
  void ReadCollNames();
  TXMLNode ExternalEngineAt(int index);

  TXMLDocument zXML;
  std::string zSvrIP;
  std::unique_ptr<TClock> zClock;
};

inline TSvrInfo& SvrInfo() { return TProcessWide<TSvrInfo>::Get(); }

// 1 January 1950, the record's "no date".
TDateTime NullDate();

// A 32-bit real as the decimal it was written as (12.3, not 12.3000001907349): what goes into
// a document or a request for a single-precision value.
double SingleAsDecimal(float v);
