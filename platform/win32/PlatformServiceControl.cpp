/*
 * Wraps the Windows service manager: opening it on this or another machine, opening or creating
 * services, and querying, starting, controlling and deleting them. TServiceManager::Open must
 * succeed first; its handle and machine name feed OpenByName and Create, which hand back a
 * TService owning a service handle. Another machine's name must resolve before the manager is
 * opened there, and a service's account must be built in or not denied by the machine before the
 * service is created. Each object keeps its state in a TState held by unique_ptr, so the objects
 * move but do not copy.
 */
#include "platform/PlatformServiceControl.h"

#include "platform/win32/WinCommandLine.h"
#include "platform/win32/WinHeaders.h"

#include <vector>

namespace platform {

using win32::Narrow;
using win32::TScHandle;
using win32::Widen;

struct TService::TState {
  TScHandle Handle;
};

struct TServiceManager::TState {
  TScHandle Handle;
  std::wstring Machine;  // empty: this machine
};

namespace {

void Fill(const SERVICE_STATUS& s, TServiceProgress& out) {
  out.CurrentState = s.dwCurrentState;
  out.ControlsAccepted = s.dwControlsAccepted;
  out.CheckPoint = s.dwCheckPoint;
  out.WaitHint = s.dwWaitHint;
}

std::wstring HostPart(const std::wstring& machine) {
  size_t i = 0;
  while (i < machine.size() && machine[i] == L'\\') ++i;
  return machine.substr(i);
}

// Wine's service manager ignores the machine name altogether, so a name that nobody can reach
// would quietly act on this machine. A name that does not resolve is refused first, with the
// resolver's error, on every system alike.
bool MachineResolves(const std::wstring& machine) {
  WSADATA wsa;
  // WSAStartup returns its error rather than setting it, so it is stored as the last error for the
  // caller.
  if (int e = WSAStartup(MAKEWORD(2, 2), &wsa); e != 0) {
    SetLastError(static_cast<DWORD>(e));
    return false;
  }
  ADDRINFOW hints{};
  hints.ai_family = AF_UNSPEC;
  ADDRINFOW* found = nullptr;
  int e = GetAddrInfoW(HostPart(machine).c_str(), nullptr, &hints, &found);
  // Only whether the name resolves matters; the addresses found are freed unread.
  if (found) FreeAddrInfoW(found);
  WSACleanup();
  if (e != 0) {
    SetLastError(static_cast<DWORD>(e));
    return false;
  }
  return true;
}

bool EqualsIgnoreCase(const std::wstring& a, const wchar_t* b) { return _wcsicmp(a.c_str(), b) == 0; }

// Names the service manager resolves itself: the system account and the built-in service
// accounts, none of which a plain account lookup knows under that spelling.
bool IsBuiltInServiceAccount(std::wstring account) {
  if (account.rfind(L".\\", 0) == 0) account.erase(0, 2);
  // Any account under "NT SERVICE\" (11 characters) is taken as built in.
  if (_wcsnicmp(account.c_str(), L"NT SERVICE\\", 11) == 0) return true;
  for (const wchar_t* name : {L"LocalSystem", L"NT AUTHORITY\\LocalSystem", L"NT AUTHORITY\\SYSTEM",
                              L"NT AUTHORITY\\LocalService", L"NT AUTHORITY\\NetworkService"})
    if (EqualsIgnoreCase(account, name)) return true;
  return false;
}

// False only when the machine says that no such account exists; any other failure of the
// look-up is left for the service manager to judge.
bool AccountKnown(const std::wstring& machine, std::wstring account) {
  if (account.rfind(L".\\", 0) == 0) account.erase(0, 2);  // ".\" is this machine's own domain
  // SECURITY_MAX_SID_SIZE holds any SID, so the look-up does not fail for lack of room for it.
  std::vector<unsigned char> sid(SECURITY_MAX_SID_SIZE);
  DWORD sidSize = static_cast<DWORD>(sid.size());
  wchar_t domain[512];
  DWORD domainSize = 512;
  SID_NAME_USE use;
  if (LookupAccountNameW(machine.empty() ? nullptr : machine.c_str(), account.c_str(), sid.data(), &sidSize, domain,
                         &domainSize, &use))
    return true;
  // ERROR_NONE_MAPPED is the one answer that means the account does not exist.
  return GetLastError() != ERROR_NONE_MAPPED;
}

}  // namespace

TService::TService() : zState(std::make_unique<TState>()) {}
TService::TService(std::unique_ptr<TState> state) : zState(std::move(state)) {}
TService::TService(TService&&) noexcept = default;
TService& TService::operator=(TService&&) noexcept = default;
TService::~TService() = default;

bool TService::Delete() { return DeleteService(zState->Handle.get()) != 0; }

bool TService::QueryStatus(TServiceProgress& status) {
  SERVICE_STATUS s{};
  if (!QueryServiceStatus(zState->Handle.get(), &s)) return false;
  Fill(s, status);
  return true;
}

bool TService::QueryConfig(TServiceConfig& config) {
  DWORD needed = 0;
  // This call only reports the size needed; any error other than a short buffer ends the query.
  QueryServiceConfigW(zState->Handle.get(), nullptr, 0, &needed);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed == 0) return false;
  std::vector<unsigned char> buf(needed);
  auto* c = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buf.data());
  if (!QueryServiceConfigW(zState->Handle.get(), c, needed, &needed)) return false;
  config.CommandLine = c->lpBinaryPathName ? Narrow(c->lpBinaryPathName) : std::string();
  config.Account = c->lpServiceStartName ? Narrow(c->lpServiceStartName) : std::string();
  return true;
}

