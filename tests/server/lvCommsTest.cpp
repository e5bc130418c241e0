// The library-server client against the stand-in server, lvsim, started as a real child process
// on loopback addresses: what the server receives, what the client reads from the replies, the
// connectivity check and discovery, and every way lvsim can fail.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "common/lcFormatSettings.h"
#include "common/lcINI.h"
#include "common/lcLog.h"
#include "common/lcMessages.h"
#include "common/lcSystemInfo.h"
#include "server/lvComms.h"
#include "server/lvHTTP.h"
#include "server/lvStartUp.h"
#include "server/lvSvrInfo.h"
#include "server/lvVars.h"
#include "tests/TestUtil.h"
#include "tests/server/LVsim.h"

namespace {

using testutil::TLVsim;
using testutil::TTempDir;
using TParams = std::vector<std::pair<std::string, std::string>>;

// ---- the text of requests and replies ----

TEST(CommsText, RequestTargetEncoding) {
  // Each pair is a raw target and the text expected on the wire. Spaces, "%", "+", "#", control
  // bytes, non-ASCII bytes and characters such as quotes or braces are percent-encoded. The query
  // separators and the sub-delimiters in the last case pass through unchanged.
  const std::pair<const char*, const char*> cases[] = {
      {"/textlookup?W=3&S=cat", "/textlookup?W=3&S=cat"},  // separators stay
      {"/a?T=two words", "/a?T=two%20words"},
      {"/a?T=50%+1#x", "/a?T=50%25%2B1%23x"},  // what a server would decode otherwise
      {"/a?T=caf\xC3\xA9", "/a?T=caf%C3%A9"},
      {"/a?T=\x01\x7F\"<>\\^`{}", "/a?T=%01%7F%22%3C%3E%5C%5E%60%7B%7D"},
      {"/a?T=x/y?z,w;v:u@t$s!r*q'p(o)n~m", "/a?T=x/y?z,w;v:u@t$s!r*q'p(o)n~m"},
  };
  // The structured binding names each pair. Streaming `in` labels a failing case with its input.
  for (const auto& [in, out] : cases) EXPECT_EQ(EncodeRequestTarget(in), out) << in;
}

// DecodeReplyBody turns a reply body into UTF-8 whatever its encoding. The explicit length 10 in
// the std::string constructor is needed because the UTF-16 inputs hold NUL bytes, and a plain C
// string would cut off at the first one.
TEST(CommsText, ReplyDecoding) {
  const std::pair<std::string, std::string> cases[] = {
      {"\xEF\xBB\xBF<r>caf\xC3\xA9</r>", "<r>caf\xC3\xA9</r>"},
      {std::string("\xFF\xFE<\0r\0>\0\xE9\0", 10), "<r>\xC3\xA9"},
      {std::string("\xFE\xFF\0<\0r\0>\x20\xAC", 10), "<r>\xE2\x82\xAC"},
      {"<r>caf\xE9 \x80</r>", "<r>caf\xC3\xA9 \xE2\x82\xAC</r>"},  // the 8-bit code page (1252 here and under Wine)
      {"", ""},
  };
  // The last case checks that a body with no bytes decodes to an empty string rather than failing.
  for (const auto& [in, out] : cases) EXPECT_EQ(DecodeReplyBody(in), out);
}

// LVrequestURL joins address, port and command. Parameters are joined with "|" and not encoded, so
// a "|" inside a value such as "x|y" looks the same as a parameter boundary.
TEST(CommsText, URLForm) {
  EXPECT_EQ(LVrequestURL("10.0.0.1", 16001, "info"), "http://10.0.0.1:16001/info");
  EXPECT_EQ(LVrequestURL("h", 1, "x", {{"a", "1"}, {"b", "x|y"}}), "http://h:1/x?a=1|b=x|y");
  // EXPECT_DOUBLE_EQ allows only a few units in the last place, so 12.3f must come back as the
  // decimal 12.3. A plain float-to-double cast gives 12.30000019… and would fail.
  EXPECT_DOUBLE_EQ(SingleAsDecimal(12.3f), 12.3);
}

// ---- against lvsim ----

// The process-wide objects the client uses, fresh for each test, with the comms settings file
// and the log in a temporary folder.
class CommsTest : public testing::Test {
 protected:
  // Saves the globals the client reads so TearDown can restore them. LocalAddressList points at an
  // address with no listener, so the own-address step of discovery finds nothing unless a test
  // sets it.
  void SetUp() override {
    // TearDown reads zSaved by index 0 and 1, so the order here must match.
    zSaved = {CommsINIFile, LocalAddressList};
    zSavedRunningOnServer = RunningOnServer;
    CommsINIFile = zDir.File("LV8comms.ini");
    LocalAddressList = "127.0.0.250";  // nobody listens there
    RunningOnServer = false;
    ShowCommsAlert = true;
    // The log goes to the temporary folder, so LogText sees only what the client wrote during this
    // test.
    zLog.SetFileName(zDir.File("client.log"));
    zLog.Open();
  }
  // ShowCommsAlert is set back to true rather than restored from a saved value, because SetUp
  // forces it to true as well. The loop drains the thread's message queue, so a quit posted by one
  // test cannot be seen by the next test's QuitPosted.
  void TearDown() override {
    CommsINIFile = zSaved[0];
    LocalAddressList = zSaved[1];
    RunningOnServer = zSavedRunningOnServer;
    ShowCommsAlert = true;
    TMessage m;
    while (TMessageQueue::Current()->Peek(m)) {
    }
  }

