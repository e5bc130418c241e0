/*
 * Keeps the server information record as one XML document, with one section element under the root
 * per area (Communications, Server, System, SCIS, Libraries and others). Each typed accessor reads
 * or writes one element of its section through yyBaseNode, which creates the section when it is
 * missing; the Communications accessors instead read without creating. Clear lays down the
 * defaults. CopyFrom, SetXML and LoadFromCFG replace the document. The five field lists and the 32
 * collection names are members outside the document: XML and SaveToCFG copy them into "Lists" just
 * before export, and SetXML and LoadFromCFG read them back after import. Text and SetText give a
 * flat "key=value|key=value" form with names of its own.
 */
#include "server/lvSvrInfo.h"

#include <charconv>

#include "common/lcExceptions.h"
#include "common/lcFormatSettings.h"
#include "common/lcSystemInfo.h"
#include "common/lcSystemTools.h"
#include "common/lcVersionInfo.h"

namespace {

constexpr char kRS = '\x1E';  // record separator of the collection names and the generic lists

// The schools catalogue service's hosts are the server's to give; these stand in until it does.
// The reset writes the catalogue (Z39.50) host, the getter falls back on the service's main host.
const char* const kSCISmainHost = "scis.invalid";
const char* const kSCISz3950Host = "z3950.scis.invalid";

// Pairs of an element name and its text, which Clear writes under "Calendar". The names follow the
// "Y" plus year form that Calendar reads, so Calendar(2015) finds the third pair.
const char* const kYearMasks[][2] = {
    {"Y2013", "FEFFFF1F0683C16030180CFFFFC16030180C0683C16070180C0683C16030180C06FFFF6030182C0683C16030F81F"},
    {"Y2014", "FEFFFF1F83C16030380C0683FFFF38180C0683C16130F8FF0783C16030180C0683FF7F30180C1683C1603018FC3F"},
    {"Y2015", "FEFFFF8FC16030180C0683FF7F30180C0683C1E03018FCFF83C16030180C0683C1FF3F180C068BC16030180CFE3F"},
    {"Y2016", "FEFFFFCF6030180C0683E1FF3F180C0683C16030180CFEFFC16030180C0683C1E0FF1F0C0683C56030180C06F37F"},
    {"Y2017", "FEFFFF7F180C0683C16030F8FF0F8BC16030180C0683C1FF3F180C0683C1603018FCFF83C160B0180C0683C1E030"},
};

// Tools and tests may run without the start-up that makes the program's version information.
std::string BuildVersionText() {
  return TProcessWide<TVersionInfo>::Installed() ? AppVersionInfo().BuildVersion() : std::string();
}

// The text form's readings.
int32_t TextInt(const std::string& v, int32_t def) { return TryStrToInt(v).value_or(def); }
// Unsigned identifiers are written unsigned, so they are read back through the 64-bit form.
uint32_t TextCard(const std::string& v, uint32_t def) {
  // Reading through 64 bits lets "4294967295" come back as 4294967295u. The cast is modular, so
  // "-1" also gives 4294967295. Text that does not parse gives def.
  auto i = TryStrToInt64(v);
  return i ? static_cast<uint32_t>(*i) : def;
}

double TextReal(const std::string& v, double def) {
  double d = 0;
  // The local number format is the one FloatToStrLocal writes in Text, so a decimal comma survives
  // the round trip.
  return TryStrToFloatLocal(v, d) ? d : def;
}

// A text boolean: any number (zero false), or True/False in any case; anything else fails.
bool TextBool(const std::string& key, const std::string& v) {
  // The order matters. An integer is tried first, so "-1" is true; then a real, so "0.0" is false;
  // then the two words. Empty text matches none of these and raises, so SetText raises at a key
  // that is missing, after the keys before it have already been written.
  if (auto i = TryStrToInt64(v)) return *i != 0;
  double d = 0;
  if (TryStrToFloatLocal(v, d)) return d != 0;
  if (SameTextAscii(v, "true")) return true;
  if (SameTextAscii(v, "false")) return false;
  throw ELVException("'" + v + "' is not a valid boolean value (" + key + ")");
}

// -1 for true is the same text the typed settings use.
std::string TextFromBool(bool v) { return v ? "-1" : "0"; }

}  // namespace

// Serves as the "no date" floor in SetText and as the default of LastBackup in Clear.
TDateTime NullDate() { return EncodeDateTime(1950, 1, 1); }

double SingleAsDecimal(float v) {
  // The shortest decimal that reads back as the same single, taken as a double.
  char buf[64];
  // to_chars gives the shortest text that reads back as the same float. For example, 0.1f widened
  // directly is 0.100000001490116..., but its shortest text is "0.1", so d becomes the double 0.1
  // and the XML stores "0.1". If the parse fails, d keeps the plain widening.
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  double d = v;
  std::from_chars(buf, r.ptr, d);
  return d;
}

