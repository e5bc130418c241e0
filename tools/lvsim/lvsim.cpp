// lvsim: a stand-in library server for the demo and the tests. It answers the requests the
// library-server client sends, over real HTTP on a loopback address, from a server information
// record, a small fixture and the engines that register with it, and it can be told to fail in
// the ways a real server fails. It logs each request on one line of its standard output.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/lcExceptions.h"
#include "common/lcFolderInfo.h"
#include "common/lcStrings.h"
#include "common/lcSystemInfo.h"
#include "common/lcSystemTools.h"
#include "common/lcUnicode.h"
#include "common/lcXMLutils.h"
#include "platform/PlatformConsole.h"
#include "platform/PlatformFiles.h"
#include "platform/PlatformTcpListener.h"
#include "platform/PlatformSystem.h"
#include "server/lvComms.h"
#include "server/lvHTTP.h"
#include "server/lvSvrInfo.h"

namespace {

// Printed as-is by --help or -h or /?, after which the program exits with status 0. Nothing after
// that option is parsed.
const char* const kHelp = R"(lvsim - a stand-in library server on a loopback address

usage: lvsim [options]

  --port N            port to listen on (default 16001; 0 lets the system pick one)
  --bind ADDRESS      loopback IPv4 address to listen on, 127.x.x.x (default 127.0.0.1)
  --port-file FILE    write the port listened on to FILE once the server listens
  --info-file FILE    start the server information from FILE (the record's file form)
  --xml-port N        the XML port the "info" reply advertises (default: the port listened on)
  --hosts LIST        the server address list of the "info" reply (default: the bind address)
  --lib-virtual N     the virtual library's identifier of the "info" reply
  --list NAME=ITEMS   a list of the "info" reply: Searchable, SearchDetail, CopyFields,
                      BibFields or StopWords (comma list), or CollNames (comma list of names)
  --fixture FILE      the replies of the lookup, barcode, record, circulation, service,
                      photo and cover requests, and replies that stand in for the settings
                      and file requests (default: a small built-in fixture; format below)
  --file-area C=DIR   serve the files of folder DIR as file area C (one character; the
                      option repeats); only files directly inside DIR are served
  --encoding E        reply encoding: utf8bom (default), utf16le, utf16be (each with a
                      byte-order mark) or latin1 (none)
  --fault KIND        fail every request (the /_lvsim/ endpoints excepted):
                        delay:MS     answer normally after MS milliseconds
                        empty        status 200 with an empty body
                        notxml       status 200 with a body that is not XML
                        unexpected   status 200 with an XML document of unknown elements
                        deep:LEVELS  the normal reply with elements nested LEVELS deep in it
                        elements     status 200 with an XML document whose values are
                                     elements where text belongs (<LVxml><a/></LVxml>)
                        huge:MB      status 200 with a body of MB megabytes
                        status:CODE  the HTTP status CODE (with the normal body)
                        drop         take each connection and close it without a byte
                        hang         take each connection and never answer
                      (drop and hang serve no HTTP at all, the endpoints below included)
  --help              this text

Requests (GET, query values percent-decoded):
  /info                       the server information document (XML form)
  /externalengine?type=&name=&port=
                              records the engine (its address is the caller's) and replies
                              <root ok="1"/>
  /search?SQ=&W1=..&F1=..&N=  sends Q (SQ, or W1..W4 joined with blanks), F (F1) and M=1 to
                              every registered engine's /search and replies with their merged
                              resource elements after a <query> and a <found> element
  /iniget?W=&S=&P=&V=         <root Value=/>: the setting, or V when it is not set
  /iniset?W=&S=&P=&V=         sets it; <root OK="1"/>
  /iniclear?W=&S=             removes the section; <root OK="1"/>
  /inisection?W=&S=           <root OK=><key>value</key>...</root> (OK="0" for no section;
                              keys that cannot be element names are left out)
                              (settings are kept in memory, one set per letter W)
  /fileinfo?sft=&fn=          <root><exists>True|False</exists><ver/><dt/><size/></root>
  /filelist?sft=              <root><Folder><Name/></Folder>...<Files><Name/><Ver/><Size/><DT/>
                              </Files>...</root>
  /filelist?sft=&spec=        the files matching spec as a folder inventory:
                              <root P=><Folder N=/>...<File E="1" Name= DT= Ver= Size=/>...</root>
  /fileget?sft=C|file=NAME    the file's bytes ("|" or "&" before file=; NAME runs to the end);
                              an empty body for a file that is not there
  /textlookup /barcode /resourceget /patronget /levelget /groupget /circ /service /photo /cover
                              the first fixture reply that matches, or <root/>; a fixture
                              reply for a settings or file request is given instead of the above
  /_lvsim/requests            every request so far: <requests><request peer= target= command= ms=>
                              <param name= value=/>...</request>...</requests>
  /_lvsim/engines             the registered engines (the record's External section)
  /_lvsim/clear               forgets the requests so far
  /_lvsim/quit                ends lvsim

Fixture: <fixture><reply command="textlookup" W="3">...reply document...</reply>...</fixture>;
a reply matches when its command is the request's and each of its other attributes equals the
request parameter of that name.
)";

// Used when no --fixture is given. Only the attributes a reply lists must match, so
// "textlookup?W=4&S=anything" gets the W="4" reply. "textlookup?W=3&S=dog" gets the empty <root/>,
// because the W="3" reply also demands S="cat".
const char* const kBuiltInFixture = R"(<fixture>
  <reply command="textlookup" W="3" S="cat"><root><item k="7" s="a"/><item k="8" s="b"/><item k="9" s="c"/></root></reply>
  <reply command="textlookup" W="4"><root><item k="x" s=" odd "/><item s="nokey"/></root></reply>
  <reply command="barcode" bc="R0005"><root><type>R</type><id>5</id><txt>Maker</txt><info>A title</info><coll>Fiction</coll></root></reply>
  <reply command="barcode" bc="P0007"><root><type>P</type><id>0</id><txt>x</txt></root></reply>
  <reply command="barcode" bc="NOTYPE"><root><id>9</id><txt>x</txt></root></reply>
  <reply command="resourceget" id="5"><root><resource id="5"><title>War and Peace</title></resource></root></reply>
  <reply command="patronget" id="7"><root><patron id="7"><name>Sam Lee</name></patron></root></reply>
  <reply command="levelget" level="3"><root><level id="3"><name>Year 3</name></level></root></reply>
  <reply command="groupget" group="7B"><root><group id="7B"><name>Class 7B</name></group></root></reply>
  <reply command="circ" A="I"><root><result ok="1"/></root></reply>
  <reply command="service" A="S"><root msg=" running "/></reply>
  <reply command="service" A="R"><root ok="1"/></reply>
  <reply command="iniclear" S="Locked"><root OK="0"/></reply>
  <reply command="inisection" S="Odd"><root OK="1"><plain>1</plain><empty/><nested><x>2</x></nested></root></reply>
  <reply command="photo" id="5"><root sft="PX" file="p5.jpg"/></reply>
  <reply command="photo" id="6"><root file="p6.jpg"/></reply>
  <reply command="cover" id="5" ISBN="0140447938"><root sft="P" file="Covers\c5.jpg"/></reply>
  <reply command="filelist" sft="B"><root><File E="1" Name="  " Size="3"/><File E="1" Name="x.jpg" Size="3"/></root></reply>
</fixture>)";

// The defaults here are what Run uses when an option is absent. Number refuses negatives, so -1 in
// XMLport and LibVirtual can only mean the option was not given, and Configure tests for that.
struct TOptions {
  int Port = 16001;
  std::string Bind = "127.0.0.1";
  std::string PortFile;
  std::string InfoFile;
  int XMLport = -1;
  std::string Hosts;
  // Kept apart from Hosts so that an explicit empty "--hosts=" stays empty, rather than falling
  // back to the bind address in Configure.
  bool HostsSet = false;
  int64_t LibVirtual = -1;
  std::vector<std::pair<std::string, std::string>> Lists;
  std::string Fixture;
  std::string Encoding = "utf8bom";
  std::string Fault;
  // Means milliseconds for delay, megabytes for huge, the HTTP code for status and the nesting
  // depth for deep. For every other fault it stays 0.
  long FaultArg = 0;
  std::vector<std::pair<char, std::string>> FileAreas;
};

// Say takes this lock, so a line written from a server callback and one from the main thread never
// interleave within a line.
std::mutex gOutLock;
void Say(const std::string& line) {
  std::lock_guard lock(gOutLock);
  platform::ConsoleWrite(line + "\n");
  platform::ConsoleFlush();
}

// Status 2 marks a bad command line, apart from the 1 returned when listening fails or an
// exception reaches main.
[[noreturn]] void Usage(const std::string& why) {
  Say("lvsim: " + why + " (lvsim --help describes the options)");
  std::exit(2);
}

// "abc" and "-5" both end the program through Usage. "0" is accepted, which is how "--port 0" asks
// the system for a free port.
long Number(const std::string& option, const std::string& text) {
  auto v = TryStrToInt64(text);
  if (!v || *v < 0) Usage(option + " needs a number, not '" + text + "'");
  return static_cast<long>(*v);
}

// Every malformed option ends the process inside this loop, so the options it returns are well
// formed. Whether they work, such as a free port or a readable file, is found out later.
TOptions ParseOptions(const std::vector<std::string>& args) {
  TOptions o;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i], value;
    bool hasValue = false;
    // Only arguments starting with "--" are split at their first '='. "--port=0" gives name
    // "--port" and value "0". "--list=Searchable=a,b" gives the value "Searchable=a,b", which the
    // --list branch splits again.
    if (size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      hasValue = true;
    }
    // Returns the inline value or takes the following argument. In the second case it advances i
    // so the loop does not read that argument as an option.
    auto next = [&]() -> std::string {
      if (hasValue) return value;
      if (i + 1 >= args.size()) Usage(name + " needs a value");
      return args[++i];
    };
    if (name == "--help" || name == "-h" || name == "/?") {
      platform::ConsoleWrite(kHelp);
      std::exit(0);
    } else if (name == "--port") {
      o.Port = static_cast<int>(Number(name, next()));
      // Negative ports are already refused by Number, so 0 to 65535 is accepted here.
      if (o.Port > 65535) Usage("--port is above 65535");
    } else if (name == "--bind") {
      o.Bind = next();
      // Only the "127." prefix is checked. The rest of the text goes to the listener as given.
      if (o.Bind.rfind("127.", 0) != 0) Usage("--bind takes a loopback address (127.x.x.x) only");
    } else if (name == "--port-file") {
      o.PortFile = next();
    } else if (name == "--info-file") {
      o.InfoFile = next();
    } else if (name == "--xml-port") {
      o.XMLport = static_cast<int>(Number(name, next()));
    } else if (name == "--hosts") {
      o.Hosts = next();
      o.HostsSet = true;
    } else if (name == "--lib-virtual") {
      o.LibVirtual = Number(name, next());
    } else if (name == "--list") {
      std::string v = next();
      size_t eq = v.find('=');
      if (eq == std::string::npos) Usage("--list takes NAME=ITEMS");
      // Split at the first '=', so the items may themselves contain '='. Whether NAME is a known
      // list is decided in Configure, after binding.
      o.Lists.emplace_back(v.substr(0, eq), v.substr(eq + 1));
    } else if (name == "--fixture") {
      o.Fixture = next();
    } else if (name == "--file-area") {
      std::string v = next();
      // Needs a code character, '=' and at least one character of folder. "b=/srv/covers" becomes
      // area 'B'. The code is upper-cased to match AreaFolder's upper-cased lookup, and of two
      // areas with one code the first given wins.
      if (v.size() < 3 || v[1] != '=') Usage("--file-area takes CODE=FOLDER, the code one character");
      o.FileAreas.emplace_back(static_cast<char>(std::toupper(static_cast<unsigned char>(v[0]))), v.substr(2));
    } else if (name == "--encoding") {
      o.Encoding = next();
      if (o.Encoding != "utf8bom" && o.Encoding != "utf16le" && o.Encoding != "utf16be" && o.Encoding != "latin1")
        Usage("unknown encoding " + o.Encoding);
    } else if (name == "--fault") {
      std::string v = next();
      size_t colon = v.find(':');
      // Split at the first colon. Kinds that take no number accept and ignore any text after it,
      // so "empty:5" is taken as "empty".
      o.Fault = v.substr(0, colon);
      std::string arg = colon == std::string::npos ? "" : v.substr(colon + 1);
      if (o.Fault == "delay" || o.Fault == "huge" || o.Fault == "status" || o.Fault == "deep") {
        o.FaultArg = Number("--fault " + o.Fault, arg);
      } else if (o.Fault != "empty" && o.Fault != "notxml" && o.Fault != "unexpected" && o.Fault != "elements" &&
                 o.Fault != "drop" && o.Fault != "hang") {
        Usage("unknown fault " + v);
      }
    } else {
      Usage("unknown option " + args[i]);
    }
  }
  return o;
}