  // Aims the process-wide server record at a running lvsim. The port is narrowed to the 16-bit
  // type the record stores.
  void Point(const TLVsim& sim) {
    zInfo.SetSVRip(sim.Address());
    zInfo.SetXMLport(static_cast<uint16_t>(sim.Port()));
  }
  // Joins every log line with a newline so a search can match text that ends a line. The alert
  // test relies on this.
  std::string LogText() const {
    std::string all;
    for (const std::string& l : zLog.Lines()) all += l + "\n";
    return all;
  }
  // Writes the pass count and the gap between passes that the check's discovery uses. Tests pass
  // (1, 0) so that a failed discovery costs one pass and no wait.
  void SetTestSettings(int retries, int gap) {
    INIwriteString(CommsINIFile, "LVsvr", "TestRetries", std::to_string(retries));
    INIwriteString(CommsINIFile, "LVsvr", "TestGap", std::to_string(gap));
  }
  // Removes messages until it meets a quit and reports whether it found one. Messages after that
  // quit stay queued, and TearDown drains them.
  bool QuitPosted() {
    TMessage m;
    while (TMessageQueue::Current()->Peek(m))
      if (m.Msg == WM_QUIT) return true;
    return false;
  }

  // Member order matters. The log and the record are built before their TScopedProcessWide
  // installers, and zComms is built after both. Destruction runs in reverse, so zComms goes first
  // and each installer is undone before the object it installed is destroyed.
  TTempDir zDir;
  TAppLog zLog;
  TScopedProcessWide<TAppLog> zLogInstall{zLog};
  TSvrInfo zInfo;
  TScopedProcessWide<TSvrInfo> zInfoInstall{zInfo};
  TLVcomms zComms;
  std::vector<std::string> zSaved;
  bool zSavedRunningOnServer = false;
};

// One lvsim for the tests that only read what it received and what it answered.
class CommsRequestTest : public CommsTest {
 protected:
  // One lvsim serves the whole suite, started with library-virtual ID 9, which InfoFillsTheRecord
  // checks. Starting the child process once saves a spawn per test.
  static void SetUpTestSuite() { gSim = std::make_unique<TLVsim>(std::vector<std::string>{"--lib-virtual", "9"}); }
  static void TearDownTestSuite() { gSim.reset(); }
  void SetUp() override {
    CommsTest::SetUp();
    // An ASSERT in SetUp skips the test body when the shared lvsim did not start, and prints its
    // output.
    ASSERT_TRUE(gSim->Started()) << gSim->Output();
    Point(*gSim);
    // Forgets the requests lvsim recorded so far, so each test sees only its own.
    gSim->ClearRequests();
  }
  // Reads lvsim's record of received requests and returns the name/value pairs of the last one, in
  // the order sent. A missing attribute comes back as an empty string.
  static TParams ParamsOfLast() {
    TParams out;
    TXMLDocument doc = gSim->Requests();
    TXMLNode last = XMLroot(doc).last_child();
    for (TXMLNode p : last.children("param")) out.emplace_back(XMLgetAttr(p, "name", ""), XMLgetAttr(p, "value", ""));
    return out;
  }
  // `inline static` lets the member be defined inside the class; it lives from SetUpTestSuite to
  // TearDownTestSuite.
  static inline std::unique_ptr<TLVsim> gSim;
};

// Targets is compared exactly, so a call that must send nothing has an empty list.
struct TURLCase {
  const char* Name;
  std::function<void(TLVcomms&)> Call;
  std::vector<std::string> Targets;  // what the server received, in order
};

// `doc` builds a fresh document with a "root" element for each case that needs one.
TEST_F(CommsRequestTest, EveryRequestAsTheServerReceivesIt) {
  auto doc = [] { return XMLnewDoc("root"); };
  // The "bars" case shows the client turning each "|" into "&". A "|" inside a value therefore
  // splits it: b=x|y arrives as b=x followed by a parameter named y.
  const TURLCase cases[] = {
      {"info", [](TLVcomms& c) { TSvrInfo si; c.xxUpdateSvrInfo(SvrInfo().SVRip(), SvrInfo().XMLport(), si); },
       {"/info"}},
      {"bars", [](TLVcomms& c) { c.xxXMLreq(LVrequestURL(SvrInfo().SVRip(), SvrInfo().XMLport(), "cmd?a=1|b=x|y"), XMLnewDoc("root")); },
       {"/cmd?a=1&b=x&y"}},
      {"lookup", [](TLVcomms& c) { TKeyedTextList l; c.Lookup(3, "  cat ", l); }, {"/textlookup?W=3&S=cat"}},
      {"blank lookup", [](TLVcomms& c) { TKeyedTextList l; c.Lookup(3, "   ", l); }, {}},
      {"barcode",
       [](TLVcomms& c) {
         char k;
         int32_t id;
         std::string a, b, d;
         // The code is trimmed before it is sent. An all-blank code sends nothing, like the blank
         // lookup, so only one target is recorded for the two calls.
         c.FindBarcode(" R0005 ", k, id, a, b, d);
         c.FindBarcode("  ", k, id, a, b, d);
       },
       {"/barcode?bc=R0005"}},
      {"external", [](TLVcomms& c) { c.XMLexternal(2, "DVC", "10.9.9.9", 16005); },
       {"/externalengine?type=2&name=DVC&port=16005"}},
      {"resource", [&](TLVcomms& c) { c.XMLresource(5, doc()); }, {"/resourceget?id=5"}},
      {"patron", [&](TLVcomms& c) { c.XMLpatron(7, doc()); }, {"/patronget?id=7"}},
      {"level", [&](TLVcomms& c) { c.XMLlevel(3, doc()); }, {"/levelget?level=3"}},
      {"group", [&](TLVcomms& c) { c.XMLgroup("7B", doc()); }, {"/groupget?group=7B"}},
      {"circ",
       [&](TLVcomms& c) {
         c.XMLcirc('I', 1, 5, 2, "War", "0140447938", "R0005", 12.5f, 7, "Sam", "Lee", "7B", 3,
                   EncodeDateTime(2026, 3, 4, 12), doc());
       },
       {"/circ?A=I&L=1&R=5&X=2&T=War&I=0140447938&acqprice=12.5&B=R0005&P=7&F=Sam&G=Lee&C=7B&V=3&D=46085.5"}},
      {"circ on a comma machine",
       [&](TLVcomms& c) {
         // TScopedFormatSettings switches the decimal separator to a comma for this call only. The
         // target then carries 12,3 and 46085,25, so numbers follow the current format settings
         // rather than always using a point.
         TScopedFormatSettings comma({',', ':', "dd/mm/yyyy"});
         c.XMLcirc('R', 1, 5, 2, "War", "", "R0005", 12.3f, 7, "", "", "", 3, 46085.25, doc());
       },
       {"/circ?A=R&L=1&R=5&X=2&T=War&I=&acqprice=12,3&B=R0005&P=7&F=&G=&C=&V=3&D=46085,25"}},
      {"search",
       [&](TLVcomms& c) {
         // Each word goes out with its field as W and F. The three integers are sent as B2 to B4,
         // each ahead of the second to fourth pair. The two booleans become HL=-1 and HO=0, and 50
         // becomes N.
         c.LVsearch("war", "w1", "w2", "w3", "w4", "f1", "f2", "f3", "f4", 1, 2, 3, "1,2", true, false, 50, 9, doc());
       },
       {"/search?T=1&SQ=war&W1=w1&F1=f1&B2=1&W2=w2&F2=f2&B3=2&W3=w3&F3=f3&B4=3&W4=w4&F4=f4&CL=1,2&HL=-1&HO=0&V=true&N=50"}},
      {"restart", [](TLVcomms& c) { EXPECT_FALSE(c.XMLsvcRestart("LV8_DVCservice")); },
       {"/service?A=R&C=LV8_DVCservice"}},
      {"status", [](TLVcomms& c) { std::string m; EXPECT_FALSE(c.XMLsvcStatus("LV8_DVCservice", m)); },
       {"/service?A=S&C=LV8_DVCservice"}},
      {"login", [](TLVcomms& c) { std::string m, k; int32_t x; c.Login("u", "p", m, x, k); }, {}},
  };
  // Requests are cleared before each case, so Targets holds only that call's requests. The login
  // case expects that nothing reaches lvsim.
  for (const TURLCase& c : cases) {
    gSim->ClearRequests();
    c.Call(zComms);
    EXPECT_EQ(gSim->Targets(), c.Targets) << c.Name;
  }
}

TEST_F(CommsRequestTest, ValuesReachTheServerExactlyAsGiven) {
  // The title mixes the characters that percent-encoding must protect with a UTF-8 letter. lvsim's
  // decoded parameter must equal it byte for byte.
  const std::string title = "A b#c%d+e\xC3\xA9\"<>{}";
  zComms.XMLcirc('I', 1, 2, 3, title, "", "", 0, 4, "Zo\xC3\xAB", "", "x y", 5, 0, XMLnewDoc("root"));
  TParams p = ParamsOfLast();
  // All 14 circ fields are sent even when empty. Index 4 is T, 9 is F and 11 is C, matching the
  // wire order in the table above.
  ASSERT_EQ(p.size(), 14u);
  EXPECT_EQ(p[4], (std::pair<std::string, std::string>{"T", title}));
  EXPECT_EQ(p[9], (std::pair<std::string, std::string>{"F", "Zo\xC3\xAB"}));
  EXPECT_EQ(p[11], (std::pair<std::string, std::string>{"C", "x y"}));

  // A "|" inside a value becomes a separator, as the request text says it does.
  zComms.XMLgroup("a|b=c", XMLnewDoc("root"));
  // The server sees two parameters, group=a and b=c, not one value.
  EXPECT_EQ(ParamsOfLast(), (TParams{{"group", "a"}, {"b", "c"}}));
}

TEST_F(CommsRequestTest, RepliesAreRead) {
  // The list starts with a stale entry. The size and first key afterwards show Lookup replaces the
  // content rather than appending to it.
  TKeyedTextList list{{1, "stale"}};
  zComms.Lookup(3, "cat", list);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].Key, 7);
  EXPECT_EQ(list[0].Text, "a");
  EXPECT_EQ(list[2].Key, 9);
  EXPECT_EQ(list[2].Text, "c");
  zComms.Lookup(4, "x", list);  // keys that are no integers, texts trimmed, attributes missing
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].Key, 0);
  EXPECT_EQ(list[0].Text, "odd");
  EXPECT_EQ(list[1].Key, 0);
  EXPECT_EQ(list[1].Text, "nokey");
  // A lookup with no matches leaves the list empty.
  zComms.Lookup(3, "nothing", list);
  EXPECT_TRUE(list.empty());

  struct TBarcodeCase {
    const char* BC;
    bool Result;
    char Kind;
    int32_t ID;
    const char* Mkr;
    const char* Txt;
    const char* Coll;
  };
  // Only the R record returns true. The P record returns false yet fills kind and maker. With no
  // type in the reply, kind is '?', the number is 0 and every string is cleared.
  const TBarcodeCase barcodes[] = {
      {"R0005", true, 'R', 5, "Maker", "A title", "Fiction"},
      {"P0007", false, 'P', 0, "x", "", ""},
      {"NOTYPE", false, '?', 0, "", "", ""},  // no type: nothing else is read
      {"UNKNOWN", false, '?', 0, "", "", ""},
  };
  for (const auto& b : barcodes) {
    // The outputs are seeded with values no reply gives, so each expectation proves FindBarcode
    // overwrote them.
    char kind = 'z';
    int32_t id = -1;
    std::string mkr = "s", txt = "s", coll = "s";
    EXPECT_EQ(zComms.FindBarcode(b.BC, kind, id, mkr, txt, coll), b.Result) << b.BC;
    EXPECT_EQ(kind, b.Kind) << b.BC;
    EXPECT_EQ(id, b.ID) << b.BC;
    EXPECT_EQ(mkr, b.Mkr) << b.BC;
    EXPECT_EQ(txt, b.Txt) << b.BC;
    EXPECT_EQ(coll, b.Coll) << b.BC;
  }

  TXMLDocument doc = XMLnewDoc("root");
  EXPECT_TRUE(zComms.XMLresource(5, doc));
  EXPECT_EQ(XMLgetText(XMLfindChild(XMLroot(doc), "resource"), "title", ""), "War and Peace");
  // The assignment inside the call hands each request a fresh document. It is evaluated before the
  // call because it is the argument expression.
  EXPECT_TRUE(zComms.XMLlevel(3, doc = XMLnewDoc("root")));
  EXPECT_TRUE(zComms.XMLgroup("7B", doc = XMLnewDoc("root")));
  EXPECT_TRUE(zComms.XMLpatron(7, doc = XMLnewDoc("root")));
  EXPECT_TRUE(zComms.XMLcirc('I', 1, 5, 2, "", "", "", 0, 7, "", "", "", 3, 0, doc = XMLnewDoc("root")));
  // lvsim has no patron 99, so the call returns false. The next line shows the empty reply
  // replaced what the document held.
  EXPECT_FALSE(zComms.XMLpatron(99, doc = XMLnewDoc("root")));
  EXPECT_FALSE(XMLroot(doc).first_child()) << "an empty reply replaces the caller's content";

  std::string msg = "stale";
  // XMLsvcStatus returns false yet still sets the message from the reply, so callers must read the
  // message whatever the result.
  EXPECT_FALSE(zComms.XMLsvcStatus("LV8_DVCservice", msg));
  EXPECT_EQ(msg, "running");

  EXPECT_TRUE(zComms.XMLexternal(2, "DVC", "", 16005));
  // Engines returns lvsim's registry of external engines, which the registration just filled.
  TXMLDocument engines = gSim->Engines();
  TXMLNode engine = XMLfindChild(XMLroot(engines), "Engine");
  EXPECT_EQ(XMLgetText(engine, "Name", ""), "DVC");
  EXPECT_EQ(XMLgetText(engine, "IP", ""), "127.0.0.1");  // the caller's own address
  EXPECT_EQ(XMLgetInteger(engine, "Port", 0), 16005);

  std::string m = "x", c;
  int32_t x = 5;
  // Login fails against lvsim and resets its outputs: the message becomes empty, the number 0 and
  // the code "FFFF".
  EXPECT_FALSE(zComms.Login("u", "p", m, x, c));
  EXPECT_EQ(m, "");
  EXPECT_EQ(x, 0);
  EXPECT_EQ(c, "FFFF");
}

