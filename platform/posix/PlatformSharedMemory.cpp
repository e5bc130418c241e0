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

#include "platform/PlatformErrors.h"
#include "platform/posix/PosixCommand.h"

namespace platform {

// A block is a file in a memory-backed folder (/dev/shm, as shm_open uses), or a symbolic link
// there to the backing file given at creation. The creator holds a shared lock on it for as
// long as it lives; the kernel drops that lock when the process ends in any way, so a block
// whose lock nobody holds is left over from a dead creator and counts as absent.
struct TSharedBlock::TState {
  int Fd = -1;
  size_t Size = 0;
  bool Creator = false;
  std::string NamePath;     // the entry controllers find by name
  std::string BackingPath;  // the file given at creation, when there is one
};

namespace {

std::string BlockFolder() {
  // LV8_SHM_DIR lets tests keep their blocks apart from a real engine on the same machine.
  if (const char* d = std::getenv("LV8_SHM_DIR"); d && *d) return d;
  struct stat st {};
  return stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm" : "/tmp";
}

std::string NamePathOf(const std::string& name) { return BlockFolder() + "/" + name; }

bool ValidName(const std::string& name) { return !name.empty() && name.find('/') == std::string::npos; }

// Removes a block whose creator is gone: the name entry and, for a link, the file it names.
void RemoveLeftover(const std::string& namePath) {
  char target[4096];
  ssize_t n = readlink(namePath.c_str(), target, sizeof target - 1);
  if (n > 0) {
    target[n] = '\0';
    unlink(target);
  }
  unlink(namePath.c_str());
}

bool CreatorAlive(int fd) {
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
    flock(fd, LOCK_UN);
    return false;
  }
  return errno == EWOULDBLOCK;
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
  TSharedBlock block;
  TState& s = *block.zState;
  s.NamePath = NamePathOf(name);
  s.Size = size;
  {
    TSharedBlock existing;  // removes a leftover of a dead creator
    if (Open(name, size, existing) == TOpenResult::Opened) {
      errno = EEXIST;
      return std::nullopt;
    }
  }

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
    fd = open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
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
  s.Fd = fd;
  s.Creator = true;
  return block;
}

TSharedBlock::TOpenResult TSharedBlock::Open(const std::string& name, size_t size, TSharedBlock& block) {
  if (!ValidName(name)) {
    errno = ENOENT;
    return TOpenResult::NotFound;
  }
  std::string namePath = NamePathOf(name);
  int fd = open(namePath.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) return TOpenResult::Failed;
    struct stat st {};
    if (lstat(namePath.c_str(), &st) == 0) unlink(namePath.c_str());  // a link whose file is gone
    errno = ENOENT;
    return TOpenResult::NotFound;
  }
  if (!CreatorAlive(fd)) {
    close(fd);
    RemoveLeftover(namePath);
    errno = ENOENT;
    return TOpenResult::NotFound;
  }
  block.Close();
  block.zState->Fd = fd;
  block.zState->Size = size;
  block.zState->Creator = false;
  block.zState->NamePath = namePath;
  return TOpenResult::Opened;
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
