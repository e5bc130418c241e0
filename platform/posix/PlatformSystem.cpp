/*
 * Answers questions about the host from environment variables, the password database, uname,
 * getifaddrs and /proc. The functions share no state, and the folder, architecture and version
 * queries return fallbacks instead of failing.
 */
#include "platform/PlatformSystem.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>

namespace platform {

namespace {
// An unset variable and an empty one both give an empty string.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// A lone root is kept: "/opt//" becomes "/opt", while "/" stays "/".
std::string StripTrailingSlashes(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}
}  // namespace

std::string KnownFolderPath(TKnownFolder folder) {
  switch (folder) {
    case TKnownFolder::ProgramFiles: {
      // A set variable overrides the default, e.g. PROGRAMFILES="/srv/" gives "/srv".
      std::string v = Env("PROGRAMFILES");
      return StripTrailingSlashes(v.empty() ? "/opt" : v);
    }
    case TKnownFolder::CommonAppData: {
      std::string v = Env("PROGRAMDATA");
      return StripTrailingSlashes(v.empty() ? "/var/lib" : v);
    }
    case TKnownFolder::RoamingAppData: {
      std::string v = Env("APPDATA");
      if (!v.empty()) return StripTrailingSlashes(v);
      // The lookup goes from APPDATA to HOME, then to the password entry's home directory; with
      // none, the result is empty. HOME="/home/u/" gives "/home/u/.config".
      std::string home = Env("HOME");
      if (home.empty()) {
        if (passwd* pw = getpwuid(geteuid())) home = pw->pw_dir ? pw->pw_dir : "";
      }
      return home.empty() ? std::string() : StripTrailingSlashes(home) + "/.config";
    }
  }
  return {};
}

std::optional<std::string> CurrentUserName() {
  passwd pw{};
  passwd* result = nullptr;
  char buf[4096];
  // A null result means the user has no entry; a nonzero return covers errors such as a buffer too
  // small for the entry.
  if (getpwuid_r(geteuid(), &pw, buf, sizeof buf, &result) != 0 || !result || !result->pw_name) return std::nullopt;
  return std::string(result->pw_name);
}

TTokenElevation QueryTokenElevation() {
  // The administrator on Linux is the effective user 0; there is no elevation type.
  TTokenElevation e;
  e.TokenOpened = true;
  e.Elevated = geteuid() == 0;
  return e;
}

uint16_t ProcessorArchitecture() {
  utsname u{};
  // 0xFFFF is returned both when uname fails and for a machine name not matched below.
  if (uname(&u) != 0) return 0xFFFF;
  std::string m = u.machine;
  if (m == "x86_64" || m == "amd64") return 9;
  // This matches names of four characters: 'i', any one character, then "86", such as "i386" or
  // "i686".
  if (m.size() == 4 && m[0] == 'i' && m.substr(2) == "86") return 0;
  // The 64-bit ARM names are tested before the "arm" prefix, which would otherwise also catch
  // "arm64".
  if (m == "aarch64" || m == "arm64") return 12;
  if (m.rfind("arm", 0) == 0) return 5;
  if (m == "ia64") return 6;
  return 0xFFFF;
}

uint32_t ProcessorCount() {
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf returns -1 on failure; the thread library's count is then used, never less than 1.
  return n > 0 ? static_cast<uint32_t>(n) : std::max(1u, std::thread::hardware_concurrency());
}

TOSVersion OSVersion() {
  // The kernel release "6.1.0-13-amd64" gives 6, 1 and 0.
  TOSVersion v;
  utsname u{};
  if (uname(&u) != 0) return v;
  uint32_t* parts[3] = {&v.Major, &v.Minor, &v.Build};
  const char* p = u.release;
  // Parsing stops at the first non-digit or missing dot, so "5.15" sets only Major and Minor and
  // leaves Build as initialized.
  for (int i = 0; i < 3 && *p; ++i) {
    char* end = nullptr;
    unsigned long n = std::strtoul(p, &end, 10);
    if (end == p) break;
    *parts[i] = static_cast<uint32_t>(n);
    p = end;
    if (*p != '.') break;
    ++p;
  }
  return v;
}

std::vector<std::string> IPv4Addresses() {
  std::vector<std::string> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  // The unique_ptr frees the list on every return path.
  std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> owner(list, freeifaddrs);
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    // Entries without an address are skipped, as are non-IPv4 families.
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    char buf[INET_ADDRSTRLEN];
    const auto* sin = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
    if (inet_ntop(AF_INET, &sin->sin_addr, buf, sizeof buf)) out.emplace_back(buf);
  }
  return out;
}

std::string OwnExecutablePath() {
  char buf[4096];
  // readlink does not append a terminator, so the length n builds the string; a failure gives an
  // empty path.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

std::vector<std::string> ProgramArguments() {
  // /proc/self/cmdline holds the arguments as the kernel received them, each ended by a NUL.
  std::vector<std::string> args;
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string arg;
  while (std::getline(in, arg, '\0')) args.push_back(arg);
  return args;
}

// Every program of this system on Linux runs from a terminal or a service manager.
bool IsConsoleProgram() { return true; }

uint32_t CurrentProcessId() { return static_cast<uint32_t>(getpid()); }

bool SetEnvVar(const std::string& name, const std::string& value) {
  // An empty value unsets the variable, so a variable cannot be set to an empty string here.
  return value.empty() ? unsetenv(name.c_str()) == 0 : setenv(name.c_str(), value.c_str(), 1) == 0;
}

std::string GetEnvVar(const std::string& name) { return Env(name.c_str()); }

char PathDelimiter() { return '/'; }

}  // namespace platform
