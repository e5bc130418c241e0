#pragma once
// Child processes for tests and tools: start a program with its arguments, collect what it
// writes to standard output and standard error, wait for it or end it.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class TChildProcess {
 public:
  // Starts the program; each argument reaches the child as one argument, however it is spelt.
  // Nothing on failure, with the system's reason in error.
  static std::unique_ptr<TChildProcess> Start(const std::string& program, const std::vector<std::string>& args,
                                              std::string& error);

  // Ends a child that still runs and waits for it, so no process outlives its owner.
  ~TChildProcess();
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;

  // Everything the child has written so far (standard output and standard error together).
  std::string Output() const;
  // Waits until the output holds the text; false when the time runs out or the child ends first.
  bool WaitForOutput(std::string_view text, std::chrono::milliseconds timeout) const;

  // The exit code when the child ends within the time.
  std::optional<int> Wait(std::chrono::milliseconds timeout);
  bool Running();
  void Kill();

  struct TState;  // the back-end's handles and the output reader

 private:
  explicit TChildProcess(std::unique_ptr<TState> state);
  std::unique_ptr<TState> zState;
};

}  // namespace platform