// ---- comma lists ----

int ListIndexOf(const TStringList& list, std::string_view item) {
  // The match ignores ASCII case, and the first match wins. The result is -1 when no item matches.
  for (size_t i = 0; i < list.size(); ++i)
    if (SameTextAscii(list[i], item)) return static_cast<int>(i);
  return -1;
}

std::string& TCollNames::operator[](int i) {
  // Collection numbers are 1-based: 1 maps to zNames[0] and 32 to zNames[31]. Any other number
  // raises.
  if (i < 1 || i > kCount) throw ELVException("collection number " + std::to_string(i) + " is outside 1 to 32");
  return zNames[static_cast<size_t>(i - 1)];
}

const std::string& TCollNames::operator[](int i) const {
  if (i < 1 || i > kCount) throw ELVException("collection number " + std::to_string(i) + " is outside 1 to 32");
  return zNames[static_cast<size_t>(i - 1)];
}

// ---- the record ----

TSvrInfo::TSvrInfo() : zXML(XMLnewDoc("root")), zClock(std::make_unique<TClock>(true)) { Clear(); }

TSvrInfo::~TSvrInfo() { XMLcloseDoc(zXML); }

// Creates the section when it is missing, so even a getter adds an empty section before it returns
// its default.
TXMLNode TSvrInfo::yyBaseNode(std::string_view aSI) { return XMLensureChild(XMLroot(zXML), aSI); }

// Does not create the section, so reading the ports or the address list leaves a document without
// "Communications" unchanged.
TXMLNode TSvrInfo::Comms() { return XMLrootChild(zXML, "Communications"); }

TXMLNode TSvrInfo::EnsureComms() { return yyBaseNode("Communications"); }

// The member lists and the collection names ("1" to "32") are reset first. Clearing the root then
// removes every section, including those Clear does not write back, such as "Mapping", "Default"
// and "Circulation".
void TSvrInfo::Clear() {
  zClock->SetDT(Now());
  CommaTextToList("dewey,title,author,gmd,series,subject,subtitle,respillus,notes", Searchable);
  CommaTextToList(
      "dewey,title,author,gmd,series,subject,respillus,isbn,edition,barcode,subtitle,publisher,pubplace,pubdate,"
      "extent,condition,acqsup,acqprice,user1,user2,url,notes",
      SearchDetail);
  CommaTextToList("title,author,gmd", CopyFields);
  CommaTextToList("title,author,publisher,pubplace,pubdate,edition,dewey,notes", BibFields);
  CommaTextToList("title,author,gmd", StopWords);
  for (int i = 1; i <= TCollNames::kCount; ++i) CollNames[i] = std::to_string(i);

  TXMLNode root = XMLroot(zXML);
  XMLclearNode(root);

  TXMLNode n = yyBaseNode("Communications");
  XMLsetText(n, "LVhosts", LocalAddressList);
  XMLsetInteger(n, "LVcomms", 16002);
  XMLsetInteger(n, "LVxml", 16001);
  XMLsetInteger(n, "LVdb", 16000);

  n = yyBaseNode("Server");
  XMLsetText(n, "OpSys", OSVersionText);
  XMLsetText(n, "CPU", CPUText);
  XMLsetText(n, "SVRver", BuildVersionText());
  XMLsetText(n, "DBver", "?");

  n = yyBaseNode("System");
  XMLsetText(n, "CopyFields", "title,author,gmd");
  XMLsetText(n, "SMTPfrom", "");
  XMLsetReal(n, "Clock", zClock->DT());
  XMLsetBool(n, "SVRready", false);
  XMLsetInteger(n, "CountRes", 0);
  XMLsetInteger(n, "CountPat", 0);
  XMLsetBool(n, "UsingPhotos", true);
  XMLsetBool(n, "UsingCovers", true);
  XMLsetInteger(n, "StatusBackup", 0);
  XMLsetInteger(n, "StatusRestore", 0);
  XMLsetInteger(n, "StatusRebuild", 0);
  XMLsetReal(n, "LastBackup", NullDate());

  n = yyBaseNode("Libraries");
  XMLsetText(n, "LibNameMain", "Main");
  XMLsetText(n, "LibNameLost", "Lost");
  // The ID elements were just removed, so each getter returns its default and the setter writes
  // it. The result is Lost 1, Ordered 2, Virtual 3 and Workroom 4.
  SetLibLostID(LibLostID());
  XMLsetText(n, "LibNameOrdered", "Ordered");
  SetLibOrderedID(LibOrderedID());
  XMLsetText(n, "LibNameVirtual", "Virtual");
  SetLibVirtualID(LibVirtualID());
  XMLsetText(n, "LibNameWorkroom", "Workroom");
  SetLibWorkroomID(LibWorkroomID());

  n = yyBaseNode("LDD");
  XMLsetBool(n, "Enforce", true);
  XMLsetReal(n, "Global", NullDate());
  // December 30 of the record clock's year.
  XMLsetReal(n, "Term", EncodeDateTime(zClock->Year(), 12, 30));
  XMLsetReal(n, "Semester", EncodeDateTime(2020, 12, 30));
  XMLsetReal(n, "Year", EncodeDateTime(2020, 12, 30));
  XMLsetInteger(n, "GODD", 14);

  n = yyBaseNode("SCIS");
  XMLsetText(n, "Host", kSCISz3950Host);
  XMLsetInteger(n, "Port", 7090);
  XMLsetText(n, "db", "voyager");
  XMLsetText(n, "id", "");
  XMLsetText(n, "pswd", "");

  n = yyBaseNode("SIP2");
  XMLsetInteger(n, "Port", 7060);
  XMLsetBool(n, "enabled", false);
  XMLsetBool(n, "checkin", true);
  XMLsetBool(n, "sensitise", true);
  XMLsetText(n, "clients", "127.0.0.1");

  n = yyBaseNode("Proxy");
  XMLsetText(n, "Host", "");
  XMLsetInteger(n, "Port", 8080);
  XMLsetText(n, "user", "");
  XMLsetText(n, "pswd", "");

  n = yyBaseNode("Calendar");
  for (const auto& ym : kYearMasks) XMLsetText(n, ym[0], ym[1]);

  n = yyBaseNode("Barcode");
  XMLsetInteger(n, "resource", 1);
  XMLsetInteger(n, "patron", 1);

  // These sections are created empty, so the lookups and the list writes that follow find them.
  yyBaseNode("Lists");
  yyBaseNode("DisplayName");
  yyBaseNode("External");
}

