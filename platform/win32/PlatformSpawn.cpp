/*
 * Starts a program with standard input read from NUL and both standard output and error written
 * into one pipe, and drains that pipe on a background thread into an output collector that callers
 * can read or wait on. The process handle, the pipe's read end, the collector and the thread live
 * together in a heap state the object owns. Destruction kills a child that is still running and
 * then joins the reader, which ends once the pipe's last write end closes.
 */
#include "platform/PlatformSpawn.h"

#include <thread>

#include "platform/PlatformErrors.h"
#include "platform/SpawnOutput.h"
#include "platform/win32/WinCommandLine.h"
#include "platform/win32/WinHeaders.h"

namespace platform {

struct TChildProcess::TState {
  win32::THandle Process;
  win32::THandle ReadEnd;
  detail::TOutputCollector Output;
  std::thread Reader;
};

std::unique_ptr<TChildProcess> TChildProcess::Start(const std::string& program, const std::vector<std::string>& args,
                                                    std::string& error) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &sa, 0)) {
    error = "CreatePipe: " + OSErrorText(GetLastError());
    return nullptr;
  }
  win32::THandle reader(readEnd), writer(writeEnd);
  // The read end stays with this process; the child inherits only the write end and the NUL
  // handle.
  SetHandleInformation(reader.get(), HANDLE_FLAG_INHERIT, 0);
  win32::THandle nul(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0,
                                 nullptr));

  std::wstring cmd;
  // Because the executable path is also passed on its own, the program is not looked up on PATH;
  // its quoted copy leads the command line so the child can parse its own arguments.
  win32::AppendQuotedArgument(cmd, win32::Widen(program), false);
  for (const std::string& a : args) {
    cmd += L' ';
    win32::AppendQuotedArgument(cmd, win32::Widen(a), false);
  }
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = nul.get();
  si.hStdOutput = writer.get();
  si.hStdError = writer.get();
  PROCESS_INFORMATION pi{};
  std::wstring exe = win32::Widen(program);
  if (!CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si,
                      &pi)) {
    error = program + ": " + OSErrorText(GetLastError());
    return nullptr;
  }
  CloseHandle(pi.hThread);
  writer.reset();  // the child holds the only write end, so the reader sees the end when it exits

  auto state = std::make_unique<TState>();
  state->Process.reset(pi.hProcess);
  state->ReadEnd = std::move(reader);
  // The thread keeps a raw pointer into the state, which the destructor keeps alive until it has
  // joined the thread.
  TState* s = state.get();
  state->Reader = std::thread([s] {
    char buf[4096];
    DWORD n = 0;
    while (ReadFile(s->ReadEnd.get(), buf, sizeof buf, &n, nullptr) && n > 0) s->Output.Append(buf, n);
    s->Output.Finish();
  });
  return std::unique_ptr<TChildProcess>(new TChildProcess(std::move(state)));
}

TChildProcess::TChildProcess(std::unique_ptr<TState> state) : zState(std::move(state)) {}

TChildProcess::~TChildProcess() {
  Kill();
  if (zState->Reader.joinable()) zState->Reader.join();
}

std::string TChildProcess::Output() const { return zState->Output.Text(); }

bool TChildProcess::WaitForOutput(std::string_view text, std::chrono::milliseconds timeout) const {
  return zState->Output.WaitFor(text, timeout);
}

std::optional<int> TChildProcess::Wait(std::chrono::milliseconds timeout) {
  if (WaitForSingleObject(zState->Process.get(), static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0)
    return std::nullopt;
  DWORD code = 0;
  GetExitCodeProcess(zState->Process.get(), &code);
  // A child that has ended may still have output in the pipe; a grandchild that inherited the
  // pipe could keep it open, hence the bound.
  zState->Output.WaitFinished(std::chrono::seconds(5));
  return static_cast<int>(code);
}

bool TChildProcess::Running() { return WaitForSingleObject(zState->Process.get(), 0) == WAIT_TIMEOUT; }

void TChildProcess::Kill() {
  // Waiting after TerminateProcess means the child has fully ended before the destructor joins the
  // reader.
  if (!Running()) return;
  TerminateProcess(zState->Process.get(), 1);
  WaitForSingleObject(zState->Process.get(), INFINITE);
}

}  // namespace platform
