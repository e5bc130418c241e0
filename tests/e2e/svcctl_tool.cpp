// svcctl_tool: drives the machine's service manager from the whole-process tests, through the
// manager's service helpers and the OS layer, and stands in for a service whose progress
// reports follow a script. Each command prints its answer on one line.
//
//   status NAME | running NAME | start NAME | stop NAME     the service helpers
//   control NAME CODE                                       ControlService; prints the state
//   config NAME                                             "account: …" and "command: …"
//   create NAME DISPLAY PROGRAM [ARG…]                      a service (auto start) of that program
//   delete NAME
//   serve NAME STEPS                                        run as the service NAME (see Serve)
//   user                                                    the account name of this process
//   expect-security                                         the lines /SECURITY should log
//   notify-listen SOCKET FILE SECONDS                       (Linux) append notify datagrams to FILE
//   write-systemctl-standin DIR                             (Linux) the recording systemctl
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "manager/lcServiceManager.h"
#include "platform/PlatformErrors.h"
#include "platform/PlatformServiceControl.h"
#include "platform/PlatformServiceHost.h"
#include "platform/probe/PlatformProbe.h"
#include "service/lvServiceFunctions.h"
#include "tests/TestUtil.h"

namespace {

int Say(const std::string& line, int code = 0) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  return code;
}

int Failed(const std::string& what) {
  const std::string note = platform::LastOSErrorNote();
  return Say("failed " + what + " " + std::to_string(platform::LastOSError()) + (note.empty() ? "" : " " + note), 1);
}

std::vector<std::string> Split(const std::string& s, char by) {
  std::vector<std::string> out(1);
  for (char c : s) {
    if (c == by) out.emplace_back();
    else out.back() += c;
  }
  return out;
}

std::optional<platform::TService> OpenService(const std::string& name, uint32_t access) {
  auto manager = platform::TServiceManager::Open("", platform::kScManagerAllAccess);
  if (!manager) return std::nullopt;
  return manager->OpenByName(name, access);
}

// A service that reports the steps "state:checkpoint:waithint:ms,…" in turn, pausing ms after
// each. When the last step is running it then waits for the stop control, answers it with stop
// pending and stops; otherwise it ends with its last step.
int Serve(const std::string& name, const std::string& steps) {
  struct TStep {
    uint32_t State, CheckPoint, WaitHint, Ms;
  };
  std::vector<TStep> script;
  for (const std::string& s : Split(steps, ',')) {
    auto f = Split(s, ':');
    if (f.size() != 4) return 2;
    script.push_back({uint32_t(std::stoul(f[0])), uint32_t(std::stoul(f[1])), uint32_t(std::stoul(f[2])),
                      uint32_t(std::stoul(f[3]))});
  }
  std::atomic<bool> stop{false};
  auto report = [](uint32_t state, uint32_t checkPoint, uint32_t waitHint) {
    platform::TServiceStatusReport r;
    r.ServiceType = 0x10;
    r.CurrentState = state;
    r.ControlsAccepted = state == 4 ? 1 : 0;
    r.CheckPoint = checkPoint;
    r.WaitHint = waitHint;
    platform::ReportServiceStatus(r, "");
  };
  const bool ran = platform::RunServiceDispatcher(name, [&] {
    platform::RegisterServiceControlHandler(name, [&](uint32_t control) {
      if (control != 1) return;
      report(3, 1, 100);
      stop = true;
    });
    for (const TStep& s : script) {
      report(s.State, s.CheckPoint, s.WaitHint);
      std::this_thread::sleep_for(std::chrono::milliseconds(s.Ms));
    }
    if (script.empty() || script.back().State != 4) return;
    while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    report(1, 0, 0);
  });
  return ran ? 0 : 1;
}

int NotifyListen(const std::string& socket, const std::string& file, int seconds) {
  probe::TNotifyListener listener;
  if (!listener.Open(socket)) return Say("cannot listen at " + socket, 1);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < until) {
    auto d = listener.Receive(std::chrono::milliseconds(200));
    if (!d) continue;
    for (char& c : *d)
      if (c == '\n') c = ' ';
    std::ofstream(file, std::ios::app) << *d << "\n";
    if (d->find("STATUS=Stopped") != std::string::npos) break;
  }
  return 0;
}

int Run(const std::vector<std::string>& a) {
  const std::string cmd = a.empty() ? "" : a[0];
  auto arg = [&](size_t i) { return i < a.size() ? a[i] : std::string(); };
  if (cmd == "status") {
    std::string text;
    uint32_t code = ServiceGetStatus("", arg(1), text);
    return Say(std::to_string(code) + " " + text);
  }
  if (cmd == "running") return Say(ServiceIsRunning("", arg(1)) ? "true" : "false");
  if (cmd == "start") return ServiceStart("", arg(1)) ? Say("true") : Say("false", 1);
  if (cmd == "stop") return ServiceStop("", arg(1)) ? Say("true") : Say("false", 1);
  if (cmd == "control") {
    auto s = OpenService(arg(1), platform::kServiceAllAccess);
    if (!s) return Failed("OpenService");
    platform::TServiceProgress p;
    if (!s->Control(uint32_t(std::stoul(arg(2))), p)) return Failed("ControlService");
    return Say("state " + std::to_string(p.CurrentState));
  }
  if (cmd == "config") {
    auto s = OpenService(arg(1), platform::kServiceQueryConfig);
    platform::TServiceConfig c;
    if (!s || !s->QueryConfig(c)) return Failed("QueryServiceConfig");
    Say("account: " + c.Account);
    return Say("command: " + c.CommandLine);
  }
  if (cmd == "create") {
    auto manager = platform::TServiceManager::Open("", platform::kScManagerAllAccess);
    platform::TNewService n;
    n.Name = arg(1);
    n.DisplayName = arg(2);
    n.ProgramPath = arg(3);
    for (size_t i = 4; i < a.size(); ++i) n.Arguments += " " + a[i];
    if (!manager || !manager->Create(n)) return Failed("CreateService");
    return Say("created");
  }
  if (cmd == "delete") {
    auto s = OpenService(arg(1), platform::kServiceAllAccess);
    if (!s || !s->Delete()) return Failed("DeleteService");
    return Say("deleted");
  }
  if (cmd == "serve") return Serve(arg(1), arg(2));
  if (cmd == "user") return Say(probe::CurrentUserName());
  if (cmd == "expect-security") {
    probe::TAccount owner, group;
    std::string error;
    if (!probe::BlockOwnerAndGroup(kStatusBlockName, owner, group, error)) return Say("failed " + error, 1);
    for (const probe::TAccount* x : {&owner, &group})
      Say("Sid: " + SidKindText(x->Kind) + " Owner:\"" + x->Name + "\" Group:\"" + x->Domain + "\"");
    return 0;
  }
  if (cmd == "notify-listen") return NotifyListen(arg(1), arg(2), std::stoi(arg(3)));
  if (cmd == "write-systemctl-standin") return Say(testutil::WriteSystemctlStandIn(arg(1)));
  return Say("usage: svcctl_tool status|running|start|stop|control|config|create|delete|serve|user|"
             "expect-security|notify-listen|write-systemctl-standin …",
             2);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& e) {
    return Say(std::string("error: ") + e.what(), 2);
  }
}