// Only the document is replaced; unlike SetXML, the member lists and the collection names keep
// their values.
void TSvrInfo::CopyFrom(const TXMLDocument& aSrc) {
  TXMLNode root = XMLroot(zXML);
  XMLclearNode(root);
  XMLcopyNode(XMLroot(aSrc), root);
}

// ---- typed values ----
// Unsigned 32-bit values are read through the 64-bit form so that a server writing them
// unsigned (above 2147483647) is understood; 16-bit values keep the low 16 bits.

#define LV_TEXT(Name, Section, Element, Def)                                                          \
  std::string TSvrInfo::Name() { return XMLgetText(yyBaseNode(Section), Element, Def); }              \
  void TSvrInfo::Set##Name(const std::string& v) { XMLsetText(yyBaseNode(Section), Element, v); }
#define LV_TEXT_RO(Name, Section, Element) \
  std::string TSvrInfo::Name() { return XMLgetText(yyBaseNode(Section), Element, ""); }
// A stored 70000 reads back as 4464, which is 70000 - 65536.
#define LV_WORD(Name, Section, Element, Def)                                                               \
  uint16_t TSvrInfo::Name() { return static_cast<uint16_t>(XMLgetInteger(yyBaseNode(Section), Element, Def)); } \
  void TSvrInfo::Set##Name(uint16_t v) { XMLsetInteger(yyBaseNode(Section), Element, v); }
#define LV_CARD(Name, Section, Element, Def)                                                                   \
  uint32_t TSvrInfo::Name() { return static_cast<uint32_t>(XMLgetInt64(yyBaseNode(Section), Element, Def)); } \
  void TSvrInfo::Set##Name(uint32_t v) { XMLsetInt64(yyBaseNode(Section), Element, v); }
#define LV_INT(Name, Section, Element, Def)                                                    \
  int32_t TSvrInfo::Name() { return XMLgetInteger(yyBaseNode(Section), Element, Def); }        \
  void TSvrInfo::Set##Name(int32_t v) { XMLsetInteger(yyBaseNode(Section), Element, v); }
#define LV_BOOL(Name, Section, Element, Def)                                             \
  bool TSvrInfo::Name() { return XMLgetBool(yyBaseNode(Section), Element, Def); }        \
  void TSvrInfo::Set##Name(bool v) { XMLsetBool(yyBaseNode(Section), Element, v); }
#define LV_DATE(Name, Section, Element)                                                     \
  TDateTime TSvrInfo::Name() { return XMLgetReal(yyBaseNode(Section), Element, 0); }        \
  void TSvrInfo::Set##Name(TDateTime v) { XMLsetReal(yyBaseNode(Section), Element, v); }