// An empty name means no port file was asked for. The name is taken as UTF-8. A failing rename
// throws, and main reports that and returns 1.
void WritePortFile(const std::string& file, int port) {
  if (file.empty()) return;
  // Written whole under another name first, so a reader never sees half of it.
  std::filesystem::path target(std::u8string(file.begin(), file.end()));
  std::filesystem::path temp = target;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << port << "\n";
  }
  std::filesystem::rename(temp, target);
}

// The first parameter whose name matches ignoring the case of A-Z. An absent parameter and an
// empty one both read as empty text. FileList therefore searches Params itself to tell them apart.
std::string Param(const TWebRequest& req, const std::string& name) {
  for (const auto& p : req.Params)
    if (SameTextAscii(p.first, name)) return p.second;
  return {};
}

// Code points up to 0xFF become one byte each, and any other becomes '?'. "\xC3\x89" (É) gives the
// single byte 0xC9.
std::string Latin1Of(std::string_view utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    char32_t cp = NextCodePoint(utf8, i);
    out += cp <= 0xFF ? static_cast<char>(cp) : '?';
  }
  return out;
}

// Each byte is taken as its own code point, so the byte 0xE9 becomes the two bytes C3 A9.
std::string Utf8OfLatin1(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) AppendUtf8(out, c);
  return out;
}

