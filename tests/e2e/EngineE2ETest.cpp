// The engine as whole processes: LV8_DVC runs against the stand-in library server in a data
// folder of its own, is searched over HTTP and controlled by further LV8_DVC processes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <thread>

#include "common/lcStrings.h"
#include "common/lcSystemInfo.h"
#include "common/lcUnicode.h"
#include "common/lcXMLutils.h"
#include "platform/PlatformSpawn.h"
#include "platform/PlatformSystem.h"
#include "platform/PlatformTcpListener.h"
#include "server/lvComms.h"
#include "server/lvHTTP.h"
#include "service/lvStatusBlock.h"
#include "tests/TestUtil.h"
#include "tests/server/LVsim.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct TRun {
  std::optional<int> ExitCode;
  std::string Output;
};

// A data folder of the engine's own: the redirect file in the program folder names it, and on
// Linux the program, user and shared-memory folders are moved into it too.
class EngineTest : public testing::Test {
 protected:
  void SetUp() override {
    const char d = platform::PathDelimiter();
    zRoot = testutil::Utf8(dir.Path());
    if (!testutil::kOnWindows) {
      platform::SetEnvVar("PROGRAMFILES", zRoot + "/programs");
      platform::SetEnvVar("APPDATA", zRoot + "/appdata");
      platform::SetEnvVar("LV8_SHM_DIR", zRoot);
      platform::SetEnvVar("LV8_RUN_DIR", zRoot + "/run");  // no service's own folder
    }
    zProgramFolder = platform::KnownFolderPath(platform::TKnownFolder::ProgramFiles) + d + "Lorvane" + d + "v8";
    fs::create_directories(fs::u8path(zProgramFolder));
    zData = zRoot + d + "data";
    testutil::WriteFile(PathJoin(zProgramFolder, "LV8info.ini"), "[Folders]\r\nBaseData=" + zData + "\r\n");
    fs::create_directories(fs::u8path(PathJoin(zData, "Config")));
    fs::create_directories(fs::u8path(PathJoin(zData, "Server")));
    SetDataFile(testutil::Utf8(fs::u8path(LV_SAMPLES_DIR) / "dvc-sample.xml"));
  }

  void TearDown() override {
    if (zEngine && zEngine->Running()) {
      Control({"/STOP", "/Q"});
      zEngine->Wait(20s);
    }
    zEngine.reset();
    std::error_code ec;
    fs::remove(fs::u8path(PathJoin(zProgramFolder, "LV8info.ini")), ec);
    for (const char* v : {"PROGRAMFILES", "APPDATA", "LV8_SHM_DIR", "LV8_RUN_DIR"})
      if (!testutil::kOnWindows) platform::SetEnvVar(v, "");
  }

  void WriteComms(int xmlPort, const std::string& extra = "") {
    testutil::WriteFile(PathJoin(PathJoin(zData, "Config"), "LV8comms.ini"),
                        "[LVsvr]\r\nSVRip=127.0.0.1\r\nXMLport=" + std::to_string(xmlPort) +
                            "\r\nTestRetries=1\r\nTestGap=0\r\n" + extra);
  }
  void SetDataFile(const std::string& path) {
    testutil::WriteFile(PathJoin(PathJoin(zData, "Server"), "LV8_Addin.ini"),
                        "[LV8_DVCservice]\r\nName=DVC\r\nPort=9999\r\nDataFile=" + path + "\r\n");
  }

  void StartEngine(const std::vector<std::string>& args = {}) {
    std::string error;
    zEngine = platform::TChildProcess::Start(LV_ENGINE_PATH, args, error);
    ASSERT_TRUE(zEngine) << error;
  }

  TRun Control(const std::vector<std::string>& args) { return Run(LV_ENGINE_PATH, args); }

  // On Linux, a controller in a process-id namespace of its own: what it signals by a faulty
  // process id (kill(0), kill(-1)) cannot reach past it. Nothing when no such namespace can be
  // made here.
  std::optional<TRun> ContainedControl(const std::vector<std::string>& args) {
    if (testutil::kOnWindows) return Control(args);
    const std::string unshare = "/usr/bin/unshare";
    if (!fs::exists(unshare) || Run(unshare, {"--pid", "--fork", "--", "/bin/true"}).ExitCode != 0) return std::nullopt;
    std::vector<std::string> all = {"--pid", "--fork", "--", LV_ENGINE_PATH};
    all.insert(all.end(), args.begin(), args.end());
    return Run(unshare, all);
  }