// The getters read through Comms(), which does not create the section, while the setters go
// through EnsureComms(), which does.
std::string TSvrInfo::SVRiplist() { return XMLgetText(Comms(), "LVhosts", ""); }
void TSvrInfo::SetSVRiplist(const std::string& v) { XMLsetText(EnsureComms(), "LVhosts", v); }
uint16_t TSvrInfo::SVRport() { return static_cast<uint16_t>(XMLgetInteger(Comms(), "LVcomms", 16002)); }
void TSvrInfo::SetSVRport(uint16_t v) { XMLsetInteger(EnsureComms(), "LVcomms", v); }
uint16_t TSvrInfo::XMLport() { return static_cast<uint16_t>(XMLgetInteger(Comms(), "LVxml", 16001)); }
void TSvrInfo::SetXMLport(uint16_t v) { XMLsetInteger(EnsureComms(), "LVxml", v); }
uint16_t TSvrInfo::DBport() { return static_cast<uint16_t>(XMLgetInteger(Comms(), "LVdb", 16000)); }
void TSvrInfo::SetDBport(uint16_t v) { XMLsetInteger(EnsureComms(), "LVdb", v); }

// The getters read the names the server's reply uses ("SVR", "DB"); the reset writes its own
// values under "SVRver" and "DBver", which no getter reads.
LV_TEXT_RO(SVRver, "Server", "SVR")
LV_TEXT(DBver, "Server", "DB", "")
LV_TEXT_RO(SVRcpu, "Server", "CPU")
LV_TEXT_RO(SVRopsys, "Server", "OpSys")
LV_CARD(SVRramfree, "Server", "RAMfree", 0)
LV_CARD(SVRramphys, "Server", "RAMphys", 0)

LV_BOOL(EnforceLDD, "Circulation", "LDD_Enforce", false)
LV_DATE(LDDglobal, "Circulation", "LDD_Global")
LV_DATE(DDterm, "Circulation", "DD_Term")
LV_DATE(DDsemester, "Circulation", "DD_Semester")
LV_DATE(DDyear, "Circulation", "DD_Year")
LV_INT(GrossOverDueDays, "Circulation", "LDD_GODD", 14)

LV_TEXT(SCIShost, "SCIS", "Host", kSCISmainHost)
LV_WORD(SCISport, "SCIS", "Port", 7090)
LV_TEXT(SCISdb, "SCIS", "db", "voyager")
LV_TEXT(SCISid, "SCIS", "id", "")
LV_TEXT(SCISpswd, "SCIS", "pswd", "")

LV_BOOL(SIP2enabled, "SIP2", "enabled", false)
LV_WORD(SIP2port, "SIP2", "Port", 7060)
LV_BOOL(SIP2checkin, "SIP2", "checkin", true)
LV_BOOL(SIP2sensitise, "SIP2", "sensitise", true)
LV_TEXT(SIP2clients, "SIP2", "clients", "")

LV_TEXT(ProxyHost, "Proxy", "Host", "")
LV_WORD(ProxyPort, "Proxy", "Port", 0)
LV_TEXT(ProxyUser, "Proxy", "user", "")
LV_TEXT(ProxyPswd, "Proxy", "pswd", "")

LV_TEXT(LibMainName, "Libraries", "LibNameMain", "Main")
LV_TEXT(LibLostName, "Libraries", "LibNameLost", "Lost")
LV_CARD(LibLostID, "Libraries", "LibIDLost", 1)
LV_TEXT(LibOrderedName, "Libraries", "LibNameOrdered", "")
LV_CARD(LibOrderedID, "Libraries", "LibIDOrdered", 2)
LV_TEXT(LibVirtualName, "Libraries", "LibNameVirtual", "Virtual")
LV_CARD(LibVirtualID, "Libraries", "LibIDVirtual", 3)
LV_TEXT(LibWorkroomName, "Libraries", "LibNameWorkroom", "Workroom")
LV_CARD(LibWorkroomID, "Libraries", "LibIDWorkroom", 4)

LV_TEXT(SMTPfrom, "System", "SMTPfrom", "")
LV_INT(LibCount, "System", "CountLib", 0)
LV_INT(PatCount, "System", "CountPat", 0)
LV_INT(ResCount, "System", "CountRes", 0)
LV_BOOL(UsingPhotos, "System", "UsingPhotos", false)
LV_BOOL(UsingCovers, "System", "UsingCovers", false)
LV_BOOL(UsingCalendar, "System", "UsingCalendar", false)
LV_BOOL(StripPunctuation, "System", "StripPunctuation", false)
LV_BOOL(ForceUpperSubjects, "System", "ForceUpperSubjects", false)
LV_INT(ShowQRcodes, "System", "ShowQRcodes", 0)
LV_BOOL(SVRready, "System", "SVRready", false)
LV_WORD(RebuildStatus, "System", "StatusRebuild", 0)
LV_WORD(BackupStatus, "System", "StatusBackup", 0)
LV_DATE(BackupLast, "System", "LastBackup")
LV_WORD(RestoreStatus, "System", "StatusRestore", 0)