bool TService::Start() { return StartServiceW(zState->Handle.get(), 0, nullptr) != 0; }

bool TService::Control(uint32_t control, TServiceProgress& status) {
  SERVICE_STATUS s{};
  if (ControlService(zState->Handle.get(), control, &s)) {
    Fill(s, status);
    return true;
  }
  // These refusals come with the service's current status filled in.
  const DWORD e = GetLastError();
  // e is set again after Fill so the caller reads this refusal.
  if (e == ERROR_SERVICE_NOT_ACTIVE || e == ERROR_INVALID_SERVICE_CONTROL || e == ERROR_SERVICE_CANNOT_ACCEPT_CTRL) {
    Fill(s, status);
    SetLastError(e);
  }
  return false;
}

// Services here are created as SERVICE_WIN32_OWN_PROCESS, each in a process of its own.
bool TService::IsOwnProcess() { return true; }

std::string QuoteServiceArgument(const std::string& argument) {
  std::wstring quoted;
  win32::AppendQuotedArgument(quoted, Widen(argument), true);
  return Narrow(quoted);
}

TServiceManager::TServiceManager() : zState(std::make_unique<TState>()) {}
TServiceManager::TServiceManager(TServiceManager&&) noexcept = default;
TServiceManager& TServiceManager::operator=(TServiceManager&&) noexcept = default;
TServiceManager::~TServiceManager() = default;

std::optional<TServiceManager> TServiceManager::Open(const std::string& machine, uint32_t access) {
  TServiceManager m;
  m.zState->Machine = Widen(machine);
  if (!machine.empty() && !MachineResolves(m.zState->Machine)) return std::nullopt;
  // A null machine name makes OpenSCManagerW act on this machine.
  m.zState->Handle.reset(OpenSCManagerW(machine.empty() ? nullptr : m.zState->Machine.c_str(), nullptr, access));
  if (!m.zState->Handle) return std::nullopt;
  return m;
}

std::optional<TService> TServiceManager::OpenByName(const std::string& name, uint32_t access) {
  auto s = std::make_unique<TService::TState>();
  s->Handle.reset(OpenServiceW(zState->Handle.get(), Widen(name).c_str(), access));
  if (!s->Handle) return std::nullopt;
  return TService(std::move(s));
}

std::optional<TService> TServiceManager::Create(const TNewService& service) {
  const std::wstring account = Widen(service.Account), password = Widen(service.Password);
  // A built-in account, or one the machine does not deny, passes; one it reports as unknown fails
  // with ERROR_INVALID_SERVICE_ACCOUNT before any service is made.
  if (!account.empty() && !IsBuiltInServiceAccount(account) && !AccountKnown(zState->Machine, account)) {
    SetLastError(ERROR_INVALID_SERVICE_ACCOUNT);
    return std::nullopt;
  }
  auto s = std::make_unique<TService::TState>();
  // The program path is quoted and Arguments follows it unchanged, so Arguments carries its own
  // leading space; an empty account or password passes null, leaving the service manager's
  // default.
  s->Handle.reset(CreateServiceW(zState->Handle.get(), Widen(service.Name).c_str(), Widen(service.DisplayName).c_str(),
                                 SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START,
                                 SERVICE_ERROR_NORMAL,
                                 Widen(QuoteServiceArgument(service.ProgramPath) + service.Arguments).c_str(), nullptr,
                                 nullptr, nullptr, account.empty() ? nullptr : account.c_str(),
                                 password.empty() ? nullptr : password.c_str()));
  if (!s->Handle) return std::nullopt;
  return TService(std::move(s));
}

}  // namespace platform
