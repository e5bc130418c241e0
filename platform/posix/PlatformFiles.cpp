#include "platform/PlatformFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <time.h>

#include <memory>

namespace platform {

std::optional<TLocalTime> FileLastWriteLocal(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  tm t{};
  localtime_r(&st.st_mtim.tv_sec, &t);
  return TLocalTime{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                    static_cast<int>(st.st_mtim.tv_nsec / 1000000)};
}

bool SetFileLastWriteLocal(const std::string& path, const TLocalTime& when) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  tm t{};
  t.tm_year = when.Year - 1900;
  t.tm_mon = when.Month - 1;
  t.tm_mday = when.Day;
  t.tm_hour = when.Hour;
  t.tm_min = when.Minute;
  t.tm_sec = when.Second;
  t.tm_isdst = -1;  // let the zone rules of that date decide
  time_t secs = mktime(&t);
  if (secs == static_cast<time_t>(-1)) return false;
  timespec times[2];
  times[0] = st.st_atim;  // keep the access time
  times[1].tv_sec = secs;
  times[1].tv_nsec = static_cast<long>(when.Millisecond) * 1000000L;
  return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

namespace {
bool HasWildcards(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

std::optional<int64_t> EntrySize(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return std::nullopt;
  return S_ISDIR(st.st_mode) ? 0 : static_cast<int64_t>(st.st_size);
}
}  // namespace

std::optional<int64_t> FirstMatchSize(const std::string& pattern) {
  if (pattern.empty()) return std::nullopt;
  auto slash = pattern.find_last_of('/');
  std::string dir = slash == std::string::npos ? "." : pattern.substr(0, slash == 0 ? 1 : slash);
  std::string name = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
  if (name.empty()) return std::nullopt;
  if (!HasWildcards(name)) return EntrySize(pattern);

  std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(dir.c_str()), closedir);
  if (!d) return std::nullopt;
  while (dirent* e = readdir(d.get())) {
    std::string entry = e->d_name;
    if (entry == "." || entry == "..") continue;
    if (fnmatch(name.c_str(), entry.c_str(), FNM_PERIOD) == 0) {
      if (auto size = EntrySize(dir + "/" + entry)) return size;
    }
  }
  return std::nullopt;
}

std::string UniversalPath(const std::string& path) { return path; }

}  // namespace platform