#undef LV_TEXT
#undef LV_TEXT_RO
#undef LV_WORD
#undef LV_CARD
#undef LV_INT
#undef LV_BOOL
#undef LV_DATE

std::string TSvrInfo::DisplayName(const std::string& aTN, const std::string& aFN) {
  // The element is "<aTN>_<aFN>", and the field name is the default. DisplayName("res", "title")
  // gives "title" until "res_title" is set.
  return XMLgetText(yyBaseNode("DisplayName"), aTN + "_" + aFN, aFN);
}
void TSvrInfo::SetDisplayName(const std::string& aTN, const std::string& aFN, const std::string& v) {
  XMLsetText(yyBaseNode("DisplayName"), aTN + "_" + aFN, v);
}
std::string TSvrInfo::Calendar(int32_t aYear) {
  // The element is "Y" plus the year, for example "Y2016" for aYear 2016.
  return XMLgetText(yyBaseNode("Calendar"), "Y" + std::to_string(aYear), "");
}
void TSvrInfo::SetCalendar(int32_t aYear, const std::string& v) {
  XMLsetText(yyBaseNode("Calendar"), "Y" + std::to_string(aYear), v);
}
std::string TSvrInfo::PatImportMapping(const std::string& aIFT) {
  // Both import mappings share the "Mapping" section and are kept apart by their prefixes
  // "PatImport_" and "ResImport_".
  return XMLgetText(yyBaseNode("Mapping"), "PatImport_" + aIFT, "");
}
void TSvrInfo::SetPatImportMapping(const std::string& aIFT, const std::string& v) {
  XMLsetText(yyBaseNode("Mapping"), "PatImport_" + aIFT, v);
}
std::string TSvrInfo::ResImportMapping(const std::string& aIFT) {
  return XMLgetText(yyBaseNode("Mapping"), "ResImport_" + aIFT, "");
}
void TSvrInfo::SetResImportMapping(const std::string& aIFT, const std::string& v) {
  XMLsetText(yyBaseNode("Mapping"), "ResImport_" + aIFT, v);
}
// Per-aTN limits live in "Default" as "<aTN>_Days" and "<aTN>_Res"; a missing element gives 0.
int32_t TSvrInfo::MaxDays(const std::string& aTN) { return XMLgetInteger(yyBaseNode("Default"), aTN + "_Days", 0); }
void TSvrInfo::SetMaxDays(const std::string& aTN, int32_t v) { XMLsetInteger(yyBaseNode("Default"), aTN + "_Days", v); }
int32_t TSvrInfo::MaxRes(const std::string& aTN) { return XMLgetInteger(yyBaseNode("Default"), aTN + "_Res", 0); }
void TSvrInfo::SetMaxRes(const std::string& aTN, int32_t v) { XMLsetInteger(yyBaseNode("Default"), aTN + "_Res", v); }

// ---- generic access ----

void TSvrInfo::GetStr(std::string_view aBase, std::string_view aKey, std::string& aValue) {
  // The caller's value is the default, so it stays as it was when the element is absent. The other
  // Get methods here work the same way.
  aValue = XMLgetText(yyBaseNode(aBase), aKey, aValue);
}
void TSvrInfo::SetStr(std::string_view aBase, std::string_view aKey, std::string_view aValue) {
  XMLsetText(yyBaseNode(aBase), aKey, aValue);
}
void TSvrInfo::GetInt(std::string_view aBase, std::string_view aKey, int32_t& aValue) {
  aValue = XMLgetInteger(yyBaseNode(aBase), aKey, aValue);
}
void TSvrInfo::SetInt(std::string_view aBase, std::string_view aKey, int32_t aValue) {
  XMLsetInteger(yyBaseNode(aBase), aKey, aValue);
}
void TSvrInfo::GetReal(std::string_view aBase, std::string_view aKey, float& aValue) {
  // The default goes through SingleAsDecimal, like the value SetReal stores, and the result is
  // narrowed back to float.
  aValue = static_cast<float>(XMLgetReal(yyBaseNode(aBase), aKey, SingleAsDecimal(aValue)));
}
void TSvrInfo::SetReal(std::string_view aBase, std::string_view aKey, float aValue) {
  XMLsetReal(yyBaseNode(aBase), aKey, SingleAsDecimal(aValue));
}
void TSvrInfo::GetBool(std::string_view aBase, std::string_view aKey, bool& aValue) {
  aValue = XMLgetBool(yyBaseNode(aBase), aKey, aValue);
}
void TSvrInfo::SetBool(std::string_view aBase, std::string_view aKey, bool aValue) {
  XMLsetBool(yyBaseNode(aBase), aKey, aValue);
}
void TSvrInfo::GetList(std::string_view aBase, std::string_view aKey, TStringList& aValue) {
  // Untrimmed: a trimmed text would lose a last empty item with the separator before it.
  std::string text;
  XMLtryGetText(yyBaseNode(aBase), aKey, text, "");
  SplitDelimited(kRS, text, aValue);
}
void TSvrInfo::SetList(std::string_view aBase, std::string_view aKey, const TStringList& aValue) {
  // Items are joined with the record separator, the same one GetList splits on.
  XMLsetText(yyBaseNode(aBase), aKey, JoinDelimited(kRS, aValue));
}

