#include "platform/PlatformServiceControl.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/PlatformErrors.h"
#include "platform/posix/PosixCommand.h"

namespace platform {

using posix::RunCommand;
using posix::TCommandResult;

namespace {

// Every systemctl call ends within this; the unit's own start and stop timeouts are shorter.
constexpr std::chrono::seconds kCommandLimit{60};
// systemd gives no progress of a pending job; whoever polls a pending state does so at this pace.
constexpr uint32_t kPendingWaitHintMs = 250;

// Where units are written. LV8_SYSTEMD_UNIT_DIR lets tests keep their units away from the real
// folder (with a stand-in systemctl that reads them there).
std::string UnitFolder() {
  const char* d = std::getenv("LV8_SYSTEMD_UNIT_DIR");
  return d && *d ? d : "/etc/systemd/system";
}

std::string UnitName(const std::string& service) { return service + ".service"; }

// Runs systemctl; false with the error set (and systemctl's words as its note) on any failure.
bool Systemctl(std::vector<std::string> args, TCommandResult* out = nullptr) {
  args.insert(args.begin(), {"systemctl", "--no-pager", "--no-ask-password"});
  TCommandResult r;
  if (!RunCommand(args, r, kCommandLimit)) {
    int e = errno;
    SetLastOSError(static_cast<uint32_t>(e), "cannot run " + posix::CommandText(args));
    return false;
  }
  if (out) *out = r;
  if (r.ExitStatus == 0) return true;
  std::string said = r.Err.empty() ? r.Out : r.Err;
  while (!said.empty() && (said.back() == '\n' || said.back() == ' ')) said.pop_back();
  std::string note = posix::CommandText(args) +
                     (r.ExitStatus < 0 ? " did not finish" : " ended with status " + std::to_string(r.ExitStatus));
  if (!said.empty()) note += ": " + said;
  SetLastOSError(EIO, note);
  return false;
}

using TProperties = std::map<std::string, std::string>;

bool Show(const std::string& unit, const std::string& properties, TProperties& values) {
  TCommandResult r;
  if (!Systemctl({"show", "--property=" + properties, unit}, &r)) return false;
  std::istringstream in(r.Out);
  for (std::string line; std::getline(in, line);) {
    size_t eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return true;
}

bool NotFound(const TProperties& p) {
  auto it = p.find("LoadState");
  return it == p.end() || it->second == "not-found";
}

uint32_t StateOf(const std::string& active) {
  if (active == "active" || active == "reloading") return 4;
  if (active == "activating") return 2;
  if (active == "deactivating") return 3;
  if (active == "inactive" || active == "failed" || active == "maintenance") return 1;
  return 0;
}

// The account without a domain part; the system account is root's.
std::string LocalAccount(const std::string& account) {
  std::string a = account.substr(account.find_last_of('\\') == std::string::npos ? 0 : account.find_last_of('\\') + 1);
  std::string lower;
  for (char c : a) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return lower == "localsystem" || lower == "system" ? std::string() : a;
}

bool AccountExists(const std::string& user) {
  passwd pw{};
  passwd* found = nullptr;
  char buf[4096];
  return getpwnam_r(user.c_str(), &pw, buf, sizeof buf, &found) == 0 && found;
}

std::string ExecStartOf(const TNewService& s) { return QuoteServiceArgument(s.ProgramPath) + s.Arguments; }

std::string UnitText(const TNewService& s, const std::string& user) {
  std::string t;
  t += "[Unit]\n";
  t += "Description=" + s.DisplayName + "\n";
  t += "Wants=network-online.target\n";
  t += "After=network-online.target\n";
  t += "\n[Service]\n";
  // The engine tells systemd when it runs and when it stops (NOTIFY_SOCKET).
  t += "Type=notify\n";
  t += "ExecStart=" + ExecStartOf(s) + "\n";
  if (!user.empty()) t += "User=" + user + "\n";
  // A folder under /run that only the service's account can write, where the engine keeps its
  // status block out of reach of other accounts; systemd removes it when the service stops.
  t += "RuntimeDirectory=" + s.Name + "\n";
  t += "RuntimeDirectoryMode=0755\n";
  t += "Restart=no\n";
  // The engine starts and stops in well under a second; these keep every wait of systemd
  // inside the service helpers' own limit.
  t += "TimeoutStartSec=30\n";
  t += "TimeoutStopSec=30\n";
  t += "\n[Install]\n";
  t += "WantedBy=multi-user.target\n";
  return t;
}

bool WriteNewFile(const std::string& path, const std::string& text) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    int e = errno;
    SetLastOSError(static_cast<uint32_t>(e), path);
    return false;
  }
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int e = errno;
      close(fd);
      unlink(path.c_str());
      SetLastOSError(static_cast<uint32_t>(e), path);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  if (close(fd) != 0) {
    int e = errno;
    unlink(path.c_str());
    SetLastOSError(static_cast<uint32_t>(e), path);
    return false;
  }
  return true;
}

}  // namespace

// Inside double quotes systemd still reads % as a specifier, $ as a variable and \ as an
// escape.
std::string QuoteServiceArgument(const std::string& argument) {
  std::string out = "\"";
  for (char c : argument) {
    if (c == '%') out += "%%";
    else if (c == '$') out += "$$";
    else if (c == '\\') out += "\\\\";
    else if (c == '"') out += "\\\"";
    else out += c;
  }
  return out + "\"";
}

struct TService::TState {
  std::string Unit;  // "<name>.service"
  std::string File;  // where this system writes the unit
};