TEST_F(CommsRequestTest, InfoFillsTheRecord) {
  // Searchable is seeded so the test can tell whether the copy into a given record touched the
  // lists.
  zInfo.Searchable = {"kept"};
  EXPECT_TRUE(zComms.xxUpdateSvrInfo(gSim->Address(), static_cast<uint16_t>(gSim->Port()), zInfo));
  EXPECT_EQ(zInfo.LibVirtualID(), 9u);
  EXPECT_EQ(zInfo.Searchable, TStringList{"kept"}) << "the copy leaves the lists alone";

  // UpdateSvrInfo then works on the installed record. It refreshes the ID, reloads the lists,
  // empties CodeDictionary and logs a success line.
  zInfo.SetLibVirtualID(1);
  // A stale dictionary entry shows that the refresh clears CodeDictionary.
  CodeDictionary[1] = "stale";
  EXPECT_TRUE(zComms.UpdateSvrInfo());
  EXPECT_EQ(zInfo.LibVirtualID(), 9u);
  EXPECT_EQ(ListToCommaText(zInfo.Searchable), "dewey,title,author,gmd,series,subject,subtitle,respillus,notes")
      << "the refresh reloads the lists";
  EXPECT_TRUE(CodeDictionary.empty());
  EXPECT_NE(LogText().find("LVv8 Server responding OK"), std::string::npos);
}

