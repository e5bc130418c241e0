#pragma once
// Helpers shared by the unit tests: a temporary folder per test, the real data files, the target
// built for, and child processes for cross-process tests.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testutil {

// A fresh folder, removed with everything in it when the object goes.
class TTempDir {
 public:
  TTempDir();
  ~TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;
  const std::filesystem::path& Path() const { return zPath; }
  // A path inside the folder, as the UTF-8 text the units take.
  std::string File(const std::string& name) const;

 private:
  std::filesystem::path zPath;
};

std::string DataFile(const std::string& name);  // tests/data/<name>
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
std::string Utf8(const std::filesystem::path& p);

// The target the tests were built for. A case whose result differs by target says so, and why,
// in its own table row.
inline constexpr bool kOnWindows = LV_TEST_ON_WINDOWS != 0;

// Cross-process tests run their own test program again in a child role, registered by a static
// TChildRole and chosen by the hidden flag --lv-child=<role>.
using TChildMain = int (*)(const std::vector<std::string>& args);
struct TChildRole {
  TChildRole(const char* role, TChildMain main);
};
// Starts this program as the child `role` with args (no blanks or quotes in them), waits for it
// and gives its exit status: 0 is success.
int RunChild(const std::string& role, const std::vector<std::string>& args);
// For main: the child's exit status when the command line names a child role.
std::optional<int> RunChildRole(int argc, char** argv);

}  // namespace testutil

namespace testutil {

// Linux: a stand-in for systemctl, written as "systemctl" into dir (put dir first on PATH). It
// records each call (without the global options) as a line of dir/calls.log, answers "show"
// from the unit files in LV8_SYSTEMD_UNIT_DIR and keeps each unit's state in dir/state-<unit>.
// A file dir/fail-<verb> makes that verb fail with the file's text on stderr. With a file
// dir/run-<unit> (first line: a notify socket path, second: the file where a listener writes
// what it receives), "start" runs the unit's ExecStart as systemd would, with INVOCATION_ID and
// NOTIFY_SOCKET set, and waits for READY=1; "stop" sends SIGTERM and waits for the process.
std::string WriteSystemctlStandIn(const std::string& dir);

}  // namespace testutil
