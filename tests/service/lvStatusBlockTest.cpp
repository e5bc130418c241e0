#include "service/lvStatusBlock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "common/lcAppState.h"
#include "common/lcExceptions.h"
#include "common/lcLog.h"
#include "common/lcMessages.h"
#include "platform/PlatformErrors.h"
#include "platform/PlatformProcess.h"
#include "platform/PlatformSystem.h"
#include "service/lvOSError.h"
#include "service/lvRunEngine.h"
#include "platform/probe/PlatformProbe.h"
#include "service/lvServiceStatus.h"
#include "tests/TestUtil.h"

namespace {

// On Linux the blocks of these tests live in a folder of their own, apart from any real engine.
class StatusBlockTest : public testing::Test {
 protected:
  void SetUp() override {
    platform::SetEnvVar("LV8_SHM_DIR", testutil::Utf8(dir.Path()));
    platform::SetEnvVar("LV8_RUN_DIR", testutil::Utf8(dir.Path() / "run"));  // no service's folder
  }
  void TearDown() override {
    for (const char* v : {"LV8_SHM_DIR", "LV8_RUN_DIR", "RUNTIME_DIRECTORY"}) platform::SetEnvVar(v, "");
  }
  testutil::TTempDir dir;
};

TEST(OSError, MessageForm) {
  EXPECT_EQ(SysErrorMessage(0), "System Error.  Code: 0.\r\nA call to an OS function failed");
  std::string m = SysErrorMessage(2);
  EXPECT_EQ(m.rfind("System Error.  Code: 2.\r\n", 0), 0u) << m;
  EXPECT_GT(m.size(), std::string("System Error.  Code: 2.\r\n").size());
  platform::SetLastOSError(2);
  try {
    RaiseOSError("OpenProcess");
    FAIL();
  } catch (const ELVException& e) {
    EXPECT_EQ(std::string(e.what()), "OpenProcess:  " + m);
  }
}

TEST_F(StatusBlockTest, RequestsReachTheCreatorsBlock) {
  TStatusBlockLink engine, controller;
  EXPECT_FALSE(controller.Open());
  engine.Create("");
  TStatusBlock image;
  image.ProcessId = 0x1A2B;
  image.SetStatusText("Ready");
  engine.Write(image);

  ASSERT_TRUE(controller.Open());
  controller.SetPaused(true);
  controller.SetStop();
  for (int i = 0; i < 256; ++i) controller.AddReset();  // wraps back to where it started
  TStatusBlock seen = engine.Read();
  EXPECT_EQ(seen.ProcessId, 0x1A2Bu);
  EXPECT_EQ(seen.StatusTextUtf8(), "Ready");
  EXPECT_EQ(seen.Stop, 1);
  EXPECT_EQ(seen.Paused, 1);
  EXPECT_EQ(seen.ResetCount, 0);
  controller.AddReset();
  EXPECT_EQ(engine.Read().ResetCount, 1);

  engine.Close();
  controller.Close();
  TStatusBlockLink later;
  EXPECT_FALSE(later.Open());  // gone with its creator
}

TEST_F(StatusBlockTest, StatusTextIsCutTo1024Units) {
  TStatusBlock b;
  b.SetStatusText(std::string(2000, 'x'));
  EXPECT_EQ(b.StatusTextUtf8().size(), 1024u);
  EXPECT_EQ(b.StatusText[1024], u'\0');
  b.SetStatusText("\xC3\x89tat");
  EXPECT_EQ(b.StatusTextUtf8(), "\xC3\x89tat");
  EXPECT_EQ(b.StatusText[0], u'\u00C9');
}

TEST_F(StatusBlockTest, ABlockOfTheWrongSizeFailsClearly) {
  std::string failed;
  auto small = platform::TSharedBlock::Create(kStatusBlockName, 100, "", failed);
  ASSERT_TRUE(small) << failed;
  TStatusBlockLink controller;
  ASSERT_TRUE(controller.Open());
  // Linux would fault on touching the block past the file's end, so the map is refused. Wine
  // rounds the section up to a whole page, so the view is valid memory there and the request
  // simply lands in it.
  bool raised = false;
  try {
    controller.SetStop();
  } catch (const ELVException& e) {
    raised = true;
    EXPECT_EQ(std::string(e.what()).rfind("MapViewOfFile:  System Error.  Code: ", 0), 0u) << e.what();
  }
  EXPECT_EQ(raised, !testutil::kOnWindows);
}

testutil::TChildRole killedCreator("status-block-killed", [](const std::vector<std::string>& args) {
  platform::SetEnvVar("LV8_SHM_DIR", args.at(0));
  TStatusBlockLink block;
  block.Create(args.size() > 1 ? args[1] : "");
  platform::TerminateProcessById(platform::CurrentProcessId(), 0);  // dies holding the block
  return 3;
});

TEST_F(StatusBlockTest, AKilledCreatorLeavesNothingBehind) {
  std::string backing = dir.File("status.bin");
  testutil::RunChild("status-block-killed", {testutil::Utf8(dir.Path()), backing});
  TStatusBlockLink block;
  EXPECT_FALSE(block.Open());
  // Its backing file goes too: on Linux the next look removes it, the link and the file being
  // this account's own.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(backing)));
  block.Create("");  // and the next engine starts
  EXPECT_TRUE(block.IsOpen());
  TStatusBlockLink second;
  try {
    second.Create("");
    ADD_FAILURE() << "a second engine shared the first one's block";
  } catch (const ELVException& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot start, instance already running");
  }
}

// On Linux the shared folder is every account's to write in. What a stranger plants under the
// block's name is never followed to a file that is not the planter's own, and a link's target
// is removed only when link and target are this account's. (Needs root, to make files that
// belong to another account.)
TEST_F(StatusBlockTest, APlantedLinkIsNeverFollowedToAnotherAccountsFile) {
  if (testutil::kOnWindows) GTEST_SKIP() << "named kernel objects have no folder to plant anything in";
  namespace fs = std::filesystem;
  {
    testutil::WriteFile(dir.File("probe"), "");
    if (!probe::GiveToAccount(dir.File("probe"), "nobody")) GTEST_SKIP() << "needs root to give files to 'nobody'";
  }
  struct TCase {
    const char* What;
    const char* LinkOwner;    // empty: this account
    const char* TargetOwner;  // likewise
    bool TargetIsFolder;
    bool Refused;  // Open fails rather than finding no engine
  } cases[] = {
      {"a stranger's link to a file of ours", "nobody", "", false, true},
      {"a stranger's link to his own file", "nobody", "nobody", false, false},  // a leftover: only the link goes
      {"our link to a stranger's file", "", "nobody", false, true},
      {"our link to a folder", "", "", true, true},
  };
  const std::string name = dir.File(kStatusBlockName);
  for (const TCase& c : cases) {
    const std::string target = dir.File("victim");
    if (c.TargetIsFolder) fs::create_directory(fs::u8path(target));
    else testutil::WriteFile(target, "precious");
    fs::create_symlink(fs::u8path(target), fs::u8path(name));
    if (*c.TargetOwner) {
      ASSERT_TRUE(probe::GiveToAccount(target, c.TargetOwner));
    }
    if (*c.LinkOwner) {
      ASSERT_TRUE(probe::GiveToAccount(name, c.LinkOwner));
    }

    TStatusBlockLink controller;
    bool refused = false;
    try {
      EXPECT_FALSE(controller.Open()) << c.What;
    } catch (const ELVException& e) {
      refused = true;
      EXPECT_EQ(std::string(e.what()).rfind("OpenFileMapping:  ", 0), 0u) << e.what();
    }
    EXPECT_EQ(refused, c.Refused) << c.What;
    if (c.Refused) {  // nor does an engine start over it
      TStatusBlockLink engine;
      EXPECT_THROW(engine.Create(""), ELVException) << c.What;
    }
    if (c.TargetIsFolder) EXPECT_TRUE(fs::is_directory(fs::u8path(target))) << c.What;
    else EXPECT_EQ(testutil::ReadFile(target), "precious") << c.What;
    EXPECT_EQ(fs::is_symlink(fs::symlink_status(fs::u8path(name))), c.Refused) << c.What;

    std::error_code ec;
    fs::remove(fs::u8path(name), ec);
    fs::remove(fs::u8path(target), ec);
  }
}

// An engine that systemd started keeps its block in the service's own folder, where no other
// account can plant or squat the name, and a stranger's live block in the shared folder does
// not stop it from starting. Controllers look in the service's folder first.
TEST_F(StatusBlockTest, AServiceEngineKeepsItsBlockInAFolderOfItsOwn) {
  if (testutil::kOnWindows) GTEST_SKIP() << "systemd's runtime folders are Linux's";
  namespace fs = std::filesystem;
  testutil::TTempDir run;
  const fs::path own = run.Path() / kStatusBlockName;
  fs::create_directory(own);
  fs::permissions(own, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  platform::SetEnvVar("LV8_RUN_DIR", testutil::Utf8(run.Path()));

  // A stranger's live block in the shared folder, with a process id of its choosing.
  TStatusBlockLink squatter;
  squatter.Create("");
  TStatusBlock forged;
  forged.ProcessId = 0xBAD;
  squatter.Write(forged);
  const bool stranger = probe::GiveToAccount(dir.File(kStatusBlockName), "nobody");

  platform::SetEnvVar("RUNTIME_DIRECTORY", testutil::Utf8(own));
  TStatusBlockLink engine;
  if (stranger) {
    EXPECT_FALSE(engine.Open()) << "a stranger's block must not keep the service from starting";
    engine.Create("");
    EXPECT_TRUE(fs::exists(own / kStatusBlockName));
    TStatusBlock image;
    image.ProcessId = 0x600D;
    engine.WriteIdentity(image);
  }
  platform::SetEnvVar("RUNTIME_DIRECTORY", "");

  TStatusBlockLink controller;
  ASSERT_TRUE(controller.Open());
  EXPECT_EQ(controller.Read().ProcessId, stranger ? 0x600Du : 0xBADu);
  if (stranger) {
    // A folder that others could write is nobody's own: the shared folder is all there is.
    fs::permissions(own, fs::perms::all);
    TStatusBlockLink another;
    ASSERT_TRUE(another.Open());
    EXPECT_EQ(another.Read().ProcessId, 0xBADu);
  }
  engine.Close();
  EXPECT_FALSE(fs::exists(own / kStatusBlockName));
}

// The run loop against a data module that records what it is asked.
class TRecordingModule : public TRunLoopModule {
 public:
  std::atomic<int> Resets{0};
  std::atomic<bool> Shut{false};
  std::atomic<bool> Paused{false};
  void Status(std::string& text) override { text = "Ready " + std::to_string(Resets.load()); }
  bool Pause() const override { return Paused; }
  void SetPause(bool p) override { Paused = p; }
  void ResetStatus() override { ++Resets; }
  void ShutDown() override { Shut = true; }
  void LogServiceStatus() override {}
  void LogAlert(int, const std::string&) override {}
};

TEST_F(StatusBlockTest, RunLoopFollowsTheFlags) {
  TAppState state(amWinService, umUser);
  TScopedProcessWide<TAppState> s(state);
  TAppLog log;
  TScopedProcessWide<TAppLog> l(log);

  TStatusBlockLink engine;
  engine.Create("");
  TStatusBlock image;
  image.ProcessId = 42;
  TRecordingModule* module = nullptr;
  std::shared_ptr<TMessageQueue> loopQueue;
  std::atomic<bool> ended{false};
  std::thread loop([&] {
    loopQueue = TMessageQueue::Current();
    RunEngine(engine, image, [&] {
      auto m = std::make_unique<TRecordingModule>();
      module = m.get();
      return m;
    });
    ended = true;
  });

  TStatusBlockLink controller;
  ASSERT_TRUE(controller.Open());
  auto waitFor = [&](auto cond) {
    for (int i = 0; i < 200 && !cond(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return cond();
  };
  EXPECT_TRUE(waitFor([&] { return controller.Read().StatusTextUtf8() == "Ready 1"; }));
  EXPECT_EQ(controller.Read().ProcessId, 42u);

  ServiceStatus().SetCurrentState(kServicePausePending);
  controller.SetPaused(true);
  EXPECT_TRUE(waitFor([&] { return module->Paused.load(); }));
  EXPECT_TRUE(waitFor([&] { return ServiceStatus().CurrentState() == kServicePaused; }));
  controller.SetPaused(false);
  EXPECT_TRUE(waitFor([&] { return ServiceStatus().CurrentState() == kServiceRunning; }));

  controller.AddReset();
  EXPECT_TRUE(waitFor([&] { return controller.Read().StatusTextUtf8() == "Ready 2"; }));

  loopQueue->PostQuit(0);  // a quit message ends the loop like a stop request
  EXPECT_TRUE(waitFor([&] { return ended.load(); }));
  loop.join();
  EXPECT_EQ(image.Stop, 1);
}

TEST_F(StatusBlockTest, RequestsMadeBeforeTheFirstPollAreKept) {
  TAppState state(amWinService, umUser);
  TScopedProcessWide<TAppState> s(state);
  TAppLog log;
  TScopedProcessWide<TAppLog> l(log);
  TStatusBlockLink engine, controller;
  engine.Create("");
  ASSERT_TRUE(controller.Open());
  // As soon as the block exists, before the run loop has written anything into it.
  controller.SetPaused(true);
  controller.AddReset();
  controller.SetStop();

  TStatusBlock image;
  image.ProcessId = 42;
  std::atomic<bool> ended{false};
  std::thread loop([&] {
    RunEngine(engine, image, [] { return std::make_unique<TRecordingModule>(); });
    ended = true;
  });
  for (int i = 0; i < 250 && !ended; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const bool stoppedByTheFirstRequest = ended;
  if (!ended) controller.SetStop();  // lost: stop it again so the test can end
  loop.join();
  EXPECT_TRUE(stoppedByTheFirstRequest) << "the stop made before the first poll was lost";
  const TStatusBlock seen = controller.Read();
  EXPECT_EQ(seen.ProcessId, 42u);
  EXPECT_EQ(seen.Paused, 1);
  EXPECT_EQ(seen.ResetCount, 1);
}

TEST_F(StatusBlockTest, ABackingFileLivesAsLongAsTheBlock) {
  std::string backing = dir.File("status.bin");
  {
    TStatusBlockLink block;
    block.Create(backing);
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::u8path(backing)));
    TStatusBlockLink controller;
    ASSERT_TRUE(controller.Open());
    controller.SetPaused(true);
    EXPECT_EQ(block.Read().Paused, 1);
  }
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(backing)));
}

}  // namespace
