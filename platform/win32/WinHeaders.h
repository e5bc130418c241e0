#pragma once
// The one place that includes <windows.h>; every Win32 back-end includes this instead.
#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0601  // Windows 7, the oldest system the engine supports
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <winsvc.h>

#include <string>
#include <string_view>

namespace platform::win32 {

// UTF-8 in every interface; UTF-16 only at the ...W call.
inline std::wstring Widen(std::string_view s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

inline std::string Narrow(std::wstring_view w) {
  if (w.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

// Owner of a kernel handle; NULL and INVALID_HANDLE_VALUE both mean "none".
class THandle {
 public:
  THandle() = default;
  explicit THandle(HANDLE h) : h_(h) {}
  THandle(THandle&& o) noexcept : h_(o.release()) {}
  THandle& operator=(THandle&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  THandle(const THandle&) = delete;
  THandle& operator=(const THandle&) = delete;
  ~THandle() { reset(); }

  HANDLE get() const { return h_; }
  bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
  explicit operator bool() const { return valid(); }
  HANDLE release() {
    HANDLE h = h_;
    h_ = nullptr;
    return h;
  }
  void reset(HANDLE h = nullptr) {
    if (valid()) CloseHandle(h_);
    h_ = h;
  }

 private:
  HANDLE h_ = nullptr;
};

// Owner of a handle of the service control manager or of one of its services.
class TScHandle {
 public:
  TScHandle() = default;
  explicit TScHandle(SC_HANDLE h) : h_(h) {}
  TScHandle(TScHandle&& o) noexcept : h_(o.release()) {}
  TScHandle& operator=(TScHandle&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  TScHandle(const TScHandle&) = delete;
  TScHandle& operator=(const TScHandle&) = delete;
  ~TScHandle() { reset(); }

  SC_HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }
  SC_HANDLE release() {
    SC_HANDLE h = h_;
    h_ = nullptr;
    return h;
  }
  void reset(SC_HANDLE h = nullptr) {
    if (h_) CloseServiceHandle(h_);
    h_ = h;
  }

 private:
  SC_HANDLE h_ = nullptr;
};

// Owner of a loaded library.
class TModule {
 public:
  TModule() = default;
  explicit TModule(HMODULE h) : h_(h) {}
  TModule(TModule&& o) noexcept : h_(o.h_) { o.h_ = nullptr; }
  TModule& operator=(TModule&&) = delete;
  TModule(const TModule&) = delete;
  TModule& operator=(const TModule&) = delete;
  ~TModule() {
    if (h_) FreeLibrary(h_);
  }
  HMODULE get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }

 private:
  HMODULE h_ = nullptr;
};

// Owner of memory the system allocated with LocalAlloc for the caller.
class TLocalMemory {
 public:
  TLocalMemory() = default;
  TLocalMemory(const TLocalMemory&) = delete;
  TLocalMemory& operator=(const TLocalMemory&) = delete;
  ~TLocalMemory() {
    if (p_) LocalFree(p_);
  }
  HLOCAL* out() { return &p_; }
  void* get() const { return p_; }

 private:
  HLOCAL p_ = nullptr;
};

}  // namespace platform::win32
