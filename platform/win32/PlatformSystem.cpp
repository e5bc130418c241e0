/*
 * Wraps Win32 queries about the machine, the signed-in user and the running process, plus reading
 * and setting environment variables. Each function stands alone and shares no state with the
 * others; on failure the readers give an empty, absent or default value rather than an error,
 * while SetEnvVar returns false.
 */
#include "platform/PlatformSystem.h"

#include "platform/win32/WinHeaders.h"

#include <iphlpapi.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdlib>
#include <memory>

namespace platform {

using win32::Narrow;
using win32::THandle;

std::string KnownFolderPath(TKnownFolder folder) {
  // Any folder other than the two checked below falls back to Program Files.
  const KNOWNFOLDERID* id = &FOLDERID_ProgramFiles;
  if (folder == TKnownFolder::CommonAppData) id = &FOLDERID_ProgramData;
  if (folder == TKnownFolder::RoamingAppData) id = &FOLDERID_RoamingAppData;
  PWSTR path = nullptr;
  std::string out;
  if (SUCCEEDED(SHGetKnownFolderPath(*id, 0, nullptr, &path)) && path) out = Narrow(path);
  // CoTaskMemFree accepts null, so the path is released whether or not the look-up succeeded.
  CoTaskMemFree(path);
  while (!out.empty() && out.back() == '\\') out.pop_back();
  return out;
}

std::optional<std::string> CurrentUserName() {
  wchar_t buf[256];
  DWORD n = 256;  // room for 255 characters and the terminating null
  if (!GetUserNameW(buf, &n) || n == 0) return std::nullopt;
  // On success n counts the null too: a user named "svc" gives n of 4 and a view of 3 characters.
  return Narrow(std::wstring_view(buf, n - 1));
}

TTokenElevation QueryTokenElevation() {
  TTokenElevation e;
  HANDLE raw = nullptr;
  // If the token cannot be opened, TokenOpened stays false and the other fields keep the values
  // TTokenElevation starts with.
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return e;
  THandle token(raw);
  e.TokenOpened = true;
  TOKEN_ELEVATION_TYPE type;
  DWORD len = 0;
  // Each query stands alone: a failure leaves its field as it was while the other may still be
  // filled.
  if (GetTokenInformation(token.get(), TokenElevationType, &type, sizeof type, &len)) e.Type = static_cast<uint32_t>(type);
  TOKEN_ELEVATION elevation;
  if (GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &len))
    e.Elevated = elevation.TokenIsElevated != 0;
  return e;
}

uint16_t ProcessorArchitecture() {
  SYSTEM_INFO si;
  GetSystemInfo(&si);
  return si.wProcessorArchitecture;
}

uint32_t ProcessorCount() {
  SYSTEM_INFO si;
  GetSystemInfo(&si);
  return si.dwNumberOfProcessors;
}

TOSVersion OSVersion() {
  // RtlGetVersion reports the real version; GetVersionEx lies to programs without a manifest.
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  TOSVersion v;
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  auto fn = ntdll ? reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
                  : nullptr;
  // RtlGetVersion returns 0 on success; any other status leaves the default-constructed version.
  if (fn && fn(&info) == 0) v = {info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber};
  return v;
}

std::vector<std::string> IPv4Addresses() {
  std::vector<std::string> out;
  // On overflow GetAdaptersAddresses writes the size it needs into size, so each retry allocates
  // that much; up to four tries allow for the list growing between calls.
  ULONG size = 16384;
  std::unique_ptr<unsigned char[]> buf;
  ULONG r = ERROR_BUFFER_OVERFLOW;
  for (int attempt = 0; attempt < 4 && r == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buf.reset(new unsigned char[size]);
    r = GetAdaptersAddresses(AF_INET, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
                             nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.get()), &size);
  }
  if (r != NO_ERROR) return out;
  for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.get()); a; a = a->Next)
    for (IP_ADAPTER_UNICAST_ADDRESS* u = a->FirstUnicastAddress; u; u = u->Next) {
      if (!u->Address.lpSockaddr || u->Address.lpSockaddr->sa_family != AF_INET) continue;
      const auto* sin = reinterpret_cast<const sockaddr_in*>(u->Address.lpSockaddr);
      // sin_addr is in network order, so its bytes in memory order read as the dotted quad: bytes
      // 192, 168, 1, 5 give 192.168.1.5.
      const unsigned char* b = reinterpret_cast<const unsigned char*>(&sin->sin_addr);
      out.push_back(std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
                    std::to_string(b[3]));
    }
  return out;
}

std::string OwnExecutablePath() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    if (n < buf.size()) return Narrow(std::wstring_view(buf.data(), n));
    // A result equal to the buffer size means the path was cut, so the buffer doubles (260, 520,
    // 1040, ...) and the call repeats.
    buf.resize(buf.size() * 2);
  }
}

std::vector<std::string> ProgramArguments() {
  std::vector<std::string> args;
  int n = 0;
  // Element 0 is the program path as written on the command line, not a resolved path.
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &n);
  if (!argv) return args;
  for (int i = 0; i < n; ++i) args.push_back(Narrow(argv[i]));
  LocalFree(argv);
  return args;
}

bool IsConsoleProgram() {
  // The PE header of the running image says which subsystem it was linked for.
  auto* base = reinterpret_cast<const unsigned char*>(GetModuleHandleW(nullptr));
  auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  return nt->OptionalHeader.Subsystem == IMAGE_SUBSYSTEM_WINDOWS_CUI;
}

uint32_t CurrentProcessId() { return GetCurrentProcessId(); }

bool SetEnvVar(const std::string& name, const std::string& value) {
  // Both the C runtime's copy (getenv) and the process environment (children) change.
  std::wstring n = win32::Widen(name), v = win32::Widen(value);
  _wputenv_s(n.c_str(), v.c_str());
  // An empty value deletes the variable in both places: _wputenv_s removes it for an empty value,
  // and a null value removes it here.
  return SetEnvironmentVariableW(n.c_str(), value.empty() ? nullptr : v.c_str()) != 0;
}

std::string GetEnvVar(const std::string& name) {
  wchar_t buf[32768];
  DWORD n = GetEnvironmentVariableW(win32::Widen(name).c_str(), buf, 32768);
  // The buffer fits the largest value of 32767 characters plus the null; n of 0 means unset or
  // empty, and n at or above the size would be the length needed, so both give an empty string.
  return n > 0 && n < 32768 ? Narrow(std::wstring_view(buf, n)) : std::string();
}

char PathDelimiter() { return '\\'; }

}  // namespace platform
