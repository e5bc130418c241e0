#pragma once
// The part of a child process both back-ends share: the output its reader thread collects.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>

namespace platform::detail {

class TOutputCollector {
 public:
  void Append(const char* data, size_t n) {
    {
      std::lock_guard lock(zLock);
      zText.append(data, n);
    }
    zChanged.notify_all();
  }
  void Finish() {
    {
      std::lock_guard lock(zLock);
      zFinished = true;
    }
    zChanged.notify_all();
  }
  // Until the child's end of the pipe has closed, so that everything it wrote has been read.
  bool WaitFinished(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(zLock);
    return zChanged.wait_for(lock, timeout, [&] { return zFinished; });
  }
  std::string Text() const {
    std::lock_guard lock(zLock);
    return zText;
  }
  bool WaitFor(std::string_view text, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(zLock);
    return zChanged.wait_for(lock, timeout, [&] { return zText.find(text) != std::string::npos || zFinished; }) &&
           zText.find(text) != std::string::npos;
  }

 private:
  mutable std::mutex zLock;
  mutable std::condition_variable zChanged;
  std::string zText;
  bool zFinished = false;
};

}  // namespace platform::detail