  TRun Run(const std::string& program, const std::vector<std::string>& args) {
    std::string error;
    auto p = platform::TChildProcess::Start(program, args, error);
    if (!p) return {std::nullopt, error};
    TRun r;
    r.ExitCode = p->Wait(30s);
    r.Output = p->Output();
    return r;
  }

  // Polls the status until it shows the text as a line of its own.
  bool WaitForStatus(const std::string& line, std::chrono::seconds limit = 30s) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      TRun r = Control({"/STATUS", "/Q"});
      if (HasLine(r.Output, line)) return true;
      std::this_thread::sleep_for(200ms);
    }
    return false;
  }

  static bool HasLine(const std::string& output, const std::string& line) {
    TStringList lines;
    size_t start = 0;
    while (start <= output.size()) {
      size_t end = output.find('\n', start);
      std::string l = output.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (!l.empty() && l.back() == '\r') l.pop_back();
      if (l == line) return true;
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return false;
  }

  static TXMLDocument Search(int port, const std::string& target, bool engine = true) {
    TXMLDocument doc = XMLnewDoc("root");
    THTTPResult r = HTTPget("127.0.0.1", port, target, 1 << 26);
    EXPECT_TRUE(r.Answered) << target;
    if (engine) {
      EXPECT_EQ(r.ContentType, "text/html; charset=ISO-8859-1");
    }
    if (r.Answered) XMLloadText(doc, engine ? r.Body : DecodeReplyBody(r.Body));  // the sample is ASCII
    return doc;
  }
  static std::vector<std::string> Titles(const TXMLDocument& d) {
    std::vector<std::string> out;
    for (TXMLNode r : XMLroot(d).children("resource")) out.push_back(XMLgetText(r, "title", ""));
    return out;
  }

  testutil::TTempDir dir;
  std::string zRoot, zProgramFolder, zData;
  std::unique_ptr<platform::TChildProcess> zEngine;
};

