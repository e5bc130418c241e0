// The manager's Start button against Wine's real Service Control Manager: the engine installed
// as the service in this test's prefix, lvsim as the library server, the button pressed with
// real input, and the service searched on its port.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/lcINI.h"
#include "common/lcXMLutils.h"
#include "manager/lcServiceManager.h"
#include "platform/PlatformSystem.h"
#include "server/lvHTTP.h"
#include "tests/manager/win32/DVCmgrWin32Driver.h"
#include "tests/server/LVsim.h"

namespace {

using namespace std::chrono_literals;
using testutil::TDVCmgrWin32Driver;
using testutil::WaitUntil;
using C = TDVCmgrControl;

const char kService[] = "LV8_DVCservice";

std::string RunEngine(const std::vector<std::string>& args) {
  std::string error;
  auto p = platform::TChildProcess::Start(LV_ENGINE_PATH, args, error);
  if (!p) return error;
  p->Wait(60s);
  return p->Output();
}

std::string ServiceState() {
  std::string text;
  ServiceGetStatus("", kService, text);
  return text;
}

// Never leave a service behind: Wine would start it at every boot of the prefix.
struct TServiceRemover {
  ~TServiceRemover() {
    ServiceStop("", kService);
    RunEngine({"/UNINSTALL", "/Q"});
  }
};

std::vector<std::string> Titles(int port, const std::string& target) {
  std::vector<std::string> titles;
  THTTPResult r = HTTPget("127.0.0.1", port, target, 1 << 24);
  if (!r.Answered) return titles;
  TXMLDocument d = XMLnewDoc("root");
  XMLloadText(d, r.Body);
  for (TXMLNode n : XMLroot(d).children("resource")) titles.push_back(XMLgetText(n, "title", ""));
  return titles;
}

TEST(ManagerServiceE2E, StartRunsTheEngineServiceThatThenAnswersSearches) {
  testutil::TProductDataFolder data;
  testutil::TLVsim lvsim({});
  ASSERT_TRUE(lvsim.Started());
  testutil::WriteFile(data.CommsINIFile(), "[LVsvr]\r\nSVRip=127.0.0.1\r\nXMLport=" + std::to_string(lvsim.Port()) +
                                               "\r\nTestRetries=1\r\nTestGap=0\r\n");
  std::string catalogue = std::string(LV_SAMPLES_DIR) + "\\dvc-sample.xml";
  std::replace(catalogue.begin(), catalogue.end(), '/', '\\');
  testutil::WriteFile(data.AddinINIFile(), "[LV8_DVCservice]\r\nName=DVC\r\nDataFile=" + catalogue + "\r\n");
  TServiceRemover remover;

  TDVCmgrWin32Driver w(LV_MANAGER_PATH);
  ASSERT_TRUE(w.Opened());
  EXPECT_EQ(w.Text(C::L_XMLfile), catalogue);

  // Not installed: the start fails, and says so with the one message for every failure.
  w.Click(C::B_Start);
  EXPECT_EQ(w.AnswerMessages(), std::vector<std::string>{"Could NOT start the service\rDo you have Administrator Rights ?"});

  // Installed under the account Wine runs everything as.
  const std::string install = RunEngine({"/INSTALL", "/U:.\\" + platform::CurrentUserName().value_or("root"), "/Q"});
  ASSERT_EQ(ServiceState(), "Stopped") << install;
  EXPECT_TRUE(WaitUntil([&] { return w.Text(C::Label1) == "\"DVC\" is Stopped"; }, 6s)) << w.Text(C::Label1);

  w.Click(C::B_Start);
  // The window waits on the service; once it runs, the status line says so.
  EXPECT_TRUE(WaitUntil([&] { return w.Text(C::Label1) == "\"DVC\" started"; }, 90s)) << w.Text(C::Label1);
  EXPECT_EQ(ServiceState(), "Running");
  EXPECT_TRUE(w.AnswerMessages(500ms).empty());
  EXPECT_TRUE(WaitUntil([&] { return w.Text(C::Label1) == "\"DVC\" is Running"; }, 6s)) << w.Text(C::Label1);

  const int enginePort = lvsim.Port() + 4;
  std::vector<std::string> found;
  EXPECT_TRUE(WaitUntil([&] { return !(found = Titles(enginePort, "/search?F=title&Q=coral&M=1")).empty(); }, 30s));
  EXPECT_EQ(found, std::vector<std::string>{"Coral Reef Rescue"});
  // The engine registered under the name the window keeps.
  TXMLNode engine = XMLroot(lvsim.Engines()).first_child();
  EXPECT_EQ(XMLgetAttr(engine, "name", XMLgetText(engine, "Name", "")), "DVC");
  EXPECT_TRUE(w.Close());
}

}  // namespace