// Answers the HTTP requests for Run from the options, the server information record, the fixture,
// the request log and the in-memory settings. Each access to the record, the log and the settings
// takes zLock. The fixture is only read after construction.
class TSimServer {
 public:
  // The information file is read before Configure runs, so the listen-dependent values and the
  // --xml-port, --hosts, --lib-virtual and --list values override what the file says.
  explicit TSimServer(TOptions o) : zOptions(std::move(o)), zFixture(XMLnewDoc("fixture")) {
    if (!zOptions.InfoFile.empty()) zInfo.LoadFromCFG(zOptions.InfoFile);
    if (zOptions.Fixture.empty()) {
      XMLloadText(zFixture, kBuiltInFixture);
    } else {
      XMLloadFile(zFixture, zOptions.Fixture);
    }
  }

  // The record's values that depend on where the server listens.
  void Configure(int boundPort) {
    // Called after binding, because with "--port 0" the port is only known then. Without
    // --xml-port, the info reply advertises the bound port.
    std::lock_guard lock(zLock);
    zInfo.SetXMLport(static_cast<uint16_t>(zOptions.XMLport >= 0 ? zOptions.XMLport : boundPort));
    zInfo.SetSVRiplist(zOptions.HostsSet ? zOptions.Hosts : zOptions.Bind);
    if (zOptions.LibVirtual >= 0) zInfo.SetLibVirtualID(static_cast<uint32_t>(zOptions.LibVirtual));
    for (const auto& [name, items] : zOptions.Lists) {
      TStringList list;
      CommaTextToList(items, list);
      if (SameTextAscii(name, "CollNames")) {
        // Slots run from 1 to kCount. Listed names fill the first slots and the rest get their own
        // number as text. "CollNames=Fiction,Reference" gives slot 1 "Fiction", slot 2 "Reference"
        // and slot 3 "3". Names beyond kCount are ignored.
        for (int i = 1; i <= TCollNames::kCount; ++i)
          zInfo.CollNames[i] = static_cast<size_t>(i) <= list.size() ? list[static_cast<size_t>(i - 1)] : std::to_string(i);
      } else if (SameTextAscii(name, "Searchable")) {
        zInfo.Searchable = list;
      } else if (SameTextAscii(name, "SearchDetail")) {
        zInfo.SearchDetail = list;
      } else if (SameTextAscii(name, "CopyFields")) {
        zInfo.CopyFields = list;
      } else if (SameTextAscii(name, "BibFields")) {
        zInfo.BibFields = list;
      } else if (SameTextAscii(name, "StopWords")) {
        zInfo.StopWords = list;
      } else {
        // This Usage runs after the socket is bound, yet still ends the process with status 2
        // before the server starts.
        Usage("unknown list " + name);
      }
    }
  }