TEST_F(EngineTest, ServesSearchesAndFollowsTheController) {
  testutil::TLVsim lvsim({});
  ASSERT_TRUE(lvsim.Started());
  WriteComms(lvsim.Port());
  const int enginePort = lvsim.Port() + 4;

  TRun none = Control({"/STATUS"});
  EXPECT_EQ(none.ExitCode, 1);  // nothing running: no waiting for input either
  EXPECT_TRUE(HasLine(none.Output, "Service Command BUT NOT running ")) << none.Output;
  EXPECT_TRUE(HasLine(none.Output, "Program not running"));

  StartEngine();
  ASSERT_TRUE(WaitForStatus("Ready")) << zEngine->Output();
  TRun status = Control({"/STATUS", "/Q"});
  EXPECT_EQ(status.ExitCode, 0);
  EXPECT_NE(status.Output.find("ProcessId: $"), std::string::npos);

  TXMLDocument d = Search(enginePort, "/search?F=title&Q=war&M=1");
  EXPECT_EQ(Titles(d), (std::vector<std::string>{"The War Game", "Warships of the World", "Warden of the Reef"}));
  EXPECT_EQ(XMLgetAttr(XMLroot(d), "count", ""), "3");
  EXPECT_EQ(XMLgetAttr(XMLroot(d).child("resource"), "LibID", ""), std::to_string(-enginePort));
  EXPECT_EQ(XMLgetAttr(XMLroot(Search(enginePort, "/SEARCH?F=title&Q=war&M=9")), "count", ""), "0");
  EXPECT_EQ(XMLtoText(Search(enginePort, "//search?Q=war")), "<root />\n");
  EXPECT_EQ(XMLgetAttr(XMLroot(Search(enginePort, "/search?F=title")), "count", ""), "42");  // no Q: every record
  EXPECT_EQ(HTTPget("127.0.0.1", enginePort, "/search?Q=a%26b", 1000).Body,
            "<HTML><BODY><B>200 OK</B></BODY></HTML>");  // an unknown reference abandons the request
  EXPECT_EQ(Titles(Search(enginePort, "/search?F=title&Q=%26quot;the%20war%20game%26quot;&M=4")),
            (std::vector<std::string>{"The War Game"}));

  TXMLNode engine = XMLroot(lvsim.Engines()).first_child();
  EXPECT_EQ(XMLgetAttr(engine, "name", XMLgetText(engine, "Name", "")), "DVC");
  TXMLDocument merged = Search(lvsim.Port(), "/search?T=1&SQ=rome&F1=title&N=10", false);
  EXPECT_EQ(Titles(merged), (std::vector<std::string>{"Ancient Rome: Rise", "Ancient Rome: Fall"}));

  Control({"/PAUSE", "/Q"});
  EXPECT_TRUE(WaitForStatus("PAUSED"));
  EXPECT_EQ(Titles(Search(enginePort, "/search?F=title&Q=maths&M=1")).size(), 3u);  // still answered
  Control({"/CONTINUE", "/Q"});
  for (int i = 0; i < 50 && HasLine(Control({"/STATUS", "/Q"}).Output, "PAUSED"); ++i) std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(HasLine(Control({"/STATUS", "/Q"}).Output, "PAUSED"));

  Control({"/RESET", "/Q"});
  EXPECT_TRUE(WaitForStatus("Unknown"));
  EXPECT_EQ(Titles(Search(enginePort, "/search?F=title&Q=war&M=0")).size(), 1u);  // and it keeps serving

  TRun second = Control({"/Q"});
  EXPECT_EQ(second.ExitCode, 1);
  EXPECT_TRUE(HasLine(second.Output, "Cannot start, instance already running")) << second.Output;

  TRun stop = Control({"/STOP", "/KILL", "/Q"});  // the first switch of the fixed order wins
  EXPECT_TRUE(HasLine(stop.Output, "    telling Service to STOP ...")) << stop.Output;
  ASSERT_EQ(zEngine->Wait(20s), 0);
  EXPECT_NE(zEngine->Output().find("LV8_DVCservice stopped"), std::string::npos) << zEngine->Output();
  EXPECT_EQ(Control({"/STATUS", "/Q"}).ExitCode, 1);
}

TEST_F(EngineTest, KillEndsTheEngineAtOnce) {
  testutil::TLVsim lvsim({});
  WriteComms(lvsim.Port());
  std::string statusFile = PathJoin(zRoot, "status.bin");
  StartEngine({"/F:" + statusFile});
  ASSERT_TRUE(WaitForStatus("Ready")) << zEngine->Output();
  EXPECT_TRUE(fs::exists(fs::u8path(statusFile)));
  TRun kill = Control({"/KILL", "/Q"});
  EXPECT_EQ(kill.ExitCode, 0) << kill.Output;
  ASSERT_TRUE(zEngine->Wait(20s).has_value());
  EXPECT_EQ(zEngine->Output().find("LV8_DVCservice stopped"), std::string::npos);
  EXPECT_EQ(Control({"/STATUS", "/Q"}).ExitCode, 1);  // the block went with the process
  StartEngine();                                      // and the next engine starts
  EXPECT_TRUE(WaitForStatus("Ready")) << zEngine->Output();
}

// Any account may write the block, so its process id is only a claim: /KILL ends an instance
// of this program and nothing else, and says why it refused.
TEST_F(EngineTest, KillEndsNothingButAnInstanceOfThisProgram) {
  const uint32_t self = platform::CurrentProcessId();
  struct TCase {
    const char* What;
    uint32_t Pid;
    bool Contained;  // a faulty kill of this id would hit far more than one process
  } cases[] = {
      {"no process id", 0, true},                     // Linux: kill(0), the controller's own group
      {"every process", 0xFFFFFFFFu, true},           // Linux: kill(-1)
      {"a process group", 0x80000000u | self, true},  // Linux: a negative id
      {"another program", self, false},               // this test program
  };
  for (const TCase& c : cases) {
    TStatusBlockLink planted;
    planted.Create("");
    TStatusBlock image;
    image.ProcessId = c.Pid;
    image.SetStatusText("Ready");
    planted.Write(image);
    std::optional<TRun> r = c.Contained ? ContainedControl({"/KILL", "/Q"}) : Control({"/KILL", "/Q"});
    if (!r) {
      std::printf("[ SKIPPED  ] %s: no process-id namespace to contain the controller in\n", c.What);
      continue;
    }
    EXPECT_EQ(r->ExitCode, 1) << c.What << "\n" << r->Output;
    EXPECT_NE(r->Output.find("ERROR : [OpenProcess]"), std::string::npos) << c.What << "\n" << r->Output;
    EXPECT_EQ(planted.Read().ProcessId, c.Pid);  // the block is left as it was
  }
}

