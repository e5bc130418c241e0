// The service back-ends of the OS layer. On Linux: the systemd back-end against a recording
// stand-in for systemctl (no test may touch the machine's own systemd), and the notify
// datagrams and stop signal of a service process. Under Wine the service manager is real and
// is exercised per prefix by the whole-process tests in tests/e2e; here only what needs no
// installed service.
#include "platform/PlatformServiceControl.h"
#include "platform/PlatformServiceHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/PlatformErrors.h"
#include "platform/PlatformFiles.h"
#include "platform/PlatformSystem.h"
#include "platform/probe/PlatformProbe.h"
#include "tests/TestUtil.h"

namespace {

using testutil::ReadFile;
using testutil::WriteFile;
namespace fs = std::filesystem;

// Linux errno numbers, which the systemd back-end reports through LastOSError.
constexpr uint32_t kEIO = 5, kENOENT = 2, kEEXIST = 17, kEINVAL = 22, kEOPNOTSUPP = 95;

// A folder with the stand-in first on PATH and a unit folder of its own; puts the
// environment back when it goes.
struct TSystemdSandbox {
  TSystemdSandbox() {
    fs::create_directory(dir.Path() / "bin");
    fs::create_directory(dir.Path() / "units");
    bin = dir.File("bin");
    units = dir.File("units");
    testutil::WriteSystemctlStandIn(bin);
    savedPath = platform::GetEnvVar("PATH");
    platform::SetEnvVar("PATH", bin + ":" + savedPath);
    platform::SetEnvVar("LV8_SYSTEMD_UNIT_DIR", units);
  }
  // Runs before the dir member is destroyed, so the environment is put back while the folder still
  // exists. INVOCATION_ID is cleared because OwnProcessIsTheOneSystemdStartedForTheUnit sets it.
  ~TSystemdSandbox() {
    platform::SetEnvVar("PATH", savedPath);
    platform::SetEnvVar("LV8_SYSTEMD_UNIT_DIR", "");
    platform::SetEnvVar("INVOCATION_ID", "");
  }
  testutil::TTempDir dir;
  std::string bin, units, savedPath;
};

class SystemdTest : public testing::Test {
 public:
  // On Windows the test skips before any sandbox is built. Elsewhere each test gets a fresh
  // sandbox.
  void SetUp() override {
    if (testutil::kOnWindows) GTEST_SKIP() << "the systemd back-end is Linux's; Wine's service manager is tested in tests/e2e";
    box.emplace();
  }
  std::string Calls() { return ReadFile(box->bin + "/calls.log"); }
  void ClearCalls() { WriteFile(box->bin + "/calls.log", ""); }
  std::string UnitFile() { return box->units + "/LV8_DVCservice.service"; }
  bool UnitExists() { return fs::exists(fs::u8path(UnitFile())); }
  std::string StandIn(const std::string& name) { return box->bin + "/" + name; }

  // Arguments begin with a space; ExecStart shows them appended to the quoted program path as they
  // stand.
  platform::TNewService Engine(const std::string& account = "") {
    platform::TNewService s;
    s.Name = "LV8_DVCservice";
    s.DisplayName = "DVC";
    s.ProgramPath = "/opt/LV8/v8/LV8_DVC";
    s.Arguments = " /SILENT \"/I:/var/lib/LV8/v8/Server/LV8_Addin.ini\" \"/F:status.bin\"";
    s.Account = account;
    s.Password = "ignored";
    return s;
  }
  platform::TServiceManager Manager() {
    auto m = platform::TServiceManager::Open("", platform::kScManagerAllAccess);
    EXPECT_TRUE(m);
    return std::move(*m);
  }

