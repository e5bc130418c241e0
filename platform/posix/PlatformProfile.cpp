#include "platform/PlatformProfile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string_view>
#include <thread>

#include "platform/PlatformProfileWait.h"

// Our own reading and writing of the Windows private-profile format, with the rules the Windows
// functions follow (as measured under Wine), so a settings file means the same on both targets
// and is rewritten to the same bytes. Files are UTF-8 on Linux; a UTF-8 or UTF-16LE byte-order
// mark found on reading is kept when the file is written back, and other bytes pass through as
// they are. Lines end in CRLF, as the Windows functions write them.
//
// Concurrency: a write locks the file itself exclusively (flock) for its whole read-modify-write
// and rewrites it in place; a read holds a shared lock, so it never sees a half-written file.
// Anyone who can open the file can lock it, so the wait for the lock is bounded (see the header).
// Writing in place rather than through a temporary file and a rename keeps what belongs to the
// file: its owner and mode (a settings file may be writable by the service's account in a folder
// that is not), hard and symbolic links, and a lock on the file itself that stays valid (after a
// rename, a writer waiting on the old file would lock a file nobody reads any more). No lock file
// is left beside it. What it gives up, a whole file after a crash in mid-write, the Windows
// functions do not give either; space for a longer file is reserved before the first byte changes.