// With no server answering, the first tick searches for one for TestRetries passes of TestGap
// seconds each; a stop ends that search, and the engine, at once.
TEST_F(EngineTest, AStopEndsTheSearchForTheServer) {
  testutil::WriteFile(PathJoin(PathJoin(zData, "Config"), "LV8comms.ini"),
                      "[LVsvr]\r\nSVRip=127.0.0.1\r\nXMLport=" + std::to_string(testutil::FreePort()) +
                          "\r\nTestRetries=30\r\nTestGap=3600\r\n");
  StartEngine();
  ASSERT_TRUE(zEngine->WaitForOutput("Checking for server on port", 60s)) << zEngine->Output();
  TRun stop = Control({"/STOP", "/Q"});
  EXPECT_EQ(stop.ExitCode, 0) << stop.Output;
  ASSERT_EQ(zEngine->Wait(60s), 0) << "still searching after the stop\n" << zEngine->Output();
  const std::string out = zEngine->Output();
  EXPECT_NE(out.find("The search for the server ended: a stop was requested"), std::string::npos) << out;
  EXPECT_EQ(out.find("Please consult your local Network Administrator"), std::string::npos) << out;
  EXPECT_NE(out.find("LV8_DVCservice stopped"), std::string::npos) << out;
}

// The program log belongs to the engine: a run that controls it, or finds it running, writes
// its lines to the console (and to its own /O file, if it can) and leaves the engine's file as
// it was. A log file that cannot be written stops no controller.
TEST_F(EngineTest, ControllersLeaveTheEnginesLogAlone) {
  testutil::TLVsim lvsim({});
  WriteComms(lvsim.Port());
  StartEngine();
  ASSERT_TRUE(WaitForStatus("Ready")) << zEngine->Output();
  const std::string logFile = PathJoin(PathJoin(zData, "Log"), "LV8_DVC.log");
  const std::string before = testutil::ReadFile(logFile);
  ASSERT_NE(before.find("Running from Command Line ..."), std::string::npos) << before;
  const std::string blocked = PathJoin(zRoot, "blocked.log");
  fs::create_directory(fs::u8path(blocked));  // a folder where the file would go: nobody can write it
  struct TCase {
    std::vector<std::string> Args;
    int ExitCode;
    std::string Shows;
  } runs[] = {
      {{"/STATUS", "/Q"}, 0, "Ready"},
      {{"/SECURITY", "/Q"}, 0, "Sid: "},
      {{"/Q"}, 1, "Cannot start, instance already running"},
      {{"/INSTALL", "/Q"}, 1, "Cannot start, instance already running"},
      {{"/?"}, 0, "Description:"},
      {{"/STATUS", "/Q", "/O:" + blocked}, 0, "Ready"},
  };
  for (const TCase& c : runs) {
    TRun r = Control(c.Args);
    EXPECT_EQ(r.ExitCode, c.ExitCode) << c.Args[0] << "\n" << r.Output;
    EXPECT_NE(r.Output.find(c.Shows), std::string::npos) << c.Args[0] << "\n" << r.Output;
  }
  EXPECT_EQ(testutil::ReadFile(logFile), before);
}

TEST_F(EngineTest, TheAdvertisedXmlPortDecidesTheEnginePort) {
  testutil::TLVsim lvsim({"--xml-port", "16010"});
  WriteComms(lvsim.Port());
  StartEngine();
  ASSERT_TRUE(WaitForStatus("Ready")) << zEngine->Output();
  TXMLDocument d = Search(16014, "/search?F=title&Q=coral&M=1");
  EXPECT_EQ(XMLgetAttr(XMLroot(d).child("resource"), "LibID", ""), "-16014");
}