// ---- external engines ----

int TSvrInfo::IndexOfExternalEngine(const std::string& aName) {
  // Only element children are counted, so the index matches the one ExternalEngineAt counts. Names
  // are compared without regard to ASCII case, the first match wins, and -1 means no match.
  TXMLNode ext = XMLrootChild(zXML, "External");
  int index = 0;
  for (TXMLNode c = ext.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    if (SameTextAscii(XMLgetText(c, "Name", ""), aName)) return index;
    ++index;
  }
  return -1;
}

TXMLNode TSvrInfo::ExternalEngineAt(int index) {
  // Counts the index down over the element children. An index past the end gives a null node.
  TXMLNode ext = XMLrootChild(zXML, "External");
  for (TXMLNode c = ext.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    if (index-- == 0) return c;
  }
  return {};
}

void TSvrInfo::ClearExternalEngines() { XMLclearNode(XMLrootChild(zXML, "External")); }

void TSvrInfo::AddExternalEngine(const std::string& aName, uint16_t aType, const std::string& aIP, uint16_t aPort) {
  TXMLNode engine;
  int index = IndexOfExternalEngine(aName);
  if (index < 0) {
    // A document taken from elsewhere may lack the section; registering an engine makes it.
    engine = yyBaseNode("External").append_child("Engine");
    XMLsetText(engine, "Name", aName);
  } else {
    // An engine of that name, in any case, is updated in place and keeps the Name it was stored
    // with, so a name is never registered twice.
    engine = ExternalEngineAt(index);
  }
  XMLsetInteger(engine, "Type", aType);
  XMLsetText(engine, "IP", aIP);
  XMLsetInteger(engine, "Port", aPort);
}

bool TSvrInfo::GetExternalEngine(const std::string& aName, uint16_t& eType, std::string& eIP, uint16_t& ePort) {
  int index = IndexOfExternalEngine(aName);
  if (index < 0) return false;
  TXMLNode engine = ExternalEngineAt(index);
  eType = static_cast<uint16_t>(XMLgetInteger(engine, "Type", 1));
  eIP = XMLgetText(engine, "IP", "127.0.0.1");
  ePort = static_cast<uint16_t>(XMLgetInteger(engine, "Port", 16003));
  return true;
}

// ---- exchange forms ----

void TSvrInfo::WriteCollNames() {
  std::string names;
  // Every name is followed by a separator, the last one included, so an empty name still takes a
  // slot. For example, "A", "" and "C" give A, RS, RS, C, RS, and so on, 32 separators in all.
  for (int i = 1; i <= TCollNames::kCount; ++i) {
    names += CollNames[i];
    names += kRS;
  }
  XMLsetText(yyBaseNode("Lists"), "CollNames", names);
}

void TSvrInfo::ReadCollNames() {
  // The names are read untrimmed and split plainly, as they were written: trimming would drop
  // the closing separators of empty last names, and quote handling would mangle a name that
  // starts with a double quote.
  std::string text;
  XMLtryGetText(yyBaseNode("Lists"), "CollNames", text, "");
  TStringList names;
  size_t from = 0;
  // The loop ends once from reaches the end, so a closing separator adds no extra item while empty
  // items in the middle stay. For example, A, RS, RS, C, RS gives "A", "" and "C".
  while (from < text.size()) {
    size_t at = text.find(kRS, from);
    if (at == std::string::npos) at = text.size();
    names.push_back(text.substr(from, at - from));
    from = at + 1;
  }
  while (names.size() < static_cast<size_t>(TCollNames::kCount)) names.push_back(std::to_string(names.size()));
  for (int i = 1; i <= TCollNames::kCount; ++i) CollNames[i] = names[static_cast<size_t>(i - 1)];
}

// The members are copied into "Lists" as comma text just before serialising. SearchMulti is not
// written here; SaveToCFG writes it.
std::string TSvrInfo::XML() {
  WriteCollNames();
  TXMLNode lists = yyBaseNode("Lists");
  XMLsetText(lists, "Searchable", ListToCommaText(Searchable));
  XMLsetText(lists, "SearchDetail", ListToCommaText(SearchDetail));
  XMLsetText(lists, "CopyFields", ListToCommaText(CopyFields));
  XMLsetText(lists, "BibFields", ListToCommaText(BibFields));
  XMLsetText(lists, "StopWords", ListToCommaText(StopWords));
  return XMLtoText(zXML);
}

