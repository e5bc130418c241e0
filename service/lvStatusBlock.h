#pragma once
// The shared status block "LV8_DVCservice": a running engine publishes its status text and
// process id there and takes its stop, pause and reset requests from it. Its existence is the
// sign that an engine runs. Fixed-width fields only: other processes read the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/PlatformSharedMemory.h"

struct TStatusBlock {
  uint8_t Stop = 0;
  uint8_t Paused = 0;
  uint8_t ResetCount = 0;
  uint8_t Reserved1 = 0;
  uint32_t ProcessId = 0;
  char16_t StatusText[1025] = {};
  uint16_t Reserved2 = 0;

  void SetStatusText(const std::string& utf8);  // at most 1024 units and a closing U+0000
  std::string StatusTextUtf8() const;           // up to the first U+0000 or all 1025 units
};
static_assert(sizeof(TStatusBlock) == 2060);
static_assert(offsetof(TStatusBlock, Stop) == 0 && offsetof(TStatusBlock, Paused) == 1 &&
              offsetof(TStatusBlock, ResetCount) == 2 && offsetof(TStatusBlock, ProcessId) == 4 &&
              offsetof(TStatusBlock, StatusText) == 8 && offsetof(TStatusBlock, Reserved2) == 2058);

constexpr const char* kStatusBlockName = "LV8_DVCservice";

// One process's hold on the named block. Every access maps the block, does its work and
// unmaps it; failing OS calls go through RaiseOSError.
class TStatusBlockLink {
 public:
  // Opens an existing block; false when no engine runs ("OpenFileMapping" on other failures).
  bool Open();
  // Creates the block, over the paging file or the given file ("CreateFile", "CreateFileMapping").
  // A block that another engine made first fails with "Cannot start, instance already running".
  void Create(const std::string& backingFile);
  void Close();
  bool IsOpen() const { return zBlock.IsOpen(); }
  platform::TSharedBlock& Block() { return zBlock; }

  TStatusBlock Read();
  void Write(const TStatusBlock& image);            // the whole block
  // ProcessId and StatusText only: the engine's own fields. The flags stay as they are, so a
  // request made as soon as the block appeared is kept.
  void WriteIdentity(const TStatusBlock& image);
  void WriteStatusText(const TStatusBlock& image);  // the StatusText field only
  // Whether a stop has been requested; false when the block cannot be read (never raises).
  bool StopRequested() noexcept;
  void SetStop();
  void SetPaused(bool paused);
  void AddReset();

 private:
  platform::TSharedBlock zBlock;
};