  std::optional<TSystemdSandbox> box;
};

// userLine is either empty or a whole "User=name\n" line.
std::string UnitText(const std::string& execStart, const std::string& userLine) {
  return "[Unit]\nDescription=DVC\nWants=network-online.target\nAfter=network-online.target\n\n"
         "[Service]\nType=notify\nExecStart=" + execStart + "\n" + userLine +
         "RuntimeDirectory=LV8_DVCservice\nRuntimeDirectoryMode=0755\n"
         "Restart=no\nTimeoutStartSec=30\nTimeoutStopSec=30\n\n[Install]\nWantedBy=multi-user.target\n";
}

TEST_F(SystemdTest, CreateWritesANotifyUnitAndEnablesIt) {
  const std::string user = probe::CurrentUserName();
  struct TCase {
    std::string Account;
    std::string UserLine;
  } cases[] = {
      {"", ""},
      {"LocalSystem", ""},  // the system account is root's: no User= at all
      {".\\" + user, "User=" + user + "\n"},
      {"SCHOOL\\" + user, "User=" + user + "\n"},
  };
  const std::string execStart = "\"/opt/LV8/v8/LV8_DVC\" /SILENT \"/I:/var/lib/LV8/v8/Server/LV8_Addin.ini\" \"/F:status.bin\"";
  for (const TCase& c : cases) {
    ClearCalls();
    auto service = Manager().Create(Engine(c.Account));
    ASSERT_TRUE(service) << c.Account << ": " << platform::LastOSErrorNote();
    EXPECT_EQ(ReadFile(UnitFile()), UnitText(execStart, c.UserLine)) << c.Account;
    // The LoadState query comes first, so an existing unit is found before anything is written.
    EXPECT_EQ(Calls(), "show --property=LoadState LV8_DVCservice.service\ndaemon-reload\nenable LV8_DVCservice.service\n");
    EXPECT_TRUE(fs::exists(fs::u8path(StandIn("enabled-LV8_DVCservice.service"))));
    platform::TServiceConfig config;
    ASSERT_TRUE(service->QueryConfig(config));
    EXPECT_EQ(config.CommandLine, execStart);
    // With no User= line the account reads back as root.
    EXPECT_EQ(config.Account, c.UserLine.empty() ? "root" : user);
    // Removing the unit keeps the next case's Create from meeting an existing unit, which fails
    // with EEXIST.
    fs::remove(fs::u8path(UnitFile()));
  }
}

// systemd expands % and $ itself, so both are doubled; the space in the path is kept by the
// quotes.
TEST_F(SystemdTest, ExecStartEscapesWhatSystemdWouldReadItself) {
  platform::TNewService s = Engine();
  s.ProgramPath = "/opt/my dir/100%/LV8_DVC";
  s.Arguments = " /SILENT " + platform::QuoteServiceArgument("/I:/srv/100%/a$b.ini");
  ASSERT_TRUE(Manager().Create(s));
  EXPECT_NE(ReadFile(UnitFile()).find("\nExecStart=\"/opt/my dir/100%%/LV8_DVC\" /SILENT \"/I:/srv/100%%/a$$b.ini\"\n"),
            std::string::npos)
      << ReadFile(UnitFile());
}

// Each argument is read back whole by the service manager's own rules: a value ending in a
// backslash keeps it (and does not swallow what follows), a quote stays part of the value.
TEST(ServiceCommandLine, ArgumentsAreQuotedAsTheServiceManagerReadsThem) {
  struct TCase {
    const char* Argument;
    // For example "/O:C:\\logs\\" gets its final backslash doubled, so the closing quote that
    // follows is not read as escaped.
    const char* Windows;  // the rules of CommandLineToArgvW and the C runtime
    // Every backslash is doubled, which is why the Windows path row shows four backslashes for
    // one.
    const char* Linux;    // systemd's ExecStart=: backslash and quote escaped, % and $ doubled
  } cases[] = {
      {"C:\\Program Files\\LV8\\LV8_DVC.exe", "\"C:\\Program Files\\LV8\\LV8_DVC.exe\"",
       "\"C:\\\\Program Files\\\\LV8\\\\LV8_DVC.exe\""},
      {"/O:C:\\logs\\", "\"/O:C:\\logs\\\\\"", "\"/O:C:\\\\logs\\\\\""},
      {"/F:a\"b", "\"/F:a\\\"b\"", "\"/F:a\\\"b\""},
      {"/F:a\\\"b", "\"/F:a\\\\\\\"b\"", "\"/F:a\\\\\\\"b\""},
      {"/F:100%$x", "\"/F:100%$x\"", "\"/F:100%%$$x\""},
      {"plain", "\"plain\"", "\"plain\""},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(platform::QuoteServiceArgument(c.Argument), testutil::kOnWindows ? c.Windows : c.Linux) << c.Argument;
}

// Every refusal must fail with the expected errno and a note that says why. It must also leave any
// earlier unit unchanged and never enable anything.
TEST_F(SystemdTest, RefusedInstallationsLeaveNothingBehind) {
  struct TCase {
    const char* What;
    std::function<void(SystemdTest&)> Arrange;
    std::string Account;
    uint32_t Error;
    std::string NoteHas;
    bool UnitStays;  // a unit that was there before
  } cases[] = {
      {"unit exists", [](SystemdTest& t) { WriteFile(t.UnitFile(), "[Unit]\n"); }, "", kEEXIST, "LV8_DVCservice.service", true},
      {"no such account", [](SystemdTest&) {}, "SCHOOL\\nosuchuser", kEINVAL, "nosuchuser", false},
      {"enable refused",
       [](SystemdTest& t) { WriteFile(t.StandIn("fail-enable"), "Failed to enable unit: Access denied\n"); }, "", kEIO,
       "enable LV8_DVCservice.service ended with status 1: Failed to enable unit: Access denied", false},
      {"no systemd",
       [](SystemdTest& t) { WriteFile(t.StandIn("fail-show"), "System has not been booted with systemd\n"); }, "", kEIO,
       "System has not been booted with systemd", false},
      {"no systemctl",
       [](SystemdTest& t) {
         fs::remove(fs::u8path(t.StandIn("systemctl")));
         // Only the emptied bin folder is left on PATH, so no other systemctl can be found.
         platform::SetEnvVar("PATH", t.box->bin);  // nor any other on PATH
       },
       "", kENOENT, "cannot run systemctl", false},
  };
  for (TCase& c : cases) {
    // Resetting first lets the old sandbox put PATH back before the new one saves it; otherwise
    // bin folders would pile up on PATH.
    box.reset();
    box.emplace();
    c.Arrange(*this);
    // Records the unit from before so that an unchanged unit can be told apart from a rewritten
    // one.
    const std::string before = UnitExists() ? ReadFile(UnitFile()) : "";
    EXPECT_FALSE(Manager().Create(Engine(c.Account))) << c.What;
    EXPECT_EQ(platform::LastOSError(), c.Error) << c.What;
    EXPECT_NE(platform::LastOSErrorNote().find(c.NoteHas), std::string::npos) << c.What << ": " << platform::LastOSErrorNote();
    EXPECT_EQ(UnitExists(), c.UnitStays) << c.What;
    if (c.UnitStays) {
      EXPECT_EQ(ReadFile(UnitFile()), before) << c.What;
    }
    EXPECT_FALSE(fs::exists(fs::u8path(StandIn("enabled-LV8_DVCservice.service")))) << c.What;
  }
}

TEST_F(SystemdTest, AnotherMachineIsRefusedAndThisOneAccepted) {
  // Any remote machine name fails with EOPNOTSUPP; the names of the local machine open.
  EXPECT_FALSE(platform::TServiceManager::Open("\\\\server1", platform::kScManagerConnect));
  EXPECT_EQ(platform::LastOSError(), kEOPNOTSUPP);
  for (const char* self : {"", ".", "localhost", "127.0.0.1"})
    EXPECT_TRUE(platform::TServiceManager::Open(self, platform::kScManagerConnect)) << self;
}

TEST_F(SystemdTest, StatesMapOntoTheWindowsNumbering) {
  ASSERT_TRUE(Manager().Create(Engine()));
  auto service = Manager().OpenByName("LV8_DVCservice", platform::kServiceQueryStatus);
  ASSERT_TRUE(service);
  struct TCase {
    const char* Active;
    uint32_t State;
    uint32_t WaitHint;
  } cases[] = {
      {"active", 4, 0},        {"reloading", 4, 0},  {"activating", 2, 250}, {"deactivating", 3, 250},
      {"inactive", 1, 0},      {"failed", 1, 0},     {"maintenance", 1, 0},  {"something-new", 0, 0},
  };
  for (const TCase& c : cases) {
    WriteFile(StandIn("state-LV8_DVCservice.service"), std::string(c.Active) + "\n");
    platform::TServiceProgress p;
    ASSERT_TRUE(service->QueryStatus(p)) << c.Active;
    EXPECT_EQ(p.CurrentState, c.State) << c.Active;
    EXPECT_EQ(p.WaitHint, c.WaitHint) << c.Active;
    EXPECT_EQ(p.CheckPoint, 0u) << c.Active;
  }
  EXPECT_FALSE(Manager().OpenByName("NoSuchService", platform::kServiceQueryStatus));
  EXPECT_EQ(platform::LastOSError(), kENOENT);
}

TEST_F(SystemdTest, StartStopAndDelete) {
  ASSERT_TRUE(Manager().Create(Engine()));
  auto service = Manager().OpenByName("LV8_DVCservice", platform::kServiceAllAccess);
  ASSERT_TRUE(service);
  ClearCalls();
  platform::TServiceProgress p;
  ASSERT_TRUE(service->Start());
  ASSERT_TRUE(service->QueryStatus(p));
  EXPECT_EQ(p.CurrentState, 4u);
  ASSERT_TRUE(service->Control(platform::kControlStop, p));
  EXPECT_EQ(p.CurrentState, 1u);
  // A pause makes no systemctl call, which is why none appears in the call list.
  EXPECT_FALSE(service->Control(platform::kControlPause, p));  // systemd has no pause
  EXPECT_EQ(platform::LastOSError(), kEOPNOTSUPP);
  ASSERT_TRUE(service->Delete());
  EXPECT_FALSE(UnitExists());
  // Start and each control are followed by a LoadState,ActiveState query that fills p. Delete
  // disables the unit, removes it and reloads.
  EXPECT_EQ(Calls(),
            "start LV8_DVCservice.service\nshow --property=LoadState,ActiveState LV8_DVCservice.service\n"
            "stop LV8_DVCservice.service\nshow --property=LoadState,ActiveState LV8_DVCservice.service\n"
            "disable LV8_DVCservice.service\ndaemon-reload\n");
  EXPECT_FALSE(Manager().OpenByName("LV8_DVCservice", platform::kServiceAllAccess));
}

TEST_F(SystemdTest, OwnProcessIsTheOneSystemdStartedForTheUnit) {
  ASSERT_TRUE(Manager().Create(Engine()));
  auto service = Manager().OpenByName("LV8_DVCservice", platform::kServiceAllAccess);
  ASSERT_TRUE(service);
  WriteFile(StandIn("invocation-LV8_DVCservice.service"), "0123456789abcdef0123456789abcdef\n");
  struct TCase {
    const char* Env;
    bool Own;
  } cases[] = {
      {"", false},  // started from a shell
      {"0123456789abcdef0123456789abcdef", true},
      {"fedcba9876543210fedcba9876543210", false},  // systemd started it, for another unit
  };
  for (const TCase& c : cases) {
    platform::SetEnvVar("INVOCATION_ID", c.Env);
    EXPECT_EQ(service->IsOwnProcess(), c.Own) << c.Env;
  }
}

// A service main's reports become notify datagrams, each change once, and SIGTERM reaches the
// handler as the stop control on the dispatcher's thread.
TEST(ServiceHost, DispatcherRunsTheServiceMainUntilItStops) {
  if (testutil::kOnWindows)
    GTEST_SKIP() << "outside a service, Wine's dispatcher gives up only after 10 s (1063); the real one is "
                    "exercised by the whole-process tests";
  testutil::TTempDir dir;
  probe::TNotifyListener systemd;
  ASSERT_TRUE(systemd.Open(dir.File("notify")));
  platform::SetEnvVar("NOTIFY_SOCKET", dir.File("notify"));
  std::atomic<int> stops{0};
  std::atomic<bool> reportsOK{true};
  // Taken on the calling thread, where the dispatcher runs, so the check shows that the handler
  // ran there.
  const std::thread::id dispatcherThread = std::this_thread::get_id();
  std::atomic<bool> handledOnDispatcher{false};
  auto report = [&](uint32_t state, const std::string& text) {
    platform::TServiceStatusReport r;
    r.ServiceType = 48;
    r.CurrentState = state;
    r.ControlsAccepted = 3;
    if (!platform::ReportServiceStatus(r, text)) reportsOK = false;
  };
  const bool ran = platform::RunServiceDispatcher("LV8_DVCtest", [&] {
    platform::RegisterServiceControlHandler("LV8_DVCtest", [&](uint32_t control) {
      if (control == 1) ++stops;
      handledOnDispatcher = std::this_thread::get_id() == dispatcherThread;
    });
    report(4, "Unknown");
    // An identical second report must send no datagram.
    report(4, "Unknown");
    report(4, "Ready");
    report(7, "Ready");
    probe::SendStopSignal(platform::CurrentProcessId());
    // Waits up to 500 × 10 ms = 5 s for the handler to see the stop control (control 1).
    for (int i = 0; i < 500 && stops == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    report(3, "Ready");
    report(1, "Ready");
  });
  // Cleared before the checks, so a failed check cannot leave later tests sending datagrams to
  // this socket.
  platform::SetEnvVar("NOTIFY_SOCKET", "");
  ASSERT_TRUE(ran);
  EXPECT_EQ(stops, 1);
  EXPECT_TRUE(handledOnDispatcher);
  EXPECT_TRUE(reportsOK);
  std::vector<std::string> heard;
  while (auto d = systemd.Receive(std::chrono::milliseconds(200))) heard.push_back(*d);
  // Six reports give five datagrams. The first running report adds READY=1, the paused state
  // prefixes "Paused: ", and state 3 sends STOPPING=1 with its own status text in place of the
  // report's.
  EXPECT_EQ(heard, (std::vector<std::string>{"READY=1\nSTATUS=Unknown", "STATUS=Ready", "STATUS=Paused: Ready",
                                             "STOPPING=1\nSTATUS=Stopping", "STATUS=Stopped"}));
}

TEST(UniversalPath, ALocalPathStaysAsItIs) {
  testutil::TTempDir dir;
  const std::string local = dir.File("LV8_DVC.exe");
  WriteFile(local, "x");
  // A path on a local disk comes back unchanged.
  EXPECT_EQ(platform::UniversalPath(local), local);
}

}  // namespace