void TSvrInfo::SetXML(const std::string& aText) {
  // Loading replaces the whole document, and the collection names and the five lists are then
  // taken from its "Lists" section.
  XMLloadText(zXML, aText);
  ReadCollNames();
  TXMLNode lists = yyBaseNode("Lists");
  CommaTextToList(XMLgetText(lists, "Searchable", ""), Searchable);
  CommaTextToList(XMLgetText(lists, "SearchDetail", ""), SearchDetail);
  CommaTextToList(XMLgetText(lists, "CopyFields", ""), CopyFields);
  CommaTextToList(XMLgetText(lists, "BibFields", ""), BibFields);
  CommaTextToList(XMLgetText(lists, "StopWords", ""), StopWords);
}

void TSvrInfo::SaveToCFG(const std::string& aCFGfile) {
  WriteCollNames();
  TXMLNode lists = yyBaseNode("Lists");
  // The configuration file stores the lists with the record separator and, unlike XML(), also
  // stores SearchMulti.
  XMLsetText(lists, "Searchable", ListToDelimitedText(Searchable, kRS));
  XMLsetText(lists, "SearchDetail", ListToDelimitedText(SearchDetail, kRS));
  XMLsetText(lists, "SearchMulti", ListToDelimitedText(SearchMulti, kRS));
  XMLsetText(lists, "CopyFields", ListToDelimitedText(CopyFields, kRS));
  XMLsetText(lists, "BibFields", ListToDelimitedText(BibFields, kRS));
  XMLsetText(lists, "StopWords", ListToDelimitedText(StopWords, kRS));
  XMLsaveFile(zXML, aCFGfile);
}

void TSvrInfo::LoadFromCFG(const std::string& aCFGfile) {
  XMLloadFile(zXML, aCFGfile);
  ReadCollNames();
  TXMLNode lists = yyBaseNode("Lists");
  CommaTextToList(XMLgetText(lists, "Searchable", ""), Searchable);
  CommaTextToList(XMLgetText(lists, "SearchDetail", ""), SearchDetail);
  // SearchMulti is read only from the configuration file; SetXML leaves it as it was.
  CommaTextToList(XMLgetText(lists, "SearchMulti", ""), SearchMulti);
  CommaTextToList(XMLgetText(lists, "CopyFields", ""), CopyFields);
  CommaTextToList(XMLgetText(lists, "BibFields", ""), BibFields);
  CommaTextToList(XMLgetText(lists, "StopWords", ""), StopWords);
}

std::string TSvrInfo::Text() {
  // Several keys differ from the element names behind them, such as "VerSVR", "SCISpw" and
  // "GrossOverdue". Booleans are written as "-1" or "0", dates in the machine's number format, and
  // the lists as comma text.
  auto num = [](int64_t v) { return std::to_string(v); };
  TStringList items;
  auto add = [&](const char* key, const std::string& value) { items.push_back(std::string(key) + "=" + value); };
  add("SVRiplist", SVRiplist());
  add("SVRport", num(SVRport()));
  add("XMLport", num(XMLport()));
  add("DBport", num(DBport()));
  add("VerSVR", SVRver());
  add("VerDB", DBver());
  add("SMTPfrom", SMTPfrom());
  add("SVR", TextFromBool(SVRready()));
  add("CLOCK", FloatToStrLocal(zClock->DT()));
  add("SCIShost", SCIShost());
  add("SCISport", num(SCISport()));
  add("SCISdb", SCISdb());
  add("SCISid", SCISid());
  add("SCISpw", SCISpswd());
  add("EnforceLDD", TextFromBool(EnforceLDD()));
  add("LDDglobal", FloatToStrLocal(LDDglobal()));
  add("LDDterm", FloatToStrLocal(DDterm()));
  add("LDDsemester", FloatToStrLocal(DDsemester()));
  add("LDDyear", FloatToStrLocal(DDyear()));
  add("GrossOverdue", num(GrossOverDueDays()));
  add("UsingPhotos", TextFromBool(UsingPhotos()));
  add("UsingCovers", TextFromBool(UsingCovers()));
  add("OpSys", SVRopsys());
  add("CPU", SVRcpu());
  add("RAMphys", num(SVRramphys()));
  add("RAMfree", num(SVRramfree()));
  add("REBUILD", num(RebuildStatus()));
  add("Backup", num(BackupStatus()));
  add("LastBackup", FloatToStrLocal(BackupLast()));
  add("Restore", num(RestoreStatus()));
  add("LibNameMain", LibMainName());
  add("LibNameLost", LibLostName());
  add("LibIDLost", num(LibLostID()));
  add("LibNameOrdered", LibOrderedName());
  add("LibIDOrdered", num(LibOrderedID()));
  add("LibNameVirtual", LibVirtualName());
  add("LibIDVirtual", num(LibVirtualID()));
  add("LibNameWorkroom", LibWorkroomName());
  add("LibIDWorkroom", num(LibWorkroomID()));
  add("CountLib", num(LibCount()));
  add("CountPat", num(PatCount()));
  add("CountRes", num(ResCount()));
  add("Searchable", ListToCommaText(Searchable));
  add("SearchDetail", ListToCommaText(SearchDetail));
  add("CopyFields", ListToCommaText(CopyFields));
  add("BibFields", ListToCommaText(BibFields));
  add("StopWords", ListToCommaText(StopWords));
  return JoinDelimited('|', items);
}