TEST_F(EngineTest, NoServerEndsTheEngineWithoutAPort) {
  const int port = testutil::FreePort();
  WriteComms(port);
  StartEngine();
  ASSERT_EQ(zEngine->Wait(60s), 0) << zEngine->Output();
  const std::string out = zEngine->Output();
  EXPECT_NE(out.find("LVv8 Server did NOT respond"), std::string::npos) << out;
  EXPECT_EQ(out.find("Loading data"), std::string::npos);
  EXPECT_NE(out.find("LV8_DVCservice stopped"), std::string::npos);
}

// Start-up problems the tick reports and survives: no port opens, the state stays
// "Connecting", and the status block still answers (and stops the engine).
TEST_F(EngineTest, StartUpFailuresLeaveTheEngineConnecting) {
  testutil::TLVsim lvsim({});
  WriteComms(lvsim.Port());
  const int enginePort = lvsim.Port() + 4;
  const std::string badFile = PathJoin(zRoot, "bad.xml");
  testutil::WriteFile(badFile, "<dvcexport><media><mediatitle>x</media></dvcexport>");
  const std::string koi8File = PathJoin(zRoot, "koi8.xml");
  testutil::WriteFile(koi8File, "<?xml version=\"1.0\" encoding=\"KOI8-R\"?><dvcexport/>");
  const std::string sample = testutil::Utf8(fs::u8path(LV_SAMPLES_DIR) / "dvc-sample.xml");
  const std::string addin = PathJoin(PathJoin(zData, "Server"), "LV8_Addin.ini");
  struct TCase {
    std::string dataFile;
    bool occupyPort;
    std::string logged;
    bool addinUnwritable = false;  // a folder in the settings file's place: its defaults cannot be written
  } cases[] = {
      {PathJoin(zRoot, "missing.xml"), false, "   ERROR  : Data file missing"},
      {"", false, "   ERROR  : Data file not specified"},
      {badFile, false, "bad.xml"},
      {koi8File, false, "koi8.xml: the encoding \"KOI8-R\" is not supported"},
      {sample, true, "Cannot open the search port"},
      {sample, false, "   ERROR  : Start-up failed: Unable to write to " + addin, true},
  };
  for (const TCase& c : cases) {
    SetDataFile(c.dataFile);
    if (c.addinUnwritable) {
      fs::remove(fs::u8path(addin));
      fs::create_directory(fs::u8path(addin));
    }
    std::string error;
    std::unique_ptr<platform::TTcpListener> squatter;
    if (c.occupyPort) squatter = platform::TTcpListener::Listen("0.0.0.0", static_cast<uint16_t>(enginePort), error);
    StartEngine();
    EXPECT_TRUE(zEngine->WaitForOutput(c.logged, 30s)) << zEngine->Output();
    EXPECT_TRUE(WaitForStatus("Connecting")) << c.logged;
    if (!c.occupyPort) {
      EXPECT_FALSE(HTTPget("127.0.0.1", enginePort, "/search?Q=x", 1000).Answered);
    }
    Control({"/STOP", "/Q"});
    EXPECT_EQ(zEngine->Wait(20s), 0) << c.logged;
    if (c.addinUnwritable) fs::remove(fs::u8path(addin));
  }
}