TEST_F(CommsTest, SearchIsMergedFromTheRegisteredEngines) {
  // Two engines of the kind lvsim forwards to: /search answered in ISO-8859-1.
  struct TEngine {
    TWebServer Server;
    int Port = 0;
    std::mutex Lock;
    std::vector<TParams> Seen;
  };
  TEngine engines[2];
  for (int i = 0; i < 2; ++i) {
    TEngine& e = engines[i];
    // The handler holds `e` by reference, so the engines array must outlive the servers. `i` picks
    // the canned reply; only the first contains a Latin-1 byte.
    e.Server.SetHandler([&e, i](const TWebRequest& req, TWebResponse& res) {
      {
        std::lock_guard lock(e.Lock);
        e.Seen.push_back(req.Params);
      }
      res.ContentType = "text/html; charset=ISO-8859-1";
      res.Body = i == 0 ? "<root count=\"2\"><resource id=\"1\"><title>Caf\xE9</title></resource>"
                          "<resource id=\"2\"><title>War</title></resource></root>"
                        : "<root count=\"1\"><resource id=\"3\"><title>Games</title></resource></root>";
    });
    // Port 0 lets the system choose a free port, and Bind returns it. The test treats anything not
    // above 0 as a failure.
    e.Port = e.Server.Bind("127.0.0.1", 0);
    ASSERT_GT(e.Port, 0);
    e.Server.Start();
  }
  TLVsim sim({});
  ASSERT_TRUE(sim.Started()) << sim.Output();
  Point(sim);
  // Both engines are registered with type 2, so lvsim forwards searches to them.
  EXPECT_TRUE(zComms.XMLexternal(2, "One", "", static_cast<uint16_t>(engines[0].Port)));
  EXPECT_TRUE(zComms.XMLexternal(2, "Two", "", static_cast<uint16_t>(engines[1].Port)));

  // Tracing lets the client log the search summary whose "found" count is checked below.
  zLog.TraceOn();
  TXMLDocument doc = XMLnewDoc("root");
  // Only the first field is given. The expected parameters show each engine receiving only F, Q
  // and M=1.
  EXPECT_TRUE(zComms.LVsearch("war games", "", "", "", "", "title", "", "", "", 0, 0, 0, "", false, false, 20, 0, doc));
  std::vector<std::string> ids, titles;
  for (TXMLNode r : XMLroot(doc).children("resource")) {
    ids.push_back(XMLgetAttr(r, "id", ""));
    titles.push_back(XMLgetText(r, "title", ""));
  }
  // The first engine's two results come before the second's one. The Latin-1 title arrives
  // converted to UTF-8.
  EXPECT_EQ(ids, (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(titles[0], "Caf\xC3\xA9");
  EXPECT_NE(LogText().find("\"found\"     : 3"), std::string::npos);
  for (TEngine& e : engines) {
    std::lock_guard lock(e.Lock);
    ASSERT_EQ(e.Seen.size(), 1u);
    EXPECT_EQ(e.Seen[0], (TParams{{"F", "title"}, {"Q", "war games"}, {"M", "1"}}));
  }
}

TEST_F(CommsTest, LvsimTakesItsCommandLineAndInfoFile) {
  // A record saved as a .cfg file is handed to lvsim with --info-file, and its values come back
  // through /info.
  TSvrInfo saved;
  saved.SetSMTPfrom("office@school.example");
  saved.SaveToCFG(zDir.File("info.cfg"));
  const std::string hosts = "a b\"c\\ d\\";  // blanks, a quote and backslashes survive the spawn
  // --list sets one of the server's lists by name, and the value keeps its quotes.
  TLVsim sim({"--info-file", zDir.File("info.cfg"), "--hosts", hosts, "--list", "StopWords=the,\"two words\""});
  ASSERT_TRUE(sim.Started()) << sim.Output();
  TSvrInfo probe;
  ASSERT_TRUE(zComms.xxUpdateSvrInfo(sim.Address(), static_cast<uint16_t>(sim.Port()), probe));
  EXPECT_EQ(probe.SVRiplist(), hosts);
  EXPECT_EQ(probe.SMTPfrom(), "office@school.example");
  EXPECT_EQ(XMLgetText(XMLrootChild(probe.Doc(), "Lists"), "StopWords", ""), "the,\"two words\"");
  EXPECT_TRUE(sim.WaitForOutput("GET /info -> 200")) << "each request is logged on its output";

  std::string error;
  // lvsim is started directly, outside TLVsim, to check its exit codes. --help exits with 0 and
  // prints the fault option; a non-loopback --bind exits with 2.
  auto help = platform::TChildProcess::Start(LV_LVSIM_PATH, {"--help"}, error);
  ASSERT_TRUE(help) << error;
  EXPECT_EQ(help->Wait(std::chrono::seconds(60)), 0);
  EXPECT_TRUE(help->WaitForOutput("--fault KIND", std::chrono::seconds(10))) << help->Output();
  auto bad = platform::TChildProcess::Start(LV_LVSIM_PATH, {"--bind", "10.0.0.1"}, error);
  ASSERT_TRUE(bad) << error;
  EXPECT_EQ(bad->Wait(std::chrono::seconds(60)), 2) << "lvsim listens on loopback addresses only";
}

// ---- the connectivity check ----

TEST_F(CommsTest, CheckAnswersAtTheRecordedAddress) {
  // A working recorded address gets exactly one /info. The record is filled from it, and the
  // address stays as it was.
  TLVsim sim({"--lib-virtual", "12"});
  ASSERT_TRUE(sim.Started()) << sim.Output();
  Point(sim);
  EXPECT_TRUE(zComms.CheckComms());
  EXPECT_EQ(sim.Targets(), std::vector<std::string>{"/info"});
  EXPECT_EQ(zInfo.LibVirtualID(), 12u);
  EXPECT_EQ(zInfo.SVRip(), "127.0.0.1");
  // The test settings are written with their defaults; the address is not.
  EXPECT_EQ(INIreadString(CommsINIFile, "LVsvr", "TestGap", "?"), "30");
  EXPECT_EQ(INIreadString(CommsINIFile, "LVsvr", "TestRetries", "?"), "30");
  // KeyExists separates a missing key from one that happens to hold the default string passed to
  // INIreadString.
  TINI ini(CommsINIFile);
  EXPECT_FALSE(ini.KeyExists("LVsvr", "SVRip"));
  EXPECT_FALSE(ini.KeyExists("LVsvr", "XMLport"));
  EXPECT_NE(LogText().find("Lorvane Communications OK"), std::string::npos);
  // A successful check posts no quit request.
  EXPECT_FALSE(QuitPosted());
}

TEST_F(CommsTest, CheckFindsAListedServerAndRecordsIt) {
  // The second TLVsim argument is the address lvsim listens at, here 127.0.0.2. lvsim lists .9 and
  // .2 as its hosts and advertises port 16123.
  TLVsim sim({"--hosts", "127.0.0.9,127.0.0.2", "--xml-port", "16123"}, "127.0.0.2");
  ASSERT_TRUE(sim.Started()) << sim.Output();
  SetTestSettings(1, 0);
  // Nobody listens at the recorded address, so the check must fall back to the address list.
  zInfo.SetSVRip("127.0.0.3");  // nobody there
  zInfo.SetXMLport(static_cast<uint16_t>(sim.Port()));
  zInfo.SetSVRiplist("127.0.0.2");
  EXPECT_TRUE(zComms.CheckComms());
  EXPECT_EQ(zInfo.SVRip(), "127.0.0.2");
  // After discovery, the port is the one lvsim advertised, not the one it was reached on. Both
  // address and port are then written to the comms file.
  EXPECT_EQ(zInfo.XMLport(), 16123) << "the server's advertised port";
  EXPECT_EQ(sim.Targets(), (std::vector<std::string>{"/info", "/info"}));  // the test, then the fill
  EXPECT_EQ(INIreadString(CommsINIFile, "LVsvr", "SVRip", "?"), "127.0.0.2");
  EXPECT_EQ(INIreadString(CommsINIFile, "LVsvr", "XMLport", "?"), "16123");
  EXPECT_NE(LogText().find("Checking for server on port " + std::to_string(sim.Port()) + " at 127.0.0.2,"),
            std::string::npos);
  EXPECT_FALSE(QuitPosted());
}

TEST_F(CommsTest, CheckWithNobodyAnsweringAlertsAndAsksToEnd) {
  SetTestSettings(1, 0);
  zInfo.SetSVRip("127.0.0.3");
  zInfo.SetXMLport(static_cast<uint16_t>(testutil::FreePort("127.0.0.3")));
  zInfo.SetSVRiplist("127.0.0.5");
  std::string alert;
  // The handler stands in for a window and records the alert text, whose line breaks are "\r".
  zComms.SetAlertHandler([&](const std::string& text) { alert = text; });
  EXPECT_FALSE(zComms.CheckComms());
  // A failed check clears the recorded address and writes no address to the comms file.
  EXPECT_EQ(zInfo.SVRip(), "");
  EXPECT_EQ(alert, "Could NOT contact the Lorvane Server\ron port " + std::to_string(zInfo.XMLport()) +
                       " \"locally\" or at \r127.0.0.5\r\r Please consult your local Network Administrator");
  EXPECT_TRUE(QuitPosted());
  EXPECT_NE(LogText().find("Could NOT connect to Lorvane server"), std::string::npos);
  EXPECT_FALSE(TINI(CommsINIFile).KeyExists("LVsvr", "SVRip"));

  // Without a window the alert goes to the log, line by line; without ShowCommsAlert, nowhere.
  zComms.SetAlertHandler(nullptr);
  // With no handler, each "\r" line of the alert becomes its own log line. That is why the first
  // line is found ending in "\n".
  EXPECT_FALSE(zComms.CheckComms());
  EXPECT_TRUE(QuitPosted());
  EXPECT_NE(LogText().find(" Please consult your local Network Administrator"), std::string::npos);
  EXPECT_NE(LogText().find("Could NOT contact the Lorvane Server\n"), std::string::npos);
  // With ShowCommsAlert false the handler must not be called at all, yet a quit is still posted.
  ShowCommsAlert = false;
  zComms.SetAlertHandler([&](const std::string&) { ADD_FAILURE() << "no alert wanted"; });
  EXPECT_FALSE(zComms.CheckComms());
  EXPECT_TRUE(QuitPosted()) << "the end request comes with or without the alert";
}

// A stop requested while discovery waits between its passes ends the wait at once and starts
// no further pass; the check then fails without the alert. (Without the stop check these calls
// would wait an hour.)
TEST_F(CommsTest, AStopEndsTheDiscoveryWaits) {
  TLVsim sim({"--hosts", "127.0.0.9"}, "127.0.0.7");  // answers, but does not list itself
  ASSERT_TRUE(sim.Started()) << sim.Output();
  LocalAddressList = "127.0.0.250";
  zInfo.SetXMLport(static_cast<uint16_t>(sim.Port()));
  // `stop` is atomic because the stopper thread writes it while the client reads it through the
  // stop check.
  std::atomic<bool> stop{false};
  zComms.SetStopCheck([&] { return stop.load(); });
  // The stopper waits until lvsim has recorded the first pass's request. It then requests the stop
  // while the client sits in its hour-long wait.
  std::thread stopper([&] {
    while (sim.Targets().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop = true;  // during the first wait
  });
  // Asks for 30 passes, 3600 seconds apart. The server answers without listing itself, so the
  // result is empty.
  EXPECT_EQ(zComms.xxFindLVserver(30, 3600, "127.0.0.7"), "");
  stopper.join();
  EXPECT_EQ(sim.Targets().size(), 1u) << "no pass after the stop";

  // The same settings go through the comms file, so the check's discovery also waits an hour.
  // `stop` is still true and ends that wait.
  SetTestSettings(30, 3600);
  zInfo.SetSVRip("127.0.0.3");
  zInfo.SetSVRiplist("127.0.0.7");
  zComms.SetAlertHandler([&](const std::string&) { ADD_FAILURE() << "no alert for a stop"; });
  EXPECT_FALSE(zComms.CheckComms());
  // The stop is logged and no alert is raised, but a quit is still posted.
  EXPECT_NE(LogText().find("The search for the server ended: a stop was requested"), std::string::npos) << LogText();
  EXPECT_TRUE(QuitPosted());

  zComms.SetStopCheck(nullptr);  // and without one the passes run as before
  stop = false;
  // Two passes with no gap add two requests to the one already recorded: one test per pass.
  EXPECT_EQ(zComms.xxFindLVserver(2, 0, "127.0.0.7"), "");
  EXPECT_EQ(sim.Targets().size(), 3u);
}

TEST_F(CommsTest, CheckOnTheServerTriesThisMachineFirst) {
  TLVsim sim({"--hosts", "10.0.0.1"});  // does not list itself: 127.0.0.1 is accepted all the same
  ASSERT_TRUE(sim.Started()) << sim.Output();
  SetTestSettings(1, 0);
  RunningOnServer = true;
  zInfo.SetSVRip("127.0.0.3");
  zInfo.SetXMLport(static_cast<uint16_t>(sim.Port()));
  zInfo.SetSVRiplist("127.0.0.5");
  EXPECT_TRUE(zComms.CheckComms());
  EXPECT_EQ(zInfo.SVRip(), "127.0.0.1");
}

TEST_F(CommsTest, DiscoveryTestsTheFirstListedAddressThenTheFirstOwnAddress) {
  // .7 is this machine's first address and answers without listing itself (it names .9); .6
  // (second on the list), .8 (second own address) and .9 (the redirect) answer properly.
  TLVsim first({"--hosts", "127.0.0.9"}, "127.0.0.7");
  ASSERT_TRUE(first.Started()) << first.Output();
  // The other three lvsims reuse the first one's port on other loopback addresses, so one XMLport
  // reaches whichever address discovery tries.
  std::string port = std::to_string(first.Port());
  TLVsim second({"--port", port, "--hosts", "127.0.0.6"}, "127.0.0.6");
  TLVsim own({"--port", port, "--hosts", "127.0.0.8"}, "127.0.0.8");
  TLVsim redirect({"--port", port, "--hosts", "127.0.0.9"}, "127.0.0.9");
  ASSERT_TRUE(second.Started() && own.Started() && redirect.Started());
  LocalAddressList = "127.0.0.7,127.0.0.8";
  zInfo.SetXMLport(static_cast<uint16_t>(first.Port()));

  // Each pass tests .5, where nobody listens, and then .7, which answers but is not accepted. The
  // trailing comma adds no extra attempt.
  EXPECT_EQ(zComms.xxFindLVserver(3, 0, "127.0.0.5,127.0.0.6,"), "");
  EXPECT_EQ(first.Targets().size(), 3u) << "one test a pass";
  // Neither the later entries of either list nor the address .7 names are ever tried.
  EXPECT_TRUE(second.Targets().empty());
  EXPECT_TRUE(own.Targets().empty());
  EXPECT_TRUE(redirect.Targets().empty());

  // A server that lists the address it is reached at is found.
  EXPECT_EQ(zComms.xxFindLVserver(3, 0, "127.0.0.6"), "127.0.0.6");
  EXPECT_EQ(second.Targets().size(), 1u);
}

// ---- every way lvsim can fail ----

struct TFaultCase {
  // The value given to lvsim's --fault option.
  const char* Fault;
  bool InfoResult;  // what the request primitive reports
  bool Costly;      // only the one request: each costs the client's read time-out, or tens of megabytes
};

TEST_F(CommsTest, FaultsGiveTheDefaults) {
  // huge:40 and hang are the costly faults. notxml and unexpected count as answered by the request
  // primitive, even though no values come from them.
  const TFaultCase cases[] = {
      {"empty", false, false},      {"notxml", true, false},      {"unexpected", true, false},
      {"huge:40", false, true},    {"status:500", false, false}, {"drop", false, false},
      {"hang", false, true},
  };
  for (const TFaultCase& c : cases) {
    SCOPED_TRACE(c.Fault);
    TLVsim sim({"--fault", c.Fault, "--lib-virtual", "9"});
    ASSERT_TRUE(sim.Started()) << sim.Output();
    Point(sim);
    TSvrInfo probe;
    // Whatever the fault, the probe keeps its defaults, port 16001 and ID 3, along with the
    // address it was asked about.
    EXPECT_NO_THROW(zComms.xxUpdateSvrInfo(sim.Address(), static_cast<uint16_t>(sim.Port()), probe));
    EXPECT_EQ(probe.XMLport(), 16001);
    EXPECT_EQ(probe.LibVirtualID(), 3u);
    EXPECT_EQ(probe.SVRip(), sim.Address());
    // Costly faults stop after the one request.
    if (c.Costly) continue;

    TXMLDocument doc = XMLnewDoc("root");
    EXPECT_EQ(zComms.xxXMLreq(LVrequestURL(sim.Address(), static_cast<uint16_t>(sim.Port()), "info"), doc),
              c.InfoResult);
    // The unexpected fault is left out of the empty-document checks.
    if (std::string(c.Fault) != "unexpected") {
      EXPECT_FALSE(XMLroot(doc).first_child());
      // A reply that fills nothing leaves the caller's document as it was, so a record
      // operation given a document that already holds something reports it found.
      XMLsetText(XMLroot(doc), "old", "1");
      EXPECT_TRUE(zComms.XMLresource(5, doc));
      EXPECT_EQ(XMLgetText(XMLroot(doc), "old", ""), "1");
    }
    TKeyedTextList list;
    zComms.Lookup(3, "cat", list);
    // Entries may come back under a fault, but each must have key 0 and empty text.
    for (const TKeyedText& e : list) EXPECT_TRUE(e.Key == 0 && e.Text.empty());
    char kind = 'z';
    int32_t id = 1;
    std::string a, b, d;
    EXPECT_FALSE(zComms.FindBarcode("R0005", kind, id, a, b, d));
    EXPECT_EQ(kind, '?');
    EXPECT_FALSE(zComms.XMLexternal(2, "DVC", "", 16005));
    TXMLDocument res = XMLnewDoc("root");
    zComms.XMLresource(5, res);
    // The "none" default shows no title was read.
    EXPECT_EQ(XMLgetText(XMLfindChild(XMLroot(res), "resource"), "title", "none"), "none");
    std::string msg = "x";
    zComms.XMLsvcStatus("LV8_DVCservice", msg);
    // The status message is cleared even though the call fails.
    EXPECT_EQ(msg, "");
  }
}

TEST_F(CommsTest, ASlowServerIsWaitedForWithinTheReadTimeOut) {
  TLVsim sim({"--fault", "delay:6000", "--lib-virtual", "9"});
  ASSERT_TRUE(sim.Started()) << sim.Output();
  // Longer than the HTTP library's own 5 seconds, well within the client's read time-out.
  TSvrInfo probe;
  EXPECT_TRUE(zComms.xxUpdateSvrInfo(sim.Address(), static_cast<uint16_t>(sim.Port()), probe));
  EXPECT_EQ(probe.LibVirtualID(), 9u);
  // Past a read time-out the request fails: a short one here, so the test need not wait out the
  // client's own (the "hang" fault above does that).
  EXPECT_FALSE(HTTPget(sim.Address(), sim.Port(), "/info", kMaxReplyBytes, THTTPTimeouts{10, 2}).Answered);
}

// A reply nested 200000 levels deep (1.4 MB) is taken over, replaced and reloaded without costing
// stack, and the values beside the nesting are read.
TEST_F(CommsTest, ADeeplyNestedReplyIsTakenOverAndReplaced) {
  TLVsim sim({"--fault", "deep:200000", "--lib-virtual", "9"});
  ASSERT_TRUE(sim.Started()) << sim.Output();
  Point(sim);
  SetTestSettings(1, 0);
  EXPECT_TRUE(zComms.CheckComms());
  EXPECT_EQ(zInfo.LibVirtualID(), 9u);
  // The second check must not fail on the deep copy the first one left in the record.
  EXPECT_TRUE(zComms.CheckComms());  // clears the deep copy first
  EXPECT_TRUE(zComms.UpdateSvrInfo());
  // XMLport is read from beside the nesting and must equal lvsim's port.
  EXPECT_EQ(zInfo.XMLport(), sim.Port());
}

// Elements where the server's values belong (<LVxml><a/></LVxml>): the check, discovery and the
// queries go on with the defaults instead of raising.
TEST_F(CommsTest, ElementsWhereValuesBelongGiveTheDefaults) {
  TLVsim sim({"--fault", "elements"});
  ASSERT_TRUE(sim.Started()) << sim.Output();
  Point(sim);
  SetTestSettings(1, 0);
  EXPECT_TRUE(zComms.CheckComms());
  EXPECT_EQ(zInfo.XMLport(), 16001);
  EXPECT_EQ(zInfo.LibVirtualID(), 3u);
  // Elements in place of values leave the server list empty and register no external engine.
  EXPECT_EQ(zInfo.SVRiplist(), "");
  uint16_t type = 0, port = 0;
  std::string ip;
  EXPECT_FALSE(zInfo.GetExternalEngine("DVC", type, ip, port));

  zInfo.Clear();  // the record's setters still refuse elements where a value belongs
  Point(sim);
  EXPECT_EQ(zComms.xxFindLVserver(1, 0, sim.Address()), "127.0.0.1");  // which counts as listed always
  char kind = 'z';
  int32_t id = 1;
  std::string mkr = "x", txt = "x", coll = "x";
  EXPECT_FALSE(zComms.FindBarcode("R0005", kind, id, mkr, txt, coll));
  // FindBarcode reports false with kind R, a zero number and empty strings.
  EXPECT_EQ(kind, 'R');
  EXPECT_EQ(id, 0);
  EXPECT_EQ(mkr + txt + coll, "");
  EXPECT_TRUE(zComms.UpdateSvrInfo());
  EXPECT_TRUE(zInfo.Searchable.empty());
  EXPECT_EQ(zInfo.XMLport(), 16001);
}

TEST_F(CommsTest, RepliesInEveryEncodingAreRead) {
  for (const char* encoding : {"utf8bom", "utf16le", "utf16be", "latin1"}) {
    SCOPED_TRACE(encoding);
    // The "é" checks that non-ASCII list text survives each reply encoding.
    TLVsim sim({"--encoding", encoding, "--list", "CollNames=Fiction,Caf\xC3\xA9"});
    ASSERT_TRUE(sim.Started()) << sim.Output();
    Point(sim);
    EXPECT_TRUE(zComms.UpdateSvrInfo());
    EXPECT_EQ(zInfo.CollNames[2], "Caf\xC3\xA9");
  }
}

// ---- start-up ----

TEST_F(CommsTest, StartUpInstallsAndReleasesInReverse) {
  // The three globals TServerStartUp reads are saved and pointed into the temporary folder.
  std::vector<std::string> saved = {ProductProgramFolder, ProductDataFolder, ProgramBaseName};
  ProductProgramFolder = zDir.File("prog");
  ProductDataFolder = zDir.File("data");
  ProgramBaseName = "LV8_DVC";
  {
    // While startUp lives, it installs its own record, comms object and empty thesaurus, sets the
    // log level and moves CommsINIFile under the data folder's Config. Leaving the scope releases
    // them in reverse, making zInfo the installed record again.
    TServerStartUp startUp;
    EXPECT_NE(&SvrInfo(), &zInfo);
    EXPECT_EQ(SvrInfo().XMLport(), 16001);
    EXPECT_TRUE(TProcessWide<TLVcomms>::Installed());
    EXPECT_EQ(SCIS().Name(), "SCIS");  // the thesaurus, made with the folder layout and empty
    EXPECT_EQ(SCIS().Count(), 0);
    EXPECT_EQ(zLog.Level(), 4);
    EXPECT_EQ(CommsINIFile, PathJoin(PathJoin(zDir.File("data"), "Config"), "LV8comms.ini"));
  }
  EXPECT_EQ(&SvrInfo(), &zInfo);
  EXPECT_FALSE(TProcessWide<TLVcomms>::Installed());
  EXPECT_FALSE(TProcessWide<TSubjectList>::Installed());
  ProductProgramFolder = saved[0];
  ProductDataFolder = saved[1];
  ProgramBaseName = saved[2];
  // The start-up left CommsINIFile pointing into the data folder, so it is put back to the
  // fixture's file.
  CommsINIFile = zDir.File("LV8comms.ini");
}

}  // namespace
