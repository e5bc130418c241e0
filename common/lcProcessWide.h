#pragma once
// Access to the process-wide objects (the log, the application state, the clock …). They are
// created in a fixed order by the start-up sequence, which installs each one here and removes it
// again at the end; using one outside that span is a programming error.
#include <stdexcept>
#include <string>

template <class T>
class TProcessWide {
 public:
  static T& Get() {
    if (!zObject) throw std::logic_error(std::string("process-wide object used outside start-up: ") + T::kProcessWideName);
    return *zObject;
  }
  static bool Installed() { return zObject != nullptr; }
  static T* Install(T* object) {
    T* previous = zObject;
    zObject = object;
    return previous;
  }

 private:
  static inline T* zObject = nullptr;
};

// Installs an object for a scope and puts back whatever was installed before (tests use it to
// give a unit a fresh object of its own).
template <class T>
class TScopedProcessWide {
 public:
  explicit TScopedProcessWide(T& object) : zPrevious(TProcessWide<T>::Install(&object)) {}
  ~TScopedProcessWide() { TProcessWide<T>::Install(zPrevious); }
  TScopedProcessWide(const TScopedProcessWide&) = delete;
  TScopedProcessWide& operator=(const TScopedProcessWide&) = delete;

 private:
  T* zPrevious;
};
