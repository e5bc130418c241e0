#pragma once
// Test support only, never linked into the programs: what the tests need to see of the OS
// without going through the code they test. Each answer is found by another route than the
// product's own (another API, the name rather than the handle), so that a test compares the
// product with the system rather than with itself.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace probe {

// The owner and group of the named shared block as the security report should name them:
// kind code, account name and domain. Windows: the object opened by name with READ_CONTROL
// and read with GetKernelObjectSecurity; Linux: stat() of the block's name entry.
struct TAccount {
  uint32_t Kind = 0;
  std::string Name;
  std::string Domain;
};
bool BlockOwnerAndGroup(const std::string& blockName, TAccount& owner, TAccount& group, std::string& error);

// The account name that the service manager reports for the current user (what /U must name
// for the engine to recognise its service account).
std::string CurrentUserName();

// A receiver of systemd notify datagrams at a socket path (Linux only; elsewhere Open fails).
class TNotifyListener {
 public:
  TNotifyListener();
  ~TNotifyListener();
  TNotifyListener(const TNotifyListener&) = delete;
  TNotifyListener& operator=(const TNotifyListener&) = delete;
  bool Open(const std::string& path);
  // The next datagram, or nothing when none comes within the timeout.
  std::optional<std::string> Receive(std::chrono::milliseconds timeout);

 private:
  int zFd = -1;
  std::string zPath;
};

// Sends the stop signal of a service (SIGTERM) to a process (Linux only; false elsewhere).
bool SendStopSignal(uint32_t pid);

// Gives the file to the account, and a symbolic link itself rather than what it names (Linux,
// and only with the right to: as root). False elsewhere or when that is refused.
bool GiveToAccount(const std::string& path, const std::string& account);

}  // namespace probe