  // The command is the path without its leading '/', lower-cased, so "/Info" and "/info" are both
  // "info". Control requests skip recording and faults. Every other request is recorded before any
  // fault applies, so /_lvsim/requests also lists the requests that were made to fail.
  void Handle(const TWebRequest& req, TWebResponse& res) {
    std::string command = LowerCaseAscii(req.Path.substr(req.Path.rfind('/', 0) == 0 ? 1 : 0));
    if (command.rfind("_lvsim/", 0) == 0) {
      Control(command.substr(7), res);
      return;
    }
    Record(req, command);
    const std::string& fault = zOptions.Fault;
    // A delay is the only fault that falls through to the normal reply afterwards.
    if (fault == "delay") std::this_thread::sleep_for(std::chrono::milliseconds(zOptions.FaultArg));
    // The body is cleared and nothing else is set, so the status is whatever the web server's
    // response starts with.
    if (fault == "empty") {
      res.Body.clear();
      return;
    }
    if (fault == "notxml") {
      res.Body = "this is not xml <";
      res.ContentType = "text/plain";
      return;
    }
    // An html root carrying element names of the info record inside its body, in the chosen reply
    // encoding.
    if (fault == "unexpected") {
      res.Body = Encode(
          "<html><head><title>Welcome</title></head><body><Communications><LVxml>1</LVxml>"
          "<LVhosts>10.9.9.9</LVhosts></Communications><Libraries><LibIDVirtual>77</LibIDVirtual></Libraries>"
          "</body></html>");
      return;
    }
    if (fault == "elements") {
      res.Body = Encode(
          "<root ok=\"1\"><Communications><LVxml><a/></LVxml><LVhosts><a/></LVhosts><LVcomms><a/></LVcomms>"
          "</Communications><Libraries><LibIDVirtual><a/></LibIDVirtual></Libraries><Lists><Searchable><a/>"
          "</Searchable><CollNames><a/></CollNames></Lists><External><Engine><Name><a/></Name><Port><a/></Port>"
          "</Engine></External><type>R</type><id><a/></id><txt><a/></txt><info><a/></info><coll><a/></coll>"
          "<exists><a/></exists><ver><a/></ver><dt><a/></dt><Folder><Name><a/></Name></Folder>"
          "<Files><Name><a/></Name><Size><a/></Size></Files></root>");
      return;
    }
    if (fault == "huge") {
      // FaultArg megabytes, in bytes. Huge keeps the body under this size. The body is not passed
      // through Encode, so it has no byte-order mark.
      res.Body = Huge(static_cast<size_t>(zOptions.FaultArg) * 1024 * 1024);
      return;
    }
    if (fault == "deep") {
      // Uses Reply for every command, fileget included, so under this fault a download gets an XML
      // document rather than the file's bytes.
      res.Body = Encode(Deepened(Reply(req, command), static_cast<size_t>(zOptions.FaultArg)));
      return;
    }
    // The file's bytes go out unencoded, with no byte-order mark, whatever --encoding says.
    if (command == "fileget") {
      res.Body = FileGet(req);
      res.ContentType = "application/octet-stream";
    } else {
      res.Body = Encode(Reply(req, command));
    }
    // Set after the body, so the client gets the normal reply under the chosen status code.
    if (fault == "status") res.Status = static_cast<int>(zOptions.FaultArg);
  }

  // The body size logged is the one after any fault. The method text "GET" is written as fixed
  // text, not read from the request.
  void Log(const TWebRequest& req, const TWebResponse& res) {
    Say("lvsim: " + req.Peer + " GET " + req.Target + " -> " + std::to_string(res.Status) + ", " +
        std::to_string(res.Body.size()) + " bytes");
  }

  // Set by /_lvsim/quit. Run polls it every 50 ms and then stops the web server.
  std::atomic<bool> QuitAsked{false};

