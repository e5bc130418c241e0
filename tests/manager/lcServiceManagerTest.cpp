#include "manager/lcServiceManager.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>

#include "platform/PlatformSystem.h"
#include "tests/TestUtil.h"

namespace {

using platform::TServiceProgress;
using std::chrono::milliseconds;
namespace fs = std::filesystem;

// One scripted wait: the state awaited, the progress the wait starts from, and the answer of each
// later query. It also holds the state, number of queries and pauses the wait must end with.
struct TWaitCase {
  const char* What;
  uint32_t Awaited;
  TServiceProgress First;
  std::vector<std::optional<TServiceProgress>> Next;  // what each query answers; nothing: it fails
  uint32_t FinalState;
  // Counts every call of the query, a failing one included.
  size_t Queries;
  std::vector<long long> Sleeps;  // ms
};

TServiceProgress P(uint32_t state, uint32_t checkPoint, uint32_t waitHint) {
  TServiceProgress p;
  p.CurrentState = state;
  p.CheckPoint = checkPoint;
  p.WaitHint = waitHint;
  return p;
}

// The wait on a clock that moves only when the wait sleeps, against a service that answers as
// scripted and then stays as it was last.
TEST(ServiceWait, FollowsWaitHintsAndCheckPointsWithinTheLimit) {
  // The limit in whole ms lets the last two cases derive their expectations. At a 1000 ms hint
  // with a check-point that never changes, a limit of L ms gives L / 1000 pauses and as many
  // queries. A hint of 1000000 gives a single pause of exactly L.
  const long long limit = std::chrono::duration_cast<milliseconds>(kServiceWaitLimit).count();
  const TWaitCase cases[] = {
      {"already there", 4, P(4, 0, 0), {}, 4, 0, {}},
      {"rising check-points", 4, P(2, 1, 300), {P(2, 2, 200), P(4, 0, 0)}, 4, 2, {300, 200}},
      {"equal check-point keeps waiting", 1, P(3, 1, 100), {P(3, 1, 100), P(1, 0, 0)}, 1, 2, {100, 100}},
      {"a hint of 0 gives no pause", 1, P(3, 0, 0), {P(3, 0, 0), P(3, 0, 0), P(1, 0, 0)}, 1, 3, {}},
      {"a falling check-point ends it", 4, P(2, 3, 100), {P(2, 1, 100), P(4, 0, 0)}, 2, 1, {100}},
      {"a failed query ends it", 4, P(2, 1, 100), {std::nullopt, P(4, 0, 0)}, 2, 1, {100}},
      // a start that fails: check-point 0 throughout, then stopped; waiting on would never end
      {"settled elsewhere ends it", 4, P(2, 0, 2000), {P(1, 0, 0), P(1, 0, 0)}, 1, 1, {2000}},
      {"paused is settled too", 1, P(6, 1, 100), {P(7, 1, 0)}, 7, 1, {100}},
      {"pending for ever ends at the limit", 4, P(2, 5, 1000), {}, 2, size_t(limit / 1000),
       std::vector<long long>(size_t(limit / 1000), 1000)},
      {"a hint beyond the limit is cut to it", 1, P(3, 1, 1000000), {}, 3, 1, {limit}},
  };
  for (const TWaitCase& c : cases) {
    // Each case starts from a fresh clock that moves only by what each sleep asks for, so the
    // recorded pauses are exactly the ones the wait chose.
    auto now = std::chrono::steady_clock::time_point{};
    std::vector<long long> sleeps;
    TServiceWaitClock clock{[&] { return now; },
                            [&](milliseconds ms) {
                              sleeps.push_back(ms.count());
                              now += ms;
                            }};
    // Once the script runs out, the query keeps answering the last progress. This is how the
    // never-settling and cut-hint cases stay pending until the limit.
    std::deque<std::optional<TServiceProgress>> script(c.Next.begin(), c.Next.end());
    TServiceProgress last = c.First;
    size_t queries = 0;
    auto query = [&](TServiceProgress& out) {
      ++queries;
      if (!script.empty()) {
        auto next = script.front();
        script.pop_front();
        // A scripted nullopt makes the query fail and leaves `last` unchanged.
        if (!next) return false;
        last = *next;
      }
      out = last;
      return true;
    };
    TServiceProgress end = WaitForServiceState(c.Awaited, c.First, query, clock);
    EXPECT_EQ(end.CurrentState, c.FinalState) << c.What;
    EXPECT_EQ(queries, c.Queries) << c.What;
    EXPECT_EQ(sleeps, c.Sleeps) << c.What;
  }
}

TEST(ServiceStateText, CodesAndTheUnknownState) {
  const char* const texts[] = {"Not Installed", "Stopped", "Starting", "Stopping", "Running",
                               "Resuming",      "Pausing", "Paused",   "Not Installed"};
  // Code 0 and code 8, which lies beyond the last state in the table, both give "Not Installed".
  for (uint32_t code = 0; code <= 8; ++code) EXPECT_EQ(ServiceStateText(code), texts[code]) << code;
}

// Linux: the helpers over systemd, with the recording stand-in for systemctl.
class ServiceHelpersTest : public testing::Test {
 protected:
  void SetUp() override {
    // gtest still runs TearDown after a skip in SetUp, so TearDown tests the same condition to
    // keep PATH from being set to the never-saved empty value.
    if (testutil::kOnWindows) GTEST_SKIP() << "Wine's real service manager is tested per prefix in tests/e2e";
    bin = dir.File("bin");
    units = dir.File("units");
    fs::create_directory(fs::u8path(bin));
    fs::create_directory(fs::u8path(units));
    testutil::WriteSystemctlStandIn(bin);
    savedPath = platform::GetEnvVar("PATH");
    platform::SetEnvVar("PATH", bin + ":" + savedPath);
    platform::SetEnvVar("LV8_SYSTEMD_UNIT_DIR", units);
  }
  void TearDown() override {
    if (testutil::kOnWindows) return;
    platform::SetEnvVar("PATH", savedPath);
    platform::SetEnvVar("LV8_SYSTEMD_UNIT_DIR", "");
  }
  // The unit file is what makes the service count as installed; before it exists, Status gives
  // "Not Installed".
  void Install() { testutil::WriteFile(units + "/LV8_DVCservice.service", "[Service]\nType=notify\n"); }
  void SetState(const std::string& active) {
    testutil::WriteFile(bin + "/state-LV8_DVCservice.service", active + "\n");
  }
  std::string Calls() { return testutil::ReadFile(bin + "/calls.log"); }
  std::string Status() {
    std::string text;
    ServiceGetStatus("", "LV8_DVCservice", text);
    return text;
  }

