#include "platform/PlatformFiles.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <memory>
#include <random>

#include "platform/PlatformErrors.h"

namespace platform {

namespace {

TLocalTime LocalOf(const timespec& ts) {
  tm t{};
  localtime_r(&ts.tv_sec, &t);
  return TLocalTime{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                    static_cast<int>(ts.tv_nsec / 1000000)};
}

}  // namespace

std::optional<TLocalTime> FileLastWriteLocal(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  return LocalOf(st.st_mtim);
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

char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// "*" and "?" over the whole name, letters A-Z ignoring case, as a Windows directory search
// matches long names. The last "*" seen is the one place to resume from, so the match is
// linear in practice and never recursive.
bool MatchesWildcards(std::string_view pattern, std::string_view name) {
  size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || FoldAscii(pattern[p]) == FoldAscii(name[n]))) {
      ++p;
      ++n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// A name without a dot also matches as if it ended in one, so "*.*" takes every name and "*."
// the names without an extension, as on Windows.
bool NameMatches(const std::string& pattern, const std::string& name) {
  return MatchesWildcards(pattern, name) ||
         (name.find('.') == std::string::npos && MatchesWildcards(pattern, name + "."));
}

// The entry's facts; a link is described by what it points to, a dangling one by itself.
std::optional<TFolderEntry> Describe(const std::string& path, const std::string& name) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 && lstat(path.c_str(), &st) != 0) return std::nullopt;
  TFolderEntry e;
  e.Name = name;
  e.Directory = S_ISDIR(st.st_mode);
  e.Size = e.Directory ? 0 : static_cast<int64_t>(st.st_size);
  e.LastWrite = LocalOf(st.st_mtim);
  return e;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Reads the folder's entries that match, stopping after the first when asked.
bool Search(const std::string& folder, const std::string& pattern, bool firstOnly, std::vector<TFolderEntry>& out) {
  std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(folder.empty() ? "." : folder.c_str()), closedir);
  if (!d) return false;
  while (dirent* e = readdir(d.get())) {
    std::string name = e->d_name;
    if (name == "." || name == ".." || !NameMatches(pattern, name)) continue;
    // An entry removed between the listing and the look-up is left out.
    if (auto entry = Describe(JoinPath(folder, name), name)) {
      out.push_back(std::move(*entry));
      if (firstOnly) break;
    }
  }
  return true;
}

}  // namespace

bool ListFolder(const std::string& folder, const std::string& pattern, std::vector<TFolderEntry>& entries) {
  entries.clear();
  return Search(folder, pattern, false, entries);
}

std::optional<TFolderEntry> FindFirstEntry(const std::string& pattern) {
  if (pattern.empty()) return std::nullopt;
  auto slash = pattern.find_last_of('/');
  std::string folder = slash == std::string::npos ? "." : pattern.substr(0, slash == 0 ? 1 : slash);
  std::string name = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
  if (name.empty()) return std::nullopt;
  if (name.find_first_of("*?") == std::string::npos) return Describe(pattern, name);
  std::vector<TFolderEntry> found;
  Search(folder, name, true, found);
  if (found.empty()) return std::nullopt;
  return found.front();
}

std::optional<int64_t> FirstMatchSize(const std::string& pattern) {
  auto e = FindFirstEntry(pattern);
  if (!e) return std::nullopt;
  return e->Size;
}

bool FolderExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

// A file descriptor closed on every path.
class TFd {
 public:
  explicit TFd(int fd) : fd_(fd) {}
  ~TFd() { Close(); }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int get() const { return fd_; }
  bool Close() {
    if (fd_ < 0) return true;
    int r = close(fd_);
    fd_ = -1;
    return r == 0;
  }

 private:
  int fd_;
};

std::string Failure(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + OSErrorText(LastOSError());
}

}  // namespace

bool WriteFileReplacing(const std::string& path, std::string_view bytes, std::string& error) {
  error.clear();
  auto slash = path.find_last_of('/');
  std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  // A dotted name keeps the half-written file out of folder inventories, which skip such names.
  std::random_device random;
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = JoinPath(folder, ".~lv" + std::to_string(getpid()) + "-" + std::to_string(random()) + ".tmp");
    fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    error = Failure("Cannot create a file in", folder);
    return false;
  }
  TFd file(fd);
  bool ok = true;
  for (size_t done = 0; ok && done < bytes.size();) {
    ssize_t n = write(file.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      error = Failure("Cannot write", temp);
    } else {
      done += static_cast<size_t>(n);
    }
  }
  if (ok && fsync(file.get()) != 0) {
    ok = false;
    error = Failure("Cannot write", temp);
  }
  if (!file.Close() && ok) {
    ok = false;
    error = Failure("Cannot write", temp);
  }
  if (ok && rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    error = Failure("Cannot replace", path);
  }
  if (!ok) unlink(temp.c_str());
  return ok;
}

bool RemoveFile(const std::string& path) { return unlink(path.c_str()) == 0; }

std::string UniversalPath(const std::string& path) { return path; }

}  // namespace platform
