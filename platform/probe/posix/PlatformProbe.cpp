/*
 * Answers the tests' questions about the system on Linux straight from libc and the kernel: file
 * status and the user and group databases for a shared block's owner, a Unix datagram socket for
 * notify messages, kill for the stop signal and lchown to hand a file over. The notify listener
 * binds its socket in Open, then Receive polls it, and its destructor closes the socket and
 * removes the path it bound.
 */
#include "platform/probe/PlatformProbe.h"

#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace probe {

bool BlockOwnerAndGroup(const std::string& blockName, TAccount& owner, TAccount& group, std::string& error) {
  const char* dir = std::getenv("LV8_SHM_DIR");
  // The directory named by LV8_SHM_DIR, when set and not empty, replaces /dev/shm; block "b" with
  // it unset is "/dev/shm/b".
  const std::string path = std::string(dir && *dir ? dir : "/dev/shm") + "/" + blockName;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    error = "stat " + path + ": " + std::strerror(errno);
    return false;
  }
  const passwd* pw = getpwuid(st.st_uid);
  const struct group* gr = getgrgid(st.st_gid);
  if (!pw || !gr) {
    error = "no name for the owner or the group of " + path;
    return false;
  }
  char host[256] = {};
  // Writing at most 255 bytes into the zeroed buffer leaves its last byte as the terminator even
  // when the name is cut.
  gethostname(host, sizeof host - 1);
  owner = {1, pw->pw_name, host};
  group = {2, gr->gr_name, host};
  return true;
}

std::string CurrentUserName() {
  const passwd* pw = getpwuid(geteuid());
  return pw ? pw->pw_name : "";
}

TNotifyListener::TNotifyListener() = default;
TNotifyListener::~TNotifyListener() {
  if (zFd >= 0) close(zFd);
  if (!zPath.empty()) unlink(zPath.c_str());
}

bool TNotifyListener::Open(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // sun_path needs one byte for the terminating NUL, so a path of exactly its size is refused.
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size());
  zFd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (zFd < 0) return false;
  // A file left at the path by an earlier run would make bind fail, so it is removed first.
  unlink(path.c_str());
  if (bind(zFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return false;
  zPath = path;
  return true;
}

std::optional<std::string> TNotifyListener::Receive(std::chrono::milliseconds timeout) {
  pollfd p{zFd, POLLIN, 0};
  // Zero means the timeout passed and a negative value a poll error; both give nothing.
  if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return std::nullopt;
  char buf[4096];
  ssize_t n = recv(zFd, buf, sizeof buf, 0);
  if (n < 0) return std::nullopt;
  return std::string(buf, static_cast<size_t>(n));
}

bool SendStopSignal(uint32_t pid) { return kill(static_cast<pid_t>(pid), SIGTERM) == 0; }

bool GiveToAccount(const std::string& path, const std::string& account) {
  const passwd* pw = getpwnam(account.c_str());
  return pw && lchown(path.c_str(), pw->pw_uid, pw->pw_gid) == 0;
}

}  // namespace probe