// A catalogue in each encoding a Windows export may use: the accented title, curly quotes and
// euro sign included, is found by a search and goes back as ISO-8859-1 bytes or character
// references.
TEST_F(EngineTest, CataloguesInEveryEncodingAreSearchedAndSentBack) {
  testutil::TLVsim lvsim({});
  WriteComms(lvsim.Port());
  const int enginePort = lvsim.Port() + 4;
  auto catalogue = [](const std::string& title) {
    return "<dvcexport>\r\n  <media><dvcmediaid>7</dvcmediaid><mediatitle>" + title +
           "</mediatitle></media>\r\n</dvcexport>\r\n";
  };
  auto declared = [&](const std::string& encoding, const std::string& title) {
    return "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?>\r\n" + catalogue(title);
  };
  auto utf16 = [](const std::string& utf8, bool be, bool mark) {
    std::string out = mark ? (be ? "\xFE\xFF" : "\xFF\xFE") : "";
    for (char16_t u : Utf8ToUtf16(utf8)) {
      char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
      out += be ? hi : lo;
      out += be ? lo : hi;
    }
    return out;
  };
  const std::string title = "Caf\xC3\xA9 \xE2\x80\x9Cquoted\xE2\x80\x9D \xE2\x82\xAC";
  const std::string sent = "Caf\xE9 &#8220;quoted&#8221; &#8364;";
  const std::string cafe = "%22caf%C3%A9%22";
  struct TCase {
    const char* Name;
    std::string Bytes, Query, Sent;
  } cases[] = {
      {"windows-1252", declared("windows-1252", "Caf\xE9 \x93quoted\x94 \x80"), cafe, sent},
      {"ISO-8859-1", declared("ISO-8859-1", "Caf\xE9 No\xEBl"), "%22no%C3%ABl%22", "Caf\xE9 No\xEBl"},
      {"ISO-8859-15", declared("ISO-8859-15", "Caf\xE9 \xA4"), cafe, "Caf\xE9 &#8364;"},
      {"US-ASCII", declared("US-ASCII", "Cafe"), "cafe", "Cafe"},
      {"UTF-16LE with a byte-order mark", utf16(declared("UTF-16", title), false, true), cafe, sent},
      {"UTF-16BE without one", utf16(catalogue(title), true, false), cafe, sent},
  };
  const std::string file = PathJoin(zRoot, "catalogue.xml");
  SetDataFile(file);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    testutil::WriteFile(file, c.Bytes);
    StartEngine();
    ASSERT_TRUE(WaitForStatus("Ready")) << zEngine->Output();
    THTTPResult r = HTTPget("127.0.0.1", enginePort, "/search?F=title&M=1&Q=" + c.Query, 1 << 20);
    EXPECT_NE(r.Body.find("count=\"1\""), std::string::npos) << r.Body;
    EXPECT_NE(r.Body.find("<title>" + c.Sent + "</title>"), std::string::npos) << r.Body;
    Control({"/STOP", "/Q"});
    EXPECT_EQ(zEngine->Wait(20s), 0);
  }
}

// An "info" reply nested 200000 levels deep (1.4 MB) is taken over like any other.
TEST_F(EngineTest, ADeeplyNestedReplyLeavesTheEngineServing) {
  testutil::TLVsim lvsim({"--fault", "deep:200000"});
  WriteComms(lvsim.Port());
  StartEngine();
  ASSERT_TRUE(WaitForStatus("Ready")) << zEngine->Output();
  EXPECT_NE(zEngine->Output().find("  Registered OK"), std::string::npos);
  EXPECT_EQ(Titles(Search(lvsim.Port() + 4, "/search?F=title&Q=war&M=1")).size(), 3u);
}

TEST_F(EngineTest, HelpWritesTheUsageOnly) {
  TRun r = Control({"/?"});
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_NE(r.Output.find("Usage: \"LV8_DVC\" [/STATUS]"), std::string::npos) << r.Output;
  EXPECT_TRUE(HasLine(r.Output, "  LV8_DVC /INSTALL /O:stdout.txt /F:aTYPE.1.pid"));
  EXPECT_EQ(r.Output.find("Checking if already running"), std::string::npos);
}

}  // namespace

#include "manager/lcServiceManager.h"