 private:
  // zRequests and zRequestMs always grow and are cleared together, so index i of each describes
  // the same request.
  void Record(const TWebRequest& req, const std::string& command) {
    std::lock_guard lock(zLock);
    zRequests.push_back({req, command});
    zRequestMs.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - zStarted).count());
  }

  // The engines request gets an External root. Every other request gets a requests root, which is
  // empty for clear, quit and unknown names. Unknown names also get status 404. The body is always
  // UTF-8 with a byte-order mark, whatever --encoding says.
  void Control(const std::string& what, TWebResponse& res) {
    std::lock_guard lock(zLock);
    TXMLDocument doc = XMLnewDoc(what == "engines" ? "External" : "requests");
    TXMLNode root = XMLroot(doc);
    if (what == "requests") {
      for (size_t i = 0; i < zRequests.size(); ++i) {
        const auto& [req, command] = zRequests[i];
        TXMLNode r = root.append_child("request");
        XMLsetAttrRaw(r, "peer", req.Peer);
        XMLsetAttrRaw(r, "target", req.Target);
        XMLsetAttrRaw(r, "command", command);
        XMLsetAttrRaw(r, "ms", std::to_string(zRequestMs[i]));
        for (const auto& [name, value] : req.Params) {
          TXMLNode p = r.append_child("param");
          XMLsetAttrRaw(p, "name", name);
          XMLsetAttrRaw(p, "value", value);
        }
      }
    } else if (what == "engines") {
      XMLcopyNode(zInfo.yyBaseNode("External"), root);
    } else if (what == "clear") {
      zRequests.clear();
      zRequestMs.clear();
    } else if (what == "quit") {
      QuitAsked = true;
    } else {
      res.Status = 404;
    }
    res.Body = "\xEF\xBB\xBF" + XMLtoText(doc);
  }

  // info, externalengine and search never come from the fixture. For every other command a
  // matching fixture reply is tried first, so it can stand in for the settings and file requests.
  // With no handler the answer is an empty <root/>.
  std::string Reply(const TWebRequest& req, const std::string& command) {
    if (command == "info") {
      std::lock_guard lock(zLock);
      return zInfo.XML();
    }
    if (command == "externalengine") return Register(req);
    if (command == "search") return Search(req);
    if (std::string fixed = FromFixture(req, command); !fixed.empty()) return fixed;
    if (command.rfind("ini", 0) == 0) return Settings(req, command);
    if (command == "fileinfo") return FileInfo(req);
    if (command == "filelist") return FileList(req);
    return XMLtoText(XMLnewDoc("root"));
  }

  // Needs a non-empty name, a numeric type and a port from 1 to 65535. The engine's address is the
  // caller's peer address. With ok 0 the record is not changed.
  std::string Register(const TWebRequest& req) {
    std::string name = Param(req, "name");
    auto type = TryStrToInt(Param(req, "type"));
    auto port = TryStrToInt(Param(req, "port"));
    TXMLDocument doc = XMLnewDoc("root");
    bool ok = !name.empty() && type && port && *port > 0 && *port < 65536;
    if (ok) {
      std::lock_guard lock(zLock);
      zInfo.AddExternalEngine(name, static_cast<uint16_t>(*type), req.Peer, static_cast<uint16_t>(*port));
    }
    XMLsetAttrInteger(XMLroot(doc), "ok", ok ? 1 : 0);
    return XMLtoText(doc);
  }

  // SQ is used when given. Otherwise the non-empty W1 to W4 are joined by blanks: W1="war",
  // W3="peace" gives "war peace". The engine list is copied under the lock so the HTTP calls below
  // run without holding zLock.
  std::string Search(const TWebRequest& req) {
    std::string q = Param(req, "SQ");
    if (q.empty()) {
      for (const char* w : {"W1", "W2", "W3", "W4"}) {
        std::string word = Param(req, w);
        if (word.empty()) continue;
        if (!q.empty()) q += ' ';
        q += word;
      }
    }
    std::string f = Param(req, "F1");
    struct TEngine {
      std::string IP;
      uint16_t Port;
    };
    std::vector<TEngine> engines;
    {
      std::lock_guard lock(zLock);
      for (TXMLNode e : zInfo.yyBaseNode("External").children())
        if (e.type() == pugi::node_element)
          engines.push_back({XMLgetText(e, "IP", "127.0.0.1"), static_cast<uint16_t>(XMLgetInteger(e, "Port", 16003))});
    }
    TXMLDocument doc = XMLnewDoc("root");
    TXMLNode root = XMLroot(doc);
    XMLsetText(root, "query", q);
    TXMLNode found = XMLsetInteger(root, "found", 0);
    int count = 0;
    for (const TEngine& e : engines) {
      std::string target = "/search?F=" + EncodeRequestTarget(f) + "&Q=" + EncodeRequestTarget(q) + "&M=1";
      THTTPResult r = HTTPget(e.IP, e.Port, target, kMaxReplyBytes);
      // An engine that does not answer, answers with a status other than 200 or sends an empty
      // body is skipped. A dead engine therefore only lowers the count, and the search still gets
      // an answer.
      if (!r.Answered || r.Status != 200 || r.Body.empty()) continue;
      // The engines answer in ISO-8859-1 and say so; anything else is read as the client would.
      std::string text = LowerCaseAscii(r.ContentType).find("iso-8859-1") != std::string::npos
                             ? Utf8OfLatin1(r.Body)
                             : DecodeReplyBody(r.Body);
      TXMLDocument part = XMLnewDoc("root");
      try {
        // A reply that does not parse is skipped like an unanswered one.
        XMLloadText(part, text);
      } catch (const ELVException&) {
        continue;
      }
      for (TXMLNode res : XMLroot(part).children("resource")) {
        XMLcopyNode(res, root.append_child("resource"));
        ++count;
      }
    }
    // The <found> element was created before the loop so it sits ahead of the resource elements.
    // Here it gets the number of resource elements copied.
    XMLsetInteger(root, "found", count);
    (void)found;
    return XMLtoText(doc);
  }

  // The first fixture reply that matches the request; the empty text when none does.
  std::string FromFixture(const TWebRequest& req, const std::string& command) {
    // The command attribute is compared ignoring the case of A-Z, and so are the parameter names,
    // through Param. Values must match exactly: "textlookup?W=3&S=Cat" misses the built-in reply
    // with S="cat". An attribute with an empty value matches an absent parameter.
    for (TXMLNode reply : XMLroot(zFixture).children()) {
      if (reply.type() != pugi::node_element || !SameTextAscii(XMLgetAttr(reply, "command", ""), command)) continue;
      bool match = true;
      for (pugi::xml_attribute a : reply.attributes()) {
        if (std::string_view(a.name()) == "command") continue;
        if (Param(req, a.name()) != a.value()) {
          match = false;
          break;
        }
      }
      if (!match) continue;
      TXMLDocument doc = XMLnewDoc("root");
      // Only the first element child of the reply is copied, so text or further elements in a
      // fixture reply are not sent.
      XMLcopyNode(reply.find_child([](TXMLNode n) { return n.type() == pugi::node_element; }), XMLroot(doc));
      return XMLtoText(doc);
    }
    // Empty text means no reply matched, and Reply goes on to its own handlers.
    return {};
  }

  // ---- settings files, in memory: one set of sections per letter ----

  struct TSetting {
    std::string Key, Value;
  };
  struct TSection {
    std::string Name;
    std::vector<TSetting> Settings;
  };

  // Sections and keys ignore the case of A-Z, as settings files do.
  std::vector<TSection>& SectionsOf(const std::string& which) { return zSettings[UpperCaseAscii(which)]; }

  // The first section whose name matches ignoring the case of A-Z, or null when there is none.
  static TSection* FindSection(std::vector<TSection>& sections, const std::string& name) {
    for (TSection& s : sections)
      if (SameTextAscii(s.Name, name)) return &s;
    return nullptr;
  }

  static bool IsElementName(const std::string& name) {
    // Settings keys become element names in inisection. "2nd" and "a b" fail here and are left out
    // of the reply rather than making it unreadable.
    if (name.empty() || !(std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_')) return false;
    for (unsigned char c : name)
      if (!std::isalnum(c) && c != '_' && c != '-' && c != '.') return false;
    return true;
  }

  // One lock covers the whole command. The set is chosen by the upper-cased W, so "a" and "A"
  // share settings. "iniset?W=A&S=Main&P=Port&V=1" followed by "iniget?W=a&S=MAIN&P=port" gives
  // Value="1".
  std::string Settings(const TWebRequest& req, const std::string& command) {
    std::lock_guard lock(zLock);
    std::vector<TSection>& sections = SectionsOf(Param(req, "W"));
    const std::string section = Param(req, "S"), key = Param(req, "P");
    TSection* s = FindSection(sections, section);
    TXMLDocument doc = XMLnewDoc("root");
    TXMLNode root = XMLroot(doc);
    if (command == "iniget") {
      // V is the default, and it is returned unchanged when the section or key is missing.
      std::string value = Param(req, "V");
      if (s)
        for (const TSetting& e : s->Settings)
          if (SameTextAscii(e.Key, key)) value = e.Value;
      XMLsetAttrRaw(root, "Value", value);
    } else if (command == "iniset") {
      // A set with an empty section or key stores nothing and answers OK="0". A new section keeps
      // the spelling of its first set. Updating an existing key keeps the key's first spelling.
      bool ok = !section.empty() && !key.empty();
      if (ok) {
        if (!s) s = &sections.emplace_back(TSection{section, {}});
        auto it = std::find_if(s->Settings.begin(), s->Settings.end(),
                               [&](const TSetting& e) { return SameTextAscii(e.Key, key); });
        if (it == s->Settings.end()) {
          s->Settings.push_back({key, Param(req, "V")});
        } else {
          it->Value = Param(req, "V");
        }
      }
      XMLsetAttrBool(root, "OK", ok);
    } else if (command == "iniclear") {
      // Removes every section of that name and answers OK="1" even when none existed. Only a
      // fixture reply, like the built-in one for "Locked", answers otherwise.
      sections.erase(std::remove_if(sections.begin(), sections.end(),
                                    [&](const TSection& e) { return SameTextAscii(e.Name, section); }),
                     sections.end());
      XMLsetAttrBool(root, "OK", true);
    } else if (command == "inisection") {
      // OK is "0" only when the section does not exist. An empty value gives an empty element.
      XMLsetAttrBool(root, "OK", s != nullptr);
      if (s)
        for (const TSetting& e : s->Settings)
          if (IsElementName(e.Key)) {
            TXMLNode k = root.append_child(e.Key.c_str());
            if (!e.Value.empty()) k.append_child(pugi::node_pcdata).set_value(e.Value.c_str());
          }
    }
    return XMLtoText(doc);
  }

  // ---- file areas ----

  std::string AreaFolder(const std::string& code) const {
    // Only a one-character code names an area. It is upper-cased, so "b" finds area B. Empty text
    // means no such area.
    if (code.size() != 1) return {};
    char c = static_cast<char>(std::toupper(static_cast<unsigned char>(code[0])));
    for (const auto& [area, folder] : zOptions.FileAreas)
      if (area == c) return folder;
    return {};
  }

  // Only plain names are served: nothing that names a folder, leaves the area's folder or
  // searches it.
  static bool IsPlainName(const std::string& name) {
    // "..\\x" fails on '\\', "c:x" on ':' and "a*.jpg" on '*'. Control characters fail too, so a
    // name can only be a file directly inside the area's folder.
    if (name.empty() || name == "." || name == ".." || name.find_first_of("\\/:*?") != std::string::npos) return false;
    for (unsigned char c : name)
      if (c < 0x20) return false;
    return true;
  }

  // The path of a file of the area, or the empty text when the area or the file is not there.
  std::string AreaFile(const std::string& code, const std::string& name) const {
    std::string folder = AreaFolder(code);
    if (folder.empty() || !IsPlainName(name)) return {};
    std::string path = PathJoin(folder, name);
    auto e = platform::FindFirstEntry(path);
    // An entry that is a folder gives empty text just like a missing file.
    return e && !e->Directory ? path : std::string();
  }

  // ver, dt and size are added only when the file exists. exists is the text "True" or "False".
  std::string FileInfo(const TWebRequest& req) {
    TXMLDocument doc = XMLnewDoc("root");
    TXMLNode root = XMLroot(doc);
    std::string path = AreaFile(Param(req, "sft"), Param(req, "fn"));
    XMLsetText(root, "exists", path.empty() ? "False" : "True");
    if (!path.empty()) {
      TFileInfo f(path);
      XMLsetText(root, "ver", f.Ver());
      XMLsetReal(root, "dt", GetFileDate(path));
      XMLsetInt64(root, "size", f.Size());
    }
    return XMLtoText(doc);
  }

  std::string FileList(const TWebRequest& req) {
    TXMLDocument doc = XMLnewDoc("root");
    TXMLNode root = XMLroot(doc);
    std::string folder = AreaFolder(Param(req, "sft"));
    // The presence of a spec parameter picks the inventory form even when its value is empty. A
    // blank spec lists "*.*". When sft names no area, SetFolder is not called.
    bool inventory = std::any_of(req.Params.begin(), req.Params.end(), [](const auto& p) { return SameTextAscii(p.first, "spec"); });
    TFolderInfo fi;
    std::string spec = Trim(Param(req, "spec"));
    fi.SetFileSpec(spec.empty() ? "*.*" : spec);
    if (!folder.empty()) fi.SetFolder(folder);
    if (inventory) {
      // The folder-inventory form the folder update thread reads.
      XMLsetAttrRaw(root, "P", fi.Folder());
      for (int32_t i = 0; i < fi.FolderCount(); ++i) XMLsetAttrRaw(root.append_child("Folder"), "N", fi.xxGetFolder(i));
      for (int32_t i = 0; i < fi.FileCount(); ++i) {
        const TFileInfo* f = fi.xxGetFile(i);
        TXMLNode n = root.append_child("File");
        XMLsetAttrBool(n, "E", true);
        XMLsetAttrRaw(n, "Name", f->Name());
        XMLsetAttrReal(n, "DT", f->DT());
        XMLsetAttrRaw(n, "Ver", f->Ver());
        XMLsetAttrInt64(n, "Size", f->Size());
      }
    } else {
      for (int32_t i = 0; i < fi.FolderCount(); ++i) XMLsetText(root.append_child("Folder"), "Name", fi.xxGetFolder(i));
      for (int32_t i = 0; i < fi.FileCount(); ++i) {
        const TFileInfo* f = fi.xxGetFile(i);
        TXMLNode n = root.append_child("Files");
        XMLsetText(n, "Name", f->Name());
        XMLsetText(n, "Ver", f->Ver());
        XMLsetInt64(n, "Size", f->Size());
        XMLsetReal(n, "DT", f->DT());
      }
    }
    return XMLtoText(doc);
  }

  // The download is sent with "|" before "file=" and the name unescaped, so the query is read
  // here: the code up to the next "|" or "&", the name to the end.
  std::string FileGet(const TWebRequest& req) {
    size_t q = req.Target.find('?');
    std::string query = q == std::string::npos ? std::string() : req.Target.substr(q + 1);
    std::string code, name;
    // With no '|' or '&', find_first_of returns npos, and npos minus 4 still takes the rest of the
    // query as the code.
    if (query.rfind("sft=", 0) == 0) code = HTTPdecodeQueryValue(query.substr(4, query.find_first_of("|&") - 4));
    for (const char* sep : {"|file=", "&file="})
      if (size_t f = query.find(sep); f != std::string::npos && name.empty()) name = HTTPdecodeQueryValue(query.substr(f + 6));
    std::string path = AreaFile(code, name);
    if (path.empty()) return {};
    std::ifstream in(std::filesystem::path(std::u8string(path.begin(), path.end())), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // latin1 has no byte-order mark. The UTF-16 forms start with FF FE or FE FF and write each
  // unit's two bytes in that order, so "A" in utf16be is FE FF 00 41. Anything else is UTF-8 after
  // EF BB BF.
  std::string Encode(const std::string& utf8) const {
    const std::string& e = zOptions.Encoding;
    if (e == "latin1") return Latin1Of(utf8);
    if (e == "utf16le" || e == "utf16be") {
      bool be = e == "utf16be";
      std::string out = be ? "\xFE\xFF" : "\xFF\xFE";
      for (char16_t u : Utf8ToUtf16(utf8)) {
        char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out += be ? hi : lo;
        out += be ? lo : hi;
      }
      return out;
    }
    return "\xEF\xBB\xBF" + utf8;
  }

  // The reply with one more child of its root that nests the given number of elements.
  static std::string Deepened(const std::string& reply, size_t levels) {
    TXMLDocument doc = XMLnewDoc("root");
    XMLloadText(doc, reply);
    XMLroot(doc).append_child("deep");
    std::string text = XMLtoText(doc);
    std::string nested;
    // Each level adds "<n>" (3 characters) and "</n>" (4), hence 7 per level. Levels 2 gives
    // "<n><n></n></n>".
    nested.reserve(levels * 7);
    for (size_t i = 0; i < levels; ++i) nested += "<n>";
    for (size_t i = 0; i < levels; ++i) nested += "</n>";
    return text.replace(text.find("<deep />"), 8, nested);
  }

  // Each pad is 1011 bytes, and pads are added only while the result with its closing tag stays
  // under the limit. huge:0 still gives the 13-byte "<root></root>".
  static std::string Huge(size_t bytes) {
    std::string body = "<root>";
    const std::string pad = "<pad>" + std::string(1000, 'x') + "</pad>";
    while (body.size() + pad.size() + 7 < bytes) body += pad;
    return body + "</root>";
  }

  TOptions zOptions;
  std::mutex zLock;
  TSvrInfo zInfo;
  TXMLDocument zFixture;
  // Whole requests are kept until /_lvsim/clear, so the log grows with every request.
  std::vector<std::pair<TWebRequest, std::string>> zRequests;
  std::vector<int64_t> zRequestMs;  // when each arrived, in milliseconds since the start
  // Set when the server object is built, before binding, so the ms values count from then.
  std::chrono::steady_clock::time_point zStarted = std::chrono::steady_clock::now();
  // Keyed by the upper-cased W value. Looking up an unseen key adds an empty set.
  std::map<std::string, std::vector<TSection>> zSettings;
};

// Serves no HTTP at all, so /_lvsim/quit cannot end it, and the loop only ends when the process is
// killed. The port file is written once the listener exists. Each AcceptOne waits up to a second
// for a connection.
int RunRawFault(const TOptions& o) {
  std::string error;
  auto listener = platform::TTcpListener::Listen(o.Bind, static_cast<uint16_t>(o.Port), error);
  if (!listener) {
    Say("lvsim: cannot listen on " + o.Bind + ":" + std::to_string(o.Port) + ": " + error);
    return 1;
  }
  WritePortFile(o.PortFile, listener->Port());
  Say("lvsim listening on " + o.Bind + ":" + std::to_string(listener->Port()) + " (fault " + o.Fault + ")");
  auto action = o.Fault == "drop" ? platform::TTcpListener::TAction::Drop : platform::TTcpListener::TAction::Hold;
  for (;;) {
    if (listener->AcceptOne(std::chrono::milliseconds(1000), action))
      Say(std::string("lvsim: connection ") + (o.Fault == "drop" ? "closed unanswered" : "held unanswered"));
  }
}

// The order matters. Configure needs the bound port, and the port file is written only after
// Start, so whoever reads the port file finds the server already answering.
int Run(const std::vector<std::string>& args) {
  TOptions options = ParseOptions(args);
  if (options.Fault == "drop" || options.Fault == "hang") return RunRawFault(options);

  TSimServer sim(options);
  TWebServer http;
  // A negative result means binding failed. With port 0 the result is the port the system picked.
  int port = http.Bind(options.Bind, options.Port);
  if (port < 0) {
    Say("lvsim: cannot listen on " + options.Bind + ":" + std::to_string(options.Port));
    return 1;
  }
  sim.Configure(port);
  http.SetHandler([&](const TWebRequest& req, TWebResponse& res) { sim.Handle(req, res); });
  http.SetLogger([&](const TWebRequest& req, const TWebResponse& res) { sim.Log(req, res); });
  http.Start();
  WritePortFile(options.PortFile, port);
  Say("lvsim listening on " + options.Bind + ":" + std::to_string(port) +
      (options.Fault.empty() ? std::string() : " (fault " + options.Fault + ")"));
  while (!sim.QuitAsked) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  http.Stop();
  Say("lvsim: quit");
  return 0;
}

}  // namespace

// The first argument is dropped before parsing. Any std::exception that escapes is reported on one
// line and gives status 1. Bad options exit with 2 inside Usage before reaching here.
int main() {
  try {
    std::vector<std::string> args = platform::ProgramArguments();
    if (!args.empty()) args.erase(args.begin());
    return Run(args);
  } catch (const std::exception& e) {
    Say(std::string("lvsim: ") + e.what());
    return 1;
  }
}