namespace platform {

namespace {

// The Windows functions trim these, and only these: not NBSP, not other controls.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n'; }

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  return s;
}

std::string_view TrimBlanks(std::string_view s) {
  s = TrimLeft(s);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Names are C strings to the Windows functions: anything after a NUL does not exist.
std::string_view CText(std::string_view s) { return s.substr(0, s.find('\0')); }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

std::string_view StripQuotes(std::string_view s) {
  if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front()) return s.substr(1, s.size() - 2);
  return s;
}

// ---- the file's text: UTF-8 as it is, or decoded from UTF-16LE ----

enum class TEncoding { Plain, Utf8Bom, Utf16Le };

const std::string_view kUtf8Bom = "\xEF\xBB\xBF";
const std::string_view kUtf16LeBom = "\xFF\xFE";

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Lone surrogates become U+FFFD; an odd last byte is dropped.
std::string Utf16LeToUtf8(std::string_view b) {
  std::string out;
  out.reserve(b.size() / 2);
  auto unit = [&](size_t i) { return static_cast<char16_t>(static_cast<unsigned char>(b[i]) | static_cast<unsigned char>(b[i + 1]) << 8); };
  for (size_t i = 0; i + 1 < b.size(); i += 2) {
    char32_t u = unit(i);
    if (u >= 0xD800 && u < 0xDC00 && i + 3 < b.size() && unit(i + 2) >= 0xDC00 && unit(i + 2) < 0xE000) {
      u = 0x10000 + ((u - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
      i += 2;
    } else if (u >= 0xD800 && u < 0xE000) {
      u = 0xFFFD;
    }
    AppendUtf8(out, u);
  }
  return out;
}

// Malformed UTF-8 bytes become U+FFFD.
std::string Utf8ToUtf16Le(std::string_view s) {
  std::string out;
  out.reserve(s.size() * 2);
  auto put = [&](char32_t u) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  };
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    char32_t cp = len == 1 ? c : len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
    bool ok = len != 0 && i + len <= s.size();
    for (size_t k = 1; ok && k < len; ++k) {
      unsigned char t = static_cast<unsigned char>(s[i + k]);
      ok = (t & 0xC0) == 0x80;
      cp = (cp << 6) | (t & 0x3F);
    }
    static const char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (!ok || cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) {
      cp = 0xFFFD;
      len = 1;
    }
    i += len;
    if (cp >= 0x10000) {
      put(0xD800 + ((cp - 0x10000) >> 10));
      put(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      put(cp);
    }
  }
  return out;
}

// ---- the parsed file ----

struct TEntry {
  std::string Name;
  std::optional<std::string> Value;  // none: a line without "=" (kept, but it is no key)
  bool Comment = false;              // a ";" line: kept, never found, never listed
};

struct TSection {
  std::string Name;  // "" for the lines before the first header (and for a "[]" header)
  std::vector<TEntry> Entries;
};

struct TProfile {
  TEncoding Encoding = TEncoding::Plain;
  std::vector<TSection> Sections{TSection{}};

  TSection* FindSection(std::string_view name) {
    for (TSection& s : Sections)
      if (SameName(s.Name, name)) return &s;
    return nullptr;
  }
};

std::vector<TEntry>::iterator FindKey(TSection& s, std::string_view name) {
  for (auto it = s.Entries.begin(); it != s.Entries.end(); ++it)
    if (!it->Comment && SameName(it->Name, name)) return it;
  return s.Entries.end();
}

TEntry ParseEntry(std::string_view line) {
  TEntry e;
  e.Comment = line.front() == ';';
  size_t eq = line.find('=');
  if (eq == std::string_view::npos) {
    e.Name = line;
  } else {
    e.Name = TrimBlanks(line.substr(0, eq));
    e.Value = std::string(TrimBlanks(line.substr(eq + 1)));
  }
  return e;
}

TProfile Parse(std::string_view bytes) {
  TProfile p;
  std::string decoded;
  std::string_view text = bytes;
  if (bytes.starts_with(kUtf8Bom)) {
    p.Encoding = TEncoding::Utf8Bom;
    text.remove_prefix(kUtf8Bom.size());
  } else if (bytes.starts_with(kUtf16LeBom)) {
    p.Encoding = TEncoding::Utf16Le;
    decoded = Utf16LeToUtf8(bytes.substr(kUtf16LeBom.size()));
    text = decoded;
  }
  // CR, LF and CRLF all end a line; blank lines are dropped.
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = TrimBlanks(CText(text.substr(pos, end - pos)));
    pos = end + 1;
    if (line.empty()) continue;
    size_t close = line.rfind(']');
    if (line.front() == '[' && close != std::string_view::npos) {
      // The name runs to the last "]"; text after it is dropped. "[Broken" is no header but a
      // value-less line of the section before it.
      p.Sections.push_back(TSection{std::string(TrimBlanks(line.substr(1, close - 1))), {}});
    } else {
      p.Sections.back().Entries.push_back(ParseEntry(line));
    }
  }
  return p;
}

std::string Serialise(const TProfile& p) {
  std::string text;
  for (const TSection& s : p.Sections) {
    if (!s.Name.empty()) text += "[" + s.Name + "]\r\n";
    for (const TEntry& e : s.Entries) {
      text += e.Name;
      if (e.Value) text += "=" + *e.Value;
      text += "\r\n";
    }
  }
  switch (p.Encoding) {
    case TEncoding::Utf8Bom: return std::string(kUtf8Bom) + text;
    case TEncoding::Utf16Le: return std::string(kUtf16LeBom) + Utf8ToUtf16Le(text);
    case TEncoding::Plain: break;
  }
  return text;
}

// ---- the file on disk ----

class TFd {
 public:
  explicit TFd(int fd) : zFd(fd) {}
  ~TFd() {
    if (zFd >= 0) close(zFd);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int get() const { return zFd; }
  explicit operator bool() const { return zFd >= 0; }

 private:
  int zFd;
};

// Takes the file's lock, waiting for another holder as PlatformProfileWait says; after that the
// call goes on without it. False when the system refuses the lock.
bool Lock(int fd, int how, const std::string& fileName) {
  using namespace std::chrono;
  const auto until = steady_clock::now() + ProfileLockWait(fileName);
  // flock has no time-out: it is tried again, at once while an honest holder (a read or a
  // rewrite, well under a millisecond) is likely to let go, then less and less often.
  auto pause = microseconds(0);
  for (;;) {
    if (flock(fd, how | LOCK_NB) == 0) {
      ProfileLockWaitEnded(fileName, true);
      return true;
    }
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return false;
    if (steady_clock::now() >= until) {
      ProfileLockWaitEnded(fileName, false);
      return true;
    }
    if (pause.count() == 0) std::this_thread::yield();
    else std::this_thread::sleep_for(pause);
    pause = std::min(pause + pause + microseconds(1), microseconds(10000));
  }
}

bool ReadAll(int fd, std::string& bytes) {
  bytes.clear();
  char buf[65536];
  for (off_t at = 0;;) {
    ssize_t n = pread(fd, buf, sizeof buf, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    bytes.append(buf, static_cast<size_t>(n));
    at += n;
  }
}

bool WriteAll(int fd, const std::string& bytes, size_t oldSize) {
  if (bytes.size() > oldSize) {
    int rc = posix_fallocate(fd, static_cast<off_t>(oldSize), static_cast<off_t>(bytes.size() - oldSize));
    if (rc != 0 && rc != EOPNOTSUPP && rc != EINVAL) return false;
  }
  for (size_t done = 0; done < bytes.size();) {
    ssize_t n = pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return ftruncate(fd, static_cast<off_t>(bytes.size())) == 0;
}

// The file parsed under a shared lock; a file that cannot be opened reads as empty.
TProfile Load(const std::string& fileName) {
  TFd fd(open(fileName.c_str(), O_RDONLY | O_CLOEXEC));
  std::string bytes;
  if (!fd || !Lock(fd.get(), LOCK_SH, fileName) || !ReadAll(fd.get(), bytes)) return TProfile{};
  return Parse(bytes);
}

bool FolderExists(const std::string& fileName) {
  size_t slash = fileName.rfind('/');
  if (slash == std::string::npos) return true;
  struct stat st {};
  return stat(slash == 0 ? "/" : fileName.substr(0, slash).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Runs change(profile) on the file under an exclusive lock and writes the result back when it
// reports that it changed something.
template <typename TChange>
bool Modify(const std::string& fileName, bool create, TChange change) {
  TFd fd(open(fileName.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0666));
  if (!fd) return !create && errno == ENOENT && FolderExists(fileName);  // nothing to remove from a missing file
  std::string bytes;
  if (!Lock(fd.get(), LOCK_EX, fileName) || !ReadAll(fd.get(), bytes)) return false;
  TProfile p = Parse(bytes);
  if (!change(p)) return true;
  std::string out = Serialise(p);
  return out == bytes || WriteAll(fd.get(), out, bytes.size());
}

// Sets Key in Section to Value in the parsed file; false when it held that value already.
bool SetValue(TProfile& p, const std::string& section, const std::string& key, const std::string& value) {
  // New names and values lose their leading blanks only, as the Windows functions write them.
  std::string v(TrimLeft(CText(value)));
  TSection* s = p.FindSection(TrimBlanks(CText(section)));
  if (!s) s = &p.Sections.emplace_back(TSection{std::string(TrimLeft(CText(section))), {}});
  auto it = FindKey(*s, TrimBlanks(CText(key)));
  if (it == s->Entries.end()) {
    s->Entries.push_back(TEntry{std::string(TrimLeft(CText(key))), v, false});
  } else if (it->Value == v) {
    return false;  // the same value: the file is left as it is
  } else {
    it->Value = v;
  }
  return true;
}

// Whether Key stands in Section with a value.
bool HasValue(TProfile& p, const std::string& section, const std::string& key) {
  TSection* s = p.FindSection(TrimBlanks(CText(section)));
  if (!s) return false;
  auto it = FindKey(*s, TrimBlanks(CText(key)));
  return it != s->Entries.end() && it->Value;
}

}  // namespace

struct TProfileLockHold::TState {
  TFd Fd;
  bool Held = false;
};

TProfileLockHold::TProfileLockHold(const std::string& fileName)
    : zState(new TState{TFd(open(fileName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666))}) {
  zState->Held = zState->Fd && flock(zState->Fd.get(), LOCK_EX) == 0;
}
TProfileLockHold::~TProfileLockHold() = default;  // closing the file ends the hold
bool TProfileLockHold::Held() const { return zState->Held; }

std::string ProfileReadString(const std::string& fileName, const std::string& section, const std::string& key,
                              const std::string& def) {
  TProfile p = Load(fileName);
  if (TSection* s = p.FindSection(TrimBlanks(CText(section)))) {
    auto it = FindKey(*s, TrimBlanks(CText(key)));
    if (it != s->Entries.end() && it->Value) return std::string(StripQuotes(*it->Value));
  }
  // The default loses its trailing spaces (not tabs), though never its first character.
  std::string_view d = CText(def);
  while (d.size() > 1 && d.back() == ' ') d.remove_suffix(1);
  return std::string(StripQuotes(d));
}

std::vector<std::string> ProfileReadKeys(const std::string& fileName, const std::string& section) {
  TProfile p = Load(fileName);
  std::vector<std::string> keys;
  if (TSection* s = p.FindSection(TrimBlanks(CText(section))))
    for (const TEntry& e : s->Entries)
      if (!e.Comment && e.Value) keys.push_back(e.Name);
  return keys;
}

std::vector<std::string> ProfileReadSections(const std::string& fileName) {
  TProfile p = Load(fileName);
  std::vector<std::string> names;
  for (const TSection& s : p.Sections)
    if (!s.Name.empty()) names.push_back(s.Name);
  return names;
}

bool ProfileWriteString(const std::string& fileName, const std::string& section, const std::string& key,
                        const std::string& value) {
  // A key written as a ";" line would be a comment here: it could never be read back.
  if (TrimBlanks(CText(key)).starts_with(';')) return false;
  return Modify(fileName, true, [&](TProfile& p) { return SetValue(p, section, key, value); });
}

bool ProfileWriteStringIfAbsent(const std::string& fileName, const std::string& section, const std::string& key,
                                const std::string& value) {
  TProfile now = Load(fileName);
  if (HasValue(now, section, key)) return true;  // no write, so no need to be allowed one
  if (TrimBlanks(CText(key)).starts_with(';')) return false;
  // Looked at again under the write lock: another process may have written it since.
  return Modify(fileName, true, [&](TProfile& p) { return !HasValue(p, section, key) && SetValue(p, section, key, value); });
}

bool ProfileDeleteKey(const std::string& fileName, const std::string& section, const std::string& key) {
  return Modify(fileName, false, [&](TProfile& p) {
    TSection* s = p.FindSection(TrimBlanks(CText(section)));
    if (!s) return false;
    auto it = FindKey(*s, TrimBlanks(CText(key)));
    if (it == s->Entries.end()) return false;
    s->Entries.erase(it);
    return true;
  });
}

bool ProfileDeleteSection(const std::string& fileName, const std::string& section) {
  return Modify(fileName, false, [&](TProfile& p) {
    TSection* s = p.FindSection(TrimBlanks(CText(section)));
    if (!s) return false;
    p.Sections.erase(p.Sections.begin() + (s - p.Sections.data()));
    return true;
  });
}

}  // namespace platform
