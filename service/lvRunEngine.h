#pragma once
// The engine's run loop: owns the data module and polls the shared status block ten times a
// second until a stop is requested, pumping its thread's messages in between.
#include <functional>
#include <memory>
#include <string>

#include "service/lvStatusBlock.h"

// What the run loop needs of the data module.
class TRunLoopModule {
 public:
  virtual ~TRunLoopModule() = default;
  // The status text of the current state; other states leave the caller's text as it is.
  virtual void Status(std::string& text) = 0;
  virtual bool Pause() const = 0;
  virtual void SetPause(bool paused) = 0;
  virtual void ResetStatus() = 0;
  virtual void ShutDown() = 0;
  virtual void LogServiceStatus() = 0;
  virtual void LogAlert(int level, const std::string& msg) = 0;
};

using TModuleFactory = std::function<std::unique_ptr<TRunLoopModule>()>;

// image is the engine's own copy of the block (ProcessId set by the caller).
void RunEngine(TStatusBlockLink& block, TStatusBlock& image, const TModuleFactory& createModule);
