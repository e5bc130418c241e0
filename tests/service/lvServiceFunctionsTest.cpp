#include "service/lvServiceFunctions.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/lcCMDline.h"
#include "common/lcLog.h"
#include "common/lcSystemInfo.h"
#include "platform/PlatformSystem.h"
#include "platform/probe/PlatformProbe.h"
#include "service/lvServiceStatus.h"
#include "service/lvStatusBlock.h"
#include "tests/TestUtil.h"

namespace {

// Gives a test its own command line and settings file, and puts back the process's own.
class TCommandLineScope {
 public:
  TCommandLineScope(std::vector<std::string> args, const std::string& iniFile)
      : zCmd(std::move(args)), zInstall(zCmd), zSavedINI(ProgramINIFile) {
    zCmd.SetSwitchChar('/');
    zCmd.SetSwitchValueChar(':');
    zCmd.SetIgnoreSwitchCase(true);
    ProgramINIFile = iniFile;
  }
  ~TCommandLineScope() { ProgramINIFile = zSavedINI; }

 private:
  TlcCMDline zCmd;
  TScopedProcessWide<TlcCMDline> zInstall;
  std::string zSavedINI;
};

struct TCommandLineCase {
  std::vector<std::string> Args;
  std::string Expected;  // after the program's path
};

TEST(ServiceCommandLine, SwitchesFollowTheSettingsFileQuotedAndInFixedOrder) {
  // Values without backslashes, quotes, "%" or "$" read the same on both targets; how those are
  // quoted for each service manager is the platform tests' (QuoteServiceArgument).
  const std::string ini = "/ProgramData/LV8/v8/Server/LV8_Addin.ini";
  const std::string fixed = " /SILENT \"/I:" + ini + "\"";
  const TCommandLineCase cases[] = {
      {{}, fixed},
      {{"/F:status.bin", "/O:/logs/engine.log"}, fixed + " \"/F:status.bin\" \"/O:/logs/engine.log\""},
      // /O before /F on the command line, names in lower case: the stored order and spelling are fixed
      {{"/o:out.txt", "/f:s.bin"}, fixed + " \"/F:s.bin\" \"/O:out.txt\""},
      // a switch without a value, or with an empty one, adds nothing
      {{"/F", "/O:"}, fixed},
      {{"/F:/Program Files/x/s.bin"}, fixed + " \"/F:/Program Files/x/s.bin\""},
      // the first value of a repeated switch counts
      {{"/F:a.bin", "/F:b.bin"}, fixed + " \"/F:a.bin\""},
      // what only installation reads stays out of the service's command line
      {{"/INSTALL", "/U:svc", "/P:secret", "/N:server1", "/I:other.ini", "/STATUS"}, fixed},
  };
  for (const TCommandLineCase& c : cases) {
    std::vector<std::string> args = {"/Program Files/LV8/LV8_DVC.exe"};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    TCommandLineScope scope(args, ini);
    EXPECT_EQ(ServiceArguments(), c.Expected);
    // the program's path is quoted too: a path with blanks is never left to the service
    // manager to split
    EXPECT_EQ(ServiceCommandLine("/Program Files/LV8/LV8_DVC.exe"), "\"/Program Files/LV8/LV8_DVC.exe\"" + c.Expected);
  }
}

struct TAccountCase {
  const char* Configured;
  const char* User;
  bool Same;
};

TEST(ServiceAccount, ComparedWithoutDomainIgnoringTheCaseOfAtoZ) {
  const TAccountCase cases[] = {
      {"SCHOOL\\svc", "svc", true},  // a domain account: the started process knows only its bare name
      {".\\root", "ROOT", true},
      {"root", "root", true},
      {"LocalSystem", "SYSTEM", true},
      {"localsystem", "System", true},
      {".\\LocalSystem", "SYSTEM", true},
      {"NT AUTHORITY\\SYSTEM", "SYSTEM", true},
      {"SCHOOL\\svc", "svc2", false},
      {"SCHOOL\\svc", "school", false},
      {"svc", "", false},
      {"", "root", false},
      {"\xC3\x84rger", "\xC3\xA4rger", false},  // only a-z are case-blind
  };
  for (const TAccountCase& c : cases)
    EXPECT_EQ(SameServiceAccount(c.Configured, c.User), c.Same) << c.Configured << " / " << c.User;
}

TEST(ServiceAccount, AnUninstalledServiceIsNeverTheAccount) {
  // No such service on a test machine (Wine's fresh prefix; Linux without the unit, or without
  // systemd at all): the check answers false rather than failing.
  EXPECT_FALSE(IsServiceAccount());
}

class ServiceBlockTest : public testing::Test {
 protected:
  void SetUp() override {
    platform::SetEnvVar("LV8_SHM_DIR", testutil::Utf8(dir.Path()));
    log.SetFileName(dir.File("test.log"));
    log.Open();
  }
  void TearDown() override {
    platform::SetEnvVar("LV8_SHM_DIR", "");
    ServiceStatus().SetReporter(nullptr);
  }
  // The log's lines without their time stamps.
  std::vector<std::string> Logged() const {
    std::vector<std::string> out;
    for (const std::string& l : log.Lines()) {
      std::string line = l.size() > 24 && l[4] == ' ' ? l.substr(24) : l;
      line.erase(0, line.find_first_not_of(' '));
      out.push_back(line);
    }
    return out;
  }
  testutil::TTempDir dir;
  TAppLog log;
  TScopedProcessWide<TAppLog> installLog{log};
};

struct TControlCase {
  uint32_t Control;
  uint8_t PausedBefore;
  uint8_t Stop, Paused;  // the block's flags afterwards
  uint32_t Reported;     // the state the one report carries
};

TEST_F(ServiceBlockTest, ControlsBecomeFlagsAndPendingStates) {
  const TControlCase cases[] = {
      {1, 0, 1, 0, kServiceStopPending},
      {1, 1, 1, 1, kServiceStopPending},  // a stop while paused leaves the paused flag set
      {2, 0, 0, 1, kServicePausePending},
      {3, 1, 0, 0, kServiceContinuePending},
      {4, 1, 0, 1, kServiceRunning},  // interrogate: the status as it is
  };
  for (const TControlCase& c : cases) {
    TStatusBlockLink engine, controller;
    engine.Create("");
    TStatusBlock image;
    image.Paused = c.PausedBefore;
    engine.Write(image);
    ASSERT_TRUE(controller.Open());
    TServiceStatusRecord running;
    running.CurrentState = kServiceRunning;
    running.Win32ExitCode = 5;
    ServiceStatus().SetRecord(running);
    std::vector<TServiceStatusRecord> reports;
    ServiceStatus().SetReporter([&](const TServiceStatusRecord& r, const std::string&) { reports.push_back(r); });

    ServiceCtrlHandler(c.Control, controller);

    const TStatusBlock seen = engine.Read();
    EXPECT_EQ(seen.Stop, c.Stop) << c.Control;
    EXPECT_EQ(seen.Paused, c.Paused) << c.Control;
    ASSERT_EQ(reports.size(), 1u) << c.Control;
    EXPECT_EQ(reports[0].CurrentState, c.Reported) << c.Control;
    EXPECT_EQ(reports[0].Win32ExitCode, c.Control == 1 ? 0u : 5u) << c.Control;
    EXPECT_EQ(reports[0].ServiceType, 48u);
    EXPECT_EQ(reports[0].ControlsAccepted, 3u);
  }
}

TEST_F(ServiceBlockTest, SecurityReportNamesOwnerThenGroupAsTheSystemDoes) {
  TStatusBlockLink engine, controller;
  engine.Create("");
  ASSERT_TRUE(controller.Open());
  probe::TAccount owner, group;
  std::string error;
  ASSERT_TRUE(probe::BlockOwnerAndGroup(kStatusBlockName, owner, group, error)) << error;
  const std::vector<std::string> expected = {
      "Sid: " + SidKindText(owner.Kind) + " Owner:\"" + owner.Name + "\" Group:\"" + owner.Domain + "\"",
      "Sid: " + SidKindText(group.Kind) + " Owner:\"" + group.Name + "\" Group:\"" + group.Domain + "\"",
  };
  // The controller's handle (the /SECURITY switch) and the engine's own give the same report.
  LogSecurityReport(controller);
  LogSecurityReport(engine);
  std::vector<std::string> twice = expected;
  twice.insert(twice.end(), expected.begin(), expected.end());
  EXPECT_EQ(Logged(), twice);
  if (testutil::kOnWindows) {
    // Under Wine the block belongs to the machine's "None" group rather than to the user.
    EXPECT_EQ(owner.Kind, 2u);
    EXPECT_EQ(owner.Name, "None");
  } else {
    EXPECT_EQ(owner.Kind, 1u);
    EXPECT_EQ(group.Kind, 2u);
  }
}

TEST(SecurityReport, KindTexts) {
  const char* const texts[] = {"User", "Group", "Domain", "Alias", "WellKnownGroup", "DeletedAccount", "Invalid",
                               "Unknown"};
  for (uint32_t kind = 1; kind <= 8; ++kind) EXPECT_EQ(SidKindText(kind), texts[kind - 1]);
  EXPECT_EQ(SidKindText(0), "Unknown");
  EXPECT_EQ(SidKindText(99), "Unknown");
}

}  // namespace
