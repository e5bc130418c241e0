/*
 * Runs an external tool to completion with stdin from /dev/null and its stdout and stderr captured
 * separately, and decides whether a machine name refers to this host. RunCommand reads both pipes
 * in one poll loop until each reaches end of stream or the deadline passes, then reaps the child.
 * TPipe closes whatever ends remain on every return.
 */
#include "platform/posix/PosixCommand.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

extern char** environ;

namespace platform::posix {

namespace {

struct TPipe {
  int Fd[2] = {-1, -1};
  ~TPipe() {
    for (int fd : Fd)
      if (fd >= 0) close(fd);
  }
  // Marking the end as -1 keeps the destructor from closing it a second time.
  void CloseEnd(int i) {
    if (Fd[i] >= 0) close(Fd[i]);
    Fd[i] = -1;
  }
};

std::string Lower(std::string s) {
  // The cast through unsigned char keeps bytes above 0x7F non-negative, as tolower requires.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

}  // namespace

std::string CommandText(const std::vector<std::string>& args) {
  std::string text;
  // {"ls", "-l"} gives "ls -l"; no quoting is added.
  for (const std::string& a : args) text += (text.empty() ? "" : " ") + a;
  return text;
}

bool RunCommand(const std::vector<std::string>& args, TCommandResult& result, std::chrono::milliseconds limit) {
  result = {};
  TPipe out, err;
  if (pipe2(out.Fd, O_CLOEXEC) != 0 || pipe2(err.Fd, O_CLOEXEC) != 0) return false;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.Fd[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err.Fd[1], 2);
  // A service's dispatcher blocks the stop signals in every thread; the tool must not inherit that.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int s : {SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGPIPE}) sigaddset(&defaults, s);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  // argv[0] is searched on PATH, so args must hold at least the program name.
  int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    // posix_spawnp reports failure through its return value rather than errno, so it is copied
    // into errno for the caller.
    errno = rc;
    return false;
  }
  // Without closing the parent's write ends, the reads below would never reach end of stream.
  out.CloseEnd(1);
  err.CloseEnd(1);

  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool killed = false;
  pollfd fds[2] = {{out.Fd[0], POLLIN, 0}, {err.Fd[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.Out, &result.Err};
  // Reading both pipes in one loop keeps the tool from blocking on a full pipe while the other is
  // read; each poll waits at most 1 s so the deadline is rechecked.
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill(pid, SIGKILL);
      killed = true;
      break;
    }
    int n = poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (n < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[4096];
      ssize_t got = read(fds[i].fd, buf, sizeof buf);
      if (got > 0) sinks[i]->append(buf, static_cast<size_t>(got));
      else if (got == 0 || errno != EINTR) fds[i].fd = -1;
    }
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A tool that was killed, or one ended by a signal, reports -1.
  result.ExitStatus = !killed && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return true;
}

std::string HostName() {
  // Zeroing the buffer and passing one byte less keeps the name terminated even if gethostname
  // truncates it.
  char buf[256] = {};
  if (gethostname(buf, sizeof buf - 1) != 0) return "localhost";
  return buf;
}

bool IsThisMachine(const std::string& machine) {
  // Leading backslashes are dropped, so "\\box" becomes "box"; a string of only backslashes
  // becomes empty and counts as this machine.
  std::string m = machine.substr(std::min(machine.find_first_not_of('\\'), machine.size()));
  if (m.empty() || m == "." || m.rfind("127.", 0) == 0 || m == "::1") return true;
  m = Lower(m);
  const std::string host = Lower(HostName());
  // Short and qualified names match either way: "box" matches the host "box.lan", and "box.lan"
  // matches the host "box".
  return m == "localhost" || m == host || host.rfind(m + ".", 0) == 0 || m.rfind(host + ".", 0) == 0;
}

}  // namespace platform::posix