  testutil::TTempDir dir;
  std::string bin, units, savedPath;
};

TEST_F(ServiceHelpersTest, SystemdStatesAsStateTexts) {
  EXPECT_EQ(Status(), "Not Installed");
  Install();
  const std::pair<const char*, const char*> cases[] = {
      {"active", "Running"},      {"inactive", "Stopped"}, {"failed", "Stopped"},
      {"activating", "Starting"}, {"deactivating", "Stopping"},
  };
  for (const auto& [active, text] : cases) {
    SetState(active);
    EXPECT_EQ(Status(), text) << active;
  }
  std::string text;
  // A machine name other than empty is not reached from Linux. The call returns 0 and still sets
  // the text.
  EXPECT_EQ(ServiceGetStatus("server1", "LV8_DVCservice", text), 0u);  // another machine: unreachable from here
  EXPECT_EQ(text, "Not Installed");
  std::filesystem::remove(fs::u8path(bin + "/systemctl"));  // no systemd tools at all
  platform::SetEnvVar("PATH", bin);
  EXPECT_EQ(Status(), "Not Installed");
  EXPECT_FALSE(ServiceIsRunning("", "LV8_DVCservice"));
}

TEST_F(ServiceHelpersTest, StartOfAnUninstalledServiceFailsWithoutStarting) {
  EXPECT_FALSE(ServiceStart("", "LV8_DVCservice"));
  // No call containing "start" may be in the log, so the refusal must come before any systemctl
  // start.
  EXPECT_EQ(Calls().find("start"), std::string::npos) << Calls();
  EXPECT_FALSE(ServiceStop("", "LV8_DVCservice"));
}

TEST_F(ServiceHelpersTest, StartRestartsARunningService) {
  Install();
  SetState("inactive");
  EXPECT_TRUE(ServiceStart("", "LV8_DVCservice"));
  EXPECT_EQ(Calls().find("stop"), std::string::npos) << "a stopped service is only started";
  // Emptying the log lets the checks below see only the second start's calls.
  testutil::WriteFile(bin + "/calls.log", "");
  EXPECT_TRUE(ServiceStart("", "LV8_DVCservice"));
  const std::string calls = Calls();
  // Matching with newlines on both sides takes each call as a whole line; a restart must show the
  // stop before the start.
  const size_t stop = calls.find("\nstop LV8_DVCservice.service\n"), start = calls.find("\nstart LV8_DVCservice.service\n");
  EXPECT_NE(stop, std::string::npos) << calls;
  EXPECT_NE(start, std::string::npos) << calls;
  EXPECT_LT(stop, start) << calls;
  EXPECT_EQ(Status(), "Running");
  EXPECT_TRUE(ServiceStop("", "LV8_DVCservice"));
  EXPECT_EQ(Status(), "Stopped");
  // A start that systemd refuses leaves the service as it was and the result false.
  testutil::WriteFile(bin + "/fail-start", "Job for LV8_DVCservice.service failed.\n");
  EXPECT_FALSE(ServiceStart("", "LV8_DVCservice"));
  EXPECT_EQ(Status(), "Stopped");
}

}  // namespace
