/*
 * Starts a program with its stdout and stderr joined into one pipe and stdin on /dev/null. A
 * reader thread copies the pipe into the shared TState output collector until end of stream, while
 * Output and WaitForOutput read that collector. Wait, Running and Kill reap through TState::Poll,
 * which records the exit code once.
 */
#include "platform/PlatformSpawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/SpawnOutput.h"

extern char** environ;

namespace platform {

struct TChildProcess::TState {
  pid_t Pid = -1;
  bool Reaped = false;
  int ExitCode = 0;
  int ReadEnd = -1;
  detail::TOutputCollector Output;
  std::thread Reader;

  // True once the child has ended (and has been reaped).
  bool Poll(bool block) {
    if (Reaped) return true;
    int status = 0;
    pid_t r;
    do {
      r = waitpid(Pid, &status, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    // 0 under WNOHANG means the child is still running; -1 also returns false and leaves Reaped
    // unset.
    if (r != Pid) return false;
    Reaped = true;
    // A normal exit gives its status; death by a signal gives 128 plus the signal number, e.g.
    // SIGKILL (9) gives 137.
    ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    return true;
  }
};

std::unique_ptr<TChildProcess> TChildProcess::Start(const std::string& program, const std::vector<std::string>& args,
                                                    std::string& error) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    error = std::string("pipe: ") + std::strerror(errno);
    return nullptr;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // dup2 in the child clears close-on-exec on descriptors 1 and 2, while the original pipe
  // descriptors still close at exec.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);

  // posix_spawn needs mutable char pointers, so the arguments are copied into strings that outlive
  // the call.
  std::vector<std::string> argv0{program};
  argv0.insert(argv0.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv0) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end must close here, or the reader would never see end of stream once the
  // child exits.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    error = program + ": " + std::strerror(rc);
    return nullptr;
  }
  auto state = std::make_unique<TState>();
  state->Pid = pid;
  state->ReadEnd = fds[0];
  TState* s = state.get();
  // The raw pointer stays valid because the destructor joins this thread before TState is freed.
  state->Reader = std::thread([s] {
    char buf[4096];
    for (;;) {
      ssize_t n = read(s->ReadEnd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      s->Output.Append(buf, static_cast<size_t>(n));
    }
    s->Output.Finish();
  });
  return std::unique_ptr<TChildProcess>(new TChildProcess(std::move(state)));
}

TChildProcess::TChildProcess(std::unique_ptr<TState> state) : zState(std::move(state)) {}

TChildProcess::~TChildProcess() {
  Kill();
  // Joining before the close below keeps the thread from reading a descriptor that is already
  // closed.
  if (zState->Reader.joinable()) zState->Reader.join();
  if (zState->ReadEnd >= 0) close(zState->ReadEnd);
}

std::string TChildProcess::Output() const { return zState->Output.Text(); }

bool TChildProcess::WaitForOutput(std::string_view text, std::chrono::milliseconds timeout) const {
  return zState->Output.WaitFor(text, timeout);
}

std::optional<int> TChildProcess::Wait(std::chrono::milliseconds timeout) {
  auto until = std::chrono::steady_clock::now() + timeout;
  // Non-blocking checks run every 10 ms; a zero timeout makes exactly one check.
  while (!zState->Poll(false)) {
    if (std::chrono::steady_clock::now() >= until) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A child that has ended may still have output in the pipe; a grandchild that inherited the
  // pipe could keep it open, hence the bound.
  zState->Output.WaitFinished(std::chrono::seconds(5));
  return zState->ExitCode;
}

bool TChildProcess::Running() { return !zState->Poll(false); }

void TChildProcess::Kill() {
  if (zState->Poll(false)) return;
  kill(zState->Pid, SIGKILL);
  zState->Poll(true);
}

}  // namespace platform
