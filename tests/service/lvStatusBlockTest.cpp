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
#include "service/lvServiceStatus.h"
#include "tests/TestUtil.h"

namespace {

// On Linux the blocks of these tests live in a folder of their own, apart from any real engine.
class StatusBlockTest : public testing::Test {
 protected:
  void SetUp() override { platform::SetEnvVar("LV8_SHM_DIR", testutil::Utf8(dir.Path())); }
  void TearDown() override { platform::SetEnvVar("LV8_SHM_DIR", ""); }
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
  block.Create("");  // and the next engine starts
  EXPECT_TRUE(block.IsOpen());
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

}  // namespace