struct TServiceManager::TState {};

TService::TService() : zState(std::make_unique<TState>()) {}
TService::TService(std::unique_ptr<TState> state) : zState(std::move(state)) {}
TService::TService(TService&&) noexcept = default;
TService& TService::operator=(TService&&) noexcept = default;
TService::~TService() = default;

bool TService::Delete() {
  if (!Systemctl({"disable", zState->Unit})) return false;
  if (unlink(zState->File.c_str()) != 0) {
    int e = errno;
    SetLastOSError(static_cast<uint32_t>(e), zState->File);
    return false;
  }
  return Systemctl({"daemon-reload"});
}

bool TService::QueryStatus(TServiceProgress& status) {
  TProperties p;
  if (!Show(zState->Unit, "LoadState,ActiveState", p)) return false;
  if (NotFound(p)) {
    SetLastOSError(ENOENT, "no unit " + zState->Unit);
    return false;
  }
  status = {};
  status.CurrentState = StateOf(p["ActiveState"]);
  status.ControlsAccepted = status.CurrentState == 4 ? 1 : 0;  // stop only: systemd has no pause
  if (status.CurrentState == 2 || status.CurrentState == 3) status.WaitHint = kPendingWaitHintMs;
  return true;
}

bool TService::QueryConfig(TServiceConfig& config) {
  TProperties p;
  if (!Show(zState->Unit, "LoadState,User,FragmentPath", p)) return false;
  if (NotFound(p)) {
    SetLastOSError(ENOENT, "no unit " + zState->Unit);
    return false;
  }
  config.Account = p["User"].empty() ? "root" : p["User"];
  config.CommandLine.clear();
  std::ifstream in(p["FragmentPath"]);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("ExecStart=", 0) == 0) {
      config.CommandLine = line.substr(10);
      break;
    }
  return true;
}

// systemctl start waits for the start job, which for this kind of unit ends when the service
// reports ready (or fails), so the state read afterwards is already settled.
bool TService::Start() { return Systemctl({"start", zState->Unit}); }

bool TService::Control(uint32_t control, TServiceProgress& status) {
  switch (control) {
    case kControlStop:
      if (!Systemctl({"stop", zState->Unit})) return false;
      return QueryStatus(status);
    case kControlInterrogate:
      return QueryStatus(status);
    default:
      SetLastOSError(EOPNOTSUPP, "systemd passes a service no control but stop");
      return false;
  }
}

bool TService::IsOwnProcess() {
  const char* mine = std::getenv("INVOCATION_ID");
  if (!mine || !*mine) return false;
  TProperties p;
  return Show(zState->Unit, "InvocationID", p) && p["InvocationID"] == mine;
}

TServiceManager::TServiceManager() : zState(std::make_unique<TState>()) {}
TServiceManager::TServiceManager(TServiceManager&&) noexcept = default;
TServiceManager& TServiceManager::operator=(TServiceManager&&) noexcept = default;
TServiceManager::~TServiceManager() = default;

std::optional<TServiceManager> TServiceManager::Open(const std::string& machine, uint32_t /*access*/) {
  if (!posix::IsThisMachine(machine)) {
    SetLastOSError(EOPNOTSUPP, "systemd here controls this machine's services only, not those of \"" + machine + "\"");
    return std::nullopt;
  }
  return TServiceManager();
}

std::optional<TService> TServiceManager::OpenByName(const std::string& name, uint32_t /*access*/) {
  auto s = std::make_unique<TService::TState>();
  s->Unit = UnitName(name);
  s->File = UnitFolder() + "/" + s->Unit;
  TProperties p;
  if (!Show(s->Unit, "LoadState", p)) return std::nullopt;
  if (NotFound(p)) {
    SetLastOSError(ENOENT, "no unit " + s->Unit);
    return std::nullopt;
  }
  return TService(std::move(s));
}

std::optional<TService> TServiceManager::Create(const TNewService& service) {
  auto s = std::make_unique<TService::TState>();
  s->Unit = UnitName(service.Name);
  s->File = UnitFolder() + "/" + s->Unit;
  const std::string all = service.ProgramPath + service.Arguments + service.DisplayName + service.Account;
  if (all.find_first_of("\r\n") != std::string::npos) {
    SetLastOSError(EINVAL, "a unit file holds one setting per line");
    return std::nullopt;
  }
  struct stat st {};
  if (lstat(s->File.c_str(), &st) == 0) {
    SetLastOSError(EEXIST, s->File);
    return std::nullopt;
  }
  TProperties p;
  if (!Show(s->Unit, "LoadState", p)) return std::nullopt;
  if (!NotFound(p)) {
    SetLastOSError(EEXIST, "systemd already has a unit " + s->Unit);
    return std::nullopt;
  }
  // The password has no use here: systemd starts a service as its user without one.
  const std::string user = LocalAccount(service.Account);
  if (!user.empty() && !AccountExists(user)) {
    SetLastOSError(EINVAL, "no account \"" + user + "\" on this machine");
    return std::nullopt;
  }
  if (!WriteNewFile(s->File, UnitText(service, user))) return std::nullopt;
  if (!Systemctl({"daemon-reload"}) || !Systemctl({"enable", s->Unit})) {
    // Nothing half-installed stays behind; the first failure is what the caller reports.
    const uint32_t code = LastOSError();
    const std::string note = LastOSErrorNote();
    unlink(s->File.c_str());
    Systemctl({"daemon-reload"});
    SetLastOSError(code, note);
    return std::nullopt;
  }
  return TService(std::move(s));
}

}  // namespace platform
