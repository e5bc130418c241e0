#include "platform/PlatformSharedMemory.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/PlatformErrors.h"
#include "platform/posix/PosixCommand.h"

namespace platform {

// A block is a file in a memory-backed folder (/dev/shm, as shm_open uses), or a symbolic link
// there to the backing file given at creation. The creator holds a shared lock on it for as
// long as it lives; the kernel drops that lock when the process ends in any way, so a block
// whose lock nobody holds is left over from a dead creator and counts as absent.
//
// The shared folder is writable by every account, so what is found there is not trusted: a
// symbolic link is followed only to a regular file of the link's own owner (what a creator with
// a backing file makes), and the clean-up of a leftover removes a link's target only when link
// and target are this account's own. An engine that systemd starts has a folder of its own
// (RuntimeDirectory=, under /run, writable by its account alone) and keeps its block there,
// where nobody else can plant or squat the name; controllers look there first.
struct TSharedBlock::TState {
  int Fd = -1;
  size_t Size = 0;
  bool Creator = false;
  std::string NamePath;     // the entry controllers find by name
  std::string BackingPath;  // the file given at creation, when there is one
  dev_t EntryDev = 0;       // the name entry as the creator made it, so that only that is removed
  ino_t EntryIno = 0;
};

namespace {

std::string SharedFolder() {
  // LV8_SHM_DIR lets tests keep their blocks apart from a real engine on the same machine.
  if (const char* d = std::getenv("LV8_SHM_DIR"); d && *d) return d;
  struct stat st {};
  return stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm" : "/tmp";
}

// A real folder (no link to one) that no account but its owner may write.
bool OwnerOnlyFolder(const std::string& path, uid_t& owner) {
  struct stat st {};
  if (path.empty() || lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return false;
  owner = st.st_uid;
  return true;
}

// The folder systemd made for this process's service (the first of RUNTIME_DIRECTORY), when it
// belongs to this account and nobody else can write it; empty otherwise.
std::string OwnServiceFolder() {
  const char* d = std::getenv("RUNTIME_DIRECTORY");
  if (!d || !*d) return {};
  std::string path(d);
  path = path.substr(0, path.find(':'));
  uid_t owner = 0;
  return OwnerOnlyFolder(path, owner) && owner == geteuid() ? path : std::string();
}

// Where a service engine of the block's name keeps it: /run/<name> (LV8_RUN_DIR in place of
// /run for tests), when that is a folder only its owner can write.
std::string ServiceFolderOf(const std::string& name) {
  const char* root = std::getenv("LV8_RUN_DIR");
  std::string path = std::string(root && *root ? root : "/run") + "/" + name;
  uid_t owner = 0;
  return OwnerOnlyFolder(path, owner) ? path : std::string();
}

bool ValidName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool CreatorAlive(int fd) {
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
    flock(fd, LOCK_UN);
    return false;
  }
  return errno == EWOULDBLOCK;
}

// What a name entry leads to: the entry itself and, for a symbolic link, the file it names.
struct TEntry {
  std::string Path;
  struct stat Stat {};
  std::string Target;  // empty unless the entry is a link
  struct stat TargetStat {};
  bool TargetExists = false;
};

// Removes a block whose creator is gone: the name entry, if it is still the one examined, and
// a link's target only when link and target are this account's own and the target is a
// regular file (a backing file this account made). Anything else a link names is left alone.
void RemoveLeftover(const TEntry& e) {
  struct stat now {};
  if (lstat(e.Path.c_str(), &now) != 0 || !SameFile(now, e.Stat)) return;
  unlink(e.Path.c_str());
  if (e.Target.empty() || !e.TargetExists) return;
  const uid_t me = geteuid();
  if (e.Stat.st_uid != me || e.TargetStat.st_uid != me || !S_ISREG(e.TargetStat.st_mode)) return;
  if (lstat(e.Target.c_str(), &now) == 0 && SameFile(now, e.TargetStat)) unlink(e.Target.c_str());
}

void Refuse(const std::string& what) { SetLastOSError(EPERM, what); }

// Opens the block under namePath without following anything a stranger could have planted.
// With trustedOnly, entries of accounts other than root and this one are not looked at at all.
TSharedBlock::TOpenResult OpenEntry(const std::string& namePath, bool trustedOnly, int& fdOut) {
  using R = TSharedBlock::TOpenResult;
  TEntry e;
  e.Path = namePath;
  if (lstat(namePath.c_str(), &e.Stat) != 0) return errno == ENOENT ? R::NotFound : R::Failed;
  if (trustedOnly && e.Stat.st_uid != 0 && e.Stat.st_uid != geteuid()) return R::NotFound;

  std::string file = namePath;
  const struct stat* expected = &e.Stat;
  if (S_ISLNK(e.Stat.st_mode)) {
    char buf[4096];
    ssize_t n = readlink(namePath.c_str(), buf, sizeof buf - 1);
    if (n <= 0) return errno == ENOENT ? R::NotFound : R::Failed;
    e.Target.assign(buf, static_cast<size_t>(n));
    if (e.Target[0] != '/') e.Target = namePath.substr(0, namePath.rfind('/') + 1) + e.Target;
    e.TargetExists = lstat(e.Target.c_str(), &e.TargetStat) == 0;
    if (!e.TargetExists && errno != ENOENT) return R::Failed;
    if (!e.TargetExists) {  // a link whose file is gone
      RemoveLeftover(e);
      return R::NotFound;
    }
    if (!S_ISREG(e.TargetStat.st_mode) || e.TargetStat.st_uid != e.Stat.st_uid) {
      Refuse(namePath + " is a symbolic link to " + e.Target + ", which is no status block of the link's owner");
      return R::Failed;
    }
    file = e.Target;
    expected = &e.TargetStat;
  } else if (!S_ISREG(e.Stat.st_mode)) {
    Refuse(namePath + " is no status block");
    return R::Failed;
  }

  // No link is followed here, and nothing but a regular file is opened at all.
  int fd = open(file.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? R::NotFound : R::Failed;
  struct stat opened {};
  if (fstat(fd, &opened) != 0 || !SameFile(opened, *expected)) {
    close(fd);
    Refuse(file + " changed while it was opened");
    return R::Failed;
  }
  if (!CreatorAlive(fd)) {
    close(fd);
    RemoveLeftover(e);
    return R::NotFound;
  }
  fdOut = fd;
  return R::Opened;
}

}  // namespace

TSharedBlock::TSharedBlock() : zState(std::make_unique<TState>()) {}
TSharedBlock::TSharedBlock(TSharedBlock&&) noexcept = default;
TSharedBlock& TSharedBlock::operator=(TSharedBlock&& o) noexcept {
  if (this != &o) {
    Close();
    zState = std::move(o.zState);
    o.zState = std::make_unique<TState>();
  }
  return *this;
}
TSharedBlock::~TSharedBlock() { Close(); }

bool TSharedBlock::IsOpen() const { return zState && zState->Fd >= 0; }
size_t TSharedBlock::Size() const { return zState ? zState->Size : 0; }

void TSharedBlock::Close() {
  if (!zState || zState->Fd < 0) return;
  if (zState->Creator) {
    // Only the entry this creator made: a stranger's under the same name stays.
    struct stat now {};
    if (lstat(zState->NamePath.c_str(), &now) == 0 && now.st_dev == zState->EntryDev && now.st_ino == zState->EntryIno)
      unlink(zState->NamePath.c_str());
    if (!zState->BackingPath.empty()) unlink(zState->BackingPath.c_str());
  }
  close(zState->Fd);
  zState->Fd = -1;
}

std::optional<TSharedBlock> TSharedBlock::Create(const std::string& name, size_t size, const std::string& backingFile,
                                                 std::string& failedCall) {
  failedCall = "CreateFileMapping";
  if (!ValidName(name)) {
    errno = EINVAL;
    return std::nullopt;
  }
  {
    TSharedBlock existing;  // removes a leftover of a dead creator
    if (Open(name, size, existing) == TOpenResult::Opened) {
      errno = EEXIST;
      return std::nullopt;
    }
  }
  TSharedBlock block;
  TState& s = *block.zState;
  const std::string own = OwnServiceFolder();
  s.NamePath = (own.empty() ? SharedFolder() : own) + "/" + name;
  s.Size = size;

  // The lock is taken before the name appears, so nobody ever sees a live block unlocked.
  std::string file = s.NamePath + ".XXXXXX";
  int fd;
  if (backingFile.empty()) {
    fd = mkostemp(file.data(), O_CLOEXEC);
  } else {
    failedCall = "CreateFile";
    char* cwd = realpath(".", nullptr);
    file = backingFile[0] == '/' || !cwd ? backingFile : std::string(cwd) + "/" + backingFile;
    std::free(cwd);
    // Made anew: whatever had the name goes first, and a link planted there in between is
    // never followed.
    if (unlink(file.c_str()) != 0 && errno != ENOENT) return std::nullopt;
    fd = open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  }
  if (fd < 0) return std::nullopt;
  failedCall = "CreateFileMapping";
  auto fail = [&] {
    int e = errno;
    close(fd);
    unlink(file.c_str());
    errno = e;
    return std::nullopt;
  };
  fchmod(fd, 0666);  // any account may open it, as a null access list allows on Windows
  if (ftruncate(fd, static_cast<off_t>(size)) != 0 || flock(fd, LOCK_SH) != 0) return fail();
  if (backingFile.empty()) {
    if (link(file.c_str(), s.NamePath.c_str()) != 0) return fail();
    unlink(file.c_str());
  } else {
    if (symlink(file.c_str(), s.NamePath.c_str()) != 0) return fail();
    s.BackingPath = file;
  }
  struct stat entry {};
  if (lstat(s.NamePath.c_str(), &entry) == 0) {
    s.EntryDev = entry.st_dev;
    s.EntryIno = entry.st_ino;
  }
  s.Fd = fd;
  s.Creator = true;
  return block;
}

bool TSharedBlock::AlreadyExists(uint32_t osError) { return osError == EEXIST; }

TSharedBlock::TOpenResult TSharedBlock::Open(const std::string& name, size_t size, TSharedBlock& block) {
  if (!ValidName(name)) {
    errno = ENOENT;
    return TOpenResult::NotFound;
  }
  // A service engine's own folder first, then the one systemd keeps for the service of this
  // name, then the shared folder. A service engine does not let a stranger's block in the shared
  // folder stop it from starting: there it counts only root's blocks and its own account's.
  const std::string own = OwnServiceFolder();
  std::vector<std::pair<std::string, bool>> folders;
  if (!own.empty()) folders.emplace_back(own, false);
  if (std::string service = ServiceFolderOf(name); !service.empty() && service != own) folders.emplace_back(service, false);
  folders.emplace_back(SharedFolder(), !own.empty());
  for (const auto& [folder, trustedOnly] : folders) {
    const std::string namePath = folder + "/" + name;
    int fd = -1;
    TOpenResult r = OpenEntry(namePath, trustedOnly, fd);
    if (r == TOpenResult::NotFound) continue;
    if (r == TOpenResult::Failed) return r;
    block.Close();
    block.zState->Fd = fd;
    block.zState->Size = size;
    block.zState->Creator = false;
    block.zState->NamePath = namePath;
    return TOpenResult::Opened;
  }
  errno = ENOENT;
  return TOpenResult::NotFound;
}

void* TSharedBlock::MapView(bool write) {
  if (!IsOpen()) {
    errno = EBADF;
    return nullptr;
  }
  struct stat st {};
  if (fstat(zState->Fd, &st) != 0) return nullptr;
  if (static_cast<size_t>(st.st_size) < zState->Size) {  // mapping past its end would fault on access
    errno = EINVAL;
    return nullptr;
  }
  void* p = mmap(nullptr, zState->Size, write ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, zState->Fd, 0);
  return p == MAP_FAILED ? nullptr : p;
}

void TSharedBlock::UnmapView(void* view) {
  if (view) munmap(view, zState->Size);
}

bool TSharedBlock::OwnerAndGroup(const std::string& machine, TAccount& owner, TAccount& group,
                                 std::string& failedCall) {
  failedCall = "GetSecurityInfoProc";
  struct stat st {};
  if (!IsOpen()) {
    errno = EBADF;
    return false;
  }
  if (fstat(zState->Fd, &st) != 0) return false;
  failedCall = "LookupAccountSid";
  if (!posix::IsThisMachine(machine)) {
    SetLastOSError(EOPNOTSUPP, "the accounts of \"" + machine + "\" cannot be looked up from here");
    return false;
  }
  char buf[4096];
  passwd pw{};
  passwd* user = nullptr;
  if (getpwuid_r(st.st_uid, &pw, buf, sizeof buf, &user) != 0 || !user) {
    SetLastOSError(ENOENT, "no account has the user id " + std::to_string(st.st_uid));
    return false;
  }
  owner = {1, user->pw_name, posix::HostName()};  // a user
  char gbuf[4096];
  struct group gr {};
  struct group* found = nullptr;
  if (getgrgid_r(st.st_gid, &gr, gbuf, sizeof gbuf, &found) != 0 || !found) {
    SetLastOSError(ENOENT, "no group has the group id " + std::to_string(st.st_gid));
    return false;
  }
  group = {2, found->gr_name, posix::HostName()};  // a group
  return true;
}

}  // namespace platform