namespace {

// The engine as the service of Wine's real Service Control Manager, installed, started,
// searched, paused, restarted, stopped and removed by the engine's own switches and the
// manager's helpers. systemd's side is tested with a recording systemctl in platform_tests and
// manager_tests: no systemd runs here.
class ServiceTest : public EngineTest {
 protected:
  void TearDown() override {
    // Wine starts an auto-start service at every boot of the prefix: never leave one behind.
    // (On Linux these tests touch no service at all.)
    if (testutil::kOnWindows) {
      ServiceStop("", "LV8_DVCservice");
      Control({"/UNINSTALL", "/Q"});
    }
    EngineTest::TearDown();
  }
  std::string State() {
    std::string text;
    ServiceGetStatus("", "LV8_DVCservice", text);
    return text;
  }
  bool ControlService(uint32_t control) {
    auto m = platform::TServiceManager::Open("", platform::kScManagerConnect);
    if (!m) return false;
    auto s = m->OpenByName("LV8_DVCservice", platform::kServicePauseContinue | platform::kServiceQueryStatus);
    platform::TServiceProgress p;
    return s && s->Control(control, p);
  }
  bool WaitForState(const std::string& text) {
    for (int i = 0; i < 100; ++i) {
      if (State() == text) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }
  std::string Log() { return testutil::ReadFile(PathJoin(PathJoin(zData, "Log"), "LV8_DVC.log")); }
};

TEST_F(ServiceTest, RunsUnderTheServiceControlManager) {
  if (!testutil::kOnWindows) GTEST_SKIP() << "needs Windows' service manager; systemd is tested with a recording systemctl";
  testutil::TLVsim lvsim({});
  ASSERT_TRUE(lvsim.Started());
  WriteComms(lvsim.Port());
  const int enginePort = lvsim.Port() + 4;

  // Failure cases first: nothing is installed yet.
  EXPECT_EQ(State(), "Not Installed");
  TRun removeMissing = Control({"/UNINSTALL", "/Q"});
  EXPECT_EQ(removeMissing.ExitCode, 1);
  EXPECT_NE(removeMissing.Output.find("ERROR : [OpenService]"), std::string::npos) << removeMissing.Output;
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(ServiceStart("", "LV8_DVCservice"));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);  // no waiting for a service that is not there

  TRun unknownAccount = Control({"/INSTALL", "/U:.\\nosuchuser", "/P:x", "/Q"});
  EXPECT_EQ(unknownAccount.ExitCode, 1);
  EXPECT_NE(unknownAccount.Output.find("ERROR : [CreateService]"), std::string::npos) << unknownAccount.Output;
  EXPECT_EQ(State(), "Not Installed");  // nothing half-installed

  // Installed under the account Wine runs everything as, written with a ".\" prefix.
  const std::string account = ".\\" + platform::CurrentUserName().value_or("root");
  TRun install = Control({"/INSTALL", "/U:" + account, "/Q"});
  ASSERT_EQ(install.ExitCode, 0) << install.Output;
  EXPECT_TRUE(HasLine(install.Output, "Installing service \"LV8_DVCservice\"")) << install.Output;
  TRun again = Control({"/INSTALL", "/U:" + account, "/Q"});
  EXPECT_EQ(again.ExitCode, 1);
  EXPECT_NE(again.Output.find("ERROR : [CreateService]"), std::string::npos) << again.Output;
  EXPECT_EQ(State(), "Stopped");

  // An engine already running in a console makes the service's own start fail: it never
  // reaches the dispatcher, and the start returns false within its limit.
  StartEngine();
  ASSERT_TRUE(WaitForStatus("Ready")) << zEngine->Output();
  t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(ServiceStart("", "LV8_DVCservice"));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, kServiceWaitLimit + 30s);
  EXPECT_EQ(State(), "Stopped");
  Control({"/STOP", "/Q"});
  ASSERT_EQ(zEngine->Wait(20s), 0);

  ASSERT_TRUE(ServiceStart("", "LV8_DVCservice")) << Log();
  EXPECT_EQ(State(), "Running");
  ASSERT_TRUE(WaitForStatus("Ready")) << Log();
  EXPECT_EQ(Titles(Search(enginePort, "/search?F=title&Q=coral&M=1")), (std::vector<std::string>{"Coral Reef Rescue"}));

  ASSERT_TRUE(ControlService(platform::kControlPause));
  EXPECT_TRUE(WaitForState("Paused"));
  EXPECT_TRUE(WaitForStatus("PAUSED"));  // the block's flag, as the controller sees it
  EXPECT_EQ(Titles(Search(enginePort, "/search?F=title&Q=coral&M=1")).size(), 1u);
  ASSERT_TRUE(ControlService(platform::kControlContinue));
  EXPECT_TRUE(WaitForState("Running"));
  EXPECT_FALSE(HasLine(Control({"/STATUS", "/Q"}).Output, "PAUSED"));

  ASSERT_TRUE(ServiceStart("", "LV8_DVCservice"));  // a running service is stopped and started again
  EXPECT_EQ(State(), "Running");
  EXPECT_TRUE(WaitForStatus("Ready")) << Log();

