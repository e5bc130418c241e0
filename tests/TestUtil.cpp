/*
 * Test helpers: unique temporary folders, UTF-8 path text for plain file reads and writes, and a
 * registry of child roles that lets a test rerun its own program as a subprocess. A shell script
 * stands in for systemctl in service tests. RunChildRole must run at the start of main. It records
 * the absolute path that RunChild needs and dispatches to a role registered by a static TChildRole
 * when --lv-child= appears.
 */
#include "tests/TestUtil.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>

namespace testutil {

namespace fs = std::filesystem;

// Copies the char8_t units byte for byte, so the text is UTF-8 on every platform rather than the
// native narrow encoding.
std::string Utf8(const fs::path& p) {
  std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

TTempDir::TTempDir() {
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path p = fs::temp_directory_path() /
                 ("lvtest-" + std::to_string(rd()) + "-" + std::to_string(stamp) + "-" + std::to_string(counter++));
    std::error_code ec;
    if (fs::create_directory(p, ec)) {
      zPath = p;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TTempDir::~TTempDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing when removal fails.
  fs::remove_all(zPath, ec);
}

// Builds the path from the name's UTF-8 bytes, so non-ASCII names stay intact.
std::string TTempDir::File(const std::string& name) const { return Utf8(zPath / fs::path(std::u8string(name.begin(), name.end()))); }

std::string DataFile(const std::string& name) { return std::string(LV_TEST_DATA_DIR) + "/" + name; }

std::string ReadFile(const std::string& path) {
  std::ifstream in(fs::path(std::u8string(path.begin(), path.end())), std::ios::binary);
  std::ostringstream s;
  // A file that did not open leaves the result empty.
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(fs::path(std::u8string(path.begin(), path.end())), std::ios::binary | std::ios::trunc);
  out << bytes;
}

namespace {
std::map<std::string, TChildMain>& ChildRoles() {
  // Function-local statics exist before the static TChildRole constructors in test files run,
  // whatever their initialisation order.
  static std::map<std::string, TChildMain> roles;
  return roles;
}
std::string& SelfPath() {
  static std::string path;
  return path;
}
const char kChildFlag[] = "--lv-child=";
}  // namespace

TChildRole::TChildRole(const char* role, TChildMain main) { ChildRoles()[role] = main; }

int RunChild(const std::string& role, const std::vector<std::string>& args) {
  if (SelfPath().empty()) throw std::runtime_error("RunChild: the test program's path is unknown");
  // For role "writer" with args {"a","b"} this gives "<path>" --lv-child=writer a b; the arguments
  // themselves are not quoted.
  std::string cmd = "\"" + SelfPath() + "\" " + kChildFlag + role;
  for (const std::string& a : args) cmd += " " + a;
  // cmd.exe /c drops the first and the last quote of a line that starts with one.
  if (kOnWindows) cmd = "\"" + cmd + "\"";
  return std::system(cmd.c_str());
}

std::optional<int> RunChildRole(int argc, char** argv) {
  // Records the path even when no role is named, so tests can start children later.
  if (argc > 0) SelfPath() = Utf8(fs::absolute(fs::path(argv[0])));
  for (int i = 1; i < argc; ++i) {
    // sizeof kChildFlag - 1 is the flag's 11 characters without the terminator, so the role name
    // starts right after them.
    if (std::strncmp(argv[i], kChildFlag, sizeof kChildFlag - 1) != 0) continue;
    auto it = ChildRoles().find(argv[i] + sizeof kChildFlag - 1);
    if (it == ChildRoles().end()) return 2;
    // Only the arguments after the first matching flag reach the role's main; an unknown role
    // exits with 2 above.
    return it->second(std::vector<std::string>(argv + i + 1, argv + argc));
  }
  return std::nullopt;
}

}  // namespace testutil

namespace testutil {

namespace {
// In the script, start polls for READY=1 at most 200 times, 0.1 s apart, and stop waits up to 300
// such steps. The alive check counts a zombie, whose stat state is Z, as dead.
const char kSystemctlStandIn[] = R"SH(#!/bin/sh
# A stand-in for systemctl: records every call and keeps the units' states in its own folder.
here=$(cd "$(dirname "$0")" && pwd)
units=${LV8_SYSTEMD_UNIT_DIR:?}
args=
for a in "$@"; do
  case $a in --no-pager|--no-ask-password|--quiet) ;; *) args="$args${args:+ }$a" ;; esac
done
echo "$args" >> "$here/calls.log"
set -- $args
verb=$1
shift
if [ -f "$here/fail-$verb" ]; then cat "$here/fail-$verb" >&2; exit 1; fi
unit=
for a in "$@"; do case $a in --*) ;; *) unit=$a ;; esac; done
alive() { [ -d "/proc/$1" ] && ! grep -q '^[^)]*) Z' "/proc/$1/stat" 2>/dev/null; }
case $verb in
  daemon-reload) ;;
  enable)
    [ -f "$units/$unit" ] || { echo "Failed to enable unit: Unit file $unit does not exist." >&2; exit 1; }
    touch "$here/enabled-$unit" ;;
  disable) rm -f "$here/enabled-$unit" ;;
  show)
    if [ -f "$units/$unit" ]; then
      echo LoadState=loaded
      echo "ActiveState=$(cat "$here/state-$unit" 2>/dev/null || echo inactive)"
      echo "User=$(sed -n 's/^User=//p' "$units/$unit")"
      echo "FragmentPath=$units/$unit"
      echo "InvocationID=$(cat "$here/invocation-$unit" 2>/dev/null)"
    else
      printf 'LoadState=not-found\nActiveState=inactive\nUser=\nFragmentPath=\nInvocationID=\n'
    fi ;;
  start)
    [ -f "$units/$unit" ] || { echo "Failed to start $unit: Unit $unit not found." >&2; exit 5; }
    if [ -f "$here/run-$unit" ]; then
      socket=$(sed -n 1p "$here/run-$unit")
      heard=$(sed -n 2p "$here/run-$unit")
      id=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
      echo "$id" > "$here/invocation-$unit"
      line=$(sed -n 's/^ExecStart=//p' "$units/$unit")
      echo activating > "$here/state-$unit"
      ( eval "set -- $line"; INVOCATION_ID=$id NOTIFY_SOCKET=$socket exec "$@" > "$here/output-$unit" 2>&1 ) &
      pid=$!
      echo $pid > "$here/pid-$unit"
      n=0
      until grep -q 'READY=1' "$heard" 2>/dev/null; do
        if ! alive $pid || [ $n -ge 200 ]; then
          echo failed > "$here/state-$unit"
          echo "Job for $unit failed." >&2
          exit 1
        fi
        n=$((n + 1))
        sleep 0.1
      done
    fi
    echo active > "$here/state-$unit" ;;
  stop)
    [ -f "$units/$unit" ] || { echo "Failed to stop $unit: Unit $unit not loaded." >&2; exit 5; }
    if [ -f "$here/pid-$unit" ]; then
      pid=$(cat "$here/pid-$unit")
      kill -TERM "$pid" 2>/dev/null
      n=0
      while alive "$pid" && [ $n -lt 300 ]; do n=$((n + 1)); sleep 0.1; done
      rm -f "$here/pid-$unit"
    fi
    echo inactive > "$here/state-$unit" ;;
  *) echo "systemctl stand-in: $verb is not handled" >&2; exit 1 ;;
esac
exit 0
)SH";
}  // namespace

std::string WriteSystemctlStandIn(const std::string& dir) {
  const std::string path = dir + "/systemctl";
  WriteFile(path, kSystemctlStandIn);
  // PATH lookup needs an executable file: the owner gets all rights, group and others read and
  // execute.
  fs::permissions(fs::path(std::u8string(path.begin(), path.end())), fs::perms::owner_all | fs::perms::group_read |
                                                                         fs::perms::group_exec | fs::perms::others_read |
                                                                         fs::perms::others_exec);
  return path;
}

}  // namespace testutil