void TSvrInfo::SetText(const std::string& aText) {
  TStringList items;
  SplitDelimited('|', aText, items);
  // Takes the value of the first item whose key matches, ignoring ASCII case; a missing key gives
  // empty text. Each call scans the whole list.
  auto value = [&](std::string_view key) -> std::string {
    for (const std::string& item : items) {
      size_t eq = item.find('=');
      if (eq != std::string::npos && SameTextAscii(std::string_view(item).substr(0, eq), key))
        return item.substr(eq + 1);
    }
    return {};
  };
  // Keeps the low 16 bits, as the typed 16-bit getters do.
  auto word = [](int32_t v) { return static_cast<uint16_t>(v); };
  // A due date before the null date means "not set" (now); none may pass the global last date.
  auto limited = [&](double v) {
    if (v < NullDate()) v = Now();
    double global = LDDglobal();
    return v > global ? global : v;
  };

  SetSVRiplist(value("SVRiplist"));
  // An unreadable port falls back to its default: "abc" gives 16002.
  SetSVRport(word(TextInt(value("SVRport"), 16002)));
  SetXMLport(word(TextInt(value("XMLport"), 16001)));
  SetDBport(word(TextInt(value("DBport"), 16000)));
  SetSMTPfrom(value("SMTPfrom"));
  // Raises when "SVR" is missing. The address list and ports above are already written by then.
  SetSVRready(TextBool("SVR", value("SVR")));
  zClock->SetDT(TextReal(value("CLOCK"), Now()));
  SetSCIShost(value("SCIShost"));
  SetSCISport(word(TextInt(value("SCISport"), 7090)));
  SetSCISdb(value("SCISdb"));
  SetSCISid(value("SCISid"));
  SetSCISpswd(value("SCISpw"));
  SetEnforceLDD(TextBool("EnforceLDD", value("EnforceLDD")));
  // The global date must be set before the three due dates, because limited caps them by the value
  // just stored. A missing LDDglobal stores 0, and every due date is then capped at 0.
  SetLDDglobal(TextReal(value("LDDglobal"), 0));
  SetDDterm(limited(TextReal(value("LDDterm"), 0)));
  SetDDsemester(limited(TextReal(value("LDDsemester"), 0)));
  SetDDyear(limited(TextReal(value("LDDyear"), 0)));
  SetGrossOverDueDays(TextInt(value("GrossOverdue"), 0));
  SetUsingPhotos(TextBool("UsingPhotos", value("UsingPhotos")));
  SetUsingCovers(TextBool("UsingCovers", value("UsingCovers")));
  SetLibMainName(value("LibNameMain"));
  SetLibLostName(value("LibNameLost"));
  // An unreadable ID falls back to the same default as its getter, 1 to 4 in order.
  SetLibLostID(TextCard(value("LibIDLost"), 1));
  SetLibOrderedName(value("LibNameOrdered"));
  SetLibOrderedID(TextCard(value("LibIDOrdered"), 2));
  SetLibVirtualName(value("LibNameVirtual"));
  SetLibVirtualID(TextCard(value("LibIDVirtual"), 3));
  SetLibWorkroomName(value("LibNameWorkroom"));
  SetLibWorkroomID(TextCard(value("LibIDWorkroom"), 4));
  SetLibCount(TextInt(value("CountLib"), 4));
  SetPatCount(TextInt(value("CountPat"), 4));
  SetResCount(TextInt(value("CountRes"), 4));
  // Each list is rebuilt from its comma text in the flat form.
  CommaTextToList(value("CopyFields"), CopyFields);
  CommaTextToList(value("BibFields"), BibFields);
  CommaTextToList(value("StopWords"), StopWords);
  CommaTextToList(value("Searchable"), Searchable);
  CommaTextToList(value("SearchDetail"), SearchDetail);
}