  ASSERT_TRUE(ServiceStop("", "LV8_DVCservice")) << Log();
  EXPECT_EQ(State(), "Stopped");
  EXPECT_TRUE(ServiceStop("", "LV8_DVCservice")) << "a stopped service: the stop control reports it stopped";
  EXPECT_NE(Log().find("LV8_DVCservice stopped"), std::string::npos) << Log();
  EXPECT_NE(Log().find("    telling Service to START ..."), std::string::npos);  // the account matched
  EXPECT_EQ(Control({"/STATUS", "/Q"}).ExitCode, 1);

  TRun remove = Control({"/UNINSTALL", "/Q"});
  EXPECT_EQ(remove.ExitCode, 0) << remove.Output;
  EXPECT_EQ(State(), "Not Installed");
}

// The stored command line holds the program's path in quotes, and /F and /O values quoted so
// that the service manager's splitting gives them back whole: a blank in one, a backslash at
// the end of the other (which, unquoted by the rules, would swallow what follows).
TEST_F(ServiceTest, TheStoredCommandLineReachesTheServiceIntact) {
  if (!testutil::kOnWindows) GTEST_SKIP() << "needs Windows' service manager; the unit file is tested in platform_tests";
  testutil::TLVsim lvsim({});
  WriteComms(lvsim.Port());
  const std::string statusFile = PathJoin(zRoot, "my status.bin");
  const std::string logFolder = PathJoin(zRoot, "service logs") + "\\";
  const std::string account = ".\\" + platform::CurrentUserName().value_or("root");
  TRun install = Control({"/INSTALL", "/U:" + account, "/F:" + statusFile, "/O:" + logFolder, "/Q"});
  ASSERT_EQ(install.ExitCode, 0) << install.Output;

  auto manager = platform::TServiceManager::Open("", platform::kScManagerConnect);
  ASSERT_TRUE(manager);
  auto service = manager->OpenByName("LV8_DVCservice", platform::kServiceQueryConfig);
  ASSERT_TRUE(service);
  platform::TServiceConfig config;
  ASSERT_TRUE(service->QueryConfig(config));
  const std::string& line = config.CommandLine;
  ASSERT_FALSE(line.empty());
  EXPECT_EQ(line[0], '"') << line;
  const size_t pathEnd = line.find('"', 1);
  ASSERT_NE(pathEnd, std::string::npos) << line;
  EXPECT_TRUE(SameTextAscii(line.substr(pathEnd - 11, 11), "LV8_DVC.exe")) << line;
  const std::string tail = " \"/F:" + statusFile + "\" \"/O:" + logFolder + "\\\"";  // the last backslash doubled
  ASSERT_GE(line.size(), tail.size());
  EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << line;

  // The engine the service manager starts reads both values back as they were given.
  ASSERT_TRUE(ServiceStart("", "LV8_DVCservice"));
  ASSERT_TRUE(WaitForStatus("Ready"));
  EXPECT_TRUE(fs::exists(fs::u8path(statusFile)));
  const std::string serviceLog = testutil::ReadFile(logFolder + ".log");
  EXPECT_NE(serviceLog.find("    telling Service to START ..."), std::string::npos) << serviceLog;
  ASSERT_TRUE(ServiceStop("", "LV8_DVCservice"));
  EXPECT_FALSE(fs::exists(fs::u8path(statusFile)));
}

TEST_F(ServiceTest, ASecurityReportNamesTheBlocksOwnerAndGroup) {
  testutil::TLVsim lvsim({});
  WriteComms(lvsim.Port());
  StartEngine();
  ASSERT_TRUE(WaitForStatus("Ready")) << zEngine->Output();
  TRun r = Control({"/SECURITY", "/Q"});
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  size_t owner = r.Output.find("Sid: ");
  ASSERT_NE(owner, std::string::npos) << r.Output;
  EXPECT_NE(r.Output.find("Sid: ", owner + 1), std::string::npos) << "one line for the owner, one for the group";
  EXPECT_NE(r.Output.find(" Owner:\""), std::string::npos);
  EXPECT_NE(r.Output.find("\" Group:\""), std::string::npos);
}

}  // namespace
